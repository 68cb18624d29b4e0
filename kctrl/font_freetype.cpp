// The shinonome font files, read with FreeType from their gzipped PCF files
// at start-up into the glyph tables.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kctrl/kanji_internal.h"
#include "kctrl/kctrl.h"

namespace {

constexpr const char* KANJI_DEFAULT_FONT_DIRECTORY = "/usr/share/fonts/X11/misc";
constexpr const char* KANJI_ASCII_FONT = "shnm6x12a.pcf.gz";     // ISO 8859-1, half width
constexpr const char* KANJI_KATAKANA_FONT = "shnm6x12r.pcf.gz";  // JIS X 0201, half width
constexpr const char* KANJI_KANJI_FONT = "shnmk12.pcf.gz";       // JIS X 0208, full width

constexpr int KANJI_GLYPH_BYTES = KCTRL_FONT_HEIGHT * KCTRL_GLYPH_STRIDE;
constexpr int KANJI_ASCII_GLYPHS = 0x80;
// Half-width katakana U+FF61..U+FF9F are JIS X 0201 codes 0xA1..0xDF.
constexpr WCHAR KANJI_KATAKANA_FIRST = 0xFF61;
constexpr int KANJI_KATAKANA_GLYPHS = 0xFF9F - 0xFF61 + 1;
constexpr int KANJI_X0201_KATAKANA_FIRST = 0xA1;

struct KanjiGlyph {
    BYTE bits[KANJI_GLYPH_BYTES];
};

std::string fontDirectory = KANJI_DEFAULT_FONT_DIRECTORY;

struct FontFace {
    FT_Face face;
    int ascent;  // baseline's distance from the cell's top
};

void fontError(const std::string& path, const char* what) {
    std::fprintf(stderr, "kctrl: %s %s (package xfonts-shinonome)\n", path.c_str(), what);
}

// Opens one font file and checks that it is the expected 12-pixel font of the
// given registry and cell width.
bool openFace(FT_Library library, const char* file, const char* registry, int width,
              FontFace* out) {
    std::string path = fontDirectory + "/" + file;
    FT_Face face;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        fontError(path, "cannot be read");
        return false;
    }
    const char* encoding = nullptr;
    const char* faceRegistry = nullptr;
    bool fits = FT_Get_BDF_Charset_ID(face, &encoding, &faceRegistry) == 0 &&
                strncasecmp(faceRegistry, registry, std::strlen(registry)) == 0 &&
                face->num_fixed_sizes >= 1 && face->num_charmaps >= 1 &&
                face->available_sizes[0].height == KCTRL_FONT_HEIGHT &&
                face->available_sizes[0].width == width && FT_Select_Size(face, 0) == 0 &&
                FT_Set_Charmap(face, face->charmaps[0]) == 0;
    if (!fits) {
        fontError(path, "is not the expected 12-pixel font");
        FT_Done_Face(face);
        return false;
    }
    BDF_PropertyRec ascent;
    if (FT_Get_BDF_Property(face, "FONT_ASCENT", &ascent) == 0 &&
        (ascent.type == BDF_PROPERTY_TYPE_INTEGER || ascent.type == BDF_PROPERTY_TYPE_CARDINAL))
        out->ascent = ascent.u.integer;
    else
        out->ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    out->face = face;
    return true;
}

// Renders the glyph of a font code into a cell of the given width; false when
// the font has no glyph for it.
bool renderGlyph(const FontFace& face, FT_ULong code, int width, KanjiGlyph* glyph) {
    FT_UInt index = FT_Get_Char_Index(face.face, code);
    if (index == 0 ||
        FT_Load_Glyph(face.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
        return false;
    const FT_GlyphSlot slot = face.face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    *glyph = {};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        int y = face.ascent - slot->bitmap_top + static_cast<int>(row);
        if (y < 0 || y >= KCTRL_FONT_HEIGHT) continue;
        const unsigned char* source = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            int x = slot->bitmap_left + static_cast<int>(column);
            if (x < 0 || x >= width || !(source[column / 8] & (0x80 >> (column % 8)))) continue;
            glyph->bits[y * KCTRL_GLYPH_STRIDE + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return true;
}

void loadHalfWidth(const FontFace& ascii, const FontFace& katakana) {
    KanjiGlyph glyph;
    for (int unit = 0x20; unit < KANJI_ASCII_GLYPHS; ++unit)
        if (!kanjiIsControl(static_cast<WCHAR>(unit)) &&
            renderGlyph(ascii, unit, KCTRL_HALF_WIDTH, &glyph))
            kanjiStoreGlyph(static_cast<WCHAR>(unit), glyph.bits);
    for (int i = 0; i < KANJI_KATAKANA_GLYPHS; ++i)
        if (renderGlyph(katakana, KANJI_X0201_KATAKANA_FIRST + i, KCTRL_HALF_WIDTH, &glyph))
            kanjiStoreGlyph(static_cast<WCHAR>(KANJI_KATAKANA_FIRST + i), glyph.bits);
}

// The kanji font is indexed by JIS X 0208 row and cell (0x2121..0x7E7E); each
// code goes through its Shift-JIS form to the code page's UTF-16 unit.
void loadFullWidth(const FontFace& kanji) {
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(kanji.face, &index); index != 0;
         code = FT_Get_Next_Char(kanji.face, code, &index)) {
        unsigned j1 = code >> 8, j2 = code & 0xFF;
        if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) continue;
        unsigned char sjis[2] = {
            static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0)),
            static_cast<unsigned char>((j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E)};
        WCHAR units[2];
        // A half-width unit is drawn from its own table, never from this one.
        if (kanjiCharToUnicode(sjis, 2, units) != 1 || is_hankaku(units[0]) ||
            kanjiHasGlyph(units[0]))
            continue;
        KanjiGlyph glyph;
        if (renderGlyph(kanji, code, KCTRL_FULL_WIDTH, &glyph))
            kanjiStoreGlyph(units[0], glyph.bits);
    }
}

}  // namespace

bool kanjiLoadFont() {
    kanjiFreeFont();
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "kctrl: FreeType cannot start\n");
        return false;
    }
    FontFace ascii = {}, katakana = {}, kanji = {};
    bool opened = openFace(library, KANJI_ASCII_FONT, "ISO8859", KCTRL_HALF_WIDTH, &ascii) &&
                  openFace(library, KANJI_KATAKANA_FONT, "JISX0201", KCTRL_HALF_WIDTH, &katakana) &&
                  openFace(library, KANJI_KANJI_FONT, "JISX0208", KCTRL_FULL_WIDTH, &kanji);
    if (opened) {
        loadHalfWidth(ascii, katakana);
        loadFullWidth(kanji);
    }
    FT_Done_FreeType(library);  // closes the faces too
    return opened;
}

extern "C" void kctrlSetFontDirectory(const char* directory) {
    fontDirectory = directory != nullptr ? directory : KANJI_DEFAULT_FONT_DIRECTORY;
}
