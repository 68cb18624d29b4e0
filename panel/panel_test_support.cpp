/*
 * Builds a working panel for tests and feeds it input: attach() registers the window classes and
 * pictures, createScreen() and resetModule() prepare the platform and the module state, and
 * createSipWindow() and createPanel() then make the windows. That order matters, because the
 * windows need their classes registered, and panel creation reads the instance and font height
 * that resetModule() stores. Taps are turned into screen coordinates and go in as pen input, so
 * the platform picks the window that receives them. seedBuckets() only returns file contents; the
 * caller writes them out.
 */
#include "panel/panel_test_support.h"

#include <cstring>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "controls/module_resources.h"
#include "dictionary/dict_file.h"
#include "kctrl/kctrl.h"
#include "platform/clipboard.h"
#include "platform/screen.h"
#include "platform/wince.h"
#include "prediction/candidates.h"

namespace yomibo {

namespace panel_test {

namespace {
// Only the address is used: a non-null handle, the same for every class registration and window
// creation.
int instanceTag;
}  // namespace

HINSTANCE instance() {
    return reinterpret_cast<HINSTANCE>(&instanceTag);
}

// The static result makes the lambda run on the first call only, so a later call with a different
// resource table registers nothing and gets the first answer.
bool attach(const CeResource* resources, size_t count) {
    static const bool attached = [&] {
        if (InitKanjiControls(instance()) == 0) return false;
        ceRegisterResources(instance(), resources, count);
        registerPanelClass(instance());
        registerConfirmViewClass(instance());
        registerKeyFieldClass(instance());
        // No window extra bytes are asked for, so slot 0 of a SIP window never yields an
        // InputPanel.
        WNDCLASSW sip{};
        sip.lpfnWndProc = DefWindowProcW;
        sip.hInstance = instance();
        sip.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        sip.lpszClassName = u"TESTSIP";
        RegisterClassW(&sip);
        return true;
    }();
    return attached;
}

bool attach() {
    return attach(moduleResources, moduleResourceCount);
}

bool createScreen() {
    return ceCreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
}

HWND createSipWindow(int top) {
    return CreateWindowExW(0, u"TESTSIP", u"SIP", WS_POPUP | WS_VISIBLE, 0, top, SCREEN_WIDTH,
                           SCREEN_HEIGHT - top, nullptr, nullptr, instance(), nullptr);
}

void resetModule() {
    // The reset comes first because it would undo the two assignments that follow.
    resetModuleState();
    writableModuleState().moduleInstance = instance();
    writableModuleState().moduleFontHeight = GetFontH();
}

HWND createPanel(HWND sipWindow, IIMCallback* callback) {
    HWND panel = CreateWindowExW(0, PANEL_CLASS_NAME, u"Yomibo", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                 0, 0, panelLayout().panelWidth, panelLayout().panelHeight,
                                 sipWindow, nullptr, moduleState().moduleInstance, nullptr);
    if (panel != nullptr && callback != nullptr)
        SendMessageW(panel, PNM_SETCALLBACK, 0, reinterpret_cast<LPARAM>(callback));
    return panel;
}

InputPanel* panelOf(HWND panelWindow) {
    return panelWindow ? reinterpret_cast<InputPanel*>(GetWindowLongW(panelWindow, 0)) : nullptr;
}

const KeyItem* shownTable(const InputPanel* panel) {
    HWND keyboard = panel->currentKeyboard;
    // Checked before the comparisons, so that a keyboard field that is itself null cannot match.
    if (keyboard == nullptr) return nullptr;
    if (keyboard == panel->romajiKeyboard) return romajiKeys;
    if (keyboard == panel->kanaKeyboard) return kanaKeys;
    if (keyboard == panel->englishKeyboard) return englishKeys;
    if (keyboard == panel->englishShiftKeyboard) return englishShiftKeys;
    return nullptr;
}

void tapAt(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    cePenDown(point.x, point.y);
    cePenUp(point.x, point.y);
}

void tapKey(HWND keyboard, const KeyItem& key) {
    // Rounding up keeps the point off the left and top edges even for tiny keys: left 10 and width
    // 1 give x = 11, while width 20 gives 20.
    tapAt(keyboard, key.left + (key.width + 1) / 2, key.top + (key.height + 1) / 2);
}

bool setClipboard(const std::u16string& text, bool terminated) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    if (!text.empty()) {
        // Two characters with a terminator take (2 + 1) * 2 = 6 bytes. Only 4 are copied below;
        // LPTR zero-fills the block, which supplies the terminator.
        size_t bytes = (text.size() + (terminated ? 1 : 0)) * sizeof(WCHAR);
        HLOCAL block = LocalAlloc(LPTR, bytes);
        std::memcpy(block, text.data(), text.size() * sizeof(WCHAR));
        // From here the clipboard owns the block, so it is not freed.
        SetClipboardData(CF_UNICODETEXT, block);
    }
    CloseClipboard();
    return true;
}

std::string pagingWord(int i) {
    // 山川日本語人月金土水空海花火: word i is kanji i and i + 1.
    static const char* const kanji[] = {"\x8E\x52", "\x90\xEC", "\x93\xFA", "\x96\x7B", "\x8C\xEA",
                                        "\x90\x6C", "\x8C\x8E", "\x8B\xE0", "\x93\x79", "\x90\x85",
                                        "\x8B\xF3", "\x8A\x43", "\x89\xD4", "\x89\xCE"};
    // i counts from 1: word 1 joins entries 0 and 1, word 12 entries 11 and 12. An i of 0 would
    // read before the table.
    return std::string(kanji[i - 1]) + kanji[i];
}

std::vector<SeedBucket> seedBuckets() {
    const std::string KA = "\x82\xA9", KI = "\x82\xAB", SA = "\x82\xB3", SHI = "\x82\xB5",
                      TSU = "\x82\xC2", KO = "\x82\xB1", U = "\x82\xA4", N = "\x82\xF1",
                      KANJI = "\x8A\xBF\x8E\x9A", GAKKOU = "\x8A\x77\x8D\x5A";
    std::string paging;
    for (int i = 1; i <= 12; ++i) paging += SA + " " + pagingWord(i) + "\r\n";
    // Word lines are filed under the bucket of their reading's first character, so both readings
    // that begin with KA share one file. The phrase line is filed under its context word, KANJI,
    // not under its reading.
    return {
        {"word", bucketOf(KA.c_str()),
         KA + N + SHI + " " + KANJI + "\r\n" + KA + TSU + KO + U + " " + GAKKOU + "\r\n"},
        {"word", bucketOf(KI.c_str()), KI + " \x96\xD8\r\n" + KI + " \x8B\x43\r\n"},
        {"word", bucketOf(SA.c_str()), paging},
        {"phrase", bucketOf(KANJI.c_str()),
         KANJI + " " + GAKKOU + " " + KA + TSU + KO + U + "\r\n"},
    };
}

}  // namespace panel_test

}  // namespace yomibo
