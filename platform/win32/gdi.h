// Win32 face: the system's GDI, and the two drawing helpers the kanji text
// library uses (text_record.cpp, linked into the kanji library).
#pragma once

#include "platform/types.h"

extern "C" {
// Draws a 1-bit glyph (rows of `stride` bytes, most significant bit leftmost)
// at (x, y) with the context's text colour; in OPAQUE mode the clear bits
// take the background colour.
BOOL ceDrawMonoBitmap(HDC dc, int x, int y, const BYTE* bits, int width, int height, int stride);
// Records that `text` was drawn into `rect` of the context's window, for the
// host to say what is on screen (platform/screen.h). Memory contexts keep no
// record. Length -1: up to the terminator.
void ceRecordTextDraw(HDC dc, const RECT* rect, const WCHAR* text, int length);
}
