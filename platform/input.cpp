// Input: pen events from the host and where they go, the capture, the focus.
#include "platform/internal/wm.h"
#include "platform/internal/wm_hooks.h"

using namespace ce::wm;

namespace {

// Null until a query is registered, and pen input is then not filtered.
ce::ModalWindowQuery modalWindowQuery = nullptr;
// Calls of GetQueueStatus left until the one that reports waiting input; 0: none.
int pendingInputCountdown = 0;

// True when window is `ancestor` or lies inside it.
bool within(HWND window, HWND ancestor) {
    for (; window != nullptr; window = GetParent(window))
        if (window == ancestor) return true;
    return false;
}

HWND deliverPen(UINT message, WPARAM wParam, int x, int y) {
    // A capture whose window no longer exists fails find, so the event goes to the window under
    // the point.
    HWND target = find(st().capture) ? st().capture : WindowFromPoint(POINT{x, y});
    if (!target) return nullptr;
    // A modal dialog takes all pen input: taps elsewhere are dropped.
    HWND modal = modalWindowQuery != nullptr ? modalWindowQuery() : nullptr;
    // This also holds for a captured target: capture outside the dialog does not get past it.
    if (modal != nullptr && !within(target, modal)) return nullptr;
    POINT p{x, y};
    // With the client origin at (10, 20), screen point (15, 50) becomes (5, 30). Under capture the
    // result can be negative, so receivers must sign-extend the 16-bit halves.
    ScreenToClient(target, &p);
    SendMessageW(target, message, wParam, MAKELPARAM(p.x, p.y));
    return target;
}

}  // namespace

void ce::setModalWindowQuery(ModalWindowQuery query) {
    modalWindowQuery = query;
}

extern "C" {

HWND WindowFromPoint(POINT point) {
    for (HWND t : topLevelOrder()) {
        const Window* w = find(t);
        if ((w->style & WS_VISIBLE) && ce::rectContains(screenRect(w), point.x, point.y))
            return hitIn(w, point);
    }
    return nullptr;
}

HWND SetCapture(HWND h) {
    HWND previous = st().capture;
    // An unknown handle leaves the capture unchanged; null passes and clears it.
    if (h && !findOrFail(h)) return previous;
    // Stored before the message goes out, so the handler already sees the new holder.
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
    // Looked up again because the WM_KILLFOCUS handler may have destroyed h.
    if (h && find(h)) SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    return st().focus;
}

DWORD GetQueueStatus(UINT flags) {
    // After cePendInput(3) two calls return 0 and the third reports; the count then rests at 0. A
    // call counts whatever its flags.
    if (pendingInputCountdown == 0 || --pendingInputCountdown != 0) return 0;
    UINT waiting = flags & QS_MOUSEBUTTON;
    return MAKELONG(waiting, waiting);
}

}  // extern "C"

void cePendInput(int nth) {
    // Replaces any count still running; zero or less cancels it.
    pendingInputCountdown = nth > 0 ? nth : 0;
}

HWND cePenDown(int x, int y) {
    return deliverPen(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
}
HWND cePenMove(int x, int y) {
    return deliverPen(WM_MOUSEMOVE, MK_LBUTTON, x, y);
}
HWND cePenUp(int x, int y) {
    // No MK_LBUTTON here: the button is already up.
    return deliverPen(WM_LBUTTONUP, 0, x, y);
}
