// Painting: invalid areas, frames and the desktop, WM_PAINT and paint
// contexts, window contexts, the draw record, and the host's paint round.
#include <algorithm>
#include <cstring>

#include "platform/internal/wm.h"

using ce::Region;
using namespace ce::wm;

namespace {

// Null for a window that is gone and for a part outside the two records, which also keeps the
// index in range. Callers take null as nothing to record or report.
Record* recordOf(HWND h, CeDrawPart part) {
    Window* w = find(h);
    if (!w || (part != CE_RECORD_PAINT && part != CE_RECORD_FEEDBACK)) return nullptr;
    return &w->records[part];
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What a window context asks of its window.
bool windowDrawArea(HWND h, Region* region, POINT* origin) {
    const Window* w = find(h);
    if (!w) return false;
    RECT c = clientScreenRect(w);
    *origin = POINT{c.left, c.top};
    *region = visibleRegion(w, false);
    return true;
}

// Adds an item to the window's record, after letting inverts and edges cancel or replace an
// earlier item of the same kind and rectangle.
void recordDraw(HWND h, CeDrawPart part, CeDrawItem item) {
    Record* r = recordOf(h, part);
    if (!r) return;
    if (item.kind == CE_DRAW_INVERT || item.kind == CE_DRAW_EDGE) {
        // Newest first, so an invert pairs with the latest one like it. Two inverts of one
        // rectangle in one colour restore the pixels, so both leave the record; a repeated edge
        // takes the older one's place.
        for (auto it = r->items.rbegin(); it != r->items.rend(); ++it) {
            if (it->kind != item.kind || !sameRect(it->rect, item.rect)) continue;
            if (item.kind == CE_DRAW_EDGE) {
                *it = std::move(item);
                return;
            }
            if (it->colour == item.colour) {
                // A reverse iterator's base is the element after it, so stepping on once before
                // taking the base gives the matched item itself.
                r->items.erase(std::next(it).base());
                return;
            }
        }
    }
    // Tested only after the search above, so a full record still accepts cancelling inverts and
    // replaced edges. Anything else is counted and dropped.
    if (r->items.size() >= CE_DRAW_RECORD_LIMIT) {
        ++r->refused;
        return;
    }
    r->items.push_back(std::move(item));
}

const ce::WindowServices WINDOW_SERVICES{windowDrawArea, recordDraw};

void drawFrame(Window* w) {
    ce::Surface* screen = ce::screenSurface();
    if (!hasFrame(w) || !screen) return;
    Region region = visibleRegion(w, true);
    // Taking the client area out of the window's visible area leaves just the frame, so drawing it
    // cannot touch what the window painted.
    ce::regionSubtract(region, clientScreenRect(w));
    RECT r = screenRect(w);
    ce::fillRegion(screen, region, GetSysColor(COLOR_WINDOWFRAME));
    // WS_CAPTION is made of two style bits, one of them WS_BORDER. Testing for both keeps a window
    // with a plain border from getting a caption.
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        ce::regionIntersect(
            region, RECT{r.left + CE_BORDER_WIDTH, r.top + CE_BORDER_WIDTH,
                         r.right - CE_BORDER_WIDTH, r.top + CE_BORDER_WIDTH + CE_CAPTION_HEIGHT});
        ce::fillRegion(screen, region, GetSysColor(COLOR_ACTIVECAPTION));
    }
}

void paintDesktop() {
    State& s = st();
    if (ce::rectEmpty(s.desktopDirty)) return;
    Region region{s.desktopDirty};
    // The area is taken and cleared before filling; visible top-level windows are then cut out, so
    // the background goes only where none of them lies.
    s.desktopDirty = RECT{};
    for (HWND t : s.topLevels) {
        const Window* w = find(t);
        if (w && (w->style & WS_VISIBLE)) ce::regionSubtract(region, screenRect(w));
    }
    ce::fillRegion(ce::screenSurface(), region, GetSysColor(COLOR_BACKGROUND));
}

}  // namespace

namespace ce::wm {

// Takes client coordinates. The window keeps a single rectangle, so areas merge into their bounds:
// (0,0,10,10) and then (20,20,30,30) give (0,0,30,30). An erase request stays set until the area
// is validated or painted.
void invalidateClient(Window* w, const RECT& r, bool erase) {
    RECT i = ce::rectIntersect(r, clientSize(w));
    if (ce::rectEmpty(i)) return;
    w->invalidRect = w->invalid ? ce::rectUnion(w->invalidRect, i) : i;
    w->invalid = true;
    w->erase = w->erase || erase;
}

void invalidateTree(Window* w) {
    invalidateClient(w, clientSize(w), true);
    if (hasFrame(w)) w->frameDirty = true;
    for (HWND c : w->children)
        if (Window* cw = find(c)) invalidateTree(cw);
}

// Something that covered a screen area went away: whatever lies there now
// must paint again, the desktop included.
void exposeScreenArea(const RECT& area) {
    if (ce::rectEmpty(area)) return;
    for (auto& [handle, w] : st().windows) {
        if (w->destroying || !effectivelyVisible(w.get())) continue;
        if (!ce::rectsMeet(clippedRect(w.get(), true), area)) continue;
        if (hasFrame(w.get())) w->frameDirty = true;
        RECT c = ce::rectIntersect(clippedRect(w.get(), false), area);
        if (!ce::rectEmpty(c)) {
            // From screen to client coordinates: with the client area at (100,50), the screen
            // point (110,60) becomes (10,10).
            RECT origin = clientScreenRect(w.get());
            invalidateClient(w.get(), ce::rectOffset(c, -origin.left, -origin.top), true);
        }
    }
    // The whole area is added, windows or not, because paintDesktop leaves out what they cover.
    st().desktopDirty = ce::rectUnion(st().desktopDirty, area);
}

void paintWindow(HWND h) {
    Window* w = find(h);
    if (!w || w->destroying || !effectivelyVisible(w)) return;
    if (w->frameDirty) {
        w->frameDirty = false;
        drawFrame(w);
    }
    if (!w->invalid) return;
    // The count shows whether BeginPaint ran. The invalid flag could not, since a procedure may
    // invalidate its window again after beginning, and that new area must survive.
    unsigned before = w->beginPaints;
    SendMessageW(h, WM_PAINT, 0, 0);
    // A window procedure that never begins a paint would be asked forever.
    w = find(h);
    // The window was looked up again because its procedure may have destroyed it while handling
    // the message.
    if (w && w->beginPaints == before) {
        w->invalid = false;
        w->erase = false;
    }
}

}  // namespace ce::wm

extern "C" {

BOOL InvalidateRect(HWND h, const RECT* rect, BOOL erase) {
    // A null handle means every window, frames included, and the whole desktop.
    if (!h) {
        for (auto& [handle, w] : st().windows) {
            invalidateClient(w.get(), clientSize(w.get()), erase);
            if (hasFrame(w.get())) w->frameDirty = true;
        }
        if (const ce::Surface* screen = ce::screenSurface())
            st().desktopDirty = RECT{0, 0, screen->width, screen->height};
        return TRUE;
    }
    Window* w = findOrFail(h);
    if (!w) return FALSE;
    invalidateClient(w, rect ? *rect : clientSize(w), erase);
    return TRUE;
}

BOOL ValidateRect(HWND h, const RECT* rect) {
    Window* w = findOrFail(h);
    if (!w) return FALSE;
    // One rectangle per window: validating part of it keeps the whole.
    if (!rect ||
        (w->invalid && sameRect(ce::rectIntersect(w->invalidRect, *rect), w->invalidRect))) {
        // With (0,0,10,10) invalid, validating (0,0,20,20) clears it, while validating (0,0,10,5)
        // changes nothing.
        w->invalid = false;
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND h, LPRECT rect, BOOL erase) {
    Window* w = findOrFail(h);
    if (!w) return FALSE;
    if (rect) *rect = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    return w->invalid;
}

BOOL UpdateWindow(HWND h) {
    if (!findOrFail(h)) return FALSE;
    paintWindow(h);
    return TRUE;
}

HDC BeginPaint(HWND h, PAINTSTRUCT* paint) {
    Window* w = findOrFail(h);
    if (!w || !paint) return nullptr;
    RECT update = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    bool erase = w->invalid && w->erase;
    // Cleared before any message is sent, so that an area invalidated while erasing or painting
    // counts towards the next paint.
    w->invalid = false;
    w->erase = false;
    ++w->beginPaints;
    w->records[CE_RECORD_PAINT].items.clear();
    w->records[CE_RECORD_PAINT].refused = 0;
    // The paint record starts afresh with each paint, but feedback drawn between paints goes only
    // where it meets the area about to be repainted.
    auto& feedback = w->records[CE_RECORD_FEEDBACK].items;
    feedback.erase(
        std::remove_if(feedback.begin(), feedback.end(),
                       [&](const CeDrawItem& i) { return ce::rectsMeet(i.rect, update); }),
        feedback.end());
    std::memset(paint, 0, sizeof *paint);
    paint->hdc = ce::createWindowDc(h, CE_RECORD_PAINT, &update, &WINDOW_SERVICES);
    paint->rcPaint = update;
    paint->fErase = erase;
    // The erase message gets the new context. fErase stays TRUE only when the procedure returns 0,
    // which leaves the erasing to the caller.
    if (erase)
        paint->fErase =
            SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    return ce::releaseWindowDc(paint->hdc);
}

HDC GetDC(HWND h) {
    if (!h) return ce::createScreenDc();
    if (!findOrFail(h)) return nullptr;
    // Without an update rectangle, and recorded as feedback, so this drawing stays apart from what
    // WM_PAINT produced.
    return ce::createWindowDc(h, CE_RECORD_FEEDBACK, nullptr, &WINDOW_SERVICES);
}

int ReleaseDC(HWND h, HDC dc) {
    return ce::releaseWindowDc(dc) ? 1 : 0;
}

}  // extern "C"

void ceProcessPaint() {
    // Painting one window may invalidate others, so passes repeat until one finds nothing to do.
    // The limit ends the round even if windows keep invalidating each other.
    for (int pass = 0; pass < CE_PAINT_PASS_LIMIT; ++pass) {
        paintDesktop();
        std::vector<HWND> order = ceWindowsInZOrder();
        std::reverse(order.begin(), order.end());  // bottom first, parents before children
        bool any = false;
        for (HWND h : order) {
            // The order holds handles, not pointers: a paint earlier in the pass may have
            // destroyed or hidden this window.
            Window* w = find(h);
            if (!w || !effectivelyVisible(w) || !(w->invalid || w->frameDirty)) continue;
            any = true;
            paintWindow(h);
        }
        if (!any) break;
    }
    // Fills desktop area exposed during the last pass when the limit, not a quiet pass, ended the
    // loop.
    paintDesktop();
}

std::vector<CeDrawItem> ceGetDrawRecord(HWND window, CeDrawPart part) {
    Record* r = recordOf(window, part);
    return r ? r->items : std::vector<CeDrawItem>{};
}

size_t ceDrawRecordRefused(HWND window, CeDrawPart part) {
    Record* r = recordOf(window, part);
    return r ? r->refused : 0;
}
