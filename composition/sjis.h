// Shift-JIS (code page 932) helpers shared by every character walk.
#pragma once

#include <cstddef>

// A byte in 0x81..0x9F or 0xE0..0xFC starts a two-byte character.
inline bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes of the character starting at s: 2 for a lead byte followed by a
// second byte, 1 otherwise (a lead byte directly before the terminator is a
// cut-off character and counts alone). 0 at the terminator.
inline size_t charLength(const char* s) {
    if (*s == 0) return 0;
    return (isLeadByte(static_cast<unsigned char>(*s)) && s[1] != 0) ? 2 : 1;
}

// A byte in 0x40..0x7E or 0x80..0xFC may follow a lead byte.
inline bool isTrailByte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// True when the zero-terminated text is whole Shift-JIS characters: every lead
// byte followed by a trail byte, and no byte that code page 932 leaves unused
// (0x80, 0xA0, 0xFD..0xFF) standing alone.
bool isWellFormedSjis(const char* text);

// Shortens the string in place to its longest tail of at most `limit` bytes
// that begins on a character boundary, moving it to the start of the buffer.
void trimToTail(char* text, size_t limit);
