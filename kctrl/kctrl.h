// KCTRL, the kanji text library: Shift-JIS (code page 932) <-> UTF-16
// conversion, a streaming converter for pasted text, font metrics and text
// drawing with a 12-pixel Japanese bitmap font.
#pragma once

#include "platform/types.h"

// The streaming converter writes into a caller buffer of this many bytes:
// at most 127 UTF-16 units and the terminator.
constexpr int KCTRL_CODECONV_BUFFER_BYTES = 256;

extern "C" {
// Loads the font and the converter; non-zero on success. On failure prints one
// line on stderr and returns 0.
int InitKanjiControls(HINSTANCE instance);
void ReleaseKanjiControls();

int GetFontH();   // text height in pixels (12)
int GetFontHW();  // half-width glyph advance (6)
int GetFontZW();  // full-width glyph advance (12)
// Non-zero when the unit is drawn half width: ASCII and half-width katakana.
int is_hankaku(WCHAR unit);

// Converts zero-terminated Shift-JIS to zero-terminated UTF-16 within
// dstBytes bytes of dst (always terminated when dstBytes >= 2). A cut-off
// trailing lead byte or an unmappable sequence is dropped. Returns the number
// of UTF-16 units written, without the terminator.
int sjis2unicode(const char* src, WCHAR* dst, int dstBytes);
// Converts zero-terminated UTF-16 to zero-terminated Shift-JIS within dstBytes
// bytes; a character that does not fit is not split. Returns the bytes written,
// without the terminator.
int unicode2sjis(const WCHAR* src, char* dst, int dstBytes);

// Draws text with its first glyph at the rectangle's top-left corner; glyphs
// advance by GetFontHW or GetFontZW as is_hankaku selects. len -1: up to the
// terminator. Returns the width drawn.
int KDrawText(HDC dc, const WCHAR* text, int len, const RECT* rect, UINT flags);

// Streaming conversion into a KCTRL_CODECONV_BUFFER_BYTES buffer: setup, one
// jis_unicode_char per unit (a zero unit ends the text), then
// putchar_codeconv(0). The buffer then holds zero-terminated UTF-16; units
// beyond its room are dropped.
void setup_codeconv(void* buffer);
int jis_unicode_char(WCHAR unit);
int putchar_codeconv(int c);
}
