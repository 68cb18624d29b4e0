// Code page 932 through the system's converter (Win32), one character at a
// time, with the same rule as elsewhere: an unmappable character is dropped alone.
#include "kctrl/kanji_internal.h"

namespace {
constexpr UINT KANJI_CODE_PAGE = 932;
}  // namespace

bool kanjiOpenConverters() {
    return IsValidCodePage(KANJI_CODE_PAGE) != 0;
}

void kanjiCloseConverters() {}

int kanjiCharToUnicode(const unsigned char* bytes, int length, WCHAR* units) {
    if (length == 1 && bytes[0] < 0x80) {
        units[0] = bytes[0];
        return 1;
    }
    return MultiByteToWideChar(KANJI_CODE_PAGE, MB_ERR_INVALID_CHARS,
                               reinterpret_cast<const char*>(bytes), length, units, 2);
}

int kanjiUnitToSjis(WCHAR unit, char (&bytes)[KANJI_CHAR_BYTES]) {
    BOOL defaulted = FALSE;
    int produced = WideCharToMultiByte(KANJI_CODE_PAGE, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes,
                                       KANJI_CHAR_BYTES, nullptr, &defaulted);
    return defaulted ? 0 : produced;
}
