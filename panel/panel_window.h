// The input panel: the "YOMIBOCTL" window that fills the SIP area while the
// input method is selected, and its state record InputPanel, the controller
// of text input (pending text, output form, shift state, host callback).
#pragma once

#include <cstdint>

#include "platform/types.h"

struct IIMCallback;
struct CREATESTRUCTW;

constexpr const WCHAR* PANEL_CLASS_NAME = u"YOMIBOCTL";

// The panel's own messages.
constexpr UINT PNM_SETCALLBACK = 0x500;  // lParam: IIMCallback*, not reference-counted
constexpr UINT PNM_SHOW = 0x501;         // wParam: 1 show, 0 hide

// Control identifiers of the panel's children.
constexpr int IDC_CONFIRM = 2001;
constexpr int IDC_CANDIDATES = 2002;
constexpr int IDC_KBD_ROMA = 2003;
constexpr int IDC_KBD_KANA = 2004;
constexpr int IDC_KBD_ENGLISH = 2005;
constexpr int IDC_KBD_ENGLISH_SHIFT = 2006;

// Pending text: at most 255 bytes of Shift-JIS and the terminator.
constexpr int PENDING_TEXT_SIZE = 256;

// Layout values, read at every panel creation. confirmWindowHeight is
// recomputed from moduleFontHeight when a panel is created.
extern int panelWidth;           // 240
extern int panelHeight;          // 122, the size the input method creates the panel with
extern int keyboardHeight;       // 80
extern int confirmWindowHeight;  // 20 until the first panel is created
constexpr RECT CANDIDATE_STRIP_RECT = {19, 0, 19 + 202, 16};  // panel client coordinates

struct InputPanel {
    HWND panelWindow;
    HWND parentWindow;                    // the SIP window
    uint16_t controlId;                   // kept, not used
    IIMCallback* callback;                // null until PNM_SETCALLBACK
    HWND currentKeyboard;                 // the keyboard shown; null while none is
    HWND confirmWindow;                   // IDC_CONFIRM, a popup owned by the SIP window
    HWND candidateStrip;                  // IDC_CANDIDATES
    HWND romajiKeyboard;                  // IDC_KBD_ROMA
    HWND kanaKeyboard;                    // IDC_KBD_KANA
    HWND englishKeyboard;                 // IDC_KBD_ENGLISH
    HWND englishShiftKeyboard;            // IDC_KBD_ENGLISH_SHIFT
    char pendingText[PENDING_TEXT_SIZE];  // confirmed, not yet sent to the host
    uint32_t outputForm;  // FORM_DEFAULT..FORM_HALF_ALNUM: how the composition is confirmed
    uint32_t shiftState;  // SHIFT_OFF..SHIFT_CAPS
};

// True for the two English keyboards (neither may be null to match).
inline bool isEnglishKeyboard(const InputPanel* panel, HWND keyboard) {
    return keyboard != nullptr &&
           (keyboard == panel->englishKeyboard || keyboard == panel->englishShiftKeyboard);
}

// Registers "YOMIBOCTL" (4 window extra bytes for the InputPanel pointer);
// returns the class atom. Called once at module load.
ATOM registerPanelClass(HINSTANCE instance);

LRESULT CALLBACK panelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_CREATE's work: keeps the window and its parent, sizes the composition
// window from moduleFontHeight, creates the key fields and, above the SIP
// window, the composition window. Child creation is not checked.
void createPanelControls(InputPanel* panel, HWND window, const CREATESTRUCTW* create);
// The candidate strip, then the four keyboards (hidden), then the initial keyboard.
void createKeyFields(InputPanel* panel, HINSTANCE instance, HWND parent, int width);
// Shows the keyboard the softKey setting chooses (none for values other than
// LAYOUT_KANA and LAYOUT_ROMA) and leaves English mode.
void showInitialKeyboard(InputPanel* panel);
// PNM_SHOW: shows or hides the panel with its strip and composition window.
void showPanel(InputPanel* panel, int show);
// Destroys the composition window (not a child of the panel) and the strip.
void destroyPanelControls(InputPanel* panel);
