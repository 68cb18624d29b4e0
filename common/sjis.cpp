/*
 * Cuts Shift-JIS text from the front without splitting a character.
 */
#include "common/sjis.h"

#include <cstring>

namespace yomibo {

void trimToTail(char* text, size_t limit) {
    size_t length = std::strlen(text);
    if (length <= limit) return;
    size_t excess = length - limit;
    // An excess of 3 bytes over two-byte characters drops 4.
    size_t dropped = 0;
    while (dropped < excess) dropped += charLength(text + dropped);
    std::memmove(text, text + dropped, length - dropped + 1);
}

}  // namespace yomibo
