// Host side of the Windows CE-compatible layer: the screen, pen input, painting,
// the record of what each window drew, and bitmap helpers for build-time tools.
// For the emulator, tools and tests; the module never calls these.
//
// There is no message queue and no thread: the host calls cePenDown / cePenUp
// for an event and then ceProcessPaint to bring the screen up to date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/types.h"

// The largest screen side accepted, in pixels.
#define CE_MAX_SCREEN_SIDE 4096
// WM_PAINT rounds per ceProcessPaint: a window that invalidates itself while
// painting is painted again at most this often.
#define CE_PAINT_PASS_LIMIT 8

// The screen: width x height pixels of 32 bits, 0x00RRGGBB, rows top first.
// Creating it again replaces it; ceDestroyScreen also destroys every window.
bool ceCreateScreen(int width, int height);
void ceDestroyScreen();
int ceScreenWidth();
int ceScreenHeight();
const uint32_t* ceScreenPixels();         // null without a screen
COLORREF ceGetScreenPixel(int x, int y);  // CLR_INVALID outside the screen

// Pen input at a screen point: WM_LBUTTONDOWN (wParam MK_LBUTTON), WM_MOUSEMOVE
// or WM_LBUTTONUP to the window that has the capture, else to the window under
// the point (WindowFromPoint). lParam carries the point in that window's client
// coordinates, x in the low 16 bits and y in the high 16 bits, each as an
// unsigned 16-bit value (so -1 arrives as 65535). Returns the window that got
// the message, or null.
HWND cePenDown(int x, int y);
HWND cePenMove(int x, int y);
HWND cePenUp(int x, int y);

// For tests of code that gives way to waiting input: GetQueueStatus reports a
// waiting pen tap (QS_MOUSEBUTTON) at its call number `nth` from now (1: the
// next call), once; 0 cancels.
void cePendInput(int nth);

// Paints the desktop where it was exposed, then sends WM_PAINT to every visible
// window with an invalid area (bottom window first, parents before children),
// and its frame when that needs drawing, until none is left.
void ceProcessPaint();

// Every window, topmost first in the order that hit tests use (a window's
// children before the window itself); hidden ones included.
std::vector<HWND> ceWindowsInZOrder();

// The record of what a window drew, in its client coordinates.
// CE_RECORD_PAINT holds what its last WM_PAINT drew (cleared when BeginPaint
// starts the next one); CE_RECORD_FEEDBACK what was drawn through GetDC, an
// entry being dropped when a later paint's invalid area meets it. An inversion
// of the same rectangle and colour as a recorded one cancels it (the pixels
// are back); an edge replaces a recorded edge of the same rectangle.
enum CeDrawPart { CE_RECORD_PAINT = 0, CE_RECORD_FEEDBACK = 1 };
enum CeDrawKind { CE_DRAW_TEXT = 1, CE_DRAW_INVERT = 2, CE_DRAW_EDGE = 3 };
struct CeDrawItem {
    CeDrawKind kind;
    RECT rect;
    COLORREF colour;      // CE_DRAW_TEXT: the text colour; CE_DRAW_INVERT: the brush's
    UINT edge;            // CE_DRAW_EDGE: the EDGE_ / BDR_ flags
    std::u16string text;  // CE_DRAW_TEXT
};
// Entries kept per part and window; further ones are refused (and counted).
#define CE_DRAW_RECORD_LIMIT 1024
std::vector<CeDrawItem> ceGetDrawRecord(HWND window, CeDrawPart part);
size_t ceDrawRecordRefused(HWND window, CeDrawPart part);

// Bitmap helpers for tools and tests.
// A bitmap from DIB bytes (as a bitmap resource holds them); null when invalid.
HBITMAP ceCreateBitmapFromDib(const void* dib, size_t size);
// Encodes a bitmap as DIB bytes (header, palette, rows bottom first) of the
// given depth (1, 4, 8, 24 or 32); for 8 bits or fewer every pixel takes the
// nearest of the given palette's colours (at most 2^bits of them).
bool ceEncodeDib(HBITMAP bitmap, int bitsPerPixel, const RGBQUAD* palette, int colours,
                 std::vector<uint8_t>* dib);
// The standard 16-colour palette (black, maroon, green, olive, navy, purple,
// teal, silver, grey, red, lime, yellow, blue, fuchsia, aqua, white).
const RGBQUAD* ceStandardPalette16();

// Forgets what a module left behind when it is unloaded: destroys the windows
// of its classes, unregisters the classes and its resources.
void ceReleaseModule(HINSTANCE instance);
