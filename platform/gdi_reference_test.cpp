// The GDI's row-at-a-time fast paths against its per-pixel reference: random
// scenes of windows (so clip regions of several rectangles) and bitmaps of
// every depth, drawn into by random fills, raster operations, blits and
// monochrome bitmaps, the windows rearranged in between, once each way (the
// reference also works out every clip afresh, where the fast way keeps each
// window's until the windows change); every byte of the screen and of every
// bitmap (row padding included) must come out the same.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/screen.h"
#include "platform/test_hooks.h"
#include "platform/window.h"

namespace {

// Neither side is a multiple of 8, and 97 is odd, so rows of the screen do not end on a round
// pixel count.
constexpr int SCREEN_W = 97, SCREEN_H = 71;
// makeBitmaps makes one bitmap for each entry in this order, and the test uses the same index to
// name the depth of a bitmap that differs.
constexpr int DEPTHS[] = {1, 4, 8, 24, 32};

LRESULT CALLBACK plainProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(h, message, wParam, lParam);
}

// What a scene left: the screen and the bytes of each bitmap.
struct Result {
    std::vector<uint32_t> screen;
    std::vector<std::vector<uint8_t>> bitmaps;
};

// One engine, seeded once, makes every choice, so two scenes with the same seed do the same things
// only while no choice depends on the drawing mode. Draws inside one argument list may be
// evaluated in any order; another compiler can therefore make another scene from a seed, but both
// runs of one build agree.
class Scene {
  public:
    explicit Scene(uint32_t seed) : random(seed) {}

    Result run(bool reference) {
        // Set before the screen exists, so that even the first painting of the windows goes the
        // chosen way; the former setting is put back at the end.
        BOOL before = ceSetReferenceDrawing(reference ? TRUE : FALSE);
        EXPECT_TRUE(ceCreateScreen(SCREEN_W, SCREEN_H));
        makeWindows();
        ceProcessPaint();
        makeBitmaps();
        int operations = between(20, 60);
        for (int i = 0; i < operations; ++i) operate();
        Result result;
        // The pixels must be copied out before ceDestroyScreen.
        result.screen.assign(ceScreenPixels(), ceScreenPixels() + SCREEN_W * SCREEN_H);
        for (const Bitmap& b : bitmaps) {
            const auto* bytes = static_cast<const uint8_t*>(b.bits);
            // The bytes belong to the bitmap, so they are copied before it is deleted. The context
            // goes first, as the bitmap is still selected into it.
            result.bitmaps.emplace_back(bytes, bytes + b.bytes);
            DeleteDC(b.dc);
            DeleteObject(b.handle);
        }
        for (HGDIOBJ brush : brushes) DeleteObject(brush);
        ceDestroyScreen();
        ceSetReferenceDrawing(before);
        return result;
    }

  private:
    struct Bitmap {
        HBITMAP handle = nullptr;
        HDC dc = nullptr;
        void* bits = nullptr;
        size_t bytes = 0;
    };

    // Both ends are included, hence the "- 1" wherever the bound comes from a size; low must not
    // exceed high.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    COLORREF colour() {
        // Often one of a few colours, so that palettes meet exact entries too.
        static const COLORREF common[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(128, 128, 128),
                                          RGB(192, 192, 192), RGB(0, 0, 128)};
        if (between(0, 1)) return common[between(0, 4)];
        return RGB(between(0, 255), between(0, 255), between(0, 255));
    }
    // The corner may lie off the screen on any side, and the size may be zero or negative: left 10
    // with width -6 gives right 4. Empty and inverted rectangles thus reach the drawing calls too.
    RECT rect() {
        int x0 = between(-8, SCREEN_W + 4), y0 = between(-8, SCREEN_H + 4);
        return RECT{x0, y0, x0 + between(-6, 40), y0 + between(-6, 30)};
    }
    DWORD rop() {
        // The named operations, then any ternary one (its index byte is what counts).
        static const DWORD named[] = {PATCOPY,    PATINVERT,   DSTINVERT, BLACKNESS,  WHITENESS,
                                      SRCCOPY,    SRCAND,      SRCPAINT,  SRCINVERT,  SRCERASE,
                                      NOTSRCCOPY, NOTSRCERASE, MERGECOPY, MERGEPAINT, PATPAINT};
        if (between(0, 3)) return named[between(0, sizeof named / sizeof named[0] - 1)];
        // Puts the index in bits 16 to 23 and leaves the low word zero: 0x5A becomes 0x005A0000,
        // where the named PATINVERT is 0x005A0049.
        return static_cast<DWORD>(between(0, 255)) << 16;
    }

    // Makes at least one window, which rearrange needs in order to pick from the list. Children
    // may start left of or above their parent and reach beyond it, so they get cut by it.
    void makeWindows() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = plainProc;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"REFWND";
        RegisterClassW(&wc);
        windows.clear();
        int tops = between(1, 3);
        for (int i = 0; i < tops; ++i) {
            RECT r = rect();
            HWND top = CreateWindowExW(0, u"REFWND", u"", WS_POPUP | WS_VISIBLE | WS_BORDER, r.left,
                                       r.top, between(20, 70), between(16, 50), nullptr, nullptr,
                                       nullptr, nullptr);
            windows.push_back(top);
            int children = between(0, 2);
            for (int c = 0; c < children; ++c)
                windows.push_back(CreateWindowExW(0, u"REFWND", u"", WS_CHILD | WS_VISIBLE,
                                                  between(-4, 30), between(-4, 20), between(4, 30),
                                                  between(4, 20), top, nullptr, nullptr, nullptr));
        }
    }

    void makeBitmaps() {
        bitmaps.clear();
        for (int depth : DEPTHS) {
            int width = between(1, 45), height = between(1, 33);
            // Room for the header and the largest palette, 256 entries for 8 bits; zeroed, so
            // entries not filled in stay black.
            std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
            auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
            header->biSize = sizeof(BITMAPINFOHEADER);
            header->biWidth = width;
            // A positive height stores the rows bottom up, a negative one top down; both layouts
            // get drawn on.
            header->biHeight = between(0, 1) ? height : -height;
            header->biPlanes = 1;
            header->biBitCount = static_cast<WORD>(depth);
            header->biCompression = BI_RGB;
            if (depth <= 8) {
                // Sometimes fewer colours than indexes: the rest read as black.
                int colours = 1 << depth;
                if (between(0, 2) == 0) colours = between(1, colours);
                header->biClrUsed = static_cast<DWORD>(colours);
                auto* palette = reinterpret_cast<RGBQUAD*>(info.data() + header->biSize);
                for (int i = 0; i < colours; ++i) {
                    COLORREF c = colour();
                    palette[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
                }
            }
            Bitmap b;
            b.handle = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()),
                                        DIB_RGB_COLORS, &b.bits, nullptr, 0);
            ASSERT_NE(b.handle, nullptr);
            // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31)
            // / 32 * 4 = 16 bytes, the last of them padding. The plain height is used, since
            // biHeight may be negative.
            b.bytes = static_cast<size_t>((width * depth + 31) / 32 * 4) * height;
            auto* bytes = static_cast<uint8_t*>(b.bits);
            // Padding gets random bytes as well, so a stray write there shows up in the
            // comparison.
            for (size_t i = 0; i < b.bytes; ++i) bytes[i] = static_cast<uint8_t>(between(0, 255));
            b.dc = CreateCompatibleDC(nullptr);
            SelectObject(b.dc, b.handle);
            bitmaps.push_back(b);
        }
    }

    // A context to draw on: a window's (clipped to what of it shows), the
    // screen's or a bitmap's; *window tells release which it is.
    HDC target(HWND* window) {
        *window = nullptr;
        // One number covers windows, then bitmaps, then the screen: with 3 windows and 5 bitmaps,
        // 0 to 2 are windows, 3 to 7 bitmaps and 8 the screen.
        int pick = between(0, static_cast<int>(windows.size() + bitmaps.size()));
        if (pick < static_cast<int>(windows.size())) {
            *window = windows[pick];
            return GetDC(*window);
        }
        pick -= static_cast<int>(windows.size());
        if (pick < static_cast<int>(bitmaps.size())) return bitmaps[pick].dc;
        *window = HWND_SCREEN;
        return GetDC(nullptr);
    }
    // A null window means a bitmap's context, which is kept for later operations and deleted by
    // run.
    void release(HWND window, HDC dc) {
        if (window == HWND_SCREEN)
            ReleaseDC(nullptr, dc);
        else if (window)
            ReleaseDC(window, dc);
    }

    // Windows shown, hidden, reframed, destroyed and made, then painted: what
    // decides the clips changes between the drawing calls.
    void rearrange() {
        // Destroyed windows stay in the list, so it never becomes empty, and w may be a window
        // that is already gone.
        HWND w = windows[between(0, static_cast<int>(windows.size()) - 1)];
        switch (between(0, 4)) {
            case 0:
                ShowWindow(w, IsWindowVisible(w) ? SW_HIDE : SW_SHOW);
                break;
            case 1:
                SetWindowLongW(w, GWL_STYLE, GetWindowLongW(w, GWL_STYLE) ^ WS_BORDER);
                break;
            case 2:
                DestroyWindow(w);
                break;
            default: {
                RECT r = rect();
                // Only a window that still exists can be a parent; otherwise the new one is
                // top-level.
                bool child = between(0, 1) && IsWindow(w);
                windows.push_back(CreateWindowExW(
                    0, u"REFWND", u"", (child ? WS_CHILD : WS_POPUP) | WS_VISIBLE | WS_BORDER,
                    child ? between(-4, 30) : r.left, child ? between(-4, 20) : r.top,
                    between(4, 50), between(4, 40), child ? w : nullptr, nullptr, nullptr,
                    nullptr));
                break;
            }
        }
        ceProcessPaint();
    }

    void operate() {
        if (between(0, 5) == 0) {
            rearrange();
            return;
        }
        HWND window = nullptr;
        HDC dc = target(&window);
        HBRUSH brush = CreateSolidBrush(colour());
        brushes.push_back(brush);
        // PatBlt and Rectangle take the selected brush. Bitmap contexts outlive the operation, so
        // the previous brush is selected again at the end.
        HGDIOBJ previous = SelectObject(dc, brush);
        SetTextColor(dc, colour());
        SetBkColor(dc, colour());
        SetBkMode(dc, between(0, 1) ? OPAQUE : TRANSPARENT);
        RECT r = rect();
        switch (between(0, 4)) {
            case 0:
                PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, rop());
                break;
            case 1:
                FillRect(dc, &r, brush);
                break;
            case 2:
                Rectangle(dc, r.left, r.top, r.right, r.bottom);
                break;
            case 3: {
                HWND from = nullptr;
                // The source may be the destination itself, so overlapping copies occur.
                HDC source = target(&from);
                BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source,
                       between(-6, 30), between(-6, 20), rop());
                release(from, source);
                break;
            }
            default: {
                int width = between(0, 40), height = between(0, 20);
                // The smallest stride that holds a row, plus up to 3 spare bytes: width 13 needs
                // 2, so the stride is 2 to 5.
                int stride = (width + 7) / 8 + between(0, 3);
                // Width or height may be 0; the extra byte keeps the buffer from being empty.
                std::vector<BYTE> bits(static_cast<size_t>(stride) * height + 1);
                // A quarter of the bytes are forced to 0, giving stretches with no set pixel.
                for (BYTE& b : bits) b = static_cast<BYTE>(between(0, 3) ? between(0, 255) : 0);
                ceDrawMonoBitmap(dc, r.left, r.top, bits.data(), width, height, stride);
                break;
            }
        }
        SelectObject(dc, previous);
        release(window, dc);
    }

    // Marks the screen's context among the targets.
    inline static const HWND HWND_SCREEN = reinterpret_cast<HWND>(~uintptr_t{0});

    std::mt19937 random;
    std::vector<HWND> windows;
    std::vector<Bitmap> bitmaps;
    std::vector<HGDIOBJ> brushes;
};

TEST(GdiFastPaths, DrawEveryPixelAsTheReferenceDoes) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The runs follow one another because the screen and the drawing mode are shared by the
        // whole process.
        Result reference = Scene(seed).run(true);
        Result fast = Scene(seed).run(false);
        ASSERT_EQ(fast.bitmaps.size(), reference.bitmaps.size());
        for (size_t i = 0; i < fast.bitmaps.size(); ++i)
            ASSERT_EQ(fast.bitmaps[i], reference.bitmaps[i]) << DEPTHS[i] << "-bit bitmap";
        // Compared one by one so that a failure names the pixel: index 200 is column 6 of row 2.
        for (size_t i = 0; i < fast.screen.size(); ++i)
            ASSERT_EQ(fast.screen[i], reference.screen[i])
                << "screen pixel " << i % SCREEN_W << ", " << i / SCREEN_W;
    }
}

}  // namespace
