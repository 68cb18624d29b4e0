// GDI: objects, device contexts and the drawing calls.
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/internal.h"

namespace {

using ce::Region;
using ce::Surface;

// Software drawing behind the GDI calls, with each handle being a number looked up in one of two
// maps held in a single static state. A drawing call first turns its context handle into a Target,
// which gives a surface, a clip region and an offset, and then paints through forEachPixel or
// plot, where clipping takes place. Memory contexts paint into their selected bitmap, while window
// and screen contexts share the screen surface. Some calls on window contexts also pass a record
// of the drawing to ce::recordDraw, even when there is no surface to paint on. Stock objects have
// to exist before lookups, so the entry points that need them call makeStock first.
enum class Kind { Brush, Pen, Bitmap };

// One struct serves all three kinds, and `kind` decides which fields count: `colour` for brushes
// and pens, `penWidth` for pens, `surface` and `storage` for bitmaps.
struct GdiObject {
    Kind kind = Kind::Brush;
    // DeleteObject reports success for such an object but leaves it in the map.
    bool stock = false;
    bool null = false;  // the null brush or pen
    COLORREF colour = 0;
    int penWidth = 1;
    Surface surface;  // bitmaps
    // Owns the pixels that `surface.bits` points into, so it must not be resized once that pointer
    // is set.
    std::vector<uint8_t> storage;
    // GetObjectW hands out the pixel pointer only when this is set.
    bool dibSection = false;
};
using ObjectPtr = std::shared_ptr<GdiObject>;

enum class DcKind { Window, Screen, Memory };

// Each selected object is held twice. The handle is what SelectObject returns as the previous
// selection, and the shared pointer keeps the object alive after its handle has been deleted.
struct Dc {
    DcKind kind = DcKind::Memory;
    HWND window = nullptr;
    CeDrawPart part = CE_RECORD_PAINT;
    // When set, targetOf cuts the clip down to `limit`, after shifting it by the window's origin.
    bool limited = false;
    RECT limit{};  // client coordinates
    HGDIOBJ brushHandle = nullptr, penHandle = nullptr, bitmapHandle = nullptr;
    // `bitmap` is filled for memory contexts only and stays null for window and screen ones.
    ObjectPtr brush, pen, bitmap;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    // The current point in logical coordinates, where LineTo starts and which it moves on.
    POINT pos{0, 0};
};

// Stock objects, then the system colour brushes, live in fixed handle slots.
constexpr uintptr_t STOCK_BASE = 0x00100000;
// Covers the five solid brushes, the null brush and the three pens, at indexes 0 to 8.
constexpr int STOCK_COUNT = 9;
constexpr uintptr_t SYSBRUSH_BASE = STOCK_BASE + 0x100;
constexpr uintptr_t DEFAULT_BITMAP = STOCK_BASE + 0x200;
// New objects and contexts count up from separate bases in steps of 4, which leaves 0x100000 / 4 =
// 262144 object handles before the two ranges meet. GetObjectType needs them apart, as it tries
// the object map first.
constexpr uintptr_t OBJECT_BASE = 0x00200000;
constexpr uintptr_t DC_BASE = 0x00300000;

// Objects are shared, so one that is selected somewhere outlives its map entry. Contexts have the
// map as sole owner, so erasing the entry destroys them.
struct GdiState {
    std::unordered_map<uintptr_t, ObjectPtr> objects;
    std::unordered_map<uintptr_t, std::unique_ptr<Dc>> dcs;
    // This only goes up, so the handle of a deleted object is not given to a later one.
    uintptr_t nextObject = OBJECT_BASE;
    uintptr_t nextDc = DC_BASE;
    bool stockMade = false;
};

// The state is built on first use, so it is ready even for a call made while other static objects
// are still being constructed.
GdiState& gs() {
    static GdiState state;
    return state;
}

// Indexed by the COLOR_ constants. makeStock copies these values into the system brushes, so both
// views of a colour come from this table.
const COLORREF SYS_COLOURS[CE_SYS_COLOR_COUNT] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128),
    RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(192, 192, 192), RGB(0, 0, 0),
    RGB(255, 255, 225),
};

// Drops the top byte of the colour, so 0x02FF0000 is stored as 0x00FF0000. The object has no
// handle until makeStock or addObject puts it in the map.
ObjectPtr makeObject(Kind kind, COLORREF colour, bool null) {
    auto o = std::make_shared<GdiObject>();
    o->kind = kind;
    o->colour = colour & 0x00FFFFFF;
    o->null = null;
    return o;
}

// Does its work once and returns at once on later calls, so callers may call it freely before
// touching the map.
void makeStock() {
    GdiState& s = gs();
    if (s.stockMade) return;
    s.stockMade = true;
    const COLORREF brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                RGB(64, 64, 64), RGB(0, 0, 0)};
    // The array follows the order of the stock indexes, from white at 0 to black at 4, so the loop
    // counter doubles as the handle offset.
    for (int i = 0; i < 5; ++i)
        s.objects[STOCK_BASE + i] = makeObject(Kind::Brush, brushes[i], false);
    s.objects[STOCK_BASE + NULL_BRUSH] = makeObject(Kind::Brush, 0, true);
    s.objects[STOCK_BASE + WHITE_PEN] = makeObject(Kind::Pen, RGB(255, 255, 255), false);
    s.objects[STOCK_BASE + BLACK_PEN] = makeObject(Kind::Pen, RGB(0, 0, 0), false);
    s.objects[STOCK_BASE + NULL_PEN] = makeObject(Kind::Pen, 0, true);
    for (int i = 0; i < CE_SYS_COLOR_COUNT; ++i)
        s.objects[SYSBRUSH_BASE + i] = makeObject(Kind::Brush, SYS_COLOURS[i], false);
    // The one-pixel monochrome bitmap that a new memory context starts with. Thanks to it a memory
    // context has a bitmap from the start, which targetOf relies on when it dereferences
    // `dc->bitmap` without a test.
    auto mono = makeObject(Kind::Bitmap, 0, false);
    mono->surface.width = mono->surface.height = 1;
    mono->surface.bpp = 1;
    mono->surface.stride = 4;
    mono->surface.palette = ce::defaultPalette(1);
    // The storage gets its size before `bits` takes its address, because a later resize could move
    // the bytes.
    mono->storage.assign(4, 0);
    mono->surface.bits = mono->storage.data();
    s.objects[DEFAULT_BITMAP] = mono;
    // Marking the whole map works because only stock objects are in it at this point: addObject
    // calls makeStock before it inserts anything.
    for (auto& [handle, object] : s.objects) object->stock = true;
}

// Returns a shared reference, so the object stays valid for the caller even if its handle is
// deleted meanwhile. An unknown handle gives null.
ObjectPtr findObject(HGDIOBJ handle) {
    makeStock();
    uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    // A class background or FillRect brush may be a system colour index + 1.
    uintptr_t index = (h & ~uintptr_t{SYS_COLOR_INDEX_FLAG}) - 1;
    // A handle of 6 gives index 5 and so the brush at SYSBRUSH_BASE + 5. For a null handle the
    // subtraction wraps round to a huge number, and the lookup then finds nothing at 0.
    if (h != 0 && index < CE_SYS_COLOR_COUNT) h = SYSBRUSH_BASE + index;
    auto hit = gs().objects.find(h);
    return hit == gs().objects.end() ? nullptr : hit->second;
}

// Takes over the caller's reference and returns the new map key as the handle.
HGDIOBJ addObject(ObjectPtr object) {
    makeStock();
    GdiState& s = gs();
    uintptr_t h = s.nextObject;
    s.nextObject += 4;
    s.objects[h] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(h);
}

// The map owns the context. The pointer holds until that context is erased and is not disturbed
// when others are added, since the map stores pointers and not the contexts themselves.
Dc* findDc(HDC dc) {
    auto hit = gs().dcs.find(reinterpret_cast<uintptr_t>(dc));
    return hit == gs().dcs.end() ? nullptr : hit->second.get();
}

// Gives every new context a white brush and a black pen, and a memory context the default bitmap,
// so the first SelectObject of each kind has a valid handle to return for restoring later.
HDC addDc(std::unique_ptr<Dc> dc) {
    makeStock();
    dc->brushHandle = reinterpret_cast<HGDIOBJ>(STOCK_BASE + WHITE_BRUSH);
    dc->brush = gs().objects[STOCK_BASE + WHITE_BRUSH];
    dc->penHandle = reinterpret_cast<HGDIOBJ>(STOCK_BASE + BLACK_PEN);
    dc->pen = gs().objects[STOCK_BASE + BLACK_PEN];
    if (dc->kind == DcKind::Memory) {
        dc->bitmapHandle = reinterpret_cast<HGDIOBJ>(DEFAULT_BITMAP);
        dc->bitmap = gs().objects[DEFAULT_BITMAP];
    }
    uintptr_t h = gs().nextDc;
    gs().nextDc += 4;
    gs().dcs[h] = std::move(dc);
    return reinterpret_cast<HDC>(h);
}

// Where a context draws: a surface (null: nowhere, though the record is still
// kept), the clip region in surface pixels, and the logical-to-surface offset.
struct Target {
    Surface* surface = nullptr;
    Region clip;
    // Added to a logical coordinate to get a surface one. Memory and screen contexts leave both at
    // 0.
    int ox = 0, oy = 0;
    HWND window = nullptr;  // window contexts: whose record is kept
    CeDrawPart part = CE_RECORD_PAINT;
};

// Returns false only for an unknown handle. True does not promise a surface, so callers test
// `t->surface` before they ask it for pixel values.
bool targetOf(HDC handle, Target* t, Dc** out = nullptr) {
    Dc* dc = findDc(handle);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (out) *out = dc;
    Surface* screen = ce::screenSurface();
    switch (dc->kind) {
        case DcKind::Memory:
            t->surface = &dc->bitmap->surface;
            t->clip = {RECT{0, 0, t->surface->width, t->surface->height}};
            break;
        case DcKind::Screen:
            t->surface = screen;
            if (screen) t->clip = {RECT{0, 0, screen->width, screen->height}};
            break;
        case DcKind::Window: {
            POINT origin{};
            // A window without a drawing area gets an empty clip instead of an error, so the call
            // still succeeds and can still be recorded.
            if (!ce::windowDrawArea(dc->window, &t->clip, &origin)) t->clip.clear();
            t->ox = origin.x;
            t->oy = origin.y;
            t->window = dc->window;
            t->part = dc->part;
            // The limit is in client coordinates and the clip in surface pixels, so it is shifted
            // first. With the origin at (10, 20), a limit of 0, 0, 50, 30 becomes 10, 20, 60, 50.
            if (dc->limited) ce::regionIntersect(t->clip, ce::rectOffset(dc->limit, t->ox, t->oy));
            t->surface = screen;
            // Part of a window may lie off the screen. The pixel loops check nothing but the clip,
            // so it must not reach past the surface.
            if (screen) ce::regionIntersect(t->clip, RECT{0, 0, screen->width, screen->height});
            break;
        }
    }
    // Keeps the rule that a clip with anything in it implies a surface. The pixel callbacks
    // dereference the surface without a test and rely on this.
    if (!t->surface) t->clip.clear();
    return true;
}

// The smallest logical rectangle holding the whole clip.
RECT clipBounds(const Target& t) {
    RECT b{0, 0, 0, 0};
    for (const RECT& c : t.clip) b = ce::rectUnion(b, c);
    // The clip is in surface pixels, so the offset is taken away again to get back to logical
    // coordinates.
    return ce::rectOffset(b, -t.ox, -t.oy);
}

// Calls f(surfaceX, surfaceY, logicalX, logicalY) for every pixel of a logical
// rectangle that lies inside the clip.
template <typename F>
void forEachPixel(const Target& t, const RECT& logical, F f) {
    // The callback runs once for each clip rectangle that holds the pixel. Operations that read
    // the destination, such as PATINVERT, therefore need rectangles that do not overlap, or a
    // second visit would undo the first.
    RECT r = ce::rectOffset(logical, t.ox, t.oy);
    for (const RECT& c : t.clip) {
        RECT i = ce::rectIntersect(r, c);
        for (int y = i.top; y < i.bottom; ++y)
            for (int x = i.left; x < i.right; ++x) f(x, y, x - t.ox, y - t.oy);
    }
}

// Takes a logical point and drops it when it is outside the clip, so line drawing can run past the
// edges without checks of its own. It stops at the first rectangle that matches, so a point is
// written once.
void plot(const Target& t, int x, int y, uint32_t value) {
    int sx = x + t.ox, sy = y + t.oy;
    for (const RECT& c : t.clip)
        if (ce::rectContains(c, sx, sy)) {
            t.surface->put(sx, sy, value);
            return;
        }
}

// The ternary raster operation: bit n of the code's index byte gives the
// result for pattern, source, destination bits (P << 2) | (S << 1) | D.
uint32_t rop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
    // The index is bits 16 to 23 of the code, so SRCCOPY, 0x00CC0020, gives 0xCC. The cases below
    // return the same as the general loop would, without going through its eight terms.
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
    // Each set bit n adds the term that is 1 exactly where P, S and D spell n, for all bits of the
    // pixel at once. Index 0x88 has bits 3 and 7 set, the two terms with S and D both 1, so the
    // result is s & d. The inverted operands also set bits above the pixel's depth, which is why
    // callers apply the surface's mask.
    uint32_t out = 0;
    for (int n = 0; n < 8; ++n) {
        if (!(index & (1u << n))) continue;
        out |= ((n & 4) ? p : ~p) & ((n & 2) ? s : ~s) & ((n & 1) ? d : ~d);
    }
    return out;
}

// P chooses between the high and low half of the index, so the pattern matters only if the halves
// differ. 0xF0 compares F with 0 and needs it; 0xCC compares C with C and does not.
bool ropUsesPattern(DWORD rop) {
    uint32_t index = (rop >> 16) & 0xFF;
    return ((index >> 4) & 0x0F) != (index & 0x0F);
}

// S chooses between bits 2, 3, 6, 7 and bits 0, 1, 4, 5. For 0xCC this compares 0x33 with 0, so
// the source is needed; for 0x5A both sides are 0x12, so it is not.
bool ropUsesSource(DWORD rop) {
    uint32_t index = (rop >> 16) & 0xFF;
    return ((index >> 2) & 0x33) != (index & 0x33);
}

// Puts the edges in order, so a negative width or height mirrors the box: x = 10 with width -4
// covers 6 to 10.
RECT normalised(int left, int top, int right, int bottom) {
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
}

// The source operand is passed as 0. A null surface is fine here, because targetOf then leaves the
// clip empty and the callback does not run.
void patternFill(const Target& t, const RECT& r, uint32_t pattern, DWORD rop) {
    Surface* s = t.surface;
    uint32_t mask = s ? s->mask() : 0;
    forEachPixel(t, r, [&](int x, int y, int, int) {
        s->put(x, y, rop3(rop, pattern, 0, s->get(x, y)) & mask);
    });
}

// Records only the exact PATINVERT code, on window contexts. The rectangle is kept in logical
// coordinates and unclipped, so the record does not depend on what was visible.
void recordInversion(const Target& t, const RECT& r, COLORREF colour, DWORD rop) {
    if (t.window && rop == PATINVERT && !ce::rectEmpty(r))
        ce::recordDraw(t.window, t.part, CeDrawItem{CE_DRAW_INVERT, r, colour, 0, {}});
}

// Converts the colour to the surface's own pixel value once, before the loop. With PATCOPY the
// raster operation returns that value unchanged.
void fillSolid(const Target& t, const RECT& r, COLORREF colour) {
    if (!t.surface) return;
    patternFill(t, r, t.surface->valueOf(colour), PATCOPY);
}

// A pen nib of `width` pixels, centred on the point.
void plotPen(const Target& t, int x, int y, uint32_t value, int width) {
    if (width <= 1) {
        plot(t, x, y, value);
        return;
    }
    // Width 3 covers offsets -1 to 1. Width 2 covers -1 to 0, so an even nib leans up and to the
    // left.
    int lo = -(width / 2);
    for (int dy = lo; dy < lo + width; ++dy)
        for (int dx = lo; dx < lo + width; ++dx) plot(t, x + dx, y + dy, value);
}

// Bresenham from (x0, y0) towards (x1, y1), the end point excluded.
void drawLine(const Target& t, int x0, int y0, int x1, int y1, uint32_t value, int width) {
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // `dx` is positive and `dy` negative, so one error term serves all eight directions. From (0,
    // 0) to (4, 2) it starts at 4 - 2 = 2, and the pixels drawn are (0, 0), (1, 1), (2, 1) and (3,
    // 2).
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        // Plotting comes before the step, which is what leaves out the end point. A line whose
        // ends coincide draws nothing.
        plotPen(t, x0, y0, value, width);
        // Both tests use this one value, taken before either changes `err`. When both pass, the
        // step is diagonal.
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

// A null pen counts as no pen. Callers use this before reading the pen's colour or width for
// drawing.
bool penVisible(const Dc* dc) {
    return dc->pen && !dc->pen->null;
}
bool brushVisible(const Dc* dc) {
    return dc->brush && !dc->brush->null;
}

}  // namespace

namespace ce {

// The region is in surface pixels, as the target's offset stays 0. It is copied before being cut
// to the surface, so the caller's region does not change.
void fillRegion(Surface* surface, const Region& region, COLORREF colour) {
    if (!surface) return;
    Target t;
    t.surface = surface;
    t.clip = region;
    regionIntersect(t.clip, RECT{0, 0, surface->width, surface->height});
    fillSolid(t, RECT{0, 0, surface->width, surface->height}, colour);
}

// A null `limit` leaves the context with the window's whole drawing area; otherwise the rectangle
// is copied and need not outlive the call.
HDC createWindowDc(HWND window, CeDrawPart part, const RECT* limit) {
    auto dc = std::make_unique<Dc>();
    dc->kind = DcKind::Window;
    dc->window = window;
    dc->part = part;
    if (limit) {
        dc->limited = true;
        dc->limit = *limit;
    }
    return addDc(std::move(dc));
}

HDC createScreenDc() {
    auto dc = std::make_unique<Dc>();
    dc->kind = DcKind::Screen;
    return addDc(std::move(dc));
}

// Refuses memory contexts, which are ended through DeleteDC. Erasing the entry also drops the
// references to the selected brush and pen.
BOOL releaseWindowDc(HDC handle) {
    Dc* dc = findDc(handle);
    if (!dc || dc->kind == DcKind::Memory) return FALSE;
    gs().dcs.erase(reinterpret_cast<uintptr_t>(handle));
    return TRUE;
}

// The pointer leads into the object itself, so it is good only while the bitmap lives. Handles of
// brushes and pens give null.
const Surface* bitmapSurface(HBITMAP bitmap) {
    ObjectPtr o = findObject(bitmap);
    return o && o->kind == Kind::Bitmap ? &o->surface : nullptr;
}

HBITMAP createBitmap(int width, int height, int bpp, const std::vector<RGBQUAD>& palette,
                     bool bottomUp) {
    // The size is checked before the stride and the buffer size are worked out from it.
    if (width <= 0 || height <= 0 || width > CE_MAX_BITMAP_SIDE || height > CE_MAX_BITMAP_SIDE ||
        !validDepth(bpp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = makeObject(Kind::Bitmap, 0, false);
    Surface& s = o->surface;
    s.width = width;
    s.height = height;
    s.bpp = bpp;
    s.stride = dibStride(width, bpp);
    s.bottomUp = bottomUp;
    // Only depths up to 8 bits keep a palette. If the caller gave none, the default for that depth
    // takes its place.
    s.palette = bpp <= 8 ? palette : std::vector<RGBQUAD>{};
    if (bpp <= 8 && s.palette.empty()) s.palette = defaultPalette(bpp);
    // The cast makes the product a size_t calculation. Pixels start as zero, and `bits` is taken
    // only once the buffer has its final size.
    o->storage.assign(static_cast<size_t>(s.stride) * height, 0);
    s.bits = o->storage.data();
    return addObject(std::move(o));
}

// Both arrays hold `width` entries per row, top row first. Without `opaque` every pixel is
// written. A context with no surface still counts as success.
bool drawColours(HDC dc, int x, int y, int width, int height, const COLORREF* colours,
                 const uint8_t* opaque) {
    Target t;
    if (!targetOf(dc, &t)) return false;
    if (!t.surface) return true;
    forEachPixel(t, RECT{x, y, x + width, y + height}, [&](int sx, int sy, int lx, int ly) {
        // The index is counted from the unclipped corner, so clipping does not shift the picture.
        // With x = 10, y = 5 and width 8, pixel (12, 6) reads entry 1 * 8 + 2 = 10.
        size_t i = static_cast<size_t>(ly - y) * width + (lx - x);
        if (!opaque || opaque[i]) t.surface->put(sx, sy, t.surface->valueOf(colours[i]));
    });
    return true;
}

}  // namespace ce

extern "C" {

HGDIOBJ GetStockObject(int object) {
    makeStock();
    if (object < 0 || object >= STOCK_COUNT) return nullptr;
    return reinterpret_cast<HGDIOBJ>(STOCK_BASE + object);
}

// Takes the index with or without the flag bit. An index out of range gives 0, which is also the
// value of black.
DWORD GetSysColor(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    return index >= 0 && index < CE_SYS_COLOR_COUNT ? SYS_COLOURS[index] : 0;
}

// Returns the shared stock brush, so repeated calls give the same handle and DeleteObject leaves
// it in place.
HBRUSH GetSysColorBrush(int index) {
    makeStock();
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index >= CE_SYS_COLOR_COUNT) return nullptr;
    return reinterpret_cast<HBRUSH>(SYSBRUSH_BASE + index);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    return addObject(makeObject(Kind::Brush, colour, false));
}

// Widths below 1 become 1. PS_NULL produces a pen that can be selected but draws nothing.
HPEN CreatePen(int style, int width, COLORREF colour) {
    auto o = makeObject(Kind::Pen, colour, style == PS_NULL);
    o->penWidth = std::max(1, width);
    return addObject(std::move(o));
}

// The object's own kind picks the slot, and the handle that was there is returned so that the
// caller can put it back.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    Dc* dc = findDc(handle);
    ObjectPtr o = findObject(object);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    ObjectPtr* held = nullptr;
    switch (o->kind) {
        case Kind::Brush:
            slot = &dc->brushHandle;
            held = &dc->brush;
            break;
        case Kind::Pen:
            slot = &dc->penHandle;
            held = &dc->pen;
            break;
        case Kind::Bitmap:
            // Window and screen contexts draw on the screen surface, so a bitmap has no place in
            // them and the selection is left as it was.
            if (dc->kind != DcKind::Memory) return nullptr;
            slot = &dc->bitmapHandle;
            held = &dc->bitmap;
            break;
    }
    HGDIOBJ previous = *slot;
    *slot = object;
    *held = o;
    return previous;
}

// A stock object reports success and stays. That includes a system colour index + 1, which
// findObject maps to a stock brush.
BOOL DeleteObject(HGDIOBJ object) {
    ObjectPtr o = findObject(object);
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    // A context that still holds it keeps it alive until it selects another.
    gs().objects.erase(reinterpret_cast<uintptr_t>(object));
    return TRUE;
}

// Looks among the objects first and then the contexts; a handle found in neither gives 0.
DWORD GetObjectType(HGDIOBJ object) {
    ObjectPtr o = findObject(object);
    if (o) return o->kind == Kind::Brush ? OBJ_BRUSH : o->kind == Kind::Pen ? OBJ_PEN : OBJ_BITMAP;
    Dc* dc = findDc(static_cast<HDC>(object));
    if (dc) return dc->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    return 0;
}

// Answers for bitmaps only. A null buffer asks for the size needed, and a buffer that is too small
// gets nothing written and returns 0.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    ObjectPtr o = findObject(object);
    if (!o || o->kind != Kind::Bitmap) return 0;
    if (!buffer) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP b{};
    b.bmWidth = o->surface.width;
    b.bmHeight = o->surface.height;
    b.bmWidthBytes = o->surface.stride;
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(o->surface.bpp);
    b.bmBits = o->dibSection ? o->surface.bits : nullptr;
    std::memcpy(buffer, &b, sizeof b);
    return sizeof b;
}

// `reference` plays no part, because a memory context takes its depth from the bitmap selected
// into it. Until one is selected that is the one-pixel monochrome bitmap.
HDC CreateCompatibleDC(HDC reference) {
    auto dc = std::make_unique<Dc>();
    dc->kind = DcKind::Memory;
    return addDc(std::move(dc));
}

BOOL DeleteDC(HDC handle) {
    Dc* dc = findDc(handle);
    if (!dc) return FALSE;
    gs().dcs.erase(reinterpret_cast<uintptr_t>(handle));
    return TRUE;
}

// With a memory context the new bitmap copies the depth and palette of the one selected there, so
// a freshly made context yields a 1-bit bitmap. Any other handle, including an unknown one, yields
// 32 bits.
HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height) {
    Dc* dc = findDc(reference);
    if (dc && dc->kind == DcKind::Memory) {
        const Surface& s = dc->bitmap->surface;
        return ce::createBitmap(width, height, s.bpp, s.palette, false);
    }
    return ce::createBitmap(width, height, 32, {}, false);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
    // Cleared first, so that every failure below leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof h || h.biCompression != BI_RGB || !ce::validDepth(h.biBitCount))
        return nullptr;
    std::vector<RGBQUAD> palette;
    if (h.biBitCount <= 8) {
        // A count of 0 stands for the full table, 256 entries at 8 bits. A count beyond what the
        // depth can index is refused before the table is read.
        size_t colours = h.biClrUsed ? h.biClrUsed : (size_t{1} << h.biBitCount);
        if (colours > (size_t{1} << h.biBitCount)) return nullptr;
        // The colour table starts where the header ends. That is found from `biSize`, as the
        // header may be longer than BITMAPINFOHEADER.
        const RGBQUAD* q =
            reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
        palette.assign(q, q + colours);
    }
    // A negative height means rows stored top down: -48 makes 48 rows with `bottomUp` false. The
    // limit is tested before the value is narrowed to int.
    long height = h.biHeight < 0 ? -long{h.biHeight} : long{h.biHeight};
    if (height > CE_MAX_BITMAP_SIDE) return nullptr;
    HBITMAP bitmap = ce::createBitmap(h.biWidth, static_cast<int>(height), h.biBitCount, palette,
                                      h.biHeight > 0);
    if (!bitmap) return nullptr;
    ObjectPtr o = findObject(bitmap);
    o->dibSection = true;
    if (bits) *bits = o->surface.bits;
    return bitmap;
}

// Works in three ways. No buffer and a bit count of 0 asks for the bitmap's own format; no buffer
// with a format fills in the colour table and image size; with a buffer the pixels are converted
// and copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) {
    ObjectPtr o = findObject(bitmap);
    if (!o || o->kind != Kind::Bitmap || !info || usage != DIB_RGB_COLORS) return 0;
    const Surface& src = o->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof h) return 0;
    if (!bits && h.biBitCount == 0) {
        h.biWidth = src.width;
        // The sign tells the caller the row order, negative for top down.
        h.biHeight = src.bottomUp ? src.height : -src.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(src.bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(src.stride) * src.height;
        h.biClrUsed = src.bpp <= 8 ? static_cast<DWORD>(src.palette.size()) : 0;
        return src.height;
    }
    // Only the depth and the row order can be converted. The width here and the height below must
    // match the bitmap.
    if (!ce::validDepth(h.biBitCount) || h.biCompression != BI_RGB || h.biWidth != src.width)
        return 0;
    long height = h.biHeight < 0 ? -long{h.biHeight} : long{h.biHeight};
    if (height != src.height) return 0;
    Surface dst;
    dst.width = src.width;
    dst.height = src.height;
    dst.bpp = h.biBitCount;
    dst.stride = ce::dibStride(dst.width, dst.bpp);
    dst.bottomUp = h.biHeight > 0;
    if (dst.bpp <= 8) {
        // At equal depth the bitmap's palette is handed over; otherwise the default one is. The
        // caller's structure needs room for all its entries after the header, up to 256 at 8 bits.
        dst.palette = dst.bpp == src.bpp ? src.palette : ce::defaultPalette(dst.bpp);
        h.biClrUsed = static_cast<DWORD>(dst.palette.size());
        std::memcpy(reinterpret_cast<uint8_t*>(info) + h.biSize, dst.palette.data(),
                    dst.palette.size() * sizeof(RGBQUAD));
    }
    h.biSizeImage = static_cast<DWORD>(dst.stride) * dst.height;
    if (!bits) return src.height;
    if (start >= static_cast<UINT>(src.height)) return 0;
    // With 10 rows, start 8 and 5 lines asked for, 2 are copied. The test above keeps this
    // subtraction from wrapping below zero.
    lines = std::min<UINT>(lines, src.height - start);
    // Scan lines are numbered in the destination's own row order; `bits`
    // receives rows start .. start + lines - 1 of it.
    std::vector<uint8_t> whole(static_cast<size_t>(dst.stride) * dst.height, 0);
    dst.bits = whole.data();
    // At equal depth the destination has the source's palette too, so raw pixel values carry over
    // without going through a colour.
    bool samePalette = dst.bpp == src.bpp;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            uint32_t v = src.get(x, y);
            dst.put(x, y, samePalette ? v : dst.valueOf(src.colourOf(v)));
        }
    // The conversion covers the full image first, so a run of rows in the destination's order is
    // one contiguous block here.
    std::memcpy(bits, whole.data() + static_cast<size_t>(start) * dst.stride,
                static_cast<size_t>(lines) * dst.stride);
    return static_cast<int>(lines);
}

// Reads the source into a buffer, then combines it with the destination. Codes that need no source
// go through patternFill, and `srcDc` is then not looked at, so it may be null.
BOOL BitBlt(HDC dstDc, int x, int y, int width, int height, HDC srcDc, int srcX, int srcY,
            DWORD rop) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(dstDc, &t, &dc)) return FALSE;
    bool usesPattern = ropUsesPattern(rop), usesSource = ropUsesSource(rop);
    // A code that needs a brush has nothing to draw with a null one, and this counts as success.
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
    // Moves the source corner by as much as clipping cut from the destination. If the box starts
    // at 0 and the clip at 30, a `srcX` of 5 becomes 35.
    int fromX = srcX + (d.left - r.left), fromY = srcY + (d.top - r.top);
    std::vector<uint32_t> values(static_cast<size_t>(w) * h);
    // Marks the pixels the source could supply. Where the source rectangle runs outside its own
    // clip, the entry stays 0 and the destination is left alone.
    std::vector<uint8_t> present(values.size(), 0);
    // Palette indexes can be copied raw only if depth and colour tables agree; otherwise each
    // pixel is matched by colour. The size comparison comes before memcmp so that it stays within
    // both tables.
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
        // Counts from the corner of `d`, as the reading loop counts from the corner of `from`.
        // Both boxes are w by h, so the same index means the same pixel.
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
    // Codes that ignore the pattern, such as BLACKNESS and DSTINVERT, pass this test and work with
    // a null brush selected.
    if (usesPattern && !brushVisible(dc)) return TRUE;
    RECT r = normalised(x, y, x + width, y + height);
    if (t.surface) patternFill(t, r, usesPattern ? t.surface->valueOf(dc->brush->colour) : 0, rop);
    if (usesPattern) recordInversion(t, r, dc->brush->colour, rop);
    return TRUE;
}

// Uses the brush passed in, not the selected one, and accepts a system colour index + 1. A null
// brush draws nothing but still returns 1.
int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
    Target t;
    ObjectPtr o = findObject(brush);
    if (!rect || !o || o->kind != Kind::Brush || !targetOf(handle, &t)) return 0;
    if (!o->null) fillSolid(t, *rect, o->colour);
    return 1;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(handle, &t, &dc)) return FALSE;
    if (!t.surface) return TRUE;
    RECT r = normalised(left, top, right, bottom);
    if (!penVisible(dc)) {
        // Without a pen the filled area is one pixel smaller each way.
        if (brushVisible(dc))
            fillSolid(t, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, dc->brush->colour);
        return TRUE;
    }
    int w = dc->pen->penWidth;
    // The inside is inset by the pen width and the four bars below fill the border. For a box 0,
    // 0, 10, 8 and width 2 the inside is 2, 2, 8, 6.
    if (brushVisible(dc))
        fillSolid(t, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, dc->brush->colour);
    COLORREF c = dc->pen->colour;
    // The min and max keep each bar within the box when the pen is wider than the box itself. The
    // corners are painted twice, which does no harm as the colour is the same.
    fillSolid(t, RECT{r.left, r.top, r.right, std::min(r.top + w, r.bottom)}, c);
    fillSolid(t, RECT{r.left, std::max(r.bottom - w, r.top), r.right, r.bottom}, c);
    fillSolid(t, RECT{r.left, r.top, std::min(r.left + w, r.right), r.bottom}, c);
    fillSolid(t, RECT{std::max(r.right - w, r.left), r.top, r.right, r.bottom}, c);
    return TRUE;
}

BOOL Ellipse(HDC handle, int left, int top, int right, int bottom) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(handle, &t, &dc)) return FALSE;
    if (!t.surface) return TRUE;
    RECT r = normalised(left, top, right, bottom);
    // A pixel belongs to an ellipse inscribed in a box when its centre does.
    auto inside = [](const RECT& box, int x, int y) {
        // In a box 0, 0, 4, 4 both radii are 2. Pixel (0, 0) gives 0.5625 + 0.5625 = 1.125 and is
        // outside; pixel (1, 0) gives 0.0625 + 0.5625 = 0.625 and is inside.
        double a = (box.right - box.left) / 2.0, b = (box.bottom - box.top) / 2.0;
        // A pen wider than the radius leaves an inner box with no area. Nothing counts as inside
        // it, so the whole ellipse is drawn in the pen's colour, and the divisions below avoid a
        // zero radius.
        if (a <= 0 || b <= 0) return false;
        double dx = (x + 0.5 - (box.left + a)) / a, dy = (y + 0.5 - (box.top + b)) / b;
        return dx * dx + dy * dy <= 1.0;
    };
    // A width of 0 stands for no pen, and the brush then fills right to the edge.
    int w = penVisible(dc) ? dc->pen->penWidth : 0;
    RECT inner{r.left + w, r.top + w, r.right - w, r.bottom - w};
    uint32_t fill = brushVisible(dc) ? t.surface->valueOf(dc->brush->colour) : 0;
    uint32_t pen = w ? t.surface->valueOf(dc->pen->colour) : 0;
    forEachPixel(t, r, [&](int sx, int sy, int lx, int ly) {
        if (!inside(r, lx, ly)) return;
        // The outline is what lies in the outer ellipse but not in the one inset by the pen width.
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
    // Kept for the record at the end, since BF_ADJUST may overwrite the caller's rectangle before
    // then.
    RECT original = *rect;
    RECT r = *rect;
    // Outer ring first, then the inner one a pixel further in; top and left
    // first, so that bottom and right own the corners they share.
    struct Ring {
        // The edge flags that select this ring, followed by system colour indexes for the two
        // looks.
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
        // A ring that is not asked for takes up no space, so an inner ring on its own is drawn at
        // the outside of the rectangle.
        if (!(edge & (ring.raised | ring.sunken))) continue;
        // If both flags of a ring are given, the raised look wins.
        bool raised = edge & ring.raised;
        COLORREF tl = GetSysColor(raised ? ring.raisedTopLeft : ring.sunkenTopLeft);
        COLORREF br = GetSysColor(raised ? ring.raisedBottomRight : ring.sunkenBottomRight);
        if (flags & BF_TOP) fillSolid(t, RECT{r.left, r.top, r.right - 1, r.top + 1}, tl);
        if (flags & BF_LEFT) fillSolid(t, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, tl);
        if (flags & BF_BOTTOM) fillSolid(t, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
        if (flags & BF_RIGHT) fillSolid(t, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
        // Only the sides that were drawn move in, so the next ring and the middle reach the border
        // on the others.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    }
    if (flags & BF_MIDDLE) fillSolid(t, r, GetSysColor(COLOR_BTNFACE));
    // With both rings on all four sides, 0, 0, 20, 20 comes back as 2, 2, 18, 18.
    if (flags & BF_ADJUST) *rect = r;
    if (t.window) ce::recordDraw(t.window, t.part, CeDrawItem{CE_DRAW_EDGE, original, 0, edge, {}});
    return TRUE;
}

// Only stores the point and needs no surface. The old point is written to `previous` if that is
// given.
BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
    Dc* dc = findDc(handle);
    if (!dc) return FALSE;
    if (previous) *previous = dc->pos;
    dc->pos = POINT{x, y};
    return TRUE;
}

// The point moves even when nothing could be drawn, so a chain of calls keeps its shape. The end
// pixel is left out and becomes the first pixel of the next line.
BOOL LineTo(HDC handle, int x, int y) {
    Target t;
    Dc* dc = nullptr;
    if (!targetOf(handle, &t, &dc)) return FALSE;
    if (t.surface && penVisible(dc))
        drawLine(t, dc->pos.x, dc->pos.y, x, y, t.surface->valueOf(dc->pen->colour),
                 dc->pen->penWidth);
    dc->pos = POINT{x, y};
    return TRUE;
}

// Does not read or move the current point. Each joint is drawn by the segment that starts there,
// and the final point stays undrawn.
BOOL Polyline(HDC handle, const POINT* points, int count) {
    Target t;
    Dc* dc = nullptr;
    if (!points || count < 2 || !targetOf(handle, &t, &dc)) return FALSE;
    if (!t.surface || !penVisible(dc)) return TRUE;
    uint32_t v = t.surface->valueOf(dc->pen->colour);
    for (int i = 1; i < count; ++i)
        drawLine(t, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, v,
                 dc->pen->penWidth);
    return TRUE;
}

// Fills row by row under the even-odd rule, then draws the outline over the fill. The modulo joins
// the last point to the first, so callers need not repeat it.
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
        // Rows outside the clip are skipped before any crossing is worked out, so far-off
        // coordinates cost no extra rows.
        top = std::max(top, bounds.top);
        bottom = std::min(bottom, bounds.bottom);
        std::vector<double> xs;
        for (int y = top; y < bottom; ++y) {
            // Rows are tested at their centre. Vertices have whole coordinates, so none falls on
            // the line, and a horizontal edge is not matched, which keeps the division below from
            // meeting zero.
            double yc = y + 0.5;
            xs.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& a = points[i];
                const POINT& b = points[(i + 1) % count];
                if ((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y))
                    xs.push_back(a.x + (yc - a.y) * (b.x - a.x) / double(b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            // Sorted crossings are taken in pairs, from entering to leaving. This gives the
            // even-odd rule and leaves holes where a shape overlaps itself.
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                // A pixel is filled when its centre lies from the left crossing up to, but not at,
                // the right one. Crossings 2.3 and 5.7 give 2 and 6, so pixels 2 to 5 are filled.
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
            const POINT& b = points[(i + 1) % count];
            drawLine(t, a.x, a.y, b.x, b.y, v, dc->pen->penWidth);
        }
    }
    return TRUE;
}

// Returns the colour as stored, which may differ from the one asked for if the surface has few
// colours. A point outside the clip returns CLR_INVALID.
COLORREF SetPixel(HDC handle, int x, int y, COLORREF colour) {
    Target t;
    if (!targetOf(handle, &t) || !t.surface) return CLR_INVALID;
    COLORREF result = CLR_INVALID;
    forEachPixel(t, RECT{x, y, x + 1, y + 1}, [&](int sx, int sy, int, int) {
        uint32_t v = t.surface->valueOf(colour);
        t.surface->put(sx, sy, v);
        result = t.surface->colourOf(v);
    });
    return result;
}

// Can read only what the context could draw on; a point outside the clip returns CLR_INVALID.
COLORREF GetPixel(HDC handle, int x, int y) {
    Target t;
    if (!targetOf(handle, &t) || !t.surface) return CLR_INVALID;
    COLORREF result = CLR_INVALID;
    forEachPixel(t, RECT{x, y, x + 1, y + 1}, [&](int sx, int sy, int, int) {
        result = t.surface->colourOf(t.surface->get(sx, sy));
    });
    return result;
}

// The stored colour also serves as the foreground in ceDrawMonoBitmap and goes into the records of
// ceRecordTextDraw.
COLORREF SetTextColor(HDC handle, COLORREF colour) {
    Dc* dc = findDc(handle);
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->text;
    dc->text = colour & 0x00FFFFFF;
    return previous;
}

COLORREF GetTextColor(HDC handle) {
    Dc* dc = findDc(handle);
    return dc ? dc->text : CLR_INVALID;
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
    Dc* dc = findDc(handle);
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->bk;
    dc->bk = colour & 0x00FFFFFF;
    return previous;
}

COLORREF GetBkColor(HDC handle) {
    Dc* dc = findDc(handle);
    return dc ? dc->bk : CLR_INVALID;
}

// An unknown mode returns 0 and leaves the current one as it is.
int SetBkMode(HDC handle, int mode) {
    Dc* dc = findDc(handle);
    if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

int GetBkMode(HDC handle) {
    Dc* dc = findDc(handle);
    return dc ? dc->bkMode : 0;
}

int GetDeviceCaps(HDC handle, int index) {
    Dc* dc = findDc(handle);
    if (!dc) return 0;
    // A memory context answers for its bitmap, the others for the screen.
    const Surface* s = dc->kind == DcKind::Memory ? &dc->bitmap->surface : ce::screenSurface();
    // With no screen surface the size is reported as 0 by 0, but the depth still as 32 bits.
    int width = s ? s->width : 0, height = s ? s->height : 0, bpp = s ? s->bpp : 32;
    switch (index) {
        case TECHNOLOGY:
            return DT_RASDISPLAY;
        case HORZRES:
            return width;
        case VERTRES:
            return height;
        case BITSPIXEL:
            return bpp;
        case PLANES:
            return 1;
        case NUMCOLORS:
            // An 8-bit surface gives 256; deeper ones give -1, as they have no palette to count.
            return bpp <= 8 ? 1 << bpp : -1;
        case RASTERCAPS:
            return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        default:
            return 0;
    }
}

// Draws set bits in the text colour and clear bits in the background colour, or leaves the clear
// ones untouched in TRANSPARENT mode.
BOOL ceDrawMonoBitmap(HDC handle, int x, int y, const BYTE* bits, int width, int height,
                      int stride) {
    Target t;
    Dc* dc = nullptr;
    // Each row needs whole bytes, so a width of 10 calls for a stride of at least 2.
    if (!bits || width < 0 || height < 0 || stride < (width + 7) / 8 || !targetOf(handle, &t, &dc))
        return FALSE;
    if (!t.surface) return TRUE;
    uint32_t fore = t.surface->valueOf(dc->text), back = t.surface->valueOf(dc->bk);
    bool opaque = dc->bkMode == OPAQUE;
    forEachPixel(t, RECT{x, y, x + width, y + height}, [&](int sx, int sy, int lx, int ly) {
        int col = lx - x, row = ly - y;
        // The highest bit is the leftmost pixel. Column 10 is bit 7 - 2 = 5 of the row's second
        // byte.
        bool set = (bits[static_cast<size_t>(row) * stride + col / 8] >> (7 - col % 8)) & 1;
        if (set)
            t.surface->put(sx, sy, fore);
        else if (opaque)
            t.surface->put(sx, sy, back);
    });
    return TRUE;
}

// Draws nothing, only records the string with the context's current text colour, and only for
// window contexts. A negative length means the text ends at its terminator.
void ceRecordTextDraw(HDC handle, const RECT* rect, const WCHAR* text, int length) {
    Dc* dc = findDc(handle);
    if (!dc || dc->kind != DcKind::Window || !rect || !text) return;
    std::u16string s = length < 0 ? std::u16string(text) : std::u16string(text, length);
    ce::recordDraw(dc->window, dc->part,
                   CeDrawItem{CE_DRAW_TEXT, *rect, dc->text, 0, std::move(s)});
}

}  // extern "C"

// Builds header, colour table and pixels in one buffer, in that order. Up to 8 bits the caller
// must supply a palette that fits the depth; above that the palette is ignored.
bool ceEncodeDib(HBITMAP bitmap, int bitsPerPixel, const RGBQUAD* palette, int colours,
                 std::vector<uint8_t>* dib) {
    const Surface* src = ce::bitmapSurface(bitmap);
    if (!src || !dib || !ce::validDepth(bitsPerPixel)) return false;
    if (bitsPerPixel > 8)
        colours = 0;
    else if (!palette || colours <= 0 || colours > (1 << bitsPerPixel))
        return false;
    Surface dst;
    dst.width = src->width;
    dst.height = src->height;
    dst.bpp = bitsPerPixel;
    dst.stride = ce::dibStride(dst.width, dst.bpp);
    // Agrees with the positive `biHeight` written below, which declares the rows bottom up.
    dst.bottomUp = true;
    if (colours) dst.palette.assign(palette, palette + colours);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = dst.width;
    h.biHeight = dst.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(dst.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(dst.stride) * dst.height;
    h.biClrUsed = static_cast<DWORD>(colours);
    size_t paletteBytes = colours * sizeof(RGBQUAD);
    // Sized once for all three parts, since `dst.bits` will point into this buffer and a later
    // resize could move it.
    dib->assign(sizeof h + paletteBytes + h.biSizeImage, 0);
    std::memcpy(dib->data(), &h, sizeof h);
    if (colours) std::memcpy(dib->data() + sizeof h, palette, paletteBytes);
    dst.bits = dib->data() + sizeof h + paletteBytes;
    // Every pixel goes through its colour, because the caller's palette need not match the
    // bitmap's.
    for (int y = 0; y < dst.height; ++y)
        for (int x = 0; x < dst.width; ++x)
            dst.put(x, y, dst.valueOf(src->colourOf(src->get(x, y))));
    return true;
}
