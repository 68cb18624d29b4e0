// KCTRL, the kanji text library: Shift-JIS (code page 932) <-> UTF-16
// conversion, a streaming converter for pasted text, font metrics and text
// drawing with a 12-pixel Japanese bitmap font.
#pragma once

#include "platform/types.h"

// The streaming converter writes into a caller buffer of this many bytes:
// at most 127 UTF-16 units and the terminator.
constexpr int KCTRL_CODECONV_BUFFER_BYTES = 256;

// Font cell: every glyph is this tall; half-width glyphs are this wide, and
// full-width ones twice as wide.
constexpr int KCTRL_FONT_HEIGHT = 12;
constexpr int KCTRL_HALF_WIDTH = 6;
constexpr int KCTRL_FULL_WIDTH = 12;
// A glyph bitmap: KCTRL_FONT_HEIGHT rows of this many bytes, most
// significant bit leftmost (room for the full width).
constexpr int KCTRL_GLYPH_STRIDE = 2;

extern "C" {
// Loads the font and the converter; non-zero on success. On failure prints one
// line on stderr and returns 0. The library counts its users (the host program
// and the module may both start it): a further call only counts one more, and
// everything stays loaded until the matching number of ReleaseKanjiControls.
int InitKanjiControls(HINSTANCE instance);
// Frees the font and closes the converter (conversion reopens it on demand).
void ReleaseKanjiControls();

int GetFontH();   // text height in pixels (12)
int GetFontHW();  // half-width glyph advance (6)
int GetFontZW();  // full-width glyph advance (12)
// Non-zero when the unit is drawn half width: ASCII (below 0x80) and
// half-width katakana (U+FF61..U+FF9F).
int is_hankaku(WCHAR unit);

// Converts zero-terminated Shift-JIS to zero-terminated UTF-16 within
// dstBytes bytes of dst (always terminated when dstBytes >= 2; nothing is
// written below that). A character that does not fit ends the text; a cut-off
// trailing lead byte or an unmappable character is dropped. Returns the number
// of UTF-16 units written, without the terminator.
int sjis2unicode(const char* src, WCHAR* dst, int dstBytes);
// Converts zero-terminated UTF-16 to zero-terminated Shift-JIS within dstBytes
// bytes (always terminated when dstBytes >= 1); a character that does not fit
// is not split but ends the text. Units without a code page 932 form
// (surrogates among them) are dropped. Returns the bytes written, without the
// terminator.
int unicode2sjis(const WCHAR* src, char* dst, int dstBytes);

// Draws text with its first glyph at the rectangle's top-left corner; glyphs
// advance by GetFontHW or GetFontZW as is_hankaku selects. A unit without a
// glyph draws as a box (a control character as blank) of its advance. len -1:
// up to the terminator. Records the draw with the platform once. flags: 0.
// Returns the width drawn.
int KDrawText(HDC dc, const WCHAR* text, int len, const RECT* rect, UINT flags);

// Streaming conversion into a KCTRL_CODECONV_BUFFER_BYTES buffer: setup, one
// jis_unicode_char per unit (a zero unit ends the text), then
// putchar_codeconv(0). The buffer holds zero-terminated UTF-16 after every
// step; units beyond its room, or after the end, are dropped.
void setup_codeconv(void* buffer);
// Non-zero when the unit was taken (a zero unit is always taken).
int jis_unicode_char(WCHAR unit);
// Closes the stream (c is 0); returns the number of units in the buffer.
int putchar_codeconv(int c);

// Host side (tests, tools): the folder holding the shinonome font files;
// null restores the default /usr/share/fonts/X11/misc. Takes effect at the
// next InitKanjiControls that loads the font, when the library has no user.
void kctrlSetFontDirectory(const char* directory);
// The glyph drawn for a unit: KCTRL_FONT_HEIGHT rows of KCTRL_GLYPH_STRIDE
// bytes, valid until ReleaseKanjiControls; null when the font has none.
const BYTE* kctrlGlyph(WCHAR unit);
}
