// GDI fills and blits: the ternary raster operations, BitBlt, PatBlt, the
// glyph hook of the kanji library and the fills the other layers use.
#include <cstring>

#include "platform/gdi.h"
#include "platform/internal/gdi_state.h"

namespace {

using ce::gdi::Target;

// The ternary raster operation: bit n of the code's index byte gives the
// result for pattern, source, destination bits (P << 2) | (S << 1) | D.
uint32_t rop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t index = (code >> 16) & 0xFF;
    switch (index) {
        case 0xCC:
            return s;
        case 0xF0:
            return p;
        case 0x5A:
            return p ^ d;
        case 0x66:
            return s ^ d;
        case 0x55:
            return ~d;
        case 0x00:
            return 0;
        case 0xFF:
            return ~0u;
        default:
            break;
    }
    uint32_t out = 0;
    for (int n = 0; n < 8; ++n) {
        if (!(index & (1u << n))) continue;
        out |= ((n & 4) ? p : ~p) & ((n & 2) ? s : ~s) & ((n & 1) ? d : ~d);
    }
    return out;
}

bool ropUsesPattern(DWORD rop) {
    uint32_t index = (rop >> 16) & 0xFF;
    return ((index >> 4) & 0x0F) != (index & 0x0F);
}

bool ropUsesSource(DWORD rop) {
    uint32_t index = (rop >> 16) & 0xFF;
    return ((index >> 2) & 0x33) != (index & 0x33);
}

void recordInversion(const Target& t, const RECT& r, COLORREF colour, DWORD rop) {
    if (t.window && rop == PATINVERT && !ce::rectEmpty(r))
        t.services->record(t.window, t.part, CeDrawItem{CE_DRAW_INVERT, r, colour, 0, {}});
}

}  // namespace

namespace ce::gdi {

void patternFill(const Target& t, const RECT& r, uint32_t pattern, DWORD rop) {
    Surface* s = t.surface;
    uint32_t mask = s ? s->mask() : 0;
    forEachPixel(t, r, [&](int x, int y, int, int) {
        s->put(x, y, rop3(rop, pattern, 0, s->get(x, y)) & mask);
    });
}

void fillSolid(const Target& t, const RECT& r, COLORREF colour) {
    if (!t.surface) return;
    patternFill(t, r, t.surface->valueOf(colour), PATCOPY);
}

}  // namespace ce::gdi

namespace ce {

void fillRegion(Surface* surface, const Region& region, COLORREF colour) {
    if (!surface) return;
    gdi::Target t;
    t.surface = surface;
    t.clip = region;
    regionIntersect(t.clip, RECT{0, 0, surface->width, surface->height});
    gdi::fillSolid(t, RECT{0, 0, surface->width, surface->height}, colour);
}

bool drawColours(HDC dc, int x, int y, int width, int height, const COLORREF* colours,
                 const uint8_t* opaque) {
    gdi::Target t;
    if (!gdi::targetOf(dc, &t)) return false;
    if (!t.surface) return true;
    gdi::forEachPixel(t, RECT{x, y, x + width, y + height}, [&](int sx, int sy, int lx, int ly) {
        size_t i = static_cast<size_t>(ly - y) * width + (lx - x);
        if (!opaque || opaque[i]) t.surface->put(sx, sy, t.surface->valueOf(colours[i]));
    });
    return true;
}

}  // namespace ce

using ce::Surface;
using namespace ce::gdi;

extern "C" {

BOOL BitBlt(HDC dstDc, int x, int y, int width, int height, HDC srcDc, int srcX, int srcY,
            DWORD rop) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(dstDc, &t, &dc)) return FALSE;
    bool usesPattern = ropUsesPattern(rop), usesSource = ropUsesSource(rop);
    if (usesPattern && !brushVisible(dc)) return TRUE;
    RECT r = normalised(x, y, x + width, y + height);
    if (!usesSource) {
        if (t.surface) patternFill(t, r, t.surface->valueOf(dc->brush->colour), rop);
        if (usesPattern) recordInversion(t, r, dc->brush->colour, rop);
        return TRUE;
    }
    Target src;
    if (!targetOf(srcDc, &src)) return FALSE;
    if (usesPattern) recordInversion(t, r, dc->brush->colour, rop);
    if (!t.surface || !src.surface) return TRUE;
    // Only the part that can show is read; it is read whole first, so that a
    // copy within one surface does not read what it has just written.
    RECT d = ce::rectIntersect(r, clipBounds(t));
    if (ce::rectEmpty(d)) return TRUE;
    int w = d.right - d.left, h = d.bottom - d.top;
    int fromX = srcX + (d.left - r.left), fromY = srcY + (d.top - r.top);
    std::vector<uint32_t> values(static_cast<size_t>(w) * h);
    std::vector<uint8_t> present(values.size(), 0);
    bool samePalette = src.surface->bpp == t.surface->bpp && src.surface->bpp <= 8 &&
                       src.surface->palette.size() == t.surface->palette.size() &&
                       std::memcmp(src.surface->palette.data(), t.surface->palette.data(),
                                   src.surface->palette.size() * sizeof(RGBQUAD)) == 0;
    RECT from = RECT{fromX, fromY, fromX + w, fromY + h};
    forEachPixel(src, from, [&](int sx, int sy, int lx, int ly) {
        size_t i = static_cast<size_t>(ly - fromY) * w + (lx - fromX);
        uint32_t v = src.surface->get(sx, sy);
        values[i] = samePalette ? v : t.surface->valueOf(src.surface->colourOf(v));
        present[i] = 1;
    });
    uint32_t pattern = usesPattern ? t.surface->valueOf(dc->brush->colour) : 0;
    uint32_t mask = t.surface->mask();
    forEachPixel(t, d, [&](int sx, int sy, int lx, int ly) {
        size_t i = static_cast<size_t>(ly - d.top) * w + (lx - d.left);
        if (!present[i]) return;
        t.surface->put(sx, sy, rop3(rop, pattern, values[i], t.surface->get(sx, sy)) & mask);
    });
    return TRUE;
}

BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(handle, &t, &dc)) return FALSE;
    bool usesPattern = ropUsesPattern(rop);
    if (usesPattern && !brushVisible(dc)) return TRUE;
    RECT r = normalised(x, y, x + width, y + height);
    if (t.surface) patternFill(t, r, usesPattern ? t.surface->valueOf(dc->brush->colour) : 0, rop);
    if (usesPattern) recordInversion(t, r, dc->brush->colour, rop);
    return TRUE;
}

BOOL ceDrawMonoBitmap(HDC handle, int x, int y, const BYTE* bits, int width, int height,
                      int stride) {
    Target t;
    Dc* dc = nullptr;
    if (!bits || width < 0 || height < 0 || stride < (width + 7) / 8 || !targetOf(handle, &t, &dc))
        return FALSE;
    if (!t.surface) return TRUE;
    uint32_t fore = t.surface->valueOf(dc->text), back = t.surface->valueOf(dc->bk);
    bool opaque = dc->bkMode == OPAQUE;
    forEachPixel(t, RECT{x, y, x + width, y + height}, [&](int sx, int sy, int lx, int ly) {
        int col = lx - x, row = ly - y;
        bool set = (bits[static_cast<size_t>(row) * stride + col / 8] >> (7 - col % 8)) & 1;
        if (set)
            t.surface->put(sx, sy, fore);
        else if (opaque)
            t.surface->put(sx, sy, back);
    });
    return TRUE;
}

}  // extern "C"
