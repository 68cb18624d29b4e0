// Build-time drawing of the module's six pictures (the four keyboards and the
// two button images) with the platform's GDI and the kanji library's font.
// Used by the resource generator and by tests; the module only loads the
// resulting bitmaps.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi.h"
#include "public/yomibo_public.h"

namespace yomibo {

struct PictureSpec {
    int id;  // bitmap resource number
    int width;
    int height;
    int bitsPerPixel;
    const RGBQUAD* palette;  // the DIB's palette; null: the standard 16 colours
    int colours;
    const KeyItem* keys;  // the key table a keyboard picture shows, else null
};

// The six pictures, keyboards first.
extern const PictureSpec pictureSpecs[];
extern const int pictureSpecCount;

// Draws picture `spec` into `dc` (a full-colour memory context of at least its
// size), origin at (0, 0). The kanji library must be initialised.
void drawPicture(const PictureSpec& spec, HDC dc);

// A header for 32-bit pixels 0x00RRGGBB, rows top first.
BITMAPINFO fullColourInfo(int width, int height);

// The bitmap's pixels as 0x00RRGGBB, rows top first; false when unreadable.
bool readBitmapPixels(HBITMAP bitmap, std::vector<uint32_t>* pixels, int* width, int* height);

}  // namespace yomibo
