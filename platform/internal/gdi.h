// What the GDI offers the rest of the platform layer (the window manager, the
// image lists, the resources): the screen surface, window contexts, bitmaps.
// The GDI lies below the window manager: a window context reaches its window
// only through the services its creator hands it. Not for use outside platform/.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/internal/surface.h"
#include "platform/screen.h"

namespace ce {

// Whether drawing takes the plain per-pixel reference (the test library's
// drawing hooks, internal/hooks.h); the window manager then also works out
// every clip afresh.
bool referenceDrawing();

// The screen's surface (32 bits, rows top first), or null while there is none.
Surface* screenSurface();
// Replaces the screen with a black one of the given size; its pixels stay
// where they are until the next call.
void createScreenSurface(int width, int height);
void destroyScreenSurface();
void fillRegion(Surface* surface, const Region& region, COLORREF colour);

// How a window context finds where it may draw and where it records what it
// drew; the window manager passes its own to createWindowDc.
struct WindowServices {
    // The visible part of the window's client area in screen coordinates, and
    // the client area's origin; false for an unknown window.
    bool (*drawArea)(HWND window, Region* region, POINT* origin);
    void (*record)(HWND window, CeDrawPart part, CeDrawItem item);
};

// A context on the window's client area; what it draws is recorded as `part`;
// limit (client coordinates) restricts it further.
HDC createWindowDc(HWND window, CeDrawPart part, const RECT* limit, const WindowServices* services);
HDC createScreenDc();
BOOL releaseWindowDc(HDC dc);
// A bitmap's pixels, or null.
const Surface* bitmapSurface(HBITMAP bitmap);
HBITMAP createBitmap(int width, int height, int bpp, const std::vector<RGBQUAD>& palette,
                     bool bottomUp);
// Draws colours (COLORREF) at (x, y) of the context; where opaque is given,
// only the pixels whose entry is non-zero.
bool drawColours(HDC dc, int x, int y, int width, int height, const COLORREF* colours,
                 const uint8_t* opaque);

}  // namespace ce
