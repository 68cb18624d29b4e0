// GDI fills and blits: the ternary raster operations, BitBlt, PatBlt, the
// glyph hook of the kanji library and the fills the other layers use.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/internal/gdi_state.h"
#include "platform/internal/hooks.h"
#include "platform/screen.h"

namespace ce::gdi {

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

}  // namespace ce::gdi

namespace {

using ce::gdi::rop3;
using ce::gdi::Target;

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

// The fast paths below work a row at a time on the bytes of a surface; the
// per-pixel loops they replace are the reference, in the test library
// (platform/testing/gdi_reference.cpp), which takes their place through the hooks.
static_assert(std::endian::native == std::endian::little, "32-bit pixels are read as words");

bool reference() {
    return ce::referenceDrawing();
}

// The same byte in every pixel of a depth of 8 bits or fewer.
uint8_t replicated(uint32_t value, int bpp) {
    if (bpp == 8) return static_cast<uint8_t>(value);
    if (bpp == 4) return static_cast<uint8_t>((value & 0x0F) * 0x11);
    return (value & 1) ? 0xFF : 0x00;
}

// d = (d & a) ^ b for the pixels [x0, x1) of a row: any raster operation that
// reads no source is one of these, a and b taken from its pattern.
void andXorRow(const ce::Surface& s, uint8_t* row, int x0, int x1, uint32_t a, uint32_t b) {
    if (x0 >= x1) return;
    switch (s.bpp) {
        case 32: {
            if (a == 0) {
                // A plain fill: one pixel, then copies of what is filled so far,
                // so that the sanitizers check whole spans rather than each word.
                uint8_t* start = row + static_cast<ptrdiff_t>(x0) * 4;
                const size_t bytes = static_cast<size_t>(x1 - x0) * 4;
                const uint32_t word = b & 0x00FFFFFFu;
                std::memcpy(start, &word, 4);
                for (size_t done = 4; done < bytes;) {
                    const size_t more = std::min(done, bytes - done);
                    std::memcpy(start + done, start, more);
                    done += more;
                }
                return;
            }
            for (int x = x0; x < x1; ++x) {
                uint32_t word;
                std::memcpy(&word, row + static_cast<ptrdiff_t>(x) * 4, 4);
                word = ((word & a) ^ b) & 0x00FFFFFFu;
                std::memcpy(row + static_cast<ptrdiff_t>(x) * 4, &word, 4);
            }
            return;
        }
        case 24: {
            const uint8_t a0 = a & 0xFF, a1 = (a >> 8) & 0xFF, a2 = (a >> 16) & 0xFF;
            const uint8_t b0 = b & 0xFF, b1 = (b >> 8) & 0xFF, b2 = (b >> 16) & 0xFF;
            for (uint8_t *p = row + static_cast<ptrdiff_t>(x0) * 3,
                         *end = row + static_cast<ptrdiff_t>(x1) * 3;
                 p < end; p += 3) {
                p[0] = static_cast<uint8_t>((p[0] & a0) ^ b0);
                p[1] = static_cast<uint8_t>((p[1] & a1) ^ b1);
                p[2] = static_cast<uint8_t>((p[2] & a2) ^ b2);
            }
            return;
        }
        default: {
            // Pixels of 8 bits or fewer, the first one in a byte's high bits:
            // whole bytes, and the edge bytes under a mask.
            const uint8_t ab = replicated(a, s.bpp), bb = replicated(b, s.bpp);
            const int bit0 = x0 * s.bpp, bit1 = x1 * s.bpp;
            const int first = bit0 >> 3, last = (bit1 - 1) >> 3;
            const uint8_t head = static_cast<uint8_t>(0xFF >> (bit0 & 7));
            const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((bit1 - 1) & 7)));
            auto masked = [&](uint8_t& byte, uint8_t m) {
                byte = static_cast<uint8_t>((byte & ~m) | (((byte & ab) ^ bb) & m));
            };
            if (first == last) {
                masked(row[first], head & tail);
                return;
            }
            masked(row[first], head);
            for (int i = first + 1; i < last; ++i)
                row[i] = static_cast<uint8_t>((row[i] & ab) ^ bb);
            masked(row[last], tail);
            return;
        }
    }
}

// The pixel values [x, x + n) of a surface row, read by bytes.
void readRow(const ce::Surface& s, const uint8_t* row, int x, int n, uint32_t* out) {
    switch (s.bpp) {
        case 32:
            for (int i = 0; i < n; ++i) {
                uint32_t word;
                std::memcpy(&word, row + static_cast<ptrdiff_t>(x + i) * 4, 4);
                out[i] = word & 0x00FFFFFFu;
            }
            return;
        case 24:
            for (int i = 0; i < n; ++i) {
                const uint8_t* p = row + static_cast<ptrdiff_t>(x + i) * 3;
                out[i] = p[0] | (p[1] << 8) | (p[2] << 16);
            }
            return;
        case 8:
            for (int i = 0; i < n; ++i) out[i] = row[x + i];
            return;
        case 4: {
            int i = 0;
            if (x & 1) out[i++] = row[x >> 1] & 0x0F;
            for (; i + 1 < n; i += 2) {
                uint8_t byte = row[(x + i) >> 1];
                out[i] = byte >> 4;
                out[i + 1] = byte & 0x0F;
            }
            if (i < n) out[i] = row[(x + i) >> 1] >> 4;
            return;
        }
        default: {
            int i = 0;
            while (i < n) {
                int at = x + i;
                uint8_t byte = row[at >> 3];
                for (int b = at & 7; b < 8 && i < n; ++b, ++i) out[i] = (byte >> (7 - b)) & 1;
            }
            return;
        }
    }
}

// Writes the pixel values [x, x + n) of a surface row.
void writeRow(ce::Surface& s, int y, int x, int n, const uint32_t* in) {
    uint8_t* row = s.row(y);
    switch (s.bpp) {
        case 32:
            for (int i = 0; i < n; ++i) {
                uint32_t word = in[i] & 0x00FFFFFFu;
                std::memcpy(row + static_cast<ptrdiff_t>(x + i) * 4, &word, 4);
            }
            return;
        case 8:
            for (int i = 0; i < n; ++i) row[x + i] = static_cast<uint8_t>(in[i]);
            return;
        default:
            for (int i = 0; i < n; ++i) s.put(x + i, y, in[i]);
            return;
    }
}

// d = rop(p, s, d) over a row, the common operations without the general formula.
void ropRow(DWORD rop, uint32_t pattern, const uint32_t* source, uint32_t* dest, int n,
            uint32_t mask) {
    switch ((rop >> 16) & 0xFF) {
        case 0xCC:
            for (int i = 0; i < n; ++i) dest[i] = source[i] & mask;
            return;
        case 0x88:
            for (int i = 0; i < n; ++i) dest[i] = source[i] & dest[i] & mask;
            return;
        case 0xEE:
            for (int i = 0; i < n; ++i) dest[i] = (source[i] | dest[i]) & mask;
            return;
        case 0x66:
            for (int i = 0; i < n; ++i) dest[i] = (source[i] ^ dest[i]) & mask;
            return;
        default:
            for (int i = 0; i < n; ++i) dest[i] = rop3(rop, pattern, source[i], dest[i]) & mask;
            return;
    }
}

// Columns [col, end) of a monochrome bitmap's row onto a row of 32-bit pixels
// whose pixel `left` column 0 lands on, eight pixels a byte where a whole
// byte shows.
void monoRow32(const BYTE* line, int col, int end, uint8_t* out, int left, uint32_t fore,
               uint32_t back, bool opaque) {
    fore &= 0x00FFFFFFu;
    back &= 0x00FFFFFFu;
    while (col < end) {
        const BYTE byte = line[col >> 3];
        uint8_t* at = out + static_cast<ptrdiff_t>(col + left) * 4;
        if ((col & 7) == 0 && col + 8 <= end) {
            if (opaque) {
                uint32_t pixels[8];
                for (int b = 0; b < 8; ++b) pixels[b] = (byte >> (7 - b)) & 1 ? fore : back;
                std::memcpy(at, pixels, sizeof pixels);
            } else if (byte != 0) {
                for (ptrdiff_t b = 0; b < 8; ++b)
                    if ((byte >> (7 - b)) & 1) std::memcpy(at + b * 4, &fore, 4);
            }
            col += 8;
            continue;
        }
        const bool set = (byte >> (7 - (col & 7))) & 1;
        if (set || opaque) std::memcpy(at, set ? &fore : &back, 4);
        ++col;
    }
}

// BitBlt's copy by rows from a source whose clip is one rectangle: the
// logical destination rectangle d shows source pixels from (fromX, fromY).
void blitRows(const Target& t, const Target& src, const RECT& d, int fromX, int fromY,
              bool samePalette, uint32_t pattern, DWORD rop) {
    ce::Surface& out = *t.surface;
    const ce::Surface& in = *src.surface;
    // What the source has, moved to where it lands on the destination surface.
    int dx = d.left - fromX + t.ox - src.ox, dy = d.top - fromY + t.oy - src.oy;
    RECT has = ce::rectOffset(src.clip.front(), dx, dy);
    RECT area = ce::rectIntersect(ce::rectOffset(d, t.ox, t.oy), has);
    if (ce::rectEmpty(area)) return;
    // A palette source converts through a table of its indexes.
    enum class Convert { None, Table, Colour } convert = Convert::None;
    uint32_t table[256];
    if (!samePalette) {
        if (in.bpp <= 8) {
            convert = Convert::Table;
            for (uint32_t i = 0; i < (1u << in.bpp); ++i)
                table[i] = out.valueOf(in.colourOf(i)) & out.mask();
        } else if (out.bpp <= 8) {
            convert = Convert::Colour;
        }
    }
    uint32_t mask = out.mask();
    bool copy = ((rop >> 16) & 0xFF) == 0xCC;
    std::vector<uint32_t> values(static_cast<size_t>(area.right - area.left));
    std::vector<uint32_t> dest(copy ? 0 : values.size());
    for (const RECT& c : t.clip) {
        RECT i = ce::rectIntersect(area, c);
        int n = i.right - i.left;
        for (int y = i.top; y < i.bottom; ++y) {
            readRow(in, in.row(y - dy), i.left - dx, n, values.data());
            if (convert == Convert::Table)
                for (int k = 0; k < n; ++k) values[k] = table[values[k]];
            else if (convert == Convert::Colour)
                for (int k = 0; k < n; ++k) values[k] = out.valueOf(in.colourOf(values[k]));
            if (copy && out.bpp == 32 && convert != Convert::Colour) {
                // What readRow and the table give is already within the
                // pixel's 24 bits: the row goes in one copy.
                std::memcpy(out.row(y) + static_cast<ptrdiff_t>(i.left) * 4, values.data(),
                            static_cast<size_t>(n) * 4);
                continue;
            }
            if (copy) {
                writeRow(out, y, i.left, n, values.data());
                continue;
            }
            readRow(out, out.row(y), i.left, n, dest.data());
            ropRow(rop, pattern, values.data(), dest.data(), n, mask);
            writeRow(out, y, i.left, n, dest.data());
        }
    }
}

}  // namespace

namespace ce::gdi {

void patternFill(const Target& t, const RECT& r, uint32_t pattern, DWORD rop) {
    Surface* s = t.surface;
    if (auto fill = ce::hooks().drawing.patternFill) {
        fill(t, r, pattern, rop);
        return;
    }
    if (!s) return;
    uint32_t mask = s->mask();
    // Bit by bit the operation is a function of the destination alone.
    uint32_t b = rop3(rop, pattern, 0, 0) & mask;
    uint32_t a = (rop3(rop, pattern, 0, ~0u) & mask) ^ b;
    RECT on = rectOffset(r, t.ox, t.oy);
    for (const RECT& c : t.clip) {
        RECT i = rectIntersect(on, c);
        for (int y = i.top; y < i.bottom; ++y) andXorRow(*s, s->row(y), i.left, i.right, a, b);
    }
}

void fillSolid(const Target& t, const RECT& r, COLORREF colour) {
    if (!t.surface) return;
    patternFill(t, r, t.surface->valueOf(colour), PATCOPY);
}

}  // namespace ce::gdi

namespace ce {

bool referenceDrawing() {
    return hooks().drawing.patternFill != nullptr;
}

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
    bool samePalette = src.surface->bpp == t.surface->bpp && src.surface->bpp <= 8 &&
                       src.surface->palette.size() == t.surface->palette.size() &&
                       std::memcmp(src.surface->palette.data(), t.surface->palette.data(),
                                   src.surface->palette.size() * sizeof(RGBQUAD)) == 0;
    uint32_t pattern = usesPattern ? t.surface->valueOf(dc->brush->colour) : 0;
    // By rows when the source shows as one rectangle of another surface.
    if (!reference() && src.clip.size() == 1 && src.surface != t.surface) {
        blitRows(t, src, d, fromX, fromY, samePalette, pattern, rop);
        return TRUE;
    }
    std::vector<uint32_t> values(static_cast<size_t>(w) * h);
    std::vector<uint8_t> present(values.size(), 0);
    RECT from = RECT{fromX, fromY, fromX + w, fromY + h};
    forEachPixel(src, from, [&](int sx, int sy, int lx, int ly) {
        size_t i = static_cast<size_t>(ly - fromY) * w + (lx - fromX);
        uint32_t v = src.surface->get(sx, sy);
        values[i] = samePalette ? v : t.surface->valueOf(src.surface->colourOf(v));
        present[i] = 1;
    });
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
    if (auto mono = ce::hooks().drawing.monoBitmap) {
        mono(t, x, y, bits, width, height, stride, fore, back, opaque);
        return TRUE;
    }
    // A row at a time, the bits read a byte at a time.
    Surface& s = *t.surface;
    const int left = x + t.ox, top = y + t.oy;
    const RECT area{left, top, left + width, top + height};
    for (const RECT& c : t.clip) {
        RECT i = ce::rectIntersect(area, c);
        for (int sy = i.top; sy < i.bottom; ++sy) {
            const BYTE* line = bits + static_cast<size_t>(sy - top) * stride;
            uint8_t* out = s.row(sy);
            const int from = i.left - left, end = i.right - left;
            if (s.bpp == 32) {
                monoRow32(line, from, end, out, left, fore, back, opaque);
                continue;
            }
            for (int col = from; col < end; ++col) {
                const bool set = (line[col >> 3] >> (7 - (col & 7))) & 1;
                if (set || opaque) s.put(col + left, sy, set ? fore : back);
            }
        }
    }
    return TRUE;
}

}  // extern "C"
