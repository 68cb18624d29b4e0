// Code page 932 through the C library's iconv, one character at a time: the
// code page is stateless, and converting each character alone lets an
// unmappable one be dropped without losing its neighbours.
#include <errno.h>
#include <iconv.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "kctrl/kanji_internal.h"

namespace {

// WCHAR holds UTF-16 in the host's byte order.
constexpr const char* KANJI_UTF16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr const char* KANJI_CODE_PAGE = "CP932";

const iconv_t KANJI_CLOSED = reinterpret_cast<iconv_t>(-1);

struct KanjiConverters {
    iconv_t toUnicode;
    iconv_t fromUnicode;
};
KanjiConverters converters = {KANJI_CLOSED, KANJI_CLOSED};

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

// What each character converted to, kept once found: the composition line is
// converted again on every tap, and iconv costs a call and a reset per
// character. Only results found with the converter open are kept.
struct KnownChar {
    bool known;
    uint8_t count;  // UTF-16 units, 0 when the character has none
    WCHAR units[2];
};
KnownChar singleBytes[0x80];     // 0x80..0xFF
KnownChar doubleBytes[60][256];  // by lead byte (0x81..0x9F, then 0xE0..0xFC) and trail byte

KnownChar* knownSlot(const unsigned char* bytes, int length) {
    if (length == 1) return bytes[0] >= 0x80 ? &singleBytes[bytes[0] - 0x80] : nullptr;
    if (length != 2 || !kanjiIsLeadByte(bytes[0])) return nullptr;
    const int lead = bytes[0] <= 0x9F ? bytes[0] - 0x81 : bytes[0] - 0xE0 + 0x1F;
    return &doubleBytes[lead][bytes[1]];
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
    KnownChar* slot = knownSlot(bytes, length);
    if (slot != nullptr && slot->known) {
        std::memcpy(units, slot->units, sizeof(WCHAR) * slot->count);
        return slot->count;
    }
    if (!kanjiOpenConverters()) return 0;
    char out[KANJI_CHAR_BYTES];
    int produced = convertChar(converters.toUnicode, bytes, length, out);
    std::memcpy(units, out, produced);
    if (slot != nullptr) {
        slot->count = static_cast<uint8_t>(produced / 2);
        std::memcpy(slot->units, out, produced);
        slot->known = true;
    }
    return produced / 2;
}

int kanjiUnitToSjis(WCHAR unit, char (&bytes)[KANJI_CHAR_BYTES]) {
    if (!kanjiOpenConverters()) return 0;
    return convertChar(converters.fromUnicode, &unit, sizeof unit, bytes);
}
