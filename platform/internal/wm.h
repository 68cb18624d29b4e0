// The window manager's own state and the helpers its files share: classes
// (window_class.cpp), the window tree and its geometry (window_tree.cpp),
// windows (window.cpp), painting (paint.cpp), input (input.cpp) and the
// host's screen (screen.cpp).
// Not for use outside platform/.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/internal/gdi.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace ce::wm {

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
    // visibleRegion's answers (client area, whole window), good while the
    // layout is the one they were made in.
    Region shows[2];
    uint64_t showsLayout[2] = {0, 0};
};

// The windows by handle. A handle names a slot of the table and the how-many-th
// window that slot holds, so that a lookup is an index and one comparison, and
// the handle of a destroyed window finds nothing even once its slot holds
// another. Freed slots are taken again oldest first, so that a handle comes
// back only after SLOT_GENERATIONS windows have held its slot.
class WindowTable {
  public:
    static constexpr uintptr_t HANDLE_BASE = 0x00010000;
    static constexpr int SLOT_BITS = 16;
    static constexpr uint32_t SLOT_LIMIT = 1u << SLOT_BITS;  // windows alive at once
    static constexpr uint32_t SLOT_GENERATIONS = 1u << 12;   // keeps handles below 2^31

    struct Slot {
        uintptr_t handle = 0;            // the handle of its last window
        std::unique_ptr<Window> window;  // null while free
    };

    Window* find(HWND h) const {
        uintptr_t v = reinterpret_cast<uintptr_t>(h);
        if (v < HANDLE_BASE || (v & 3) != 0) return nullptr;
        uintptr_t slot = ((v - HANDLE_BASE) >> 2) & (SLOT_LIMIT - 1);
        if (slot >= slots_.size()) return nullptr;
        const Slot& s = slots_[slot];
        return s.handle == v ? s.window.get() : nullptr;
    }
    // Takes the window and returns its new handle; null when the table is full.
    HWND add(std::unique_ptr<Window> window);
    // Frees the window of a live handle.
    void erase(HWND h);

    // The live windows, in slot order, as (handle, window) slots.
    class iterator {
      public:
        iterator(std::vector<Slot>::iterator at, std::vector<Slot>::iterator end)
            : at_(at), end_(end) {
            skip();
        }
        Slot& operator*() const { return *at_; }
        iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        bool operator!=(const iterator& other) const { return at_ != other.at_; }

      private:
        void skip() {
            while (at_ != end_ && !at_->window) ++at_;
        }
        std::vector<Slot>::iterator at_, end_;
    };
    iterator begin() { return iterator(slots_.begin(), slots_.end()); }
    iterator end() { return iterator(slots_.end(), slots_.end()); }

  private:
    std::vector<Slot> slots_;
    std::deque<uint32_t> free_;
};

struct State {
    std::vector<std::unique_ptr<WndClass>> classes;
    ATOM nextAtom = 0xC000;
    WindowTable windows;
    std::vector<HWND> topLevels;  // creation order
    // Counts the changes to what decides which part of a window shows (a
    // window created or freed, a style set, the screen made); starts at 1 so
    // that no window's kept region is good before its first.
    uint64_t layout = 1;
    // topLevelOrder's answer, made again after a window is created or freed.
    std::vector<HWND> topOrder;
    bool topOrderStale = true;
    HWND capture = nullptr;
    HWND focus = nullptr;
    RECT desktopDirty{};
};

// Inline, as every lookup of a handle starts here.
inline State& st() {
    static State state;
    return state;
}
inline Window* find(HWND h) {
    return st().windows.find(h);
}
// Something that decides what of a window shows has changed.
inline void layoutChanged() {
    ++st().layout;
}
// As find, with ERROR_INVALID_WINDOW_HANDLE for an unknown window.
Window* findOrFail(HWND h);

// Classes.
// By name (ASCII case folded) or atom.
WndClass* findClass(LPCWSTR name);

// Windows.
// Frees the window and its children without another message.
void freeTree(HWND h);
// Destroys the windows of the instance's classes and unregisters the classes.
void releaseModuleClasses(HINSTANCE instance);

// The window tree: geometry and z-order.
// Frame widths on each side.
RECT insets(DWORD style);
bool hasFrame(const Window* w);
RECT screenRect(const Window* w);
RECT clientScreenRect(const Window* w);
// (0, 0, width, height) of the client area.
RECT clientSize(const Window* w);
// The window's rectangle (or its client area) cut to every ancestor's client area.
RECT clippedRect(const Window* w, bool whole);
// The window and all its ancestors have WS_VISIBLE.
bool effectivelyVisible(const Window* w);
const Window* rootOf(const Window* w);
// Top-level windows, topmost first: newest above, owned windows above their owner.
// Kept until a window is created or freed (which alone change it); not to be
// held across either.
const std::vector<HWND>& topLevelOrder();
// The part of the window (or its client area) that shows on the screen: cut
// to its ancestors, less its visible children, the siblings above it and
// above each ancestor, and the top-level windows above its own.
Region visibleRegion(const Window* w, bool whole);
// The same worked out afresh.
Region visibleRegionOf(const Window* w, bool whole);
// Hit-test order below a window: its children (the first created on top),
// each with its own subtree first, then the window itself.
void hitOrder(HWND h, std::vector<HWND>& out);
// The window under a screen point inside w, descending into its children.
HWND hitIn(const Window* w, POINT p);

// Painting.
void invalidateClient(Window* w, const RECT& r, bool erase);
void invalidateTree(Window* w);
// Something that covered a screen area went away: whatever lies there now
// must paint again, the desktop included.
void exposeScreenArea(const RECT& area);
// Sends WM_PAINT when the window is visible and invalid, after its frame.
void paintWindow(HWND h);

}  // namespace ce::wm
