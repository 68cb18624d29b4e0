// Windows: creation and destruction, messages and the default procedure,
// window slots, showing and hiding, geometry queries, window text.
#include "platform/window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/internal/wm.h"

namespace ce::wm {

namespace {

// Marks the window and its descendants as going and sends WM_DESTROY, parent before children.
// Nothing is freed here: the tree stays in the table so that handlers can still use it, and
// freeTree removes it afterwards. The handle must be live on entry.
void sendDestroy(HWND h) {
    Window* w = find(h);
    w->destroying = true;
    if (st().capture == h) st().capture = nullptr;
    if (st().focus == h) st().focus = nullptr;
    SendMessageW(h, WM_DESTROY, 0, 0);
    // The handler may destroy an ancestor, whose freeTree takes this window along, so the old
    // pointer can't be trusted after the message.
    w = find(h);
    if (!w) return;
    // A copy, since handlers may create or destroy children during the walk. Each handle is looked
    // up again for the same reason.
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        Window* cw = find(c);
        if (cw && !cw->destroying) sendDestroy(c);
    }
}

}  // namespace

// Removes a window and its descendants from the table without sending messages. Children go first,
// because each one takes itself off its parent's list and so needs the parent still present.
void freeTree(HWND h) {
    Window* w = find(h);
    if (!w) return;
    layoutChanged();
    // The recursive calls erase from the original list, so the loop runs over a copy.
    std::vector<HWND> children = w->children;
    for (HWND c : children) freeTree(c);
    auto& list = w->parent ? find(w->parent)->children : st().topLevels;
    st().topOrderStale = true;
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
    st().windows.erase(h);
}

// Windows go before classes because each window keeps a pointer to its class, which DefWindowProcW
// and this scan read.
void releaseModuleClasses(HINSTANCE instance) {
    State& s = st();
    // DestroyWindow changes the table being walked, so the scan starts afresh after each one.
    // Windows already being destroyed are passed over, or the loop would pick them again without
    // end.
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
}

}  // namespace ce::wm

using namespace ce::wm;

extern "C" {

// Checks the class and parent first, so those failures leave nothing to undo. The window is then
// entered in the table and in its parent's or the top-level list before WM_CREATE, so that the
// handler can already use the handle.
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
    // A default x discards the caller's y as well, and a default width below discards the height.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        const ce::Surface* screen = ce::screenSurface();
        width = screen ? screen->width : 0;
        height = screen ? screen->height : 0;
    }
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    // The table takes ownership; w is a borrowed pointer that is good until the window is freed.
    HWND h = s.windows.add(std::move(owned));
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    w->handle = h;
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    w->instance = instance;
    // As on the device, the window stays hidden through WM_CREATE and is
    // shown after it.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    // A negative size counts as zero: x = 10 with width -5 gives left = right = 10.
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->title = windowName ? windowName : u"";
    // Extra bytes are kept as one slot per four bytes, rounded up: cbWndExtra = 6 gives two slots,
    // at offsets 0 and 4.
    w->extra.assign((cls->wc.cbWndExtra + 3) / 4, 0);
    if (style & WS_CHILD) {
        w->parent = parent;
        // For a child the menu argument is its identifier, the one GetDlgItem searches for.
        w->id = reinterpret_cast<UINT_PTR>(menu);
        parentWindow->children.push_back(h);
    } else {
        if (parentWindow) w->owner = rootOf(parentWindow)->handle;
        s.topLevels.push_back(h);
        s.topOrderStale = true;
    }
    layoutChanged();

    // The handler sees the style as requested, WS_VISIBLE included, but position and size with the
    // defaults already resolved.
    CREATESTRUCTW cs{param, instance, menu,        parent,     height,    width,
                     y,     x,        (LONG)style, windowName, className, exStyle};
    LRESULT result = SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // The handler may have destroyed the window itself. A result of -1 refuses the creation, and
    // the window is then taken down in the usual way.
    if (!find(h)) return nullptr;
    if (result == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    return h;
}

// Owned windows go first, then the window is hidden, WM_DESTROY is sent through the tree, and the
// tree is freed. A call for a window already being destroyed, such as one from its own WM_DESTROY
// handler, returns FALSE.
BOOL DestroyWindow(HWND h) {
    Window* w = findOrFail(h);
    if (!w || w->destroying) return FALSE;
    // Taken now, because the window is hidden and then gone by the time the area it covered is
    // exposed.
    bool shown = effectivelyVisible(w);
    RECT area = clippedRect(w, true);
    // Destroying an owned window edits the top-level list, so this walks a copy.
    std::vector<HWND> tops = st().topLevels;
    for (HWND t : tops) {
        Window* tw = find(t);
        if (tw && tw->owner == h && !tw->destroying) DestroyWindow(t);
    }
    // A handler of an owned window may have destroyed this one already, which is still success for
    // the caller.
    if (!find(h)) return TRUE;
    // Hidden first, so that nothing paints it while it goes.
    find(h)->style &= ~WS_VISIBLE;
    layoutChanged();
    sendDestroy(h);
    freeTree(h);
    // A WM_DESTROY handler can set capture or focus again, to a window that has just been freed.
    if (!find(st().capture)) st().capture = nullptr;
    if (!find(st().focus)) st().focus = nullptr;
    if (shown) exposeScreenArea(area);
    return TRUE;
}

BOOL IsWindow(HWND h) {
    return find(h) != nullptr;
}

LRESULT DefWindowProcW(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = find(h);
    if (!w) return 0;
    switch (message) {
        case WM_PAINT: {
            // The pair is needed even with nothing to draw: BeginPaint validates the update
            // region, without which WM_PAINT would keep coming.
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = w->cls->wc.hbrBackground;
            // Zero tells the sender that the background was not erased.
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
            // WS_CAPTION is made of two style bits, so both must be set; a border alone doesn't
            // count.
            if ((w->style & WS_CAPTION) == WS_CAPTION) w->frameDirty = true;
            return TRUE;
        case WM_GETTEXT: {
            LPWSTR buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer || wParam == 0) return 0;
            // wParam counts the terminator: a buffer of 4 receives "Hel" from "Hello" and the
            // result is 3.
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
    // Indexes from zero up are byte offsets into the extra storage: 4 reads the second slot, while
    // 6 is refused as it isn't a multiple of 4.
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
    // This call also sets the last error for a bad offset, so the check below just returns.
    LONG_PTR previous = GetWindowLongW(h, index);
    if (index >= 0) {
        if (index % 4 || static_cast<size_t>(index / 4) >= w->extra.size()) return 0;
        w->extra[index / 4] = value;
        return previous;
    }
    switch (index) {
        case GWL_WNDPROC:
            // A null procedure is ignored, yet the current one is still returned.
            if (value) w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_ID:
            w->id = static_cast<UINT_PTR>(value);
            break;
        case GWL_STYLE:
            // Changing WS_VISIBLE this way sends no WM_SHOWWINDOW and exposes or invalidates
            // nothing, unlike ShowWindow.
            w->style = static_cast<DWORD>(value);
            layoutChanged();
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

// Returns whether the window's own visible bit was set before. Any command but SW_HIDE shows, and
// a call that changes nothing sends no message.
BOOL ShowWindow(HWND h, int command) {
    Window* w = findOrFail(h);
    if (!w) return FALSE;
    bool was = w->style & WS_VISIBLE;
    bool show = command != SW_HIDE;
    if (was == show) return was;
    SendMessageW(h, WM_SHOWWINDOW, show, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window.
    w = find(h);
    if (!w) return was;
    if (show) {
        w->style |= WS_VISIBLE;
        layoutChanged();
        invalidateTree(w);
    } else {
        // Both are worked out while the visible bit is still set, as they describe what the window
        // covers on screen.
        bool shown = effectivelyVisible(w);
        RECT area = clippedRect(w, true);
        w->style &= ~WS_VISIBLE;
        layoutChanged();
        if (shown) exposeScreenArea(area);
    }
    return was;
}

BOOL IsWindowVisible(HWND h) {
    Window* w = find(h);
    // Unlike the result of ShowWindow, this asks effectivelyVisible and not just the window's own
    // style bit.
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
    // With the client area's left edge at 10, a client x of 5 becomes 15; ScreenToClient subtracts
    // the same origin.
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
    // A top-level window has no parent, so its owner is returned, or null if it has none.
    return w->parent ? w->parent : w->owner;
}

HWND GetDlgItem(HWND parent, int id) {
    Window* w = findOrFail(parent);
    if (!w) return nullptr;
    // Looks at direct children, not deeper; with duplicate identifiers the earliest in the list
    // wins.
    for (HWND c : w->children)
        if (find(c)->id == static_cast<UINT_PTR>(id)) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND h) {
    Window* w = findOrFail(h);
    return w ? static_cast<int>(w->id) : 0;
}

BOOL SetWindowTextW(HWND h, LPCWSTR text) {
    if (!findOrFail(h)) return FALSE;
    // Text goes through messages, here and in the two getters below, so a window procedure can
    // keep its own text; DefWindowProcW uses the title.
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

}  // extern "C"
