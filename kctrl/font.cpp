// The glyph tables of the 12-pixel shinonome bitmap font, filled at start-up
// (font_freetype.cpp, or font_table.cpp on Win32), and the text drawing over
// them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kctrl/kanji_internal.h"
#include "kctrl/kctrl.h"
#include "platform/gdi.h"

namespace {

constexpr int KANJI_GLYPH_BYTES = KCTRL_FONT_HEIGHT * KCTRL_GLYPH_STRIDE;
constexpr int KANJI_ASCII_GLYPHS = 0x80;
// Half-width katakana U+FF61..U+FF9F.
constexpr WCHAR KANJI_KATAKANA_FIRST = 0xFF61;
constexpr WCHAR KANJI_KATAKANA_LAST = 0xFF9F;
constexpr int KANJI_KATAKANA_GLYPHS = KANJI_KATAKANA_LAST - KANJI_KATAKANA_FIRST + 1;
// At most one full-width glyph per JIS X 0208 cell.
constexpr int KANJI_MAX_FULL_GLYPHS = 94 * 94;
constexpr int KANJI_UNITS = 0x10000;

struct KanjiGlyph {
    BYTE bits[KANJI_GLYPH_BYTES];
};

struct KanjiFont {
    KanjiGlyph ascii[KANJI_ASCII_GLYPHS];
    bool hasAscii[KANJI_ASCII_GLYPHS];
    KanjiGlyph katakana[KANJI_KATAKANA_GLYPHS];
    bool hasKatakana[KANJI_KATAKANA_GLYPHS];
    KanjiGlyph full[KANJI_MAX_FULL_GLYPHS];
    int fullCount;
    // Per UTF-16 unit: 1 + its index in full, 0 for no glyph.
    uint16_t fullIndex[KANJI_UNITS];
};
KanjiFont font;

// Drawn for a unit the font lacks: an outline one pixel inside the cell.
KanjiGlyph makeBox(int width) {
    KanjiGlyph box = {};
    auto set = [&](int x, int y) { box.bits[y * KCTRL_GLYPH_STRIDE + x / 8] |= 0x80 >> (x % 8); };
    for (int x = 1; x < width - 1; ++x) {
        set(x, 1);
        set(x, KCTRL_FONT_HEIGHT - 2);
    }
    for (int y = 1; y < KCTRL_FONT_HEIGHT - 1; ++y) {
        set(1, y);
        set(width - 2, y);
    }
    return box;
}
const KanjiGlyph halfBox = makeBox(KCTRL_HALF_WIDTH);
const KanjiGlyph fullBox = makeBox(KCTRL_FULL_WIDTH);
const KanjiGlyph blank = {};

}  // namespace

bool kanjiIsControl(WCHAR unit) {
    return unit < 0x20 || unit == 0x7F;
}

bool kanjiHasGlyph(WCHAR unit) {
    if (unit < KANJI_ASCII_GLYPHS) return font.hasAscii[unit];
    if (unit >= KANJI_KATAKANA_FIRST && unit <= KANJI_KATAKANA_LAST)
        return font.hasKatakana[unit - KANJI_KATAKANA_FIRST];
    return font.fullIndex[unit] != 0;
}

void kanjiStoreGlyph(WCHAR unit, const BYTE* bits) {
    if (kanjiHasGlyph(unit)) return;
    KanjiGlyph* glyph = nullptr;
    if (unit < KANJI_ASCII_GLYPHS) {
        glyph = &font.ascii[unit];
        font.hasAscii[unit] = true;
    } else if (unit >= KANJI_KATAKANA_FIRST && unit <= KANJI_KATAKANA_LAST) {
        glyph = &font.katakana[unit - KANJI_KATAKANA_FIRST];
        font.hasKatakana[unit - KANJI_KATAKANA_FIRST] = true;
    } else {
        if (font.fullCount >= KANJI_MAX_FULL_GLYPHS) return;
        glyph = &font.full[font.fullCount];
        font.fullIndex[unit] = static_cast<uint16_t>(++font.fullCount);
    }
    std::memcpy(glyph->bits, bits, KANJI_GLYPH_BYTES);
}

void kanjiFreeFont() {
    std::memset(&font, 0, sizeof font);
}

extern "C" int GetFontH() {
    return KCTRL_FONT_HEIGHT;
}
extern "C" int GetFontHW() {
    return KCTRL_HALF_WIDTH;
}
extern "C" int GetFontZW() {
    return KCTRL_FULL_WIDTH;
}

extern "C" int is_hankaku(WCHAR unit) {
    return unit < 0x80 || (unit >= KANJI_KATAKANA_FIRST && unit <= KANJI_KATAKANA_LAST);
}

extern "C" const BYTE* kctrlGlyph(WCHAR unit) {
    if (unit < KANJI_ASCII_GLYPHS) return font.hasAscii[unit] ? font.ascii[unit].bits : nullptr;
    if (unit >= KANJI_KATAKANA_FIRST && unit <= KANJI_KATAKANA_LAST) {
        int i = unit - KANJI_KATAKANA_FIRST;
        return font.hasKatakana[i] ? font.katakana[i].bits : nullptr;
    }
    int index = font.fullIndex[unit];
    return index != 0 ? font.full[index - 1].bits : nullptr;
}

namespace {

// The glyph a unit draws as, and its advance.
const BYTE* cellOf(WCHAR unit, int* advance) {
    const bool half = is_hankaku(unit) != 0;
    *advance = half ? KCTRL_HALF_WIDTH : KCTRL_FULL_WIDTH;
    const BYTE* bits = kctrlGlyph(unit);
    if (bits == nullptr)
        bits = kanjiIsControl(unit) ? blank.bits : half ? halfBox.bits : fullBox.bits;
    return bits;
}

int textLength(const WCHAR* text, int len) {
    if (len < 0) {
        len = 0;
        while (text[len] != 0) ++len;
    }
    return len;
}

// Text goes to the platform as strips of cells put side by side in one
// monochrome bitmap, so that the platform finds where the window may draw
// once a strip rather than once a cell.
constexpr int STRIP_CELLS = 64;
// The widest strip's row, and two bytes that a cell's last row bits may reach.
constexpr int STRIP_STRIDE = STRIP_CELLS * KCTRL_FULL_WIDTH / 8 + 2;
static_assert(KCTRL_GLYPH_STRIDE == 2, "a glyph row is one 16-bit word");

}  // namespace

int kanjiDrawTextByCell(HDC dc, const WCHAR* text, int len, const RECT* rect) {
    len = textLength(text, len);
    int x = rect->left;
    for (int i = 0; i < len; ++i) {
        int advance = 0;
        const BYTE* bits = cellOf(text[i], &advance);
        // Blank cells are drawn too, so an opaque background covers every cell.
        ceDrawMonoBitmap(dc, x, rect->top, bits, advance, KCTRL_FONT_HEIGHT, KCTRL_GLYPH_STRIDE);
        x += advance;
    }
    ceRecordTextDraw(dc, rect, text, len);
    return x - rect->left;
}

extern "C" int KDrawText(HDC dc, const WCHAR* text, int len, const RECT* rect, UINT flags) {
    len = textLength(text, len);
    int x = rect->left;
    BYTE strip[KCTRL_FONT_HEIGHT * STRIP_STRIDE];
    for (int i = 0; i < len;) {
        std::memset(strip, 0, sizeof strip);
        int width = 0;
        for (int cells = 0; i < len && cells < STRIP_CELLS; ++i, ++cells) {
            int advance = 0;
            const BYTE* bits = cellOf(text[i], &advance);
            // Each glyph row, cut to the cell's advance, lands at bit `width`.
            const uint32_t keep = (0xFFFFu << (16 - advance)) & 0xFFFFu;
            BYTE* at = strip + width / 8;
            const int shift = width % 8;
            for (ptrdiff_t row = 0; row < KCTRL_FONT_HEIGHT; ++row) {
                const BYTE* glyphRow = bits + row * KCTRL_GLYPH_STRIDE;
                uint32_t v = ((uint32_t{glyphRow[0]} << 8 | glyphRow[1]) & keep) << 8 >> shift;
                BYTE* out = at + row * STRIP_STRIDE;
                out[0] = static_cast<BYTE>(out[0] | (v >> 16));
                out[1] = static_cast<BYTE>(out[1] | ((v >> 8) & 0xFF));
                out[2] = static_cast<BYTE>(out[2] | (v & 0xFF));
            }
            width += advance;
        }
        // Blank cells are drawn too, so an opaque background covers every cell.
        ceDrawMonoBitmap(dc, x, rect->top, strip, width, KCTRL_FONT_HEIGHT, STRIP_STRIDE);
        x += width;
    }
    ceRecordTextDraw(dc, rect, text, len);
    return x - rect->left;
}
