// Test support for the controls: a screen, the kanji library, the two control
// classes and a sink window that records the WM_COMMAND messages it gets.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "kctrl/kctrl.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace yomibo {

// Both values are kept as they arrived. For a key field lParam is an item's address, so it can be
// followed only while that item array exists.
struct Command {
    WPARAM wParam;
    LPARAM lParam;
};

// Sized like the device's screen.
constexpr int TEST_SCREEN_WIDTH = 240;
constexpr int TEST_SCREEN_HEIGHT = 320;

class ControlTest : public ::testing::Test {
  protected:
    // Runs once per suite, before a window exists. The kanji library comes first because creating
    // a key field reads the font height.
    static void SetUpTestSuite() {
        ASSERT_TRUE(InitKanjiControls(nullptr));
        registerKeyFieldClass(nullptr);
        registerConfirmViewClass(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = sinkProc;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"CONTROLTESTSINK";
        RegisterClassW(&wc);
    }
    static void TearDownTestSuite() {
        UnregisterClassW(u"SOFTKEY", nullptr);
        UnregisterClassW(u"CONFIRM", nullptr);
        UnregisterClassW(u"CONTROLTESTSINK", nullptr);
        ReleaseKanjiControls();
    }

    // The command list outlives each test, so it is emptied here before the new sink can receive
    // anything.
    void SetUp() override {
        ASSERT_TRUE(ceCreateScreen(TEST_SCREEN_WIDTH, TEST_SCREEN_HEIGHT));
        commands().clear();
        sink = CreateWindowExW(0, u"CONTROLTESTSINK", u"", WS_POPUP | WS_VISIBLE, 0, 0,
                               TEST_SCREEN_WIDTH, TEST_SCREEN_HEIGHT, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(sink, nullptr);
    }
    // Destroying the sink also destroys the windows it owns, and their WM_DESTROY handlers free
    // the control state. This has to happen while the screen still exists.
    void TearDown() override {
        DestroyWindow(sink);
        ceDestroyScreen();
    }

    // Static because sinkProc is a plain callback with no fixture object to reach.
    static std::vector<Command>& commands() {
        static std::vector<Command> list;
        return list;
    }

    static LRESULT CALLBACK sinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND) {
            commands().push_back({wParam, lParam});
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND sink = nullptr;
};

}  // namespace yomibo
