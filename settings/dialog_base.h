// A small dialog framework: every dialog of the module derives from
// DialogBase and receives its messages through the one dialogProc.
#pragma once

#include "platform/dialog.h"

namespace yomibo {

class DialogBase {
  public:
    virtual ~DialogBase() = default;
    virtual INT_PTR onInitDialog(HWND dialog) { return 1; }
    virtual void onSetFocus() {}
    virtual void onChar(WORD character, LPARAM lParam) {}
    virtual INT_PTR onSysChar(WORD character, LPARAM lParam) { return 0; }
    virtual INT_PTR onCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) { return 0; }
    virtual void onNotify(HWND dialog, WPARAM wParam, LPARAM lParam) {}
    virtual void onDrawItem(WPARAM wParam, LPARAM lParam) {}
    virtual void onActivate(WORD state, WORD minimized, LPARAM lParam) {}
    virtual INT_PTR onGetDlgCode() { return 0; }
    virtual void onSize(WPARAM wParam, WORD width, WORD height) {}
};

// The dialog procedure of every dialog: WM_INITDIALOG stores the DialogBase
// (lParam) in the DWLP_USER slot, later messages go to its handlers.
INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace yomibo
