// Rectangles, regions, pixel surfaces and DIB parsing: the bottom of the
// drawing code, shared by the GDI, the window manager and the image lists.
// Not for use outside platform/.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gdi.h"

namespace ce {

// Rectangles with exclusive right and bottom edges; a region is a list of
// non-overlapping rectangles.
using Region = std::vector<RECT>;
bool rectEmpty(const RECT& r);
RECT rectIntersect(const RECT& a, const RECT& b);
RECT rectUnion(const RECT& a, const RECT& b);
bool rectsMeet(const RECT& a, const RECT& b);
bool rectContains(const RECT& r, int x, int y);
RECT rectOffset(const RECT& r, int dx, int dy);
void regionSubtract(Region& region, const RECT& cut);
void regionIntersect(Region& region, const RECT& with);

// Pixels of the screen or of a bitmap. A pixel value is 0x00RRGGBB for 24 and
// 32 bits, a palette index for fewer.
struct Surface {
    int width = 0;
    int height = 0;
    int bpp = 32;
    int stride = 0;         // bytes per row, a multiple of 4
    bool bottomUp = false;  // the first row in memory is the bottom one
    uint8_t* bits = nullptr;
    std::vector<RGBQUAD> palette;
    mutable std::unordered_map<COLORREF, uint32_t> nearest;  // colour -> index cache

    uint8_t* row(int y) const {
        return bits + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    // Inline: the drawing loops call them once per pixel.
    uint32_t get(int x, int y) const;
    void put(int x, int y, uint32_t value);
    uint32_t mask() const { return bpp >= 24 ? 0x00FFFFFFu : (1u << bpp) - 1; }
    uint32_t valueOf(COLORREF colour) const;
    COLORREF colourOf(uint32_t value) const;
};

inline uint32_t Surface::get(int x, int y) const {
    const uint8_t* p = row(y);
    switch (bpp) {
        case 1:
            return (p[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            return (x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4);
        case 8:
            return p[x];
        case 24:
            p += static_cast<ptrdiff_t>(x) * 3;
            return p[0] | (p[1] << 8) | (p[2] << 16);
        default:
            p += static_cast<ptrdiff_t>(x) * 4;
            return p[0] | (p[1] << 8) | (p[2] << 16);
    }
}

inline void Surface::put(int x, int y, uint32_t value) {
    uint8_t* p = row(y);
    switch (bpp) {
        case 1: {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (value & 1)
                p[x >> 3] |= bit;
            else
                p[x >> 3] &= static_cast<uint8_t>(~bit);
            break;
        }
        case 4:
            if (x & 1)
                p[x >> 1] = static_cast<uint8_t>((p[x >> 1] & 0xF0) | (value & 0x0F));
            else
                p[x >> 1] = static_cast<uint8_t>((p[x >> 1] & 0x0F) | ((value & 0x0F) << 4));
            break;
        case 8:
            p[x] = static_cast<uint8_t>(value);
            break;
        case 24:
            p += static_cast<ptrdiff_t>(x) * 3;
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value >> 16);
            break;
        default:
            p += static_cast<ptrdiff_t>(x) * 4;
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value >> 16);
            p[3] = 0;
            break;
    }
}
int dibStride(int width, int bpp);
bool validDepth(int bpp);
// The default palette of a depth: black and white, the standard 16, or 256.
std::vector<RGBQUAD> defaultPalette(int bpp);

// Parses DIB bytes (an optional file header, the info header, palette, rows).
// Fills the surface's format and palette and returns the first row's bytes.
const uint8_t* parseDib(const void* dib, size_t size, Surface* format);

}  // namespace ce
