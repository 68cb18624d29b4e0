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
// One character converts to at most 2 UTF-16 units or 2 Shift-JIS bytes.
constexpr int KANJI_CHAR_BYTES = 4;

// Converts one Shift-JIS character (1 or 2 bytes) to UTF-16 into units (room
// for 2); returns the units produced, 0 when it has no UTF-16 form.
int kanjiCharToUnicode(const unsigned char* bytes, int length, WCHAR* units);
// Converts one UTF-16 unit (not a surrogate) to Shift-JIS; returns the bytes
// produced, 0 when it has no code page 932 form.
int kanjiUnitToSjis(WCHAR unit, char (&bytes)[KANJI_CHAR_BYTES]);

// Fills the glyph tables (from the font files with FreeType, or from the
// table generated from them on Win32); false (after one line on stderr) when
// a font file is missing or not the expected font.
bool kanjiLoadFont();
void kanjiFreeFont();
// The loader's store: the glyph of a unit, KCTRL_FONT_HEIGHT rows of
// KCTRL_GLYPH_STRIDE bytes; the first glyph stored for a unit stays.
void kanjiStoreGlyph(WCHAR unit, const BYTE* bits);
bool kanjiHasGlyph(WCHAR unit);
// Control characters draw as blank space and have no glyph.
bool kanjiIsControl(WCHAR unit);

// KDrawText's reference: every cell handed to ceDrawMonoBitmap on its own
// (KDrawText puts cells side by side into strips first; the pixels are the same).
int kanjiDrawTextByCell(HDC dc, const WCHAR* text, int len, const RECT* rect);
