// Window manager: classes, windows, z-order, visibility, invalidation and
// painting, capture and focus; and the host side of the screen.
#include "platform/window.h"
#include "platform/dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/internal.h"
#include "platform/resource.h"

namespace {

using ce::Region;

struct WndClass {
    std::u16string name;
    ATOM atom = 0;
    WNDCLASSW wc{};
};

struct Record {
    std::vector<CeDrawItem> items;
    size_t refused = 0;
};

struct Window {
    HWND handle = nullptr;
    WndClass* cls = nullptr;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;  // children only
    HWND owner = nullptr;   // owned top-level windows only
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // in the parent's client coordinates; on the screen for top-level windows
    std::u16string title;
    UINT_PTR id = 0;
    std::vector<LONG_PTR> extra;
    LONG_PTR userData = 0;
    std::vector<HWND> children;  // creation order: the first lies on top
    bool invalid = false;
    RECT invalidRect{};  // client coordinates
    bool erase = false;
    bool frameDirty = false;
    bool destroying = false;
    unsigned beginPaints = 0;
    Record records[2];
};

struct State {
    std::vector<std::unique_ptr<WndClass>> classes;
    ATOM nextAtom = 0xC000;
    std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevels;  // creation order
    uintptr_t nextHandle = 0x00010000;
    HWND capture = nullptr;
    HWND focus = nullptr;
    bool hasScreen = false;
    std::vector<uint32_t> pixels;
    ce::Surface screen;
    RECT desktopDirty{};
};

State& st() {
    static State state;
    return state;
}

Window* find(HWND h) {
    if (!h) return nullptr;
    auto hit = st().windows.find(reinterpret_cast<uintptr_t>(h));
    return hit == st().windows.end() ? nullptr : hit->second.get();
}

Window* findOrFail(HWND h) {
    Window* w = find(h);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

bool sameName(const std::u16string& a, LPCWSTR b) {
    size_t n = 0;
    for (; b[n]; ++n) {
        if (n >= a.size()) return false;
        char16_t x = a[n], y = b[n];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return n == a.size();
}

WndClass* findClass(LPCWSTR name) {
    if (!name) return nullptr;
    for (auto& c : st().classes) {
        if (IS_INTRESOURCE(name) ? c->atom == reinterpret_cast<uintptr_t>(name)
                                 : sameName(c->name, name))
            return c.get();
    }
    return nullptr;
}

// Frame widths on each side.
RECT insets(DWORD style) {
    LONG b = (style & (WS_BORDER | WS_DLGFRAME)) ? CE_BORDER_WIDTH : 0;
    LONG caption = (style & WS_CAPTION) == WS_CAPTION ? CE_CAPTION_HEIGHT : 0;
    return RECT{b, b + caption, b, b};
}

bool hasFrame(const Window* w) {
    return w->style & (WS_BORDER | WS_DLGFRAME);
}

RECT screenRect(const Window* w);

RECT clientScreenRect(const Window* w) {
    RECT r = screenRect(w);
    RECT in = insets(w->style);
    r = RECT{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

RECT screenRect(const Window* w) {
    if (w->parent) {
        RECT pc = clientScreenRect(find(w->parent));
        return ce::rectOffset(w->rect, pc.left, pc.top);
    }
    return w->rect;
}

// The window's rectangle (or its client area) cut to every ancestor's client area.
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

void visitTopLevel(HWND h, std::vector<HWND>& out) {
    const auto& tops = st().topLevels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* o = find(*it);
        if (o && o->owner == h) visitTopLevel(*it, out);
    }
    out.push_back(h);
}

// Top-level windows, topmost first: newest above, owned windows above their owner.
std::vector<HWND> topLevelOrder() {
    std::vector<HWND> out;
    const auto& tops = st().topLevels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* w = find(*it);
        if (w && !find(w->owner)) visitTopLevel(*it, out);
    }
    return out;
}

// The part of the window (or its client area) that shows on the screen: cut
// to its ancestors, less its visible children, the siblings above it and
// above each ancestor, and the top-level windows above its own.
Region visibleRegion(const Window* w, bool whole) {
    Region region;
    if (!effectivelyVisible(w)) return region;
    RECT base = clippedRect(w, whole);
    if (ce::rectEmpty(base)) return region;
    region.push_back(base);
    for (HWND c : w->children) {
        const Window* cw = find(c);
        if (cw && (cw->style & WS_VISIBLE)) ce::regionSubtract(region, screenRect(cw));
    }
    const Window* x = w;
    while (x->parent) {
        const Window* p = find(x->parent);
        for (HWND s : p->children) {
            if (s == x->handle) break;
            const Window* sw = find(s);
            if (sw && (sw->style & WS_VISIBLE)) ce::regionSubtract(region, screenRect(sw));
        }
        x = p;
    }
    for (HWND t : topLevelOrder()) {
        if (t == x->handle) break;
        const Window* tw = find(t);
        if (tw && (tw->style & WS_VISIBLE)) ce::regionSubtract(region, screenRect(tw));
    }
    if (st().hasScreen)
        ce::regionIntersect(region, RECT{0, 0, st().screen.width, st().screen.height});
    return region;
}

RECT clientSize(const Window* w) {
    RECT c = clientScreenRect(w);
    return RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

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
            RECT origin = clientScreenRect(w.get());
            invalidateClient(w.get(), ce::rectOffset(c, -origin.left, -origin.top), true);
        }
    }
    st().desktopDirty = ce::rectUnion(st().desktopDirty, area);
}

// Hit-test order below a window: its children (the first created on top),
// each with its own subtree first, then the window itself.
void hitOrder(HWND h, std::vector<HWND>& out) {
    const Window* w = find(h);
    if (!w) return;
    for (HWND c : w->children) hitOrder(c, out);
    out.push_back(h);
}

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

void drawFrame(Window* w) {
    if (!hasFrame(w) || !st().hasScreen) return;
    Region region = visibleRegion(w, true);
    ce::regionSubtract(region, clientScreenRect(w));
    RECT r = screenRect(w);
    ce::fillRegion(&st().screen, region, GetSysColor(COLOR_WINDOWFRAME));
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        ce::regionIntersect(
            region, RECT{r.left + CE_BORDER_WIDTH, r.top + CE_BORDER_WIDTH,
                         r.right - CE_BORDER_WIDTH, r.top + CE_BORDER_WIDTH + CE_CAPTION_HEIGHT});
        ce::fillRegion(&st().screen, region, GetSysColor(COLOR_ACTIVECAPTION));
    }
}

void paintWindow(HWND h) {
    Window* w = find(h);
    if (!w || w->destroying || !effectivelyVisible(w)) return;
    if (w->frameDirty) {
        w->frameDirty = false;
        drawFrame(w);
    }
    if (!w->invalid) return;
    unsigned before = w->beginPaints;
    SendMessageW(h, WM_PAINT, 0, 0);
    // A window procedure that never begins a paint would be asked forever.
    w = find(h);
    if (w && w->beginPaints == before) {
        w->invalid = false;
        w->erase = false;
    }
}

void paintDesktop() {
    State& s = st();
    if (ce::rectEmpty(s.desktopDirty)) return;
    Region region{s.desktopDirty};
    s.desktopDirty = RECT{};
    for (HWND t : s.topLevels) {
        const Window* w = find(t);
        if (w && (w->style & WS_VISIBLE)) ce::regionSubtract(region, screenRect(w));
    }
    if (s.hasScreen) ce::fillRegion(&s.screen, region, GetSysColor(COLOR_BACKGROUND));
}

void sendDestroy(HWND h) {
    Window* w = find(h);
    w->destroying = true;
    if (st().capture == h) st().capture = nullptr;
    if (st().focus == h) st().focus = nullptr;
    SendMessageW(h, WM_DESTROY, 0, 0);
    w = find(h);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        Window* cw = find(c);
        if (cw && !cw->destroying) sendDestroy(c);
    }
}

void freeTree(HWND h) {
    Window* w = find(h);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) freeTree(c);
    auto& list = w->parent ? find(w->parent)->children : st().topLevels;
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
    st().windows.erase(reinterpret_cast<uintptr_t>(h));
}

Record* recordOf(HWND h, CeDrawPart part) {
    Window* w = find(h);
    if (!w || (part != CE_RECORD_PAINT && part != CE_RECORD_FEEDBACK)) return nullptr;
    return &w->records[part];
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

namespace ce {

Surface* screenSurface() {
    return st().hasScreen ? &st().screen : nullptr;
}

bool windowDrawArea(HWND h, Region* region, POINT* origin) {
    const Window* w = find(h);
    if (!w) return false;
    RECT c = clientScreenRect(w);
    *origin = POINT{c.left, c.top};
    *region = visibleRegion(w, false);
    return true;
}

void recordDraw(HWND h, CeDrawPart part, CeDrawItem item) {
    Record* r = recordOf(h, part);
    if (!r) return;
    if (item.kind == CE_DRAW_INVERT || item.kind == CE_DRAW_EDGE) {
        for (auto it = r->items.rbegin(); it != r->items.rend(); ++it) {
            if (it->kind != item.kind || !sameRect(it->rect, item.rect)) continue;
            if (item.kind == CE_DRAW_EDGE) {
                *it = std::move(item);
                return;
            }
            if (it->colour == item.colour) {
                r->items.erase(std::next(it).base());
                return;
            }
        }
    }
    if (r->items.size() >= CE_DRAW_RECORD_LIMIT) {
        ++r->refused;
        return;
    }
    r->items.push_back(std::move(item));
}

}  // namespace ce

extern "C" {

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc ||
        wc->cbWndExtra < 0 || wc->cbWndExtra > CE_MAX_WND_EXTRA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (findClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_unique<WndClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    c->wc.lpszClassName = c->name.c_str();
    c->atom = st().nextAtom++;
    ATOM atom = c->atom;
    st().classes.push_back(std::move(c));
    return atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    WndClass* c = findClass(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (auto& [handle, w] : st().windows)
        if (w->cls == c) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    auto& list = st().classes;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& p) { return p.get() == c; }),
               list.end());
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
    WndClass* c = findClass(className);
    if (!c || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = c->wc;
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    State& s = st();
    WndClass* cls = findClass(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Window* parentWindow = find(parent);
    if (parent && !parentWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if ((style & WS_CHILD) && !parentWindow) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = s.hasScreen ? s.screen.width : 0;
        height = s.hasScreen ? s.screen.height : 0;
    }
    auto w = std::make_unique<Window>();
    HWND h = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 4;
    w->handle = h;
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    w->instance = instance;
    // As on the device, the window stays hidden through WM_CREATE and is
    // shown after it.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->title = windowName ? windowName : u"";
    w->extra.assign((cls->wc.cbWndExtra + 3) / 4, 0);
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = reinterpret_cast<UINT_PTR>(menu);
        parentWindow->children.push_back(h);
    } else {
        if (parentWindow) w->owner = rootOf(parentWindow)->handle;
        s.topLevels.push_back(h);
    }
    s.windows[reinterpret_cast<uintptr_t>(h)] = std::move(w);

    CREATESTRUCTW cs{param, instance, menu,        parent,     height,    width,
                     y,     x,        (LONG)style, windowName, className, exStyle};
    LRESULT result = SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    if (!find(h)) return nullptr;
    if (result == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    return h;
}

BOOL DestroyWindow(HWND h) {
    Window* w = findOrFail(h);
    if (!w || w->destroying) return FALSE;
    bool shown = effectivelyVisible(w);
    RECT area = clippedRect(w, true);
    std::vector<HWND> tops = st().topLevels;
    for (HWND t : tops) {
        Window* tw = find(t);
        if (tw && tw->owner == h && !tw->destroying) DestroyWindow(t);
    }
    if (!find(h)) return TRUE;
    // Hidden first, so that nothing paints it while it goes.
    find(h)->style &= ~WS_VISIBLE;
    sendDestroy(h);
    freeTree(h);
    if (!find(st().capture)) st().capture = nullptr;
    if (!find(st().focus)) st().focus = nullptr;
    if (shown) exposeScreenArea(area);
    return TRUE;
}

BOOL IsWindow(HWND h) {
    return find(h) != nullptr;
}

LRESULT SendMessageW(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = findOrFail(h);
    if (!w) return 0;
    return w->proc(h, message, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(h, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = find(h);
    if (!w) return 0;
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = w->cls->wc.hbrBackground;
            if (!brush) return 0;
            RECT rc = clientSize(w);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
            return 1;
        }
        case WM_CLOSE:
            DestroyWindow(h);
            return 0;
        case WM_SETTEXT:
            w->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            if ((w->style & WS_CAPTION) == WS_CAPTION) w->frameDirty = true;
            return TRUE;
        case WM_GETTEXT: {
            LPWSTR buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer || wParam == 0) return 0;
            size_t n = std::min<size_t>(w->title.size(), wParam - 1);
            std::memcpy(buffer, w->title.data(), n * sizeof(WCHAR));
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(w->title.size());
        default:
            return 0;
    }
}

LONG_PTR GetWindowLongW(HWND h, int index) {
    Window* w = findOrFail(h);
    if (!w) return 0;
    if (index >= 0) {
        if (index % 4 || static_cast<size_t>(index / 4) >= w->extra.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return w->extra[index / 4];
    }
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        case GWL_ID:
            return static_cast<LONG_PTR>(w->id);
        case GWL_STYLE:
            return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(w->exStyle);
        case GWL_USERDATA:
            return w->userData;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

LONG_PTR SetWindowLongW(HWND h, int index, LONG_PTR value) {
    Window* w = findOrFail(h);
    if (!w) return 0;
    LONG_PTR previous = GetWindowLongW(h, index);
    if (index >= 0) {
        if (index % 4 || static_cast<size_t>(index / 4) >= w->extra.size()) return 0;
        w->extra[index / 4] = value;
        return previous;
    }
    switch (index) {
        case GWL_WNDPROC:
            if (value) w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_ID:
            w->id = static_cast<UINT_PTR>(value);
            break;
        case GWL_STYLE:
            w->style = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE:
            w->exStyle = static_cast<DWORD>(value);
            break;
        case GWL_USERDATA:
            w->userData = value;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
    return previous;
}

LONG_PTR GetWindowLongPtrW(HWND h, int index) {
    return GetWindowLongW(h, index);
}
LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
    return SetWindowLongW(h, index, value);
}

BOOL ShowWindow(HWND h, int command) {
    Window* w = findOrFail(h);
    if (!w) return FALSE;
    bool was = w->style & WS_VISIBLE;
    bool show = command != SW_HIDE;
    if (was == show) return was;
    SendMessageW(h, WM_SHOWWINDOW, show, 0);
    w = find(h);
    if (!w) return was;
    if (show) {
        w->style |= WS_VISIBLE;
        invalidateTree(w);
    } else {
        bool shown = effectivelyVisible(w);
        RECT area = clippedRect(w, true);
        w->style &= ~WS_VISIBLE;
        if (shown) exposeScreenArea(area);
    }
    return was;
}

BOOL IsWindowVisible(HWND h) {
    Window* w = find(h);
    return w && effectivelyVisible(w);
}

BOOL GetWindowRect(HWND h, LPRECT rect) {
    Window* w = findOrFail(h);
    if (!w || !rect) return FALSE;
    *rect = screenRect(w);
    return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT rect) {
    Window* w = findOrFail(h);
    if (!w || !rect) return FALSE;
    *rect = clientSize(w);
    return TRUE;
}

BOOL ClientToScreen(HWND h, POINT* point) {
    Window* w = findOrFail(h);
    if (!w || !point) return FALSE;
    RECT c = clientScreenRect(w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND h, POINT* point) {
    Window* w = findOrFail(h);
    if (!w || !point) return FALSE;
    RECT c = clientScreenRect(w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

HWND GetParent(HWND h) {
    Window* w = findOrFail(h);
    if (!w) return nullptr;
    return w->parent ? w->parent : w->owner;
}

HWND GetDlgItem(HWND parent, int id) {
    Window* w = findOrFail(parent);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (find(c)->id == static_cast<UINT_PTR>(id)) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND h) {
    Window* w = findOrFail(h);
    return w ? static_cast<int>(w->id) : 0;
}

HWND WindowFromPoint(POINT point) {
    for (HWND t : topLevelOrder()) {
        const Window* w = find(t);
        if ((w->style & WS_VISIBLE) && ce::rectContains(screenRect(w), point.x, point.y))
            return hitIn(w, point);
    }
    return nullptr;
}

BOOL SetWindowTextW(HWND h, LPCWSTR text) {
    if (!findOrFail(h)) return FALSE;
    return SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND h, LPWSTR buffer, int size) {
    if (!findOrFail(h) || size <= 0) return 0;
    return static_cast<int>(
        SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND h) {
    if (!findOrFail(h)) return 0;
    return static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
}

int GetClassNameW(HWND h, LPWSTR buffer, int size) {
    Window* w = findOrFail(h);
    if (!w || !buffer || size <= 0) return 0;
    size_t n = std::min<size_t>(w->cls->name.size(), size - 1);
    std::memcpy(buffer, w->cls->name.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
}

BOOL InvalidateRect(HWND h, const RECT* rect, BOOL erase) {
    if (!h) {
        for (auto& [handle, w] : st().windows) {
            invalidateClient(w.get(), clientSize(w.get()), erase);
            if (hasFrame(w.get())) w->frameDirty = true;
        }
        if (st().hasScreen) st().desktopDirty = RECT{0, 0, st().screen.width, st().screen.height};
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
    w->invalid = false;
    w->erase = false;
    ++w->beginPaints;
    w->records[CE_RECORD_PAINT].items.clear();
    w->records[CE_RECORD_PAINT].refused = 0;
    auto& feedback = w->records[CE_RECORD_FEEDBACK].items;
    feedback.erase(
        std::remove_if(feedback.begin(), feedback.end(),
                       [&](const CeDrawItem& i) { return ce::rectsMeet(i.rect, update); }),
        feedback.end());
    std::memset(paint, 0, sizeof *paint);
    paint->hdc = ce::createWindowDc(h, CE_RECORD_PAINT, &update);
    paint->rcPaint = update;
    paint->fErase = erase;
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
    return ce::createWindowDc(h, CE_RECORD_FEEDBACK, nullptr);
}

int ReleaseDC(HWND h, HDC dc) {
    return ce::releaseWindowDc(dc) ? 1 : 0;
}

HWND SetCapture(HWND h) {
    HWND previous = st().capture;
    if (h && !findOrFail(h)) return previous;
    st().capture = h;
    if (previous && previous != h && find(previous))
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = st().capture;
    st().capture = nullptr;
    if (previous && find(previous)) SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    return st().capture;
}

HWND SetFocus(HWND h) {
    HWND previous = st().focus;
    if (h && !findOrFail(h)) return nullptr;
    if (previous == h) return previous;
    st().focus = h;
    if (previous && find(previous))
        SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (h && find(h)) SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    return st().focus;
}

}  // extern "C"

// Host side.

bool ceCreateScreen(int width, int height) {
    if (width <= 0 || height <= 0 || width > CE_MAX_SCREEN_SIDE || height > CE_MAX_SCREEN_SIDE)
        return false;
    State& s = st();
    s.pixels.assign(static_cast<size_t>(width) * height, 0);
    s.screen = ce::Surface{};
    s.screen.width = width;
    s.screen.height = height;
    s.screen.bpp = 32;
    s.screen.stride = width * 4;
    s.screen.bits = reinterpret_cast<uint8_t*>(s.pixels.data());
    s.hasScreen = true;
    InvalidateRect(nullptr, nullptr, TRUE);
    return true;
}

void ceDestroyScreen() {
    State& s = st();
    while (!s.topLevels.empty()) {
        HWND t = s.topLevels.back();
        if (!DestroyWindow(t)) freeTree(t);
    }
    s.capture = s.focus = nullptr;
    s.hasScreen = false;
    s.pixels.clear();
    s.screen = ce::Surface{};
    s.desktopDirty = RECT{};
}

int ceScreenWidth() {
    return st().hasScreen ? st().screen.width : 0;
}
int ceScreenHeight() {
    return st().hasScreen ? st().screen.height : 0;
}
const uint32_t* ceScreenPixels() {
    return st().hasScreen ? st().pixels.data() : nullptr;
}

COLORREF ceGetScreenPixel(int x, int y) {
    const State& s = st();
    if (!s.hasScreen || x < 0 || y < 0 || x >= s.screen.width || y >= s.screen.height)
        return CLR_INVALID;
    return s.screen.colourOf(s.screen.get(x, y));
}

// True when window is `ancestor` or lies inside it.
static bool within(HWND window, HWND ancestor) {
    for (; window != nullptr; window = GetParent(window))
        if (window == ancestor) return true;
    return false;
}

static HWND deliverPen(UINT message, WPARAM wParam, int x, int y) {
    HWND target = find(st().capture) ? st().capture : WindowFromPoint(POINT{x, y});
    if (!target) return nullptr;
    // A modal dialog takes all pen input: taps elsewhere are dropped.
    HWND modal = ceActiveDialog();
    if (modal != nullptr && !within(target, modal)) return nullptr;
    POINT p{x, y};
    ScreenToClient(target, &p);
    SendMessageW(target, message, wParam, MAKELPARAM(p.x, p.y));
    return target;
}

HWND cePenDown(int x, int y) {
    return deliverPen(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
}
HWND cePenMove(int x, int y) {
    return deliverPen(WM_MOUSEMOVE, MK_LBUTTON, x, y);
}
HWND cePenUp(int x, int y) {
    return deliverPen(WM_LBUTTONUP, 0, x, y);
}

std::vector<HWND> ceWindowsInZOrder() {
    std::vector<HWND> out;
    for (HWND t : topLevelOrder()) hitOrder(t, out);
    return out;
}

void ceProcessPaint() {
    for (int pass = 0; pass < CE_PAINT_PASS_LIMIT; ++pass) {
        paintDesktop();
        std::vector<HWND> order = ceWindowsInZOrder();
        std::reverse(order.begin(), order.end());  // bottom first, parents before children
        bool any = false;
        for (HWND h : order) {
            Window* w = find(h);
            if (!w || !effectivelyVisible(w) || !(w->invalid || w->frameDirty)) continue;
            any = true;
            paintWindow(h);
        }
        if (!any) break;
    }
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

void ceReleaseModule(HINSTANCE instance) {
    State& s = st();
    for (bool again = true; again;) {
        again = false;
        for (auto& [handle, w] : s.windows)
            if (w->cls->wc.hInstance == instance && !w->destroying) {
                DestroyWindow(w->handle);
                again = true;
                break;
            }
    }
    auto& list = s.classes;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](auto& c) { return c->wc.hInstance == instance; }),
               list.end());
    ceUnregisterResources(instance);
}
