// The Win32 face of the platform: the system's own <windows.h>, seen through
// the header names of the Windows CE-compatible layer, plus what Windows CE
// declares and desktop Win32 lacks. The module includes the same names on
// both builds and needs no conditionals of its own.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
// HIMAGELIST is a base type of the layer; on Win32 it comes with the common controls.
#include <commctrl.h>

#include <cstddef>
#include <cstdint>

// Where desktop Win32 refuses what Windows CE accepts, the face gives the
// module the device's behaviour (listed in platform/README.md).
namespace ceface {
// CE takes an identifier in the menu argument of a top-level window; desktop
// Win32 reads it as a menu handle and fails the creation. A top-level window
// is created there without it. And on CE no window draws over its children
// or its siblings above it (WS_CLIPCHILDREN and WS_CLIPSIBLINGS are always
// on); the desktop needs the styles said.
inline HWND createWindow(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                         int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                         LPVOID param) {
    if (!(style & WS_CHILD) && menu != nullptr && !IsMenu(menu)) menu = nullptr;
    style |= WS_CLIPCHILDREN | (style & WS_CHILD ? WS_CLIPSIBLINGS : 0);
    return ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent,
                             menu, instance, param);
}
// CE ignores a key's access rights; desktop Win32 grants an access of 0 no
// rights at all, so later writes fail. 0 asks for everything there.
inline LONG createKey(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                      REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                      LPDWORD disposition) {
    return ::RegCreateKeyExW(key, subKey, reserved, className, options,
                             access == 0 ? KEY_ALL_ACCESS : access, security, result, disposition);
}
inline LONG openKey(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    return ::RegOpenKeyExW(key, subKey, options, access == 0 ? KEY_ALL_ACCESS : access, result);
}
// CE queues pen input only as the pen acts; desktop Win32 also queues mouse
// moves it makes up when windows change under a still pointer. Such a move,
// to where the pointer already was, is not counted as waiting input. (Moves
// are merged: at most one waits.)
inline DWORD queueStatus(UINT flags) {
    DWORD status = ::GetQueueStatus(flags);
    if (HIWORD(status) & QS_MOUSEMOVE) {
        MSG move;
        DWORD last = GetMessagePos();
        if (PeekMessageW(&move, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE) &&
            move.pt.x == static_cast<short>(LOWORD(last)) &&
            move.pt.y == static_cast<short>(HIWORD(last)))
            status &= ~static_cast<DWORD>(MAKELONG(QS_MOUSEMOVE, QS_MOUSEMOVE));
    }
    return status;
}
}  // namespace ceface
#define CreateWindowExW ceface::createWindow
#define GetQueueStatus ceface::queueStatus
#define RegCreateKeyExW ceface::createKey
#define RegOpenKeyExW ceface::openKey

// Window extra storage taken by one pointer-sized slot.
#define CE_POINTER_SLOT_BYTES ((int)sizeof(LONG_PTR))
