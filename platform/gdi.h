// GDI of the Windows CE-compatible layer: device contexts drawing onto the
// screen's framebuffer or onto bitmaps.
#pragma once

#include "platform/types.h"

extern "C" {
// Text drawing support for the kanji text library.
// Draws a 1-bit glyph (rows of `stride` bytes, most significant bit leftmost)
// at (x, y) in the context's coordinates with the context's text colour,
// clipped like every other drawing call.
BOOL ceDrawMonoBitmap(HDC dc, int x, int y, const BYTE* bits, int width, int height, int stride);
// Records that `text` was drawn into `rect` of the context's window, so that
// the host can later report in words what is on screen.
void ceRecordTextDraw(HDC dc, const RECT* rect, const WCHAR* text, int length);
}
