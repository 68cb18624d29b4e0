// Shift-JIS (code page 932) and UTF-16 conversion of whole strings, and the
// streaming converter for pasted text. Each character goes through the code
// page alone (convert_iconv.cpp, or the system's on Win32), so an unmappable
// one is dropped without losing its neighbours.
#include <cstring>

#include "kctrl/kanji_internal.h"
#include "kctrl/kctrl.h"

namespace {

// The streaming converter's room: the buffer's units less the terminator.
constexpr int KANJI_CODECONV_MAX_UNITS = KCTRL_CODECONV_BUFFER_BYTES / 2 - 1;

struct CodeConvStream {
    unsigned char* buffer;  // null when no stream is open
    int count;              // units stored
    bool ended;             // a zero unit came
};
CodeConvStream stream = {nullptr, 0, false};

bool isSurrogate(WCHAR unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

void storeStreamUnit(int index, WCHAR unit) {
    // The caller's buffer need not be aligned for WCHAR.
    std::memcpy(stream.buffer + 2 * static_cast<ptrdiff_t>(index), &unit, sizeof unit);
}

}  // namespace

extern "C" int sjis2unicode(const char* src, WCHAR* dst, int dstBytes) {
    if (dstBytes < 2) return 0;
    const int room = dstBytes / 2 - 1;
    int count = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    while (*s != 0) {
        int length = kanjiIsLeadByte(*s) ? 2 : 1;
        if (length == 2 && s[1] == 0) break;  // cut-off lead byte
        WCHAR units[2];
        int produced = kanjiCharToUnicode(s, length, units);
        if (count + produced > room) break;
        for (int i = 0; i < produced; ++i) dst[count++] = units[i];
        s += length;
    }
    dst[count] = 0;
    return count;
}

extern "C" int unicode2sjis(const WCHAR* src, char* dst, int dstBytes) {
    if (dstBytes < 1) return 0;
    const int room = dstBytes - 1;
    int count = 0;
    for (; *src != 0; ++src) {
        WCHAR unit = *src;
        char bytes[KANJI_CHAR_BYTES];
        int produced = 0;
        if (unit < 0x80) {
            bytes[0] = static_cast<char>(unit);
            produced = 1;
        } else if (!isSurrogate(unit)) {
            produced = kanjiUnitToSjis(unit, bytes);
        }
        if (produced == 0) continue;  // no code page 932 form
        if (count + produced > room) break;
        std::memcpy(dst + count, bytes, produced);
        count += produced;
    }
    dst[count] = 0;
    return count;
}

extern "C" void setup_codeconv(void* buffer) {
    stream = {static_cast<unsigned char*>(buffer), 0, false};
    if (stream.buffer != nullptr) storeStreamUnit(0, 0);
}

extern "C" int jis_unicode_char(WCHAR unit) {
    if (stream.buffer == nullptr) return 0;
    if (unit == 0) {
        stream.ended = true;
        return 1;
    }
    if (stream.ended || stream.count >= KANJI_CODECONV_MAX_UNITS) return 0;
    storeStreamUnit(stream.count++, unit);
    storeStreamUnit(stream.count, 0);
    return 1;
}

extern "C" int putchar_codeconv(int c) {
    int count = stream.count;
    stream = {nullptr, 0, false};
    return count;
}
