// Window procedures of the controls are tables of their messages: each entry
// names a message and the handler that acts on the window's state record.
#pragma once

#include <cstddef>

#include "platform/gdi.h"
#include "platform/window.h"

namespace yomibo {

template <typename State>
struct MessageEntry {
    UINT message;
    LRESULT (*handle)(State& state, WPARAM wParam, LPARAM lParam);
};

// Runs the handler of `message`; a message without one, or a window without
// its state record, gets the default window procedure.
template <typename State, size_t N>
LRESULT dispatchMessage(const MessageEntry<State> (&table)[N], State* state, HWND window,
                        UINT message, WPARAM wParam, LPARAM lParam) {
    if (state != nullptr)
        for (const MessageEntry<State>& entry : table)
            if (entry.message == message) return entry.handle(*state, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The controls' classes: style 0, one slot of window extra storage (4 device
// bytes) for the state record, white background, no icon, cursor or menu.
inline ATOM registerControlClass(HINSTANCE instance, WNDPROC procedure, LPCWSTR name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.cbWndExtra = CE_POINTER_SLOT_BYTES;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name;
    return RegisterClassW(&wc);
}

}  // namespace yomibo
