/*
 * Runs the panel window from creation to destruction. WM_CREATE allocates the InputPanel record,
 * stores it in window slot 0 and builds the candidate strip, four overlapping keyboards and a
 * composition window; later messages fetch the record from the slot and go through PANEL_MESSAGES
 * to small handlers. WM_DESTROY removes the controls, frees the record and clears the slot. The
 * layout, the settings and the prediction state belong to the module rather than to a panel, so a
 * new panel picks up what the previous one left there.
 */
#include "panel/panel_window.h"

#include "common/module_state.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "controls/message_table.h"
#include "controls/resource_ids.h"
#include "panel/editing.h"
#include "panel/routing.h"
#include "platform/clipboard.h"
#include "platform/wince.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state.h"
#include "public/yomibo_public.h"
#include "settings/settings.h"

namespace yomibo {

namespace {
// The composition window's height before the first panel measures the font.
constexpr int CONFIRM_HEIGHT_AT_LOAD = 20;
constexpr PanelLayout LAYOUT_AT_LOAD = {PANEL_WIDTH, PANEL_HEIGHT, KEYBOARD_HEIGHT,
                                        CONFIRM_HEIGHT_AT_LOAD};
// Shared by all panels and kept when one is destroyed; createPanelControls() is the only place
// that changes it, apart from the reset registered below.
PanelLayout layout = LAYOUT_AT_LOAD;

// The variable exists so that the registration runs during static initialisation; its value is
// never read.
[[maybe_unused]] const int layoutRegistered =
    registerModuleStateReset([] { layout = LAYOUT_AT_LOAD; });
}  // namespace

const PanelLayout& panelLayout() {
    return layout;
}

namespace {

// The composition window is this much narrower than the panel.
constexpr int CONFIRM_WIDTH_INSET = 17;

// The four keyboards, in creation order.
struct KeyboardField {
    int id;
    // A pointer to member, so that one loop can store each new handle in its own InputPanel field.
    HWND InputPanel::*field;
    const KeyItem* items;
    int bitmap;  // picture resource of the module
};
const KeyboardField KEYBOARDS[] = {
    {IDC_KBD_ROMA, &InputPanel::romajiKeyboard, romajiKeys, IDB_KBD_ROMA},
    {IDC_KBD_KANA, &InputPanel::kanaKeyboard, kanaKeys, IDB_KBD_KANA},
    {IDC_KBD_ENGLISH, &InputPanel::englishKeyboard, englishKeys, IDB_KBD_ENGLISH},
    {IDC_KBD_ENGLISH_SHIFT, &InputPanel::englishShiftKeyboard, englishShiftKeys,
     IDB_KBD_ENGLISH_SHIFT},
};

// CreateWindowExW takes a control's id through its menu parameter. Going through uintptr_t widens
// the int to pointer size before the cast.
HMENU controlMenu(int id) {
    return reinterpret_cast<HMENU>(static_cast<uintptr_t>(id));
}

HWND createKeyField(HINSTANCE instance, HWND parent, int id, int x, int y, int width, int height) {
    return CreateWindowExW(0, TEXT("SOFTKEY"), TEXT(""), WS_CHILD | WS_VISIBLE, x, y, width, height,
                           parent, controlMenu(id), instance, nullptr);
}

// Null before WM_CREATE has stored the record and again after WM_DESTROY has cleared the slot.
InputPanel* panelOf(HWND window) {
    return reinterpret_cast<InputPanel*>(GetWindowLongPtrW(window, 0));
}

// The record lives in the platform's local heap, zero-filled: every handle
// null, pendingText empty, outputForm and shiftState 0.
LRESULT onCreate(HWND window, const CREATESTRUCTW* create) {
    auto* panel = static_cast<InputPanel*>(LocalAlloc(LPTR, sizeof(InputPanel)));
    if (panel == nullptr) return -1;  // never run without state: the creation fails
    // Stored before the controls are built, so that a message reaching the panel during their
    // creation already finds its record.
    SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(panel));
    createPanelControls(panel, window, create);
    return 0;
}

LRESULT onDestroy(InputPanel& panel, WPARAM, LPARAM) {
    // Copied out first, because the handle lives in the record that is freed two lines down.
    HWND window = panel.panelWindow;
    destroyPanelControls(&panel);
    LocalFree(&panel);
    // Messages such as WM_NCDESTROY still arrive after WM_DESTROY; with the slot cleared they find
    // null and not freed memory.
    SetWindowLongPtrW(window, 0, 0);
    return 0;
}

LRESULT onCommand(InputPanel& panel, WPARAM wParam, LPARAM lParam) {
    return onPanelCommand(&panel, wParam, lParam);
}

LRESULT onSetCallback(InputPanel& panel, WPARAM, LPARAM lParam) {
    // The pointer is kept without AddRef, so the callback object has to outlive its use by the
    // panel or be replaced by another PNM_SETCALLBACK.
    panel.callback = reinterpret_cast<IIMCallback*>(lParam);
    return 0;
}

LRESULT onShow(InputPanel& panel, WPARAM wParam, LPARAM) {
    showPanel(&panel, static_cast<int>(wParam));
    return 0;
}

// Messages handled once the InputPanel exists; WM_CREATE makes it.
const MessageEntry<InputPanel> PANEL_MESSAGES[] = {
    {WM_DESTROY, onDestroy},
    {WM_COMMAND, onCommand},
    {PNM_SETCALLBACK, onSetCallback},
    {PNM_SHOW, onShow},
};

}  // namespace

ATOM registerPanelClass(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.style = 0;
    wc.lpfnWndProc = panelWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = CE_POINTER_SLOT_BYTES;  // slot 0: the InputPanel
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = PANEL_CLASS_NAME;
    return RegisterClassW(&wc);
}

LRESULT CALLBACK panelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handled outside the table because there is no record to dispatch with yet. The -1 onCreate()
    // returns when allocation fails makes CreateWindowExW return null.
    if (message == WM_CREATE) return onCreate(window, reinterpret_cast<CREATESTRUCTW*>(lParam));
    return dispatchMessage(PANEL_MESSAGES, panelOf(window), window, message, wParam, lParam);
}

void createPanelControls(InputPanel* panel, HWND window, const CREATESTRUCTW* create) {
    panel->panelWindow = window;
    panel->parentWindow = create->hwndParent;
    panel->controlId = LOWORD(reinterpret_cast<uintptr_t>(create->hMenu));
    // Must be set before the composition window is placed, since both its top and its height use
    // it. A font height of 12 gives 14.
    layout.confirmWindowHeight = moduleState().moduleFontHeight + 2;
    createKeyFields(panel, moduleState().moduleInstance, window, layout.panelWidth);

    // The composition window is a popup and is placed in screen coordinates, hence GetWindowRect.
    // With the SIP window's top at 172 and a height of 14 it starts at 158 and ends where the SIP
    // window begins.
    RECT parentRect{};
    GetWindowRect(panel->parentWindow, &parentRect);
    // Directly above the SIP window at the screen's left edge; never moved.
    panel->confirmWindow = CreateWindowExW(
        0, TEXT("CONFIRM"), TEXT(""), WS_POPUP | WS_BORDER, 0,
        parentRect.top - layout.confirmWindowHeight, layout.panelWidth - CONFIRM_WIDTH_INSET,
        layout.confirmWindowHeight, panel->parentWindow, controlMenu(IDC_CONFIRM),
        moduleState().moduleInstance, nullptr);
    SendMessageW(panel->confirmWindow, CFM_SETCOLOR, 0, settings.selColor);
}

void createKeyFields(InputPanel* panel, HINSTANCE instance, HWND parent, int width) {
    const RECT& strip = CANDIDATE_STRIP_RECT;
    panel->candidateStrip = createKeyField(instance, parent, IDC_CANDIDATES, strip.left, strip.top,
                                           strip.right - strip.left, strip.bottom - strip.top);
    // The items come from the module's prediction state and not from the panel, so a newly created
    // strip shows the candidates an earlier panel left behind.
    SendMessageW(panel->candidateStrip, KFM_SETITEMS, 0,
                 reinterpret_cast<LPARAM>(predictionState().candidateList.candidateItems));
    SendMessageW(panel->candidateStrip, KFM_SETCOLOR, 0, settings.selColor);
    SendMessageW(panel->candidateStrip, KFM_SETNOTIFY, reinterpret_cast<WPARAM>(parent), 0);

    for (const KeyboardField& keyboard : KEYBOARDS) {
        HWND field =
            createKeyField(instance, parent, keyboard.id, 0, 0, width, layout.keyboardHeight);
        panel->*keyboard.field = field;
        SendMessageW(field, KFM_SETITEMS, 0, reinterpret_cast<LPARAM>(keyboard.items));
        HBITMAP picture = LoadBitmapW(instance, MAKEINTRESOURCEW(keyboard.bitmap));
        SendMessageW(field, KFM_SETBITMAP, 0, reinterpret_cast<LPARAM>(picture));
        SendMessageW(field, KFM_SETCOLOR, 0, settings.selColor);
        // createKeyField() makes every field visible and all four keyboards cover the same area,
        // so each is hidden here and showInitialKeyboard() then brings up at most one.
        ShowWindow(field, SW_HIDE);
    }
    showInitialKeyboard(panel);
}

void showInitialKeyboard(InputPanel* panel) {
    // English mode is module state and may still be set from an earlier panel, while the keyboard
    // chosen below is never an English one.
    setEnglishMode(0);
    if (panel->currentKeyboard != nullptr) ShowWindow(panel->currentKeyboard, SW_HIDE);
    if (settings.softKey == LAYOUT_KANA) {
        panel->currentKeyboard = panel->kanaKeyboard;
    } else if (settings.softKey == LAYOUT_ROMA) {
        panel->currentKeyboard = panel->romajiKeyboard;
    } else {
        // Any other setting leaves the panel without a keyboard; the candidate strip is not
        // affected.
        panel->currentKeyboard = nullptr;
    }
    if (panel->currentKeyboard != nullptr) ShowWindow(panel->currentKeyboard, SW_SHOW);
}

// The composition window is owned by the SIP window and does not disappear with the panel, so it
// is hidden explicitly. On showing, the strip stays hidden under an English keyboard, and
// updateConfirmWindow() decides whether the composition window has anything to show. SW_SHOWNA
// shows the strip without activating it.
void showPanel(InputPanel* panel, int show) {
    ShowWindow(panel->panelWindow, show ? SW_SHOW : SW_HIDE);
    if (show) {
        bool english = isEnglishKeyboard(panel, panel->currentKeyboard);
        ShowWindow(panel->candidateStrip, english ? SW_HIDE : SW_SHOWNA);
        updateConfirmWindow(panel, nullptr, nullptr);
    } else {
        ShowWindow(panel->confirmWindow, SW_HIDE);
        ShowWindow(panel->candidateStrip, SW_HIDE);
    }
}

// The keyboards are not listed because they go with the panel as its child windows. The
// composition window would otherwise stay on screen until its owner, the SIP window, was
// destroyed.
void destroyPanelControls(InputPanel* panel) {
    DestroyWindow(panel->confirmWindow);
    DestroyWindow(panel->candidateStrip);
}

}  // namespace yomibo
