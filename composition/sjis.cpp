/*
 * Walks text from its start, since a byte alone cannot show whether it begins a character.
 */
#include "composition/sjis.h"

#include <cstring>

void trimToTail(char* text, size_t limit) {
    size_t length = std::strlen(text);
    if (length <= limit) return;
    size_t excess = length - limit;
    // Whole characters go: three two-byte characters with limit 3 lose 4 bytes and keep 2.
    size_t dropped = 0;
    while (dropped < excess) dropped += charLength(text + dropped);
    std::memmove(text, text + dropped, length - dropped + 1);
}

bool isWellFormedSjis(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        if (isLeadByte(*s)) {
            // The terminator is no trail byte, so a cut-off lead byte fails here.
            if (!isTrailByte(s[1])) return false;
            s += 2;
        } else if (*s == 0x80 || *s == 0xA0 || *s >= 0xFD) {
            return false;
        } else {
            ++s;
        }
    }
    return true;
}
