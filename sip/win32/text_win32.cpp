// The handheld's text conversions on Win32, through the system's code pages.
#include "platform/types.h"
#include "sip/text.h"

namespace {
constexpr UINT CODE_PAGE_SJIS = 932;
}  // namespace

// The first call measures and the second fills. Empty text returns early because the system call
// treats a length of 0 as an error. With flags 0, malformed UTF-8 is replaced by U+FFFD and does
// not fail.
std::basic_string<WCHAR> utf8ToUtf16(const std::string& text) {
    if (text.empty()) return {};
    int units =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::basic_string<WCHAR> out(static_cast<size_t>(units), 0);
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
    return out;
}

std::string utf16ToUtf8(const std::basic_string<WCHAR>& text) {
    if (text.empty()) return {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), 0);
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}

// Succeeds only when every character has an exact code page 932 form; empty text succeeds with an
// empty result.
bool utf8ToSjis(const std::string& text, std::string* sjis) {
    std::basic_string<WCHAR> units = utf8ToUtf16(text);
    if (units.empty()) {
        sjis->clear();
        // No units from text that was not empty means that the first conversion failed.
        return text.empty();
    }
    BOOL defaulted = FALSE;
    // Without the no-best-fit flag a character could turn silently into a lookalike; with it, the
    // default character is used and defaulted is set. The measuring call already reports this, so
    // sjis is still untouched on that return.
    int bytes =
        WideCharToMultiByte(CODE_PAGE_SJIS, WC_NO_BEST_FIT_CHARS, units.data(),
                            static_cast<int>(units.size()), nullptr, 0, nullptr, &defaulted);
    if (bytes <= 0 || defaulted) return false;
    sjis->assign(static_cast<size_t>(bytes), 0);
    WideCharToMultiByte(CODE_PAGE_SJIS, WC_NO_BEST_FIT_CHARS, units.data(),
                        static_cast<int>(units.size()), sjis->data(), bytes, nullptr, &defaulted);
    return !defaulted;
}

// File names are UTF-16 on Win32.
bool openInput(const std::string& path, std::ifstream* file) {
    file->open(utf8ToUtf16(path).c_str());
    return static_cast<bool>(*file);
}
