// Win32 face: the system's dialog manager, and what only Windows CE declares
// for dialog templates.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// The caption carries an OK button (CE only; the desktop ignores the bit).
#define WS_EX_CAPTIONOKBTN 0x80000000u

// Ordinals of the predefined control classes in dialog templates.
#define DLG_CLASS_BUTTON 0x0080
#define DLG_CLASS_EDIT 0x0081
#define DLG_CLASS_STATIC 0x0082
#define DLG_CLASS_COMBOBOX 0x0085

// Host side: the script's turn while a modal dialog runs. The Win32 test host
// (sip/win32/) calls the pump from the dialog manager's idle message; a pump
// that returns FALSE means no more input, and the dialog is cancelled.
typedef BOOL (*CeDialogPump)(HWND dialog, void* context);
void ceSetDialogPump(CeDialogPump pump, void* context);
// The dialog running now, or null.
HWND ceActiveDialog();
