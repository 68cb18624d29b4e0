// Rectangles and regions, pixel formats, palettes and DIB parsing.
#include "platform/internal/surface.h"

#include <algorithm>
#include <cstring>

#include "platform/screen.h"

namespace ce {

// Edges are half-open, so a rectangle whose right equals its left holds no pixels, and one with
// reversed edges counts as empty too.
bool rectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RECT rectIntersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Inputs that do not meet leave reversed edges, such as left 10 with right 5; each empty
    // result is returned as all zeros.
    if (rectEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

// Gives the bounding box of both. An empty side is skipped, since a zero rectangle would otherwise
// stretch the box to the origin; if both are empty, b comes back as it is.
RECT rectUnion(const RECT& a, const RECT& b) {
    if (rectEmpty(a)) return b;
    if (rectEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool rectsMeet(const RECT& a, const RECT& b) {
    return !rectEmpty(rectIntersect(a, b));
}

bool rectContains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

RECT rectOffset(const RECT& r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Cutting {2,2,4,4} from {0,0,10,10} leaves {0,0,10,2}, {0,4,10,10}, {0,2,2,4} and {4,2,10,4}. The
// pieces do not overlap, so a region of disjoint rectangles stays disjoint, and a rectangle wholly
// inside the cut leaves nothing.
void regionSubtract(Region& region, const RECT& cut) {
    if (rectEmpty(cut)) return;
    Region out;
    for (const RECT& r : region) {
        if (!rectsMeet(r, cut)) {
            out.push_back(r);
            continue;
        }
        // Up to four pieces: the bands above and below the cut, and the parts
        // left and right of it within its rows.
        RECT i = rectIntersect(r, cut);
        if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    region.swap(out);
}

void regionIntersect(Region& region, const RECT& with) {
    Region out;
    for (const RECT& r : region) {
        RECT i = rectIntersect(r, with);
        if (!rectEmpty(i)) out.push_back(i);
    }
    region.swap(out);
}

// Rows are padded to whole 32-bit units: 5 pixels at 24 bpp take 15 bytes and get a stride of 16.
int dibStride(int width, int bpp) {
    return ((width * bpp + 31) / 32) * 4;
}

bool validDepth(int bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32;
}

static RGBQUAD quad(COLORREF c) {
    return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
}

// At 8 bpp the 16 standard colours, the 216 of the 6 x 6 x 6 cube (index 16 + 36r + 6g + b) and 24
// greys from 8 to 238 fill all 256 entries. Depths above 8 get an empty palette.
std::vector<RGBQUAD> defaultPalette(int bpp) {
    std::vector<RGBQUAD> p;
    if (bpp == 1) {
        p = {quad(RGB(0, 0, 0)), quad(RGB(255, 255, 255))};
    } else if (bpp == 4 || bpp == 8) {
        p.assign(ceStandardPalette16(), ceStandardPalette16() + 16);
        if (bpp == 8) {
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 6; ++g)
                    for (int b = 0; b < 6; ++b) p.push_back(quad(RGB(r * 51, g * 51, b * 51)));
            for (int i = 0; i < 24; ++i) {
                int v = 8 + i * 10;
                p.push_back(quad(RGB(v, v, v)));
            }
        }
    }
    return p;
}

// From 24 bpp up the value is 0xRRGGBB, while a COLORREF has red in its low byte. Below that it is
// the palette index at the least squared distance, remembered in nearest, so that cache is valid
// only while the palette stays the same.
uint32_t Surface::valueOf(COLORREF colour) const {
    colour &= 0x00FFFFFF;
    if (bpp >= 24) return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    auto hit = nearest.find(colour);
    if (hit != nearest.end()) return hit->second;
    uint32_t best = 0;
    long bestDistance = -1;
    // Entries that a pixel of this depth cannot address are left out, so 1 bpp considers two at
    // most.
    size_t usable = std::min<size_t>(palette.size(), size_t{1} << bpp);
    for (size_t i = 0; i < usable; ++i) {
        long dr = long{palette[i].rgbRed} - GetRValue(colour);
        long dg = long{palette[i].rgbGreen} - GetGValue(colour);
        long db = long{palette[i].rgbBlue} - GetBValue(colour);
        long d = dr * dr + dg * dg + db * db;
        // The strict comparison gives a tie to the lower index.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<uint32_t>(i);
            if (d == 0) break;
        }
    }
    nearest.emplace(colour, best);
    return best;
}

COLORREF Surface::colourOf(uint32_t value) const {
    if (bpp >= 24) return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    if (value >= palette.size()) return RGB(0, 0, 0);
    const RGBQUAD& q = palette[value];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// Returns a pointer into the caller's buffer, just past the palette, so the pixels are not copied
// and that buffer must outlive their use. On failure, format is left untouched.
const uint8_t* parseDib(const void* dib, size_t size, Surface* format) {
    const uint8_t* p = static_cast<const uint8_t*>(dib);
    if (!p) return nullptr;
    if (size >= sizeof(BITMAPFILEHEADER) && p[0] == 'B' && p[1] == 'M') {
        p += sizeof(BITMAPFILEHEADER);
        size -= sizeof(BITMAPFILEHEADER);
    }
    BITMAPINFOHEADER h;
    if (size < sizeof h) return nullptr;
    // Copied out because the header may be unaligned, as it can be after the 14-byte file header.
    std::memcpy(&h, p, sizeof h);
    if (h.biSize < sizeof h || h.biSize > size || h.biCompression != BI_RGB ||
        !validDepth(h.biBitCount) || h.biPlanes != 1)
        return nullptr;
    long height = h.biHeight < 0 ? -long{h.biHeight} : long{h.biHeight};
    if (h.biWidth <= 0 || h.biWidth > CE_MAX_BITMAP_SIDE || height <= 0 ||
        height > CE_MAX_BITMAP_SIDE)
        return nullptr;
    size_t colours = 0;
    if (h.biBitCount <= 8) {
        // A zero biClrUsed means a full palette, 256 entries at 8 bpp.
        colours = h.biClrUsed ? h.biClrUsed : (size_t{1} << h.biBitCount);
        if (colours > (size_t{1} << h.biBitCount)) return nullptr;
    }
    size_t paletteBytes = colours * sizeof(RGBQUAD);
    int stride = dibStride(h.biWidth, h.biBitCount);
    size_t pixelBytes = static_cast<size_t>(stride) * height;
    // Subtracting in turn avoids a sum that could wrap; biSize was already checked against size,
    // and the second test runs only once the palette fits.
    if (size - h.biSize < paletteBytes || size - h.biSize - paletteBytes < pixelBytes)
        return nullptr;
    format->width = h.biWidth;
    format->height = static_cast<int>(height);
    format->bpp = h.biBitCount;
    format->stride = stride;
    format->bottomUp = h.biHeight > 0;
    format->palette.resize(colours);
    if (colours) std::memcpy(format->palette.data(), p + h.biSize, paletteBytes);
    // Cached matches refer to the former palette.
    format->nearest.clear();
    return p + h.biSize + paletteBytes;
}

}  // namespace ce

const RGBQUAD* ceStandardPalette16() {
    static const RGBQUAD palette[16] = {
        {0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0},
        {128, 0, 0, 0},     {128, 0, 128, 0}, {128, 128, 0, 0}, {192, 192, 192, 0},
        {128, 128, 128, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0},
        {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0},
    };
    return palette;
}
