/*
 * Builds the options dialog's template in memory as a byte vector. A small writer appends words,
 * strings and ordinals; the builder uses it first for the dialog header and then for one record
 * per row of the control table. The fields have no names in the output, so the order of the calls
 * is the format.
 */
#include "settings/setup_template.h"

#include <cstring>

#include "platform/wince.h"
#include "settings/options_dialog.h"

namespace yomibo {

namespace {

// Writes template records: little-endian words, strings as UTF-16 with a terminator.
class TemplateWriter {
  public:
    void word(WORD value) {
        bytes.push_back(static_cast<BYTE>(value & 0xFF));
        bytes.push_back(static_cast<BYTE>(value >> 8));
    }
    void dword(DWORD value) {
        word(static_cast<WORD>(value & 0xFFFF));
        word(static_cast<WORD>(value >> 16));
    }
    void text(const WCHAR* value) {
        for (; *value; ++value) word(*value);
        word(0);
    }
    // The leading 0xFFFF tells the reader that a number follows in place of a string.
    void ordinal(WORD value) {
        word(0xFFFF);
        word(value);
    }
    // Counts from the start of the vector, so the template must begin on a 4-byte boundary itself
    // for the padding to hold.
    void alignTo4() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
    std::vector<BYTE> bytes;
};

struct Control {
    WORD id;
    WORD kind;
    const WCHAR* text;  // null: an ordinal title (the icon resource)
    short x, y, cx, cy;
    DWORD style;
};

constexpr WORD NO_ID = 0xFFFF;  // -1 as a 16-bit control id

// Row order is also the order in which the Tab key visits the controls.
const Control controls[] = {
    {IDC_BASEDIR, DLG_CLASS_EDIT, TEXT(""), 13, 41, 119, 12,
     WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {IDC_LAYOUT, DLG_CLASS_COMBOBOX, TEXT(""), 13, 68, 66, 29,
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {IDC_PREDICT, DLG_CLASS_BUTTON, TEXT("&Predict Words"), 14, 95, 69, 12,
     BS_AUTOCHECKBOX | BS_LEFT | WS_TABSTOP},
    {IDC_LEARN, DLG_CLASS_BUTTON, TEXT("&Learn words"), 14, 107, 69, 12,
     BS_AUTOCHECKBOX | BS_LEFT | WS_TABSTOP},
    {IDC_BANNER, DLG_CLASS_STATIC, TEXT("Static"), 2, 2, 105, 26, SS_LEFTNOWORDWRAP},
    {NO_ID, DLG_CLASS_STATIC, TEXT("Dictionary's Base Directory:"), 2, 30, 130, 10,
     SS_LEFT | WS_GROUP},
    {NO_ID, DLG_CLASS_STATIC, TEXT("Keyboard Layout:"), 2, 57, 130, 10, SS_LEFT | WS_GROUP},
    {NO_ID, DLG_CLASS_STATIC, TEXT("Other Options:"), 2, 86, 130, 10, SS_LEFT | WS_GROUP},
    {NO_ID, DLG_CLASS_STATIC, nullptr, 111, 2, 20, 20, SS_ICON},
};

}  // namespace

std::vector<BYTE> buildSetupTemplate() {
    TemplateWriter out;
    out.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME | DS_SETFONT |
              DS_SYSMODAL);
    out.dword(WS_EX_CAPTIONOKBTN);
    // Taken from the table, so a new row needs no change here.
    out.word(static_cast<WORD>(std::size(controls)));
    out.word(0);    // x
    out.word(0);    // y
    out.word(134);  // cx
    out.word(122);  // cy
    out.word(0);    // no menu
    out.word(0);    // the standard dialog class
    out.text(TEXT("Setup"));
    // Size and typeface are present because the style has DS_SETFONT; without that flag they would
    // have to go too.
    out.word(8);  // point size
    out.text(TEXT("PegasusDialog"));
    for (const Control& control : controls) {
        // Each record must start on a 4-byte boundary. The header ends at byte 64; the first
        // control takes 26 bytes to byte 90, so the second starts at 92.
        out.alignTo4();
        out.dword(WS_CHILD | WS_VISIBLE | control.style);
        // No extended style.
        out.dword(0);
        out.word(static_cast<WORD>(control.x));
        out.word(static_cast<WORD>(control.y));
        out.word(static_cast<WORD>(control.cx));
        out.word(static_cast<WORD>(control.cy));
        out.word(control.id);
        out.ordinal(control.kind);
        if (control.text != nullptr)
            out.text(control.text);
        else
            out.ordinal(IDI_YOMIBO);
        out.word(0);  // no creation data
    }
    return out.bytes;
}

}  // namespace yomibo
