// GDI shapes: rectangles, ellipses, edges, lines, polygons and pixels.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi.h"
#include "platform/internal/gdi_state.h"

namespace {

using ce::gdi::plot;
using ce::gdi::Target;

// A pen nib of `width` pixels, centred on the point.
void plotPen(const Target& t, int x, int y, uint32_t value, int width) {
    // The common thin pen skips the loops. Clipping is left to plot, so the nib may reach outside
    // the target.
    if (width <= 1) {
        plot(t, x, y, value);
        return;
    }
    // An odd width is centred: 3 covers -1 to 1. An even width leans to the top left: 2 covers -1
    // and 0.
    int lo = -(width / 2);
    for (int dy = lo; dy < lo + width; ++dy)
        for (int dx = lo; dx < lo + width; ++dx) plot(t, x + dx, y + dy, value);
}

// Bresenham from (x0, y0) towards (x1, y1), the end point excluded.
void drawLine(const Target& t, int x0, int y0, int x1, int y1, uint32_t value, int width) {
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    // dy is kept negative so that one error value can serve both directions, growing with steps in
    // y and falling with steps in x.
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        plotPen(t, x0, y0, value, width);
        // The error is doubled to stay with whole numbers, and both tests use this one value, so a
        // step may go diagonally. From (0, 0) to (4, 2) the points are (0, 0), (1, 1), (2, 1) and
        // (3, 2).
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace

using ce::Surface;
using namespace ce::gdi;

extern "C" {

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
    Target t;
    ObjectPtr o = findObject(brush);
    // Everything is checked before drawing. The brush is the one passed in, not the one selected
    // in the context, and findObject also allows a system colour index plus one.
    if (!rect || !o || o->kind != Kind::Brush || !targetOf(handle, &t)) return 0;
    // A null brush counts as success although nothing is painted.
    if (!o->null) fillSolid(t, *rect, o->colour);
    return 1;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(handle, &t, &dc)) return FALSE;
    // With no surface there is nothing to draw on, but the handle was valid, so the call still
    // succeeds.
    if (!t.surface) return TRUE;
    RECT r = normalised(left, top, right, bottom);
    if (!penVisible(dc)) {
        // Without a pen the filled area is one pixel smaller each way.
        if (brushVisible(dc))
            fillSolid(t, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, dc->brush->colour);
        return TRUE;
    }
    // The border lies wholly inside the box: for 0, 0, 10, 8 and a pen of 2, the inside is 2, 2,
    // 8, 6 and the bottom strip covers rows 6 and 7.
    int w = dc->pen->penWidth;
    if (brushVisible(dc))
        fillSolid(t, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, dc->brush->colour);
    COLORREF c = dc->pen->colour;
    // The min and max keep each strip inside the box when the pen is wider than the box; a box 3
    // high with a pen of 5 is simply filled with the pen colour.
    fillSolid(t, RECT{r.left, r.top, r.right, std::min(r.top + w, r.bottom)}, c);
    fillSolid(t, RECT{r.left, std::max(r.bottom - w, r.top), r.right, r.bottom}, c);
    fillSolid(t, RECT{r.left, r.top, std::min(r.left + w, r.right), r.bottom}, c);
    fillSolid(t, RECT{std::max(r.right - w, r.left), r.top, r.right, r.bottom}, c);
    return TRUE;
}

// Tests every pixel of the box against the outer ellipse and, with a pen, against a second one
// that is smaller by the pen's width on each side. Pixels between the two take the pen colour.
BOOL Ellipse(HDC handle, int left, int top, int right, int bottom) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(handle, &t, &dc)) return FALSE;
    if (!t.surface) return TRUE;
    RECT r = normalised(left, top, right, bottom);
    // A pixel belongs to an ellipse inscribed in a box when its centre does.
    auto inside = [](const RECT& box, int x, int y) {
        double a = (box.right - box.left) / 2.0, b = (box.bottom - box.top) / 2.0;
        // An empty box holds no pixels, and the test also prevents a division by zero. When the
        // pen uses up the whole box, inner is empty and everything inside the outer ellipse gets
        // the pen colour.
        if (a <= 0 || b <= 0) return false;
        // In a 4 by 4 box a and b are 2. Pixel (0, 0) has its centre at -0.75, -0.75 and gives
        // 1.125, so it is outside; pixel (1, 0) gives 0.0625 + 0.5625 = 0.625 and is inside.
        double dx = (x + 0.5 - (box.left + a)) / a, dy = (y + 0.5 - (box.top + b)) / b;
        return dx * dx + dy * dy <= 1.0;
    };
    int w = penVisible(dc) ? dc->pen->penWidth : 0;
    RECT inner{r.left + w, r.top + w, r.right - w, r.bottom - w};
    // Colours are turned into surface values once, before the loop, since put expects a pixel
    // value and not a COLORREF.
    uint32_t fill = brushVisible(dc) ? t.surface->valueOf(dc->brush->colour) : 0;
    uint32_t pen = w ? t.surface->valueOf(dc->pen->colour) : 0;
    // The shape is tested in logical coordinates (lx, ly), while the pixel is written in surface
    // coordinates (sx, sy); for window contexts these differ by the origin.
    forEachPixel(t, r, [&](int sx, int sy, int lx, int ly) {
        if (!inside(r, lx, ly)) return;
        if (w && !inside(inner, lx, ly))
            t.surface->put(sx, sy, pen);
        else if (brushVisible(dc))
            t.surface->put(sx, sy, fill);
    });
    return TRUE;
}

BOOL DrawEdge(HDC handle, RECT* rect, UINT edge, UINT flags) {
    Target t;
    if (!rect || !targetOf(handle, &t)) return FALSE;
    // Kept because BF_ADJUST may overwrite *rect below, while the record must show the rectangle
    // as it was passed in.
    RECT original = *rect;
    RECT r = *rect;
    // Outer ring first, then the inner one a pixel further in; top and left
    // first, so that bottom and right own the corners they share.
    struct Ring {
        UINT raised, sunken;
        int raisedTopLeft, raisedBottomRight, sunkenTopLeft, sunkenBottomRight;
    };
    const Ring rings[2] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW,
         COLOR_BTNHIGHLIGHT},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW,
         COLOR_3DLIGHT},
    };
    for (const Ring& ring : rings) {
        // A ring that is not asked for is skipped without shrinking r, so the inner ring alone is
        // drawn right at the border.
        if (!(edge & (ring.raised | ring.sunken))) continue;
        // If both bits of a ring are set, raised wins.
        bool raised = edge & ring.raised;
        COLORREF tl = GetSysColor(raised ? ring.raisedTopLeft : ring.sunkenTopLeft);
        COLORREF br = GetSysColor(raised ? ring.raisedBottomRight : ring.sunkenBottomRight);
        if (flags & BF_TOP) fillSolid(t, RECT{r.left, r.top, r.right - 1, r.top + 1}, tl);
        if (flags & BF_LEFT) fillSolid(t, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, tl);
        if (flags & BF_BOTTOM) fillSolid(t, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
        if (flags & BF_RIGHT) fillSolid(t, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
        // Only the sides that were asked for move inwards. With both rings and all four sides, 0,
        // 0, 10, 10 ends as 2, 2, 8, 8, and this is what BF_MIDDLE fills and BF_ADJUST returns.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    }
    if (flags & BF_MIDDLE) fillSolid(t, r, GetSysColor(COLOR_BTNFACE));
    if (flags & BF_ADJUST) *rect = r;
    // targetOf sets window and services together and only for window contexts, so this test also
    // guards the services pointer.
    if (t.window)
        t.services->record(t.window, t.part, CeDrawItem{CE_DRAW_EDGE, original, 0, edge, {}});
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(handle, &t, &dc)) return FALSE;
    if (t.surface && penVisible(dc))
        drawLine(t, dc->pos.x, dc->pos.y, x, y, t.surface->valueOf(dc->pen->colour),
                 dc->pen->penWidth);
    // The position moves even when no line could be seen, so the next LineTo starts from the right
    // place. That next line also draws this end point, which drawLine leaves out.
    dc->pos = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC handle, const POINT* points, int count) {
    Target t;
    Dc* dc = nullptr;
    // Fewer than two points make no line and count as failure. The context's current position is
    // neither used nor changed.
    if (!points || count < 2 || !targetOf(handle, &t, &dc)) return FALSE;
    if (!t.surface || !penVisible(dc)) return TRUE;
    uint32_t v = t.surface->valueOf(dc->pen->colour);
    for (int i = 1; i < count; ++i)
        drawLine(t, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, v,
                 dc->pen->penWidth);
    return TRUE;
}

// Fills row by row with the even-odd rule and then draws the outline on top. The last point is
// joined to the first, so callers need not repeat it.
BOOL Polygon(HDC handle, const POINT* points, int count) {
    Target t;
    Dc* dc = nullptr;
    if (!points || count < 2 || !targetOf(handle, &t, &dc)) return FALSE;
    if (!t.surface) return TRUE;
    if (brushVisible(dc)) {
        uint32_t fill = t.surface->valueOf(dc->brush->colour);
        LONG top = points[0].y, bottom = points[0].y;
        for (int i = 1; i < count; ++i) {
            top = std::min(top, points[i].y);
            bottom = std::max(bottom, points[i].y);
        }
        RECT bounds = clipBounds(t);
        // Cutting the rows to the clip saves work on a tall polygon that is mostly hidden;
        // forEachPixel still does the exact clipping.
        top = std::max(top, bounds.top);
        bottom = std::min(bottom, bounds.bottom);
        std::vector<double> xs;
        for (int y = top; y < bottom; ++y) {
            double yc = y + 0.5;
            xs.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& a = points[i];
                const POINT& b = points[(i + 1) % count];
                // Points have whole coordinates and yc lies halfway between, so no corner is ever
                // hit exactly and crossings come in pairs. A horizontal edge fails both tests,
                // which rules out a division by zero.
                if ((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y))
                    xs.push_back(a.x + (yc - a.y) * (b.x - a.x) / double(b.y - a.y));
            }
            // The crossings are found in the order of the edges; only after sorting do neighbours
            // mark where the inside begins and ends.
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                // A pixel is filled if its centre lies from the left crossing up to, but not
                // including, the right one. Crossings at 0 and 4 give from = 0 and to = 4, so
                // pixels 0 to 3; polygons that share an edge do not fill a pixel twice.
                int from = static_cast<int>(std::ceil(xs[i] - 0.5));
                int to = static_cast<int>(std::ceil(xs[i + 1] - 0.5));
                forEachPixel(t, RECT{from, y, to, y + 1},
                             [&](int sx, int sy, int, int) { t.surface->put(sx, sy, fill); });
            }
        }
    }
    if (penVisible(dc)) {
        uint32_t v = t.surface->valueOf(dc->pen->colour);
        for (int i = 0; i < count; ++i) {
            const POINT& a = points[i];
            // The modulo joins the last point to the first. Each edge leaves out its end, which
            // the following edge draws as its start.
            const POINT& b = points[(i + 1) % count];
            drawLine(t, a.x, a.y, b.x, b.y, v, dc->pen->penWidth);
        }
    }
    return TRUE;
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF colour) {
    Target t;
    if (!targetOf(handle, &t) || !t.surface) return CLR_INVALID;
    // This stays the result if the pixel is clipped away, so callers can tell that nothing was
    // set.
    COLORREF result = CLR_INVALID;
    forEachPixel(t, RECT{x, y, x + 1, y + 1}, [&](int sx, int sy, int, int) {
        uint32_t v = t.surface->valueOf(colour);
        t.surface->put(sx, sy, v);
        // Returns the colour that the surface really holds, which on a palette bitmap may differ
        // from the one asked for.
        result = t.surface->colourOf(v);
    });
    return result;
}

COLORREF GetPixel(HDC handle, int x, int y) {
    Target t;
    if (!targetOf(handle, &t) || !t.surface) return CLR_INVALID;
    COLORREF result = CLR_INVALID;
    // Going through forEachPixel applies the same origin and clip as drawing does, so a hidden
    // pixel of a window gives CLR_INVALID and not the colour of whatever covers it.
    forEachPixel(t, RECT{x, y, x + 1, y + 1}, [&](int sx, int sy, int, int) {
        result = t.surface->colourOf(t.surface->get(sx, sy));
    });
    return result;
}

}  // extern "C"
