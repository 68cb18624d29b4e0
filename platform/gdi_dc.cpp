// GDI device contexts and their attributes: memory, screen and window
// contexts, where each one draws, the objects selected into them, colours,
// background mode, the current position, the device's capabilities; and the
// screen surface they draw on.
#include <algorithm>
#include <string>

#include "platform/gdi.h"
#include "platform/internal/gdi_state.h"

namespace ce {

namespace {

// Keeps the table of device contexts and the one screen surface, and works out for a drawing call
// where its output lands. A context is built by one of the create functions, goes through addDc to
// get its default objects and a handle, and is looked up again by that handle in each call here
// that takes one. Drawing code calls targetOf, which turns the context into a surface, a clip in
// surface coordinates and an origin. Selected objects are held both as a handle and as a shared
// pointer, and the two must change together. Screen and window contexts share the surface made by
// createScreenSurface, so without it they have nothing to draw on.
struct Screen {
    bool present = false;
    std::vector<uint32_t> pixels;
    Surface surface;
};

Screen& screen() {
    static Screen state;
    return state;
}

}  // namespace

// Null means there is no screen at the moment; callers must test for it, as targetOf and
// GetDeviceCaps do.
Surface* screenSurface() {
    return screen().present ? &screen().surface : nullptr;
}

void createScreenSurface(int width, int height) {
    Screen& s = screen();
    // The pixels are allocated first because bits points into this vector; anything that resizes
    // it later must set bits again. A screen 97 wide gets a stride of 97 * 4 = 388 bytes, with no
    // padding between rows.
    s.pixels.assign(static_cast<size_t>(width) * height, 0);
    s.surface = Surface{};
    s.surface.width = width;
    s.surface.height = height;
    s.surface.bpp = 32;
    s.surface.stride = width * 4;
    s.surface.bits = reinterpret_cast<uint8_t*>(s.pixels.data());
    s.present = true;
}

void destroyScreenSurface() {
    Screen& s = screen();
    // Clearing present makes screenSurface return null, so contexts that outlive the screen get an
    // empty clip from targetOf instead of a pointer to freed pixels.
    s.present = false;
    s.pixels.clear();
    s.surface = Surface{};
}

namespace gdi {

// The table keeps ownership, so the pointer is good only until the context is erased by DeleteDC
// or releaseWindowDc.
Dc* findDc(HDC dc) {
    auto hit = gs().dcs.find(reinterpret_cast<uintptr_t>(dc));
    return hit == gs().dcs.end() ? nullptr : hit->second.get();
}

HDC addDc(std::unique_ptr<Dc> dc) {
    // The stock objects must exist before the lookups below, since operator[] on a missing key
    // would insert an empty pointer and the context would start with no brush or pen.
    makeStock();
    dc->brushHandle = reinterpret_cast<HGDIOBJ>(STOCK_BASE + WHITE_BRUSH);
    dc->brush = gs().objects[STOCK_BASE + WHITE_BRUSH];
    dc->penHandle = reinterpret_cast<HGDIOBJ>(STOCK_BASE + BLACK_PEN);
    dc->pen = gs().objects[STOCK_BASE + BLACK_PEN];
    // Only memory contexts own a bitmap. For the other kinds dc->bitmap is not set here, so code
    // must check the kind before it reads it.
    if (dc->kind == DcKind::Memory) {
        dc->bitmapHandle = reinterpret_cast<HGDIOBJ>(DEFAULT_BITMAP);
        dc->bitmap = gs().objects[DEFAULT_BITMAP];
    }
    uintptr_t h = gs().nextDc;
    // Erasing a context does not give its number back, so a stale handle does not turn into a
    // newer context.
    gs().nextDc += 4;
    gs().dcs[h] = std::move(dc);
    return reinterpret_cast<HDC>(h);
}

// Fills in t from the context's present state. It returns false only for an unknown handle; a
// context with no surface still gives true, with a null surface and an empty clip, so callers that
// touch t->surface directly must test it.
bool targetOf(HDC handle, Target* t, Dc** out) {
    Dc* dc = findDc(handle);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (out) *out = dc;
    Surface* screen = screenSurface();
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
            // The window's visible area is asked for on each call, so the clip follows windows
            // that were moved or hidden since the context was made. If there is no area to draw
            // in, the clip is emptied and drawing has no effect.
            if (!dc->services->drawArea(dc->window, &t->clip, &origin)) t->clip.clear();
            t->ox = origin.x;
            t->oy = origin.y;
            t->window = dc->window;
            t->services = dc->services;
            t->part = dc->part;
            // The limit is in the context's own coordinates and the clip in surface coordinates,
            // hence the shift: with the origin at (10, 20), a limit of 0, 0, 5, 5 becomes 10, 20,
            // 15, 25.
            if (dc->limited) regionIntersect(t->clip, rectOffset(dc->limit, t->ox, t->oy));
            t->surface = screen;
            // Parts of a window may lie off the screen; cutting the clip here keeps pixel writes
            // inside the surface's memory.
            if (screen) regionIntersect(t->clip, RECT{0, 0, screen->width, screen->height});
            break;
        }
    }
    if (!t->surface) t->clip.clear();
    return true;
}

// The smallest logical rectangle holding the whole clip.
RECT clipBounds(const Target& t) {
    // With an empty clip the result stays empty, which makes the row loop in Polygon run zero
    // times.
    RECT b{0, 0, 0, 0};
    for (const RECT& c : t.clip) b = rectUnion(b, c);
    return rectOffset(b, -t.ox, -t.oy);
}

// Accepts corners in any order: (10, 8, 2, 3) becomes left 2, top 3, right 10, bottom 8.
RECT normalised(int left, int top, int right, int bottom) {
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
}

}  // namespace gdi

using namespace gdi;

// The limit is copied, so the caller's rectangle may go away. The services pointer is kept as it
// is and must outlive the context.
HDC createWindowDc(HWND window, CeDrawPart part, const RECT* limit,
                   const WindowServices* services) {
    auto dc = std::make_unique<Dc>();
    dc->kind = DcKind::Window;
    dc->window = window;
    dc->services = services;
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

BOOL releaseWindowDc(HDC handle) {
    Dc* dc = findDc(handle);
    // Memory contexts are refused here and have to go through DeleteDC; screen contexts are
    // accepted as well as window ones.
    if (!dc || dc->kind == DcKind::Memory) return FALSE;
    gs().dcs.erase(reinterpret_cast<uintptr_t>(handle));
    return TRUE;
}

}  // namespace ce

using ce::Surface;
using namespace ce::gdi;

extern "C" {

HDC CreateCompatibleDC(HDC reference) {
    auto dc = std::make_unique<Dc>();
    // The new context holds the 1 by 1 monochrome default bitmap from addDc, so a real bitmap must
    // be selected before there is room to draw.
    dc->kind = DcKind::Memory;
    return addDc(std::move(dc));
}

BOOL DeleteDC(HDC handle) {
    Dc* dc = findDc(handle);
    if (!dc) return FALSE;
    gs().dcs.erase(reinterpret_cast<uintptr_t>(handle));
    return TRUE;
}

// Returns the handle that was selected before, which callers keep in order to put it back. The
// kind of the object decides which slot it goes into.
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
            // A bitmap can be selected only into a memory context; the others draw on the screen
            // surface. This case returns null without setting the last error.
            if (dc->kind != DcKind::Memory) return nullptr;
            slot = &dc->bitmapHandle;
            held = &dc->bitmap;
            break;
    }
    // The handle is kept for the next caller to get back, and the shared pointer keeps the object
    // alive even if DeleteObject removes it from the table meanwhile.
    HGDIOBJ previous = *slot;
    *slot = object;
    *held = o;
    return previous;
}

DWORD GetObjectType(HGDIOBJ object) {
    ObjectPtr o = findObject(object);
    // Objects are tried before contexts. findObject also accepts small system colour values, so
    // such a value is reported as a brush.
    if (o) return o->kind == Kind::Brush ? OBJ_BRUSH : o->kind == Kind::Pen ? OBJ_PEN : OBJ_BITMAP;
    Dc* dc = findDc(static_cast<HDC>(object));
    if (dc) return dc->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    return 0;
}

HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height) {
    Dc* dc = findDc(reference);
    // A memory context passes on the depth and palette of its selected bitmap. One fresh from
    // CreateCompatibleDC therefore gives a 1-bit bitmap, while a window or screen context, or an
    // unknown handle, gives 32 bits.
    if (dc && dc->kind == DcKind::Memory) {
        const Surface& s = dc->bitmap->surface;
        return ce::createBitmap(width, height, s.bpp, s.palette, false);
    }
    return ce::createBitmap(width, height, 32, {}, false);
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
    Dc* dc = findDc(handle);
    if (!dc) return FALSE;
    // The old position is written out before it is replaced; LineTo starts from dc->pos and moves
    // it on too.
    if (previous) *previous = dc->pos;
    dc->pos = POINT{x, y};
    return TRUE;
}

COLORREF SetTextColor(HDC handle, COLORREF colour) {
    Dc* dc = findDc(handle);
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->text;
    // Dropping the top byte means CLR_INVALID can never be stored, so a caller can always tell
    // that return value from a real previous colour.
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

int SetBkMode(HDC handle, int mode) {
    Dc* dc = findDc(handle);
    // Zero is neither OPAQUE nor TRANSPARENT, so it is free to mean failure; a bad mode leaves the
    // old one in place.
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
    // Without a screen, window and screen contexts report a size of 0 by 0 but still 32 bits per
    // pixel.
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
            // The count is given only for palette depths: 4 bits gives 16 and 8 bits gives 256,
            // while 24 and 32 bits give -1.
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
void ceRecordTextDraw(HDC handle, const RECT* rect, const WCHAR* text, int length) {
    Dc* dc = findDc(handle);
    // This only reports the text to the window's services and draws nothing. Contexts other than
    // window ones have no services to report to, so they are left out here.
    if (!dc || dc->kind != DcKind::Window || !rect || !text) return;
    // A negative length means that the text ends with a zero character; otherwise exactly length
    // characters are copied and no terminator is needed.
    std::u16string s = length < 0 ? std::u16string(text) : std::u16string(text, length);
    dc->services->record(dc->window, dc->part,
                         CeDrawItem{CE_DRAW_TEXT, *rect, dc->text, 0, std::move(s)});
}

}  // extern "C"
