// The glyph tables on Win32: filled from the table that yomibo-glyphs
// generated at build time from the same shinonome font files the Linux
// build reads, so both draw the same pixels.
#include "kctrl/glyph_table.h"
#include "kctrl/kanji_internal.h"
#include "kctrl/kctrl.h"

bool kanjiLoadFont() {
    kanjiFreeFont();
    for (int i = 0; i < kanjiGlyphTableCount; ++i)
        kanjiStoreGlyph(static_cast<WCHAR>(kanjiGlyphTable[i].unit), kanjiGlyphTable[i].bits);
    return true;
}

// The font is built in: there is no folder to point at.
extern "C" void kctrlSetFontDirectory(const char*) {}
