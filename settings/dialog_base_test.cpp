/*
 * Drives dialogProc inside a modal dialog and checks which handler each message reaches, with what
 * arguments and what result. The fixture opens an empty dialog on an emulated screen, and the
 * dialog pump calls back into the test's step, which sends messages straight to the procedure and
 * then ends the dialog. A recording DialogBase writes each call down as text for comparison. The
 * step must be set before run, because the pump reports no more input when there is none.
 */
#include "settings/dialog_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/wince.h"

namespace yomibo {

namespace {

// A dialog of no controls: header, no menu, the standard class, no title.
const WORD EMPTY_TEMPLATE[] = {
    0x0000, 0x8000,          // style WS_POPUP
    0,      0,               // extended style
    0,                       // no items
    0,      0,      60, 40,  // x, y, cx, cy
    0,      0,      0,       // menu, class, title
};

// Answers with values the base class does not return (7, 5, 0x80), so a test can tell that a
// result came through from the handler.
struct Recorder : DialogBase {
    std::vector<std::string> calls;
    HWND dialogSeen = nullptr;
    INT_PTR sysCharResult = 0;

    // Unused numbers stay 0, so entries share one shape: onChar with 97 and 9 becomes "char 97 9
    // 0".
    void add(const std::string& name, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0) {
        calls.push_back(name + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                        std::to_string(c));
    }
    INT_PTR onInitDialog(HWND dialog) override {
        dialogSeen = dialog;
        add("init");
        return 7;
    }
    void onSetFocus() override { add("setfocus"); }
    void onChar(WORD character, LPARAM lParam) override { add("char", character, lParam); }
    INT_PTR onSysChar(WORD character, LPARAM lParam) override {
        add("syschar", character, lParam);
        return sysCharResult;
    }
    INT_PTR onCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override {
        // A handle other than the one seen at init changes the recorded name, which makes the
        // comparison fail.
        add(dialog == dialogSeen ? "command" : "command elsewhere", message, wParam, lParam);
        return 5;
    }
    void onNotify(HWND dialog, WPARAM wParam, LPARAM lParam) override {
        add(dialog == dialogSeen ? "notify" : "notify elsewhere", wParam, lParam);
    }
    void onDrawItem(WPARAM wParam, LPARAM lParam) override { add("drawitem", wParam, lParam); }
    void onActivate(WORD state, WORD minimized, LPARAM lParam) override {
        add("activate", state, minimized, lParam);
    }
    INT_PTR onGetDlgCode() override {
        add("getdlgcode");
        return 0x80;
    }
    void onSize(WPARAM wParam, WORD width, WORD height) override {
        add("size", wParam, width, height);
    }
};

class DialogBaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ceCreateScreen(240, 320));
        ceSetDialogPump(&DialogBaseTest::pump, this);
    }
    void TearDown() override {
        ceSetDialogPump(nullptr, nullptr);
        ceDestroyScreen();
    }
    static BOOL pump(HWND dialog, void* context) {
        auto* self = static_cast<DialogBaseTest*>(context);
        if (!self->step) return FALSE;
        // The step is moved out and cleared before it runs, so it runs once; a further pump call
        // finds nothing and returns FALSE.
        auto step = std::move(self->step);
        self->step = nullptr;
        step(dialog);
        return TRUE;
    }
    INT_PTR run(DialogBase* object) {
        // The parameter's type turns a Recorder* into a DialogBase* before the cast to LPARAM, the
        // type dialogProc casts back to.
        return DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(EMPTY_TEMPLATE),
                                       nullptr, dialogProc, reinterpret_cast<LPARAM>(object));
    }
    std::function<void(HWND)> step;
};

TEST_F(DialogBaseTest, EachMessageReachesItsHandler) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        INT_PTR result;
        std::string call;  // empty: no handler
    };
    // High words are filled to show how parameters are split: WM_CHAR 0x20061 gives character 0x61
    // = 97, WM_ACTIVATE 0x00010002 gives state 2 and minimized 1, WM_SIZE 0x00500078 gives width
    // 120 and height 80. WM_COMMAND passes 0x12345 = 74565 undivided.
    const Case cases[] = {
        {WM_COMMAND, 0x12345, 0x77, 5, "command 273 74565 119"},
        {WM_CHAR, 0x20061, 9, 1, "char 97 9 0"},
        {WM_SYSCHAR, 0x30041, 3, 0, "syschar 65 3 0"},
        {WM_GETDLGCODE, 0, 0, 0x80, "getdlgcode 0 0 0"},
        {WM_SETFOCUS, 0, 0, 0, "setfocus 0 0 0"},
        {WM_ACTIVATE, 0x00010002, 4, 0, "activate 2 1 4"},
        {WM_SIZE, 2, 0x00500078, 0, "size 2 120 80"},
        {WM_NOTIFY, 11, 12, 0, "notify 11 12 0"},
        {WM_DRAWITEM, 13, 14, 0, "drawitem 13 14 0"},
        {WM_TIMER, 1, 2, 0, ""},
    };
    Recorder recorder;
    // Non-zero marks the key as handled, so WM_SYSCHAR gives 0 without the default procedure.
    recorder.sysCharResult = 1;
    step = [&](HWND dialog) {
        EXPECT_EQ(GetWindowLongW(dialog, DWL_USER),
                  reinterpret_cast<LONG_PTR>(static_cast<DialogBase*>(&recorder)));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            // Drops the entry left by init or by the previous case.
            recorder.calls.clear();
            EXPECT_EQ(dialogProc(dialog, c.message, c.wParam, c.lParam), c.result);
            if (c.call.empty())
                EXPECT_TRUE(recorder.calls.empty());
            else
                EXPECT_EQ(recorder.calls, std::vector<std::string>{c.call});
        }
        EndDialog(dialog, 3);
    };
    EXPECT_EQ(run(&recorder), 3);
    EXPECT_NE(recorder.dialogSeen, nullptr);
}

TEST_F(DialogBaseTest, UnhandledSysCharGoesToTheDefaultProcedure) {
    Recorder recorder;
    step = [&](HWND dialog) {
        recorder.calls.clear();
        // sysCharResult stays 0 here, so dialogProc must call the handler and then give the
        // default procedure's own result.
        EXPECT_EQ(dialogProc(dialog, WM_SYSCHAR, u'x', 0),
                  DefWindowProcW(dialog, WM_SYSCHAR, u'x', 0));
        EXPECT_EQ(recorder.calls, std::vector<std::string>{"syschar 120 0 0"});
        EndDialog(dialog, 1);
    };
    run(&recorder);
}

TEST_F(DialogBaseTest, InitDialogStoresTheObjectAndReturnsItsResult) {
    Recorder first, second;
    step = [&](HWND dialog) {
        EXPECT_EQ(first.calls, std::vector<std::string>{"init 0 0 0"});
        // A second WM_INITDIALOG replaces the stored object, and the handler's 7 is seen directly
        // as the procedure's result.
        EXPECT_EQ(dialogProc(dialog, WM_INITDIALOG, 0,
                             reinterpret_cast<LPARAM>(static_cast<DialogBase*>(&second))),
                  7);
        EXPECT_EQ(GetWindowLongW(dialog, DWL_USER),
                  reinterpret_cast<LONG_PTR>(static_cast<DialogBase*>(&second)));
        // A null lParam empties the slot and gives 1, the result without a handler.
        EXPECT_EQ(dialogProc(dialog, WM_INITDIALOG, 0, 0), 1);
        EXPECT_EQ(GetWindowLongW(dialog, DWL_USER), 0);
        EndDialog(dialog, 1);
    };
    run(&first);
}

TEST_F(DialogBaseTest, WithoutAnObjectOnlyOkAndCancelAct) {
    for (WPARAM command : {WPARAM{IDOK}, WPARAM{IDCANCEL}}) {
        SCOPED_TRACE(command);
        step = [&](HWND dialog) {
            EXPECT_EQ(dialogProc(dialog, WM_CHAR, u'a', 0), 1);
            EXPECT_EQ(dialogProc(dialog, WM_COMMAND, 3, 0), 0);
            EXPECT_EQ(dialogProc(dialog, WM_COMMAND, 0x10000 | command, 0), 0);  // compared whole
            EXPECT_EQ(dialogProc(dialog, WM_SIZE, 0, 0), 0);
            // None of the messages so far may have ended the dialog; the next one does, and its 1
            // becomes the result of run.
            EXPECT_EQ(ceActiveDialog(), dialog);
            EXPECT_EQ(dialogProc(dialog, WM_COMMAND, command, 0), 1);
        };
        EXPECT_EQ(run(nullptr), 1);
    }
}

TEST_F(DialogBaseTest, BaseHandlersDoNothing) {
    // The base onCommand gives 0 even for IDOK and ends nothing, so a derived dialog must call
    // EndDialog itself.
    DialogBase base;
    EXPECT_EQ(base.onInitDialog(nullptr), 1);
    EXPECT_EQ(base.onSysChar(u'a', 0), 0);
    EXPECT_EQ(base.onCommand(nullptr, WM_COMMAND, IDOK, 0), 0);
    EXPECT_EQ(base.onGetDlgCode(), 0);
}

}  // namespace

}  // namespace yomibo
