// The window tree: the table of windows and the delivery of messages to
// them, their geometry (frames, client areas, clipping to ancestors), the
// stacking of top-level and owned windows, what of a window shows, and the
// order in which hit tests and painting visit windows.
#include "platform/internal/wm.h"

namespace ce::wm {

// A handle is HANDLE_BASE plus four times (generation << SLOT_BITS | slot). Slot 3 first gives
// HANDLE_BASE + 12; its next use has generation 1, so the old handle no longer matches. With no
// free slot and the table at SLOT_LIMIT, it returns null and the window passed in is freed.
HWND WindowTable::add(std::unique_ptr<Window> window) {
    uint32_t slot = 0;
    uint32_t generation = 0;
    if (!free_.empty()) {
        slot = free_.front();
        free_.pop_front();
        // erase leaves the old handle in the slot, so the last generation can be read back from
        // it.
        uintptr_t last = (slots_[slot].handle - HANDLE_BASE) >> 2;
        generation = static_cast<uint32_t>((last >> SLOT_BITS) + 1) % SLOT_GENERATIONS;
    } else if (slots_.size() < SLOT_LIMIT) {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    } else {
        return nullptr;
    }
    Slot& s = slots_[slot];
    s.handle = HANDLE_BASE + ((uintptr_t{generation} << SLOT_BITS | slot) << 2);
    s.window = std::move(window);
    return reinterpret_cast<HWND>(s.handle);
}

void WindowTable::erase(HWND h) {
    // Without this check a stale handle would empty a slot that now belongs to another window.
    if (!find(h)) return;
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    uint32_t slot = static_cast<uint32_t>(((v - HANDLE_BASE) >> 2) & (SLOT_LIMIT - 1));
    // Emptied before the window goes, so that nothing it frees can reach it.
    std::unique_ptr<Window> gone = std::move(slots_[slot].window);
    // Queued at the back while add takes from the front, so a slot rests as long as possible
    // before it is reused.
    free_.push_back(slot);
}

Window* findOrFail(HWND h) {
    Window* w = find(h);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

namespace {

// Emits the windows owned by h, newest first and each preceded by its own owned windows, before h
// itself, which puts them above it.
void visitTopLevel(HWND h, std::vector<HWND>& out) {
    const auto& tops = st().topLevels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* o = find(*it);
        if (o && o->owner == h) visitTopLevel(*it, out);
    }
    out.push_back(h);
}

}  // namespace

RECT insets(DWORD style) {
    LONG b = (style & (WS_BORDER | WS_DLGFRAME)) ? CE_BORDER_WIDTH : 0;
    // WS_CAPTION is two bits, and both must be set. The top inset is then 1 + 16 = 17, against 1
    // for WS_BORDER alone.
    LONG caption = (style & WS_CAPTION) == WS_CAPTION ? CE_CAPTION_HEIGHT : 0;
    return RECT{b, b + caption, b, b};
}

bool hasFrame(const Window* w) {
    return w->style & (WS_BORDER | WS_DLGFRAME);
}

RECT clientScreenRect(const Window* w) {
    RECT r = screenRect(w);
    RECT in = insets(w->style);
    r = RECT{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
    // A frame larger than the window would turn the rectangle inside out; it collapses to an empty
    // one instead.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Recurses with clientScreenRect up to the top-level window, as a child's rect is relative to its
// parent's client area. The parent must still be in the table, since its lookup is not checked for
// null.
RECT screenRect(const Window* w) {
    if (w->parent) {
        RECT pc = clientScreenRect(find(w->parent));
        return ce::rectOffset(w->rect, pc.left, pc.top);
    }
    return w->rect;
}

RECT clippedRect(const Window* w, bool whole) {
    RECT r = whole ? screenRect(w) : clientScreenRect(w);
    for (const Window* a = find(w->parent); a; a = find(a->parent))
        r = ce::rectIntersect(r, clientScreenRect(a));
    return r;
}

bool effectivelyVisible(const Window* w) {
    for (; w; w = find(w->parent))
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

const Window* rootOf(const Window* w) {
    while (w->parent) w = find(w->parent);
    return w;
}

// Rebuilt only when marked stale, so a change to the top-level list or to an owner must set that
// flag. The reference is to shared state, which a later rebuild rewrites.
const std::vector<HWND>& topLevelOrder() {
    State& s = st();
    if (!s.topOrderStale) return s.topOrder;
    s.topOrder.clear();
    const auto& tops = s.topLevels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* w = find(*it);
        // Owned windows are skipped here because visitTopLevel reaches them through their owner.
        // One whose owner is no longer found starts a visit of its own.
        if (w && !find(w->owner)) visitTopLevel(*it, s.topOrder);
    }
    s.topOrderStale = false;
    return s.topOrder;
}

Region visibleRegion(const Window* w, bool whole) {
    // Asked at every drawing call: kept per window until the layout changes.
    if (ce::referenceDrawing()) return visibleRegionOf(w, whole);
    Window* kept = find(w->handle);
    // A kept region counts only for the layout number it was computed under, so a change of
    // position, visibility or stacking must change st().layout.
    if (kept && kept->showsLayout[whole] == st().layout) return kept->shows[whole];
    Region region = visibleRegionOf(w, whole);
    if (kept) {
        kept->shows[whole] = region;
        kept->showsLayout[whole] = st().layout;
    }
    return region;
}

// Starts from the clipped rectangle and cuts away the visible children, then the siblings above w
// and above each of its ancestors, then the top-level windows above its root, and last whatever
// lies off the screen.
Region visibleRegionOf(const Window* w, bool whole) {
    Region region;
    if (!effectivelyVisible(w)) return region;
    RECT base = clippedRect(w, whole);
    if (ce::rectEmpty(base)) return region;
    region.push_back(base);
    for (HWND c : w->children) {
        const Window* cw = find(c);
        // A child shows only inside the client area: what it overhangs
        // (a parent's frame) is still the parent's.
        if (cw && (cw->style & WS_VISIBLE)) ce::regionSubtract(region, clippedRect(cw, true));
    }
    const Window* x = w;
    while (x->parent) {
        const Window* p = find(x->parent);
        for (HWND s : p->children) {
            // Earlier siblings lie above, so the cutting stops at the window itself.
            if (s == x->handle) break;
            const Window* sw = find(s);
            if (sw && (sw->style & WS_VISIBLE)) ce::regionSubtract(region, screenRect(sw));
        }
        x = p;
    }
    // x is now the root of w, and the windows listed before it lie above it.
    for (HWND t : topLevelOrder()) {
        if (t == x->handle) break;
        const Window* tw = find(t);
        if (tw && (tw->style & WS_VISIBLE)) ce::regionSubtract(region, screenRect(tw));
    }
    if (const Surface* screen = screenSurface())
        regionIntersect(region, RECT{0, 0, screen->width, screen->height});
    return region;
}

RECT clientSize(const Window* w) {
    RECT c = clientScreenRect(w);
    return RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

// Children go before their parent, so the list runs from topmost to bottommost.
void hitOrder(HWND h, std::vector<HWND>& out) {
    const Window* w = find(h);
    if (!w) return;
    for (HWND c : w->children) hitOrder(c, out);
    out.push_back(h);
}

// The caller must already know that p lies in w. A point on the frame belongs to w itself; inside
// the client area the first visible child containing it wins.
HWND hitIn(const Window* w, POINT p) {
    RECT client = clientScreenRect(w);
    if (ce::rectContains(client, p.x, p.y)) {
        for (HWND c : w->children) {
            const Window* cw = find(c);
            if (cw && (cw->style & WS_VISIBLE) && ce::rectContains(screenRect(cw), p.x, p.y))
                return hitIn(cw, p);
        }
    }
    return w->handle;
}

}  // namespace ce::wm

std::vector<HWND> ceWindowsInZOrder() {
    std::vector<HWND> out;
    for (HWND t : ce::wm::topLevelOrder()) ce::wm::hitOrder(t, out);
    return out;
}

extern "C" {

LRESULT SendMessageW(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    ce::wm::Window* w = ce::wm::findOrFail(h);
    if (!w) return 0;
    // The procedure may destroy its own window, so w must not be used after this call.
    return w->proc(h, message, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(h, message, wParam, lParam) : 0;
}

}  // extern "C"
