// Code page 932 conversion through the C library's iconv, one character at a
// time: the code page is stateless, and converting each character alone lets
// an unmappable one be dropped without losing its neighbours.
#include <errno.h>
#include <iconv.h>

#include <bit>
#include <cstring>

#include "kctrl/kanji_internal.h"
#include "kctrl/kctrl.h"

namespace {

// WCHAR holds UTF-16 in the host's byte order.
constexpr const char* KANJI_UTF16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr const char* KANJI_CODE_PAGE = "CP932";
// One character converts to at most 2 UTF-16 units or 2 Shift-JIS bytes.
constexpr int KANJI_CHAR_BYTES = 4;
// The streaming converter's room: the buffer's units less the terminator.
constexpr int KANJI_CODECONV_MAX_UNITS = KCTRL_CODECONV_BUFFER_BYTES / 2 - 1;

const iconv_t KANJI_CLOSED = reinterpret_cast<iconv_t>(-1);

struct KanjiConverters {
    iconv_t toUnicode;
    iconv_t fromUnicode;
};
KanjiConverters converters = {KANJI_CLOSED, KANJI_CLOSED};

struct CodeConvStream {
    unsigned char* buffer;  // null when no stream is open
    int count;              // units stored
    bool ended;             // a zero unit came
};
CodeConvStream stream = {nullptr, 0, false};

// Converts one character; returns the bytes produced, 0 when it has no form
// in the target encoding.
int convertChar(iconv_t cd, const void* in, size_t inBytes, char (&out)[KANJI_CHAR_BYTES]) {
    char* inPtr = const_cast<char*>(static_cast<const char*>(in));
    char* outPtr = out;
    size_t outLeft = sizeof out;
    size_t result = iconv(cd, &inPtr, &inBytes, &outPtr, &outLeft);
    if (result == static_cast<size_t>(-1) || inBytes != 0) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    return static_cast<int>(sizeof out - outLeft);
}

bool isSurrogate(WCHAR unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

void storeStreamUnit(int index, WCHAR unit) {
    // The caller's buffer need not be aligned for WCHAR.
    std::memcpy(stream.buffer + 2 * static_cast<ptrdiff_t>(index), &unit, sizeof unit);
}

}  // namespace

bool kanjiOpenConverters() {
    if (converters.toUnicode == KANJI_CLOSED)
        converters.toUnicode = iconv_open(KANJI_UTF16, KANJI_CODE_PAGE);
    if (converters.fromUnicode == KANJI_CLOSED)
        converters.fromUnicode = iconv_open(KANJI_CODE_PAGE, KANJI_UTF16);
    return converters.toUnicode != KANJI_CLOSED && converters.fromUnicode != KANJI_CLOSED;
}

void kanjiCloseConverters() {
    if (converters.toUnicode != KANJI_CLOSED) iconv_close(converters.toUnicode);
    if (converters.fromUnicode != KANJI_CLOSED) iconv_close(converters.fromUnicode);
    converters = {KANJI_CLOSED, KANJI_CLOSED};
}

int kanjiCharToUnicode(const unsigned char* bytes, int length, WCHAR* units) {
    if (length == 1 && bytes[0] < 0x80) {
        units[0] = bytes[0];
        return 1;
    }
    if (!kanjiOpenConverters()) return 0;
    char out[KANJI_CHAR_BYTES];
    int produced = convertChar(converters.toUnicode, bytes, length, out);
    std::memcpy(units, out, produced);
    return produced / 2;
}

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
    bool open = kanjiOpenConverters();
    for (; *src != 0; ++src) {
        WCHAR unit = *src;
        char bytes[KANJI_CHAR_BYTES];
        int produced = 0;
        if (unit < 0x80) {
            bytes[0] = static_cast<char>(unit);
            produced = 1;
        } else if (open && !isSurrogate(unit)) {
            produced = convertChar(converters.fromUnicode, &unit, sizeof unit, bytes);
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
