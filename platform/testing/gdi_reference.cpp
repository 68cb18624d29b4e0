// The drawing's per-pixel reference: the plain loops that the row-at-a-time fast
// paths of gdi_blit.cpp replace, put in their place through the drawing hooks.
#include "platform/internal/gdi_state.h"
#include "platform/internal/hooks.h"
#include "platform/test_hooks.h"

namespace {

using ce::gdi::forEachPixel;
using ce::gdi::Target;

// The source operand goes to rop3 as 0, so only the pattern and the pixel already there decide the
// result, which is masked before it is stored.
void patternFill(const Target& t, const RECT& r, uint32_t pattern, DWORD rop) {
    ce::Surface* s = t.surface;
    const uint32_t mask = s ? s->mask() : 0;
    forEachPixel(t, r, [&](int x, int y, int, int) {
        s->put(x, y, ce::gdi::rop3(rop, pattern, 0, s->get(x, y)) & mask);
    });
}

void monoBitmap(const Target& t, int x, int y, const BYTE* bits, int width, int height, int stride,
                uint32_t fore, uint32_t back, bool opaque) {
    forEachPixel(t, RECT{x, y, x + width, y + height}, [&](int sx, int sy, int lx, int ly) {
        int col = lx - x, row = ly - y;
        // Rows are stride bytes apart and the leftmost pixel is the top bit: column 10 is in byte
        // 1, shifted right by 7 - 2 = 5.
        bool set = (bits[static_cast<size_t>(row) * stride + col / 8] >> (7 - col % 8)) & 1;
        if (set)
            t.surface->put(sx, sy, fore);
        else if (opaque)
            t.surface->put(sx, sy, back);
    });
}

}  // namespace

// The old setting is read before the hooks change, so a caller can restore it later. Turning it
// off installs default-constructed hooks.
BOOL ceSetReferenceDrawing(BOOL on) {
    BOOL previous = ce::referenceDrawing() ? TRUE : FALSE;
    ce::DrawHooks drawing;
    if (on) {
        drawing.patternFill = patternFill;
        drawing.monoBitmap = monoBitmap;
    }
    ce::setDrawHooks(drawing);
    return previous;
}
