// The handheld's text conversions on the Linux layer: its UTF code and iconv.
#include <iconv.h>

#include <cerrno>

#include "platform/utf.h"
#include "sip/text.h"

std::u16string utf8ToUtf16(const std::string& text) {
    return ceUtf8ToUtf16(text);
}

std::string utf16ToUtf8(const std::u16string& text) {
    return ceUtf16ToUtf8(text.data(), text.size());
}

bool utf8ToSjis(const std::string& text, std::string* sjis) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    // A CP932 character takes at most two bytes and a UTF-8 one at least one, so twice the input
    // is enough: "abc" gets 10 bytes, leaves 7 unused and is cut to 3 below.
    std::string out(text.size() * 2 + 4, '\0');
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    // The result is -1 for UTF-8 that is malformed or cut short and for a character iconv cannot
    // convert; *sjis then keeps its old value.
    if (result == static_cast<size_t>(-1) || inLeft != 0) return false;
    out.resize(out.size() - outLeft);
    *sjis = out;
    return true;
}

bool openInput(const std::string& path, std::ifstream* file) {
    file->open(path);
    return static_cast<bool>(*file);
}
