/*
 * Shows the current settings in a modal dialog and writes the edited values back when the user
 * presses OK. onInitDialog fills the controls from settings; until OK the edits live in the
 * controls alone. onCommand checks the directory before it writes anything through
 * writableSettings, so a refused OK leaves the settings as they were and the dialog open.
 * runOptionsDialog creates the dialog object, runs it through dialogProc and hands back the
 * EndDialog result, which tells the caller whether to save.
 */
#include "settings/options_dialog.h"

#include <cstdio>
#include <string>

#include "common/settings_writer.h"
#include "platform/wince.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

constexpr const char* PRODUCT_NAME = "Yomibo";
// The banner's second and third lines: the maker's notice.
constexpr const char* MAKER_NOTICE = "(C) HOBRIN\r\nFree software, no warranty";
// Combo box entries: index 0 Kana, index 1 Roma.
constexpr int LAYOUT_INDEX_KANA = 0;
constexpr int LAYOUT_INDEX_ROMA = 1;

// Each byte becomes one unit, which suits ASCII text; the unsigned char cast keeps bytes from 0x80
// up from being sign-extended.
std::basic_string<WCHAR> widen(const char* text) {
    std::basic_string<WCHAR> out;
    for (; *text; ++text) out += static_cast<WCHAR>(static_cast<unsigned char>(*text));
    return out;
}

bool sameText(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    // The loop stops at a difference or at the end of a, so equality here means that both texts
    // ended together.
    return *a == *b;
}

}  // namespace

INT_PTR OptionsDialog::onInitDialog(HWND dialog) {
    char text[256];
    std::snprintf(text, sizeof text, "HOBRIN %s Options", PRODUCT_NAME);
    SetWindowTextW(dialog, widen(text).c_str());
    // With versionNumber 10 this prints V0.10: 10 / 100 is 0 and 10 % 100 is 10.
    std::snprintf(text, sizeof text, "%s for WinCE V%d.%02d\r\n%s", PRODUCT_NAME,
                  versionNumber / 100, versionNumber % 100, MAKER_NOTICE);
    SetDlgItemTextW(dialog, IDC_BANNER, widen(text).c_str());
    SetDlgItemTextW(dialog, IDC_BASEDIR, settings.baseDir);
    // Added in the order of the LAYOUT_INDEX constants, which CB_SETCURSEL and CB_GETCURSEL rely
    // on.
    SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(TEXT("Kana")));
    SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(TEXT("Roma")));
    // Every layout but the kana one types romaji letters, so it shows as Roma.
    int layout = settings.softKey == LAYOUT_KANA ? LAYOUT_INDEX_KANA : LAYOUT_INDEX_ROMA;
    SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_SETCURSEL, layout, 0);
    SendDlgItemMessageW(dialog, IDC_LEARN, BM_SETCHECK,
                        settings.saveDic ? BST_CHECKED : BST_UNCHECKED, 0);
    SendDlgItemMessageW(dialog, IDC_PREDICT, BM_SETCHECK,
                        settings.predict ? BST_CHECKED : BST_UNCHECKED, 0);
    SetForegroundWindow(dialog);
    // Zero tells the dialog manager not to set the default focus.
    return 0;
}

INT_PTR OptionsDialog::onCommand(HWND dialog, UINT, WPARAM wParam, LPARAM) {
    if (wParam == IDCANCEL) {
        EndDialog(dialog, 0);
        return 1;
    }
    if (wParam != IDOK) return 0;

    WCHAR directory[BASE_DIR_UNITS] = {};
    GetDlgItemTextW(dialog, IDC_BASEDIR, directory, BASE_DIR_UNITS);
    DWORD attributes = GetFileAttributesW(directory);
    // An empty field is refused whatever the attribute call says of it.
    if (directory[0] == 0 || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        MessageBeep(MB_ICONERROR);
        return 1;
    }
    if (!sameText(directory, settings.baseDir)) {
        int i = 0;
        // Stops one unit short of the array so that the terminator fits.
        for (; directory[i] != 0 && i < BASE_DIR_UNITS - 1; ++i)
            writableSettings().baseDir[i] = directory[i];
        writableSettings().baseDir[i] = 0;
    }
    // No selection stores the romaji layout, as typing treats unknown layouts.
    LRESULT layout = SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_GETCURSEL, 0, 0);
    writableSettings().softKey = layout == LAYOUT_INDEX_KANA ? LAYOUT_KANA : LAYOUT_ROMA;
    writableSettings().saveDic =
        SendDlgItemMessageW(dialog, IDC_LEARN, BM_GETCHECK, 0, 0) != 0 ? 1 : 0;
    writableSettings().predict =
        SendDlgItemMessageW(dialog, IDC_PREDICT, BM_GETCHECK, 0, 0) != 0 ? 1 : 0;
    EndDialog(dialog, 1);
    return 1;
}

INT_PTR runOptionsDialog(HINSTANCE instance, HWND parent) {
    OptionsDialog* options = new OptionsDialog();
    INT_PTR result = 0;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDD_SETUP), RT_DIALOG);
    HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    if (loaded != nullptr) {
        auto dialogTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(loaded));
        // dialogProc casts lParam back to DialogBase*, so the pointer is converted to that type
        // first. The call returns once the dialog has ended, so the delete below comes after the
        // last use.
        result =
            DialogBoxIndirectParamW(instance, dialogTemplate, parent, dialogProc,
                                    reinterpret_cast<LPARAM>(static_cast<DialogBase*>(options)));
        // A dialog that could not run (-1) confirmed nothing: its bit 0 must not
        // make the caller save.
        if (result < 0) result = 0;
    }
    delete options;
    return result;
}

}  // namespace yomibo
