// Shift-JIS (code page 932) helpers shared by every character walk.
#pragma once

#include <cstddef>
#include <cstring>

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

// A byte that may follow a lead byte: 0x40..0x7E or 0x80..0xFC.
inline bool isTrailByte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// A single byte that code page 932 leaves unused: 0x80, 0xA0, 0xFD..0xFF.
inline bool isUnusedSingleByte(unsigned char c) {
    return c == 0x80 || c == 0xA0 || c >= 0xFD;
}

// Whether the `length` bytes at s are well-formed Shift-JIS: every lead byte is
// followed, within them, by a trail byte, and no byte that code page 932 leaves
// unused stands alone. The one rule for what the dictionaries read and write,
// what a key types and what reaches the host; a cut-off or broken character
// fails it, so a field separator or line end can never be taken for the second byte.
inline bool isWellFormedSjis(const char* s, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (isUnusedSingleByte(c)) return false;
        if (!isLeadByte(c)) continue;
        if (i + 1 >= length || !isTrailByte(static_cast<unsigned char>(s[i + 1]))) return false;
        ++i;
    }
    return true;
}

// The same for a zero-terminated text.
inline bool isWellFormedSjis(const char* text) {
    return isWellFormedSjis(text, std::strlen(text));
}

// Shortens the string in place to its longest tail of at most `limit` bytes
// that begins on a character boundary, moving it to the start of the buffer.
void trimToTail(char* text, size_t limit);
