// GDI of the Windows CE-compatible layer: device contexts drawing onto the
// screen's framebuffer or onto bitmaps.
//
// Coordinates are logical = device pixels; a window context's origin is the
// client area's top-left corner. Every call clips to the context: a window
// context to the visible part of its client area (and, during painting, to the
// invalid area), a memory context to its bitmap. Right and bottom edges of
// rectangles are exclusive.
//
// Pixels: the screen is 32 bits per pixel; bitmaps hold 1, 4, 8, 24 or 32 bits
// per pixel, those of 8 bits or fewer with a palette. Raster operations work on
// the destination's pixel values (palette indexes in a palette bitmap), after
// the brush colour and every source pixel have been converted to the
// destination's format (a colour goes to the nearest palette entry). A 1-bit
// bitmap is a palette bitmap like the others: it draws its palette's colours.
#pragma once

#include "platform/types.h"

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1  // 0xC0C0C0
#define GRAY_BRUSH 2    // 0x808080
#define DKGRAY_BRUSH 3  // 0x404040
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

// Pen styles; every visible style draws solid lines.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

// Background modes: OPAQUE (the default) fills the clear bits of drawn glyphs
// with the background colour, TRANSPARENT leaves them.
#define TRANSPARENT 1
#define OPAQUE 2

#define CLR_INVALID 0xFFFFFFFFu

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Raster operations: the ternary codes over pattern, source and destination.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// 3-D edges (DrawEdge).
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_ADJUST 0x2000

// System colours (GetSysColor); a class background may be the index + 1.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1  // the desktop under every window
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define CE_SYS_COLOR_COUNT 25
// The device marks system colour indexes with this flag; it is accepted and ignored.
#define SYS_COLOR_INDEX_FLAG 0x40000000

// GetDeviceCaps indexes.
#define TECHNOLOGY 2
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define DT_RASDISPLAY 1
#define RC_BITBLT 0x0001
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200

// Device-independent bitmaps, laid out as in DIB files and resources: the
// header, then the palette (2^bits entries for 8 bits or fewer unless biClrUsed
// says fewer), then the rows, each padded to 4 bytes, bottom row first unless
// biHeight is negative.
#define BI_RGB 0
#define DIB_RGB_COLORS 0

#pragma pack(push, 2)
struct BITMAPFILEHEADER {  // 14 bytes; before the DIB in a .bmp file, not in resources
    WORD bfType;           // "BM"
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");

struct BITMAPINFOHEADER {
    DWORD biSize;  // 40
    LONG biWidth;
    LONG biHeight;  // negative: rows top first
    WORD biPlanes;  // 1
    WORD biBitCount;
    DWORD biCompression;  // BI_RGB only
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];  // the palette runs on past the end of the record
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;  // a DIB section's pixels, else null
};

// The largest bitmap side accepted, in pixels (far above any handheld screen).
#define CE_MAX_BITMAP_SIDE 4096

extern "C" {
HGDIOBJ GetStockObject(int object);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);  // a stock brush: never needs deleting
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
// Returns the object it replaces. Bitmaps go only into memory contexts.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects are never deleted; an object still selected somewhere goes
// when it is no longer selected.
BOOL DeleteObject(HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);  // BITMAP for bitmaps

// A memory context (of the screen's format; null reference: the same) starts
// with a 1 x 1 monochrome bitmap selected.
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
// The format of the reference's bitmap for a memory context (so monochrome
// while no other bitmap is selected), else 32 bits per pixel. Starts black.
HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height);
// Pixels zeroed, in the layout of the DIB header; *bits points at them for as
// long as the bitmap lives. 1, 4, 8, 24 and 32 bits per pixel, BI_RGB.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Reads rows of a bitmap in the format that info asks for (1, 4, 8, 24 or 32
// bits). For 8 bits or fewer the palette written into info is the bitmap's own
// when its depth matches, else black and white, the standard 16 colours, or 256
// colours (the 16, a 6x6x6 cube and 24 greys). With bits null and biBitCount 0,
// fills in the bitmap's header only. Returns the rows copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage);

// The parts of the source outside its bitmap leave the destination untouched.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// Pattern operations with the selected brush; the null brush draws nothing.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Outline with the pen over left..right-1, top..bottom-1; inside with the brush.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// Edges of 2 pixels for the EDGE_ kinds, on the sides that flags name.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);  // the end point itself is not drawn
BOOL Polyline(HDC dc, const POINT* points, int count);
// Filled with the brush by the even-odd rule (pixel centres inside), outlined with the pen.
BOOL Polygon(HDC dc, const POINT* points, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the clip
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int GetDeviceCaps(HDC dc, int index);

// Text drawing support for the kanji text library.
// Draws a 1-bit glyph (rows of `stride` bytes, most significant bit leftmost)
// at (x, y) in the context's coordinates with the context's text colour,
// clipped like every other drawing call. In OPAQUE background mode the clear
// bits are filled with the background colour, as text output does.
BOOL ceDrawMonoBitmap(HDC dc, int x, int y, const BYTE* bits, int width, int height, int stride);
// Records that `text` was drawn into `rect` of the context's window, so that
// the host can later report in words what is on screen. Length -1: up to the
// terminator. Memory contexts keep no record.
void ceRecordTextDraw(HDC dc, const RECT* rect, const WCHAR* text, int length);
}
