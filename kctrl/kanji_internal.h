// Internals shared by the kanji text library's sources.
#pragma once

#include "platform/types.h"

// A byte in 0x81..0x9F or 0xE0..0xFC starts a two-byte Shift-JIS character.
inline bool kanjiIsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Opens the code page 932 converters unless they are open; true when open.
bool kanjiOpenConverters();
void kanjiCloseConverters();
// Converts one Shift-JIS character (1 or 2 bytes) to UTF-16 into units (room
// for 2); returns the units produced, 0 when it has no UTF-16 form.
int kanjiCharToUnicode(const unsigned char* bytes, int length, WCHAR* units);

// Reads the three font files from the font directory into the glyph tables;
// false (after one line on stderr) when one is missing or not the expected font.
bool kanjiLoadFont();
void kanjiFreeFont();
