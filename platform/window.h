// Window manager of the Windows CE-compatible layer: window classes, windows,
// messages, painting, mouse capture and focus.
//
// Everything runs on one thread; there is no message queue: SendMessageW calls
// the window procedure at once, and the host drives painting and pen input
// through platform/screen.h.
//
// Window extra storage (cbWndExtra) is counted in device bytes: every 4 bytes
// of the device are one pointer-sized slot here, so a class that asks for 4
// bytes gets one slot that holds a whole pointer. GetWindowLongW(window, n)
// with n >= 0 reads slot n / 4 (n a multiple of 4); its value is pointer-sized.
//
// Z-order: children of one parent lie in creation order, the earlier created
// above; top-level windows lie newest above, and a window owned by another
// (a popup created with a parent) lies above its owner. Every window is clipped
// to its parent's client area, and, as on the device, a window never draws over
// its children or over the windows above it.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CAPTION 0x00C00000u  // WS_BORDER | WS_DLGFRAME
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u

// Frame sizes: WS_BORDER or WS_DLGFRAME draw a 1-pixel black line inside the
// window rectangle; WS_CAPTION adds a caption bar of CE_CAPTION_HEIGHT under it.
#define CE_BORDER_WIDTH 1
#define CE_CAPTION_HEIGHT 16  // the 12-pixel font plus two pixels above and below

#define CW_USEDEFAULT ((int)0x80000000)

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_NOTIFY 0x004E
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400

#define MK_LBUTTON 0x0001

// WM_GETDLGCODE results.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ShowWindow commands. Every command other than SW_HIDE shows the window;
// there is no activation, so SW_SHOW and SW_SHOWNA act alike.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

// GetWindowLongW indexes. Non-negative indexes address the extra storage;
// the DWL_ ones are the slots of a dialog's DLGWINDOWEXTRA bytes.
#define GWL_WNDPROC (-4)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
#define DLGWINDOWEXTRA 12
// The same slots under the names of pointer-sized access (GetWindowLongPtrW).
#define DWLP_MSGRESULT DWL_MSGRESULT
#define DWLP_DLGPROC DWL_DLGPROC
#define DWLP_USER DWL_USER
// Extra storage that one pointer-sized slot takes, in device bytes.
#define CE_POINTER_SLOT_BYTES 4

// The most extra storage a class may ask for, in device bytes (ten slots; the
// controls of this system use one, a dialog three).
#define CE_MAX_WND_EXTRA 40

// Error codes of the window manager (GetLastError).
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;  // device bytes: 4 per pointer-sized slot, at most CE_MAX_WND_EXTRA
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;  // a brush, or a system colour index + 1; null: no erasing
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// Passed in lParam of WM_CREATE: the arguments of CreateWindowExW.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;  // for a child: its control id
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;  // TRUE when the background still needs erasing
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

#define MAKEINTATOM(i) ((LPCWSTR)(uintptr_t)((WORD)(i)))

extern "C" {
// Classes are found by name (ASCII case folded) or atom, whatever the instance.
// RegisterClassW fails (0) for a name already registered or too much extra storage.
ATOM RegisterClassW(const WNDCLASSW* wc);
// Fails while windows of the class exist.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc);

// WS_CHILD needs a parent; without WS_CHILD a given parent becomes the owner
// (its top-level ancestor). WM_CREATE returning -1 destroys the window again
// (WM_DESTROY reaches it) and the call returns null. WS_VISIBLE shows the
// window after WM_CREATE.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Destroys the windows it owns first, then sends WM_DESTROY to the window and
// then to each of its children (parent first, children in creation order), and
// frees them all. FALSE for an unknown window or one already being destroyed.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Pointer-sized on this host (see above).
LONG_PTR GetWindowLongW(HWND window, int index);
LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

// Returns whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
// TRUE when the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND window);
BOOL GetWindowRect(HWND window, LPRECT rect);  // screen coordinates
BOOL GetClientRect(HWND window, LPRECT rect);  // (0, 0, width, height) inside the frame
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// The parent of a child, the owner of an owned window, else null.
HWND GetParent(HWND window);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
// The topmost visible window under a screen point, descending into children.
HWND WindowFromPoint(POINT point);

BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int size);  // units copied, without terminator
int GetWindowTextLengthW(HWND window);
int GetClassNameW(HWND window, LPWSTR buffer, int size);

// Invalid areas are kept per window as one rectangle (the union); null rect:
// the whole client area; null window: every window. With erase, BeginPaint
// sends WM_ERASEBKGND first, which DefWindowProcW answers by filling the
// class background brush.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// Sends WM_PAINT at once when the window is visible and has an invalid area.
BOOL UpdateWindow(HWND window);
// The paint context draws only inside the invalid area, which it validates.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A context on the client area (null window: the whole screen); what is drawn
// through it is recorded as feedback (platform/screen.h).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// While a window has the capture, pen input goes to it wherever the pen is.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND window);
HWND GetFocus();

// Kinds of input GetQueueStatus asks for and reports.
constexpr UINT QS_KEY = 0x0001;
constexpr UINT QS_MOUSEMOVE = 0x0002;
constexpr UINT QS_MOUSEBUTTON = 0x0004;
constexpr UINT QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr UINT QS_INPUT = QS_MOUSE | QS_KEY;
// The kinds of `flags` waiting in the thread's queue (high word) and arrived
// since the last call (low word). The host delivers pen input synchronously,
// so nothing ever waits, unless a test asks for it (cePendInput, screen.h).
DWORD GetQueueStatus(UINT flags);
}
