/*
 * Routes a dialog's messages to virtual handlers through a pointer kept in the window's DWLP_USER
 * slot. The pointer arrives with WM_INITDIALOG and is read back for each later message, so the
 * object must outlive its dialog. Some handlers supply the message's result; for others the
 * procedure returns a fixed value.
 */
#include "settings/dialog_base.h"

#include "platform/wince.h"

namespace yomibo {

namespace {

DialogBase* dialogObject(HWND dialog) {
    return reinterpret_cast<DialogBase*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Until WM_INITDIALOG has stored the object, only OK and Cancel act.
INT_PTR withoutObject(HWND dialog, UINT message, WPARAM wParam) {
    if (message == WM_CHAR) return 1;
    // wParam is compared whole, so a notification code in the high word keeps a command from
    // matching: 0x10001 is not IDOK.
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
        EndDialog(dialog, 1);
        return 1;
    }
    return 0;
}

}  // namespace

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Stored before the handler runs, so messages that onInitDialog itself causes already find
        // the object.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        DialogBase* object = reinterpret_cast<DialogBase*>(lParam);
        return object != nullptr ? object->onInitDialog(dialog) : 1;
    }
    DialogBase* object = dialogObject(dialog);
    if (object == nullptr) return withoutObject(dialog, message, wParam);
    switch (message) {
        case WM_COMMAND:
            return object->onCommand(dialog, message, wParam, lParam);
        case WM_SYSCHAR:
            // A non-zero answer means the handler used the key; zero passes it on to the default
            // procedure.
            if (object->onSysChar(LOWORD(wParam), lParam) != 0) return 0;
            return DefWindowProcW(dialog, message, wParam, lParam);
        case WM_CHAR:
            object->onChar(LOWORD(wParam), lParam);
            return 1;
        case WM_GETDLGCODE:
            return object->onGetDlgCode();
        case WM_SETFOCUS:
            object->onSetFocus();
            return 0;
        case WM_ACTIVATE:
            object->onActivate(LOWORD(wParam), HIWORD(wParam), lParam);
            return 0;
        case WM_SIZE:
            object->onSize(wParam, LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_NOTIFY:
            object->onNotify(dialog, wParam, lParam);
            return 0;
        case WM_DRAWITEM:
            object->onDrawItem(wParam, lParam);
            return 0;
        default:
            return 0;
    }
}

}  // namespace yomibo
