// The input panel: the "YOMIBOCTL" window that fills the SIP area while the
// input method is selected. Its state record is InputPanel (input_panel.h).
#pragma once

#include "panel/input_panel.h"
#include "platform/types.h"
#include "platform/window.h"
#include "public/yomibo_public.h"

namespace yomibo {

// The panel's own messages.
constexpr UINT PNM_SETCALLBACK = 0x500;  // lParam: IIMCallback*, not reference-counted
constexpr UINT PNM_SHOW = 0x501;         // wParam: 1 show, 0 hide

// The panel's module-wide layout values, read at every panel creation. Only
// the panel's creation writes them: confirmWindowHeight is recomputed from
// moduleFontHeight there; the others keep their load values, the panel
// geometry of public/yomibo_public.h.
struct PanelLayout {
    int panelWidth;           // PANEL_WIDTH
    int panelHeight;          // PANEL_HEIGHT, the size the input method creates the panel with
    int keyboardHeight;       // KEYBOARD_HEIGHT
    int confirmWindowHeight;  // 20 until the first panel is created
};
const PanelLayout& panelLayout();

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

}  // namespace yomibo
