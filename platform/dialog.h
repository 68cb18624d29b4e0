// The dialog manager: modal dialogs built from standard dialog templates, with
// edit, combo box, check box, static text and icon controls. The modal loop
// takes its input from the host (ceSetDialogPump): everything stays on the one
// user-interface thread.
#pragma once

#include "platform/window.h"

#pragma pack(push, 2)
// Dialog template header; followed by menu, class, title, and (DS_SETFONT)
// point size and face name, then the items, each aligned to 4 bytes.
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
// One control; followed by class, title and the creation-data size.
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

typedef intptr_t INT_PTR;
typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Controls under the pen: an auto check box toggles when the pen goes up on
// it; a combo box steps to its next choice at pen-down (there is no room for a
// list to drop down) and is one line high whatever the template's height.

// Dialog styles.
#define DS_SYSMODAL 0x0002u
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_CENTER 0x0800u
#define WS_EX_CAPTIONOKBTN 0x80000000u

// Predefined control classes in templates (0xFFFF followed by one of these).
#define DLG_CLASS_BUTTON 0x0080
#define DLG_CLASS_EDIT 0x0081
#define DLG_CLASS_STATIC 0x0082
#define DLG_CLASS_COMBOBOX 0x0085

// Control styles.
#define ES_AUTOHSCROLL 0x0080u
#define BS_AUTOCHECKBOX 0x0003u
#define BS_LEFT 0x0100u
#define SS_LEFT 0x0000u
#define SS_ICON 0x0003u
#define SS_LEFTNOWORDWRAP 0x000Cu
#define CBS_DROPDOWNLIST 0x0003u

// Commands and messages.
#define WM_DRAWITEM 0x002B
#define WM_SYSCHAR 0x0106
#define IDOK 1
#define IDCANCEL 2
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_ERR (-1)

// The caption bar that a dialog draws at the top of its client area: the
// title, then the OK button and the close button at the right end. The
// template's controls lie below it.
#define CE_DIALOG_CAPTION_HEIGHT 16
#define CE_DIALOG_BUTTON_WIDTH 18
// A combo box holds a short list of choices (the screen has no room for a
// longer one); CB_ADDSTRING refuses an item beyond it.
#define CE_COMBO_MAX_ITEMS 64
// Control text, combo box items among it, in UTF-16 units with the
// terminator: a longer combo box item is refused, a longer text is drawn cut.
#define CE_CONTROL_TEXT_UNITS 512

extern "C" {
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                DLGPROC procedure, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxUnits);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetForegroundWindow(HWND window);

// Host side. While a modal dialog runs, the platform paints and calls the pump
// again and again; the pump delivers the host's next input (pen events, or
// direct control changes) and returns. A pump that returns FALSE has no more
// input: the procedure gets IDCANCEL as from the close button, and a dialog
// it does not end then ends with IDCANCEL. No pump is the same as no input.
typedef BOOL (*CeDialogPump)(HWND dialog, void* context);
void ceSetDialogPump(CeDialogPump pump, void* context);
// The dialog now running, or null.
HWND ceActiveDialog();
}
