// What the dialog window (dialog.cpp) and the controls of the dialog manager
// (dialog_controls.cpp) share: class names, the control procedures, and the
// one way every one of their windows keeps its state record.
// Not for use outside platform/.
#pragma once

#include <string>

#include "platform/dialog.h"
#include "platform/window.h"

namespace ce::dlg {

inline constexpr const WCHAR* DIALOG_CLASS = u"#32770";
inline constexpr const WCHAR* EDIT_CLASS = u"EDIT";
inline constexpr const WCHAR* BUTTON_CLASS = u"BUTTON";
inline constexpr const WCHAR* STATIC_CLASS = u"STATIC";
inline constexpr const WCHAR* COMBO_CLASS = u"COMBOBOX";

// Where a window keeps its record: by default a Record made in extra slot 0
// when WM_CREATE arrives and deleted once WM_DESTROY has been handled.
// A class whose record lives elsewhere specialises this.
template <typename Record>
struct RecordSlot {
    static Record* of(HWND window) { return reinterpret_cast<Record*>(GetWindowLongW(window, 0)); }
    static void create(HWND window) {
        SetWindowLongW(window, 0, reinterpret_cast<LONG_PTR>(new Record));
    }
    static void destroy(HWND window) {
        delete of(window);
        SetWindowLongW(window, 0, 0);
    }
};

// A window without a record: the handler always gets null.
struct NoRecord;
template <>
struct RecordSlot<NoRecord> {
    static NoRecord* of(HWND) { return nullptr; }
    static void create(HWND) {}
    static void destroy(HWND) {}
};

template <typename Record>
using RecordHandler = LRESULT (*)(HWND window, Record* record, UINT message, WPARAM wParam,
                                  LPARAM lParam);

// The window procedure of every dialog-manager class: the record is made
// before WM_CREATE and goes after WM_DESTROY; `handle` gets every message,
// those two included, with the window's record (null when it has none).
template <typename Record, RecordHandler<Record> handle>
LRESULT CALLBACK procedureWithRecord(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) RecordSlot<Record>::create(window);
    LRESULT result = handle(window, RecordSlot<Record>::of(window), message, wParam, lParam);
    if (message == WM_DESTROY) RecordSlot<Record>::destroy(window);
    return result;
}

// The controls' procedures (dialog_controls.cpp).
extern const WNDPROC STATIC_PROCEDURE;
extern const WNDPROC EDIT_PROCEDURE;
extern const WNDPROC BUTTON_PROCEDURE;
extern const WNDPROC COMBO_PROCEDURE;

// The icon an SS_ICON static draws; the static destroys it when it goes.
void setStaticIcon(HWND control, HICON icon);
// A closed combo box is one line high, like an edit field; the template's
// height also counts the list that would drop down.
int comboFieldHeight();
// The window's text, cut to CE_CONTROL_TEXT_UNITS.
std::u16string textOf(HWND window);

}  // namespace ce::dlg
