/*
 * Checks window painting, drawing calls, bitmaps and image lists by drawing and then reading
 * single pixels back. A window test creates its windows, lets ceProcessPaint send the pending
 * paints through paintProc to the shared painter, and compares screen pixels through px; a bitmap
 * test draws into a memory context and uses GetPixel. Painting is deferred, so a test must call
 * ceProcessPaint before it expects a new window's background on the screen. Drawing through GetDC
 * shows at once and is also recorded separately from what a paint draws.
 */
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/imagelist.h"
#include "platform/screen.h"
#include "platform/window.h"
#include "tools/png/pngout.h"

namespace {

const COLORREF WHITE = RGB(255, 255, 255), BLACK = RGB(0, 0, 0);
const COLORREF GREY = RGB(128, 128, 128), SILVER = RGB(192, 192, 192);
// What px reads, once painting has run, where no window covers the screen.
const COLORREF DESKTOP = RGB(0, 128, 128);

// What the test windows draw when they paint.
std::function<void(HWND, HDC)> painter;

// BeginPaint and EndPaint run even with no painter set: in Win32 they validate the update region
// and have a pending background erase done, which is all that many of these tests need from a
// paint.
LRESULT CALLBACK paintProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (painter) painter(h, dc);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

class GdiTest : public ::testing::Test {
  protected:
    // GoogleTest runs this once, before the first SetUp, so the classes are registered before any
    // screen exists here and have to outlast each ceDestroyScreen.
    static void SetUpTestSuite() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = paintProc;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"PAINTWND";
        RegisterClassW(&wc);
        // Win32 takes a system colour index plus one in place of a brush handle; the one keeps
        // index 0 apart from a null brush. The tests expect this face colour to be SILVER.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = u"FACEWND";
        RegisterClassW(&wc);
    }
    // A failed ASSERT here makes GoogleTest skip the test body, so tests may take the screen for
    // granted. The painter is cleared because the lambdas stored in it capture locals of the test
    // that set them, which are gone by now.
    void SetUp() override {
        ASSERT_TRUE(ceCreateScreen(240, 320));
        painter = nullptr;
    }
    void TearDown() override { ceDestroyScreen(); }

    // For a WS_CHILD window x and y count from the parent's client area; for a WS_POPUP window
    // they are screen coordinates and the parent becomes its owner.
    static HWND make(const char16_t* cls, DWORD style, int x, int y, int w, int h,
                     HWND parent = nullptr) {
        return CreateWindowExW(0, cls, u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    }
    static COLORREF px(int x, int y) { return ceGetScreenPixel(x, y); }
};

TEST_F(GdiTest, InvalidatedWindowsAreErasedWithTheirClassBrushAndFramed) {
    // Covers x 10 to 59 and y 10 to 49. The border takes one pixel on each side, so the client
    // area starts at (11, 11) and measures 48 x 38.
    HWND a = make(u"PAINTWND", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 50, 40);
    HWND b = make(u"FACEWND", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, a);
    EXPECT_EQ(px(10, 10), BLACK);  // nothing painted yet
    ceProcessPaint();
    EXPECT_EQ(px(0, 0), DESKTOP);
    EXPECT_EQ(px(10, 10), BLACK);  // border
    EXPECT_EQ(px(59, 49), BLACK);
    EXPECT_EQ(px(11, 11), WHITE);
    // Client origin 11 plus offset 5 gives 16, and a width of 10 makes 25 the child's last column.
    EXPECT_EQ(px(16, 16), SILVER);  // the child at (5, 5) of the client area
    EXPECT_EQ(px(25, 25), SILVER);
    EXPECT_EQ(px(26, 26), WHITE);

    // Erase only on request: without it, what was drawn stays.
    HDC dc = GetDC(a);
    // Fills the whole client area, so the child's pixels survive only if the parent's context
    // leaves them out; the parent is created without WS_CLIPCHILDREN.
    PatBlt(dc, 0, 0, 48, 38, BLACKNESS);
    ReleaseDC(a, dc);
    EXPECT_EQ(px(11, 11), BLACK);
    EXPECT_EQ(px(16, 16), SILVER);  // the child is not drawn over
    InvalidateRect(a, nullptr, FALSE);
    ceProcessPaint();
    EXPECT_EQ(px(11, 11), BLACK);
    InvalidateRect(a, nullptr, TRUE);
    ceProcessPaint();
    EXPECT_EQ(px(11, 11), WHITE);

    // Hiding exposes what lies beneath: the desktop.
    ShowWindow(a, SW_HIDE);
    ceProcessPaint();
    EXPECT_EQ(px(11, 11), DESKTOP);
    EXPECT_EQ(px(16, 16), DESKTOP);
    EXPECT_NE(b, nullptr);
}

// Windows overlap here in pairs, and each probe point asks which one owns the pixel. The siblings
// carry no WS_CLIPSIBLINGS, yet each is expected to stay out of the area of those above it.
TEST_F(GdiTest, ChildrenAreClippedToTheirParentAndCoveredByWindowsAbove) {
    HWND parent = make(u"PAINTWND", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND earlier = make(u"PAINTWND", WS_CHILD | WS_VISIBLE, 0, 0, 60, 60, parent);
    // The child reaches past its parent's right and bottom edges.
    HWND child = make(u"PAINTWND", WS_CHILD | WS_VISIBLE, 50, 50, 100, 100, parent);
    HWND later = make(u"PAINTWND", WS_CHILD | WS_VISIBLE, 40, 40, 20, 20, parent);
    HWND popup = make(u"PAINTWND", WS_POPUP | WS_VISIBLE, 80, 80, 10, 10, parent);
    // The first pass runs with no painter and turns every window white, so black seen later can
    // come only from the second pass.
    ceProcessPaint();
    // FALSE asks for a repaint without erasing, which leaves the white of the first pass wherever
    // the painter draws nothing.
    for (HWND h : {child, earlier, later, popup}) InvalidateRect(h, nullptr, FALSE);
    painter = [&](HWND h, HDC dc) {
        // The rectangle reaches far beyond each window on all sides, so clipping alone decides
        // where the black ends.
        if (h == child || h == later) PatBlt(dc, -500, -500, 1000, 1000, BLACKNESS);
    };
    ceProcessPaint();
    struct Case {
        int x, y;
        COLORREF colour;
    } cases[] = {
        {55, 55, WHITE},  // `earlier` was created first and lies above the child
        {65, 65, BLACK},    {99, 99, BLACK}, {100, 99, DESKTOP},
        {99, 100, DESKTOP}, {85, 85, WHITE},  // the popup above its owner
        {45, 45, WHITE},                      // `later` lies wholly under `earlier`
    };
    for (const Case& c : cases) EXPECT_EQ(px(c.x, c.y), c.colour) << c.x << "," << c.y;
}

TEST_F(GdiTest, PatInvertTwiceRestoresOnTheScreenAndOnPaletteBitmaps) {
    HWND w = make(u"PAINTWND", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
    ceProcessPaint();
    HDC dc = GetDC(w);
    HBRUSH grey = CreateSolidBrush(GREY);
    HGDIOBJ old = SelectObject(dc, grey);
    // PATINVERT XORs the brush into the target: 255 ^ 128 = 127 in each channel. Columns 5 to 14
    // change, so 15 is still white.
    PatBlt(dc, 5, 5, 10, 10, PATINVERT);
    EXPECT_EQ(px(5, 5), RGB(127, 127, 127));
    EXPECT_EQ(px(15, 15), WHITE);
    PatBlt(dc, 5, 5, 10, 10, PATINVERT);
    EXPECT_EQ(px(5, 5), WHITE);
    // The brush goes back out of the window's context because it is used again below and deleted
    // at the end; GDI objects should not be deleted while selected.
    SelectObject(dc, old);
    ReleaseDC(w, dc);

    // On a 4-bit bitmap of the standard palette the inversion works on indexes:
    // white (15) with grey (8) gives 7, silver, and back.
    std::vector<uint8_t> dib;
    HBITMAP blank = CreateCompatibleBitmap(nullptr, 8, 8);
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, blank);
    PatBlt(mem, 0, 0, 8, 8, WHITENESS);
    // Encoding the white bitmap at 4 bits and loading it again yields a bitmap whose pixels are
    // palette indexes, which CreateCompatibleBitmap does not give here.
    ASSERT_TRUE(ceEncodeDib(blank, 4, ceStandardPalette16(), 16, &dib));
    HBITMAP four = ceCreateBitmapFromDib(dib.data(), dib.size());
    SelectObject(mem, four);
    SelectObject(mem, grey);
    PatBlt(mem, 0, 0, 4, 4, PATINVERT);
    // An XOR on colours would have led to (127, 127, 127), as on the screen above; SILVER shows
    // that the indexes were combined.
    EXPECT_EQ(GetPixel(mem, 0, 0), SILVER);
    EXPECT_EQ(GetPixel(mem, 4, 4), WHITE);
    PatBlt(mem, 0, 0, 4, 4, PATINVERT);
    EXPECT_EQ(GetPixel(mem, 0, 0), WHITE);
    // The context goes first, since `four` and `grey` are still selected into it.
    DeleteDC(mem);
    DeleteObject(four);
    DeleteObject(blank);
    DeleteObject(grey);
}

TEST_F(GdiTest, DrawEdgeDrawsTwoPixelEdgesOnAllFourSides) {
    HWND w = make(u"PAINTWND", WS_POPUP | WS_VISIBLE, 0, 0, 60, 60);
    ceProcessPaint();
    HDC dc = GetDC(w);
    // Right and bottom are exclusive: the raised edge has its outer ring on row and column 29 and
    // its inner ring on 28, not on 30 and 29.
    RECT raised{10, 10, 30, 30}, sunken{35, 10, 55, 30};
    DrawEdge(dc, &raised, EDGE_RAISED, BF_RECT);
    DrawEdge(dc, &sunken, EDGE_SUNKEN, BF_RECT);
    ReleaseDC(w, dc);
    // Outer ring, inner ring, then the untouched inside, for each side.
    struct Case {
        int x, y;
        COLORREF colour;
    } cases[] = {
        {20, 10, SILVER}, {20, 11, WHITE},  {10, 20, SILVER}, {11, 20, WHITE},  // raised top, left
        {20, 29, BLACK},  {20, 28, GREY},   {29, 20, BLACK},  {28, 20, GREY},   // bottom, right
        {29, 10, BLACK},  {10, 29, BLACK},  {20, 20, WHITE},  {12, 12, WHITE},  // corners, inside
        {45, 10, GREY},   {45, 11, BLACK},  {35, 20, GREY},   {36, 20, BLACK},  // sunken
        {45, 29, WHITE},  {45, 28, SILVER}, {54, 20, WHITE},  {53, 20, SILVER},
    };
    for (const Case& c : cases) EXPECT_EQ(px(c.x, c.y), c.colour) << c.x << "," << c.y;
    // Drawing outside a paint is kept as feedback, with one entry for a whole DrawEdge call rather
    // than one for each line.
    auto feedback = ceGetDrawRecord(w, CE_RECORD_FEEDBACK);
    ASSERT_EQ(feedback.size(), 2u);
    EXPECT_EQ(feedback[0].kind, CE_DRAW_EDGE);
    EXPECT_EQ(feedback[0].edge, static_cast<UINT>(EDGE_RAISED));
}

TEST_F(GdiTest, ShapesKeepTheirRightAndBottomEdgesExclusive) {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 20, 20);
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, bitmap);
    PatBlt(mem, 0, 0, 20, 20, WHITENESS);
    SelectObject(mem, GetStockObject(LTGRAY_BRUSH));
    // Covers x 2 to 7 and y 2 to 5: a black outline from the default pen, filled with the selected
    // brush.
    Rectangle(mem, 2, 2, 8, 6);
    EXPECT_EQ(GetPixel(mem, 2, 2), BLACK);
    EXPECT_EQ(GetPixel(mem, 7, 5), BLACK);
    EXPECT_EQ(GetPixel(mem, 8, 5), WHITE);
    EXPECT_EQ(GetPixel(mem, 7, 6), WHITE);
    EXPECT_EQ(GetPixel(mem, 3, 3), SILVER);
    MoveToEx(mem, 10, 10, nullptr);
    // LineTo stops short of its end point, so x 14 is the last pixel drawn.
    LineTo(mem, 15, 10);
    EXPECT_EQ(GetPixel(mem, 14, 10), BLACK);
    EXPECT_EQ(GetPixel(mem, 15, 10), WHITE);
    RECT r{0, 12, 3, 14};
    FillRect(mem, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(mem, 2, 13), BLACK);
    EXPECT_EQ(GetPixel(mem, 3, 13), WHITE);
    // The bitmap is 20 wide, so x 20 is the first column outside it.
    EXPECT_EQ(GetPixel(mem, 20, 0), CLR_INVALID);
    DeleteDC(mem);
    DeleteObject(bitmap);
}

// Builds DIB bytes by hand: header, palette, rows bottom first.
std::vector<uint8_t> dibBytes(int width, int height, int bpp, const std::vector<RGBQUAD>& palette,
                              const std::vector<std::vector<uint8_t>>& rowsTopFirst) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bpp);
    h.biClrUsed = static_cast<DWORD>(palette.size());
    // Rows are padded to whole 32-bit units. Three pixels at 1 bit need (3 + 31) / 32 * 4 = 4
    // bytes; at 24 bits, (72 + 31) / 32 * 4 = 12.
    size_t stride = static_cast<size_t>((width * bpp + 31) / 32) * 4;
    h.biSizeImage = static_cast<DWORD>(stride * height);
    std::vector<uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    for (const RGBQUAD& q : palette) out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row = rowsTopFirst[y];
        // The padding must be zero, because the depth test compares a re-encoded bitmap with these
        // bytes one for one.
        row.resize(stride, 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

TEST_F(GdiTest, DibsOfEveryDepthLoadWithTheirPalettes) {
    // RGBQUAD lists blue first, so {0, 0, 255, 0} is red.
    const RGBQUAD red{0, 0, 255, 0}, blue{255, 0, 0, 0}, green{0, 255, 0, 0}, black{0, 0, 0, 0};
    const COLORREF RED = RGB(255, 0, 0), BLUE = RGB(0, 0, 255), GREEN = RGB(0, 255, 0);
    // The leftmost pixel sits in the highest bits. At 1 bit 0x40 starts 010, giving red, blue,
    // red; at 4 bits 0x12, 0x30 holds the indexes 1, 2, 3 and a padding nibble. At 24 bits the
    // bytes run blue, green, red, so 1, 2, 3 reads as RGB(3, 2, 1).
    struct Case {
        int bpp;
        std::vector<RGBQUAD> palette;
        std::vector<std::vector<uint8_t>> rows;  // 3 x 2 pixels, top row first
        COLORREF expected[2][3];
    } cases[] = {
        {1, {red, blue}, {{0x40}, {0xA0}}, {{RED, BLUE, RED}, {BLUE, RED, BLUE}}},
        {4,
         {black, red, blue, green},
         {{0x12, 0x30}, {0x03, 0x20}},
         {{RED, BLUE, GREEN}, {RGB(0, 0, 0), GREEN, BLUE}}},
        {8,
         {black, red, blue, green},
         {{1, 2, 3}, {3, 0, 1}},
         {{RED, BLUE, GREEN}, {GREEN, RGB(0, 0, 0), RED}}},
        {24,
         {},
         {{0, 0, 255, 255, 0, 0, 0, 255, 0}, {1, 2, 3, 0, 0, 0, 255, 255, 255}},
         {{RED, BLUE, GREEN}, {RGB(3, 2, 1), RGB(0, 0, 0), WHITE}}},
    };
    HDC mem = CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        std::vector<uint8_t> dib = dibBytes(3, 2, c.bpp, c.palette, c.rows);
        HBITMAP b = ceCreateBitmapFromDib(dib.data(), dib.size());
        ASSERT_NE(b, nullptr) << c.bpp;
        BITMAP info;
        ASSERT_EQ(GetObjectW(b, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmBitsPixel, c.bpp);
        HGDIOBJ old = SelectObject(mem, b);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(GetPixel(mem, x, y), c.expected[y][x]) << c.bpp << " " << x << "," << y;
        // Encoded again at its own depth and palette, the bytes come back the same.
        std::vector<uint8_t> again;
        ASSERT_TRUE(
            ceEncodeDib(b, c.bpp, c.palette.data(), static_cast<int>(c.palette.size()), &again));
        EXPECT_EQ(again, dib) << c.bpp;
        // Selecting the old bitmap back frees `b` for deletion while the context serves the next
        // case.
        SelectObject(mem, old);
        DeleteObject(b);
        // A cut-off DIB is refused.
        EXPECT_EQ(ceCreateBitmapFromDib(dib.data(), dib.size() - 1), nullptr);
    }
    DeleteDC(mem);
}

TEST_F(GdiTest, GetDIBitsReadsRowsBackAtAnyDepth) {
    HBITMAP b = CreateCompatibleBitmap(nullptr, 3, 2);
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, b);
    PatBlt(mem, 0, 0, 3, 2, BLACKNESS);
    SetPixel(mem, 0, 0, WHITE);               // top left
    SetPixel(mem, 2, 1, RGB(250, 250, 250));  // bottom right, nearest to white
    // BITMAPINFO declares room for a single colour, while GetDIBits writes a colour table behind
    // the header at low depths; the array gives it that space.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof info.header;
    // With no buffer and a bit count of 0, GetDIBits only fills in the header that describes the
    // bitmap.
    ASSERT_EQ(
        GetDIBits(mem, b, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
    EXPECT_EQ(info.header.biBitCount, 32);
    EXPECT_EQ(info.header.biWidth, 3);
    info.header.biBitCount = 1;
    info.header.biHeight = 2;  // bottom row first
    // Two rows of 3 pixels at 1 bit, each padded to 4 bytes, so the second row starts at rows[4].
    uint8_t rows[8] = {};
    ASSERT_EQ(GetDIBits(mem, b, 0, 2, rows, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
              2);
    EXPECT_EQ(info.colours[1].rgbRed, 255);
    // 0x20 is 0010 0000, the third pixel from the left. It was (250, 250, 250) and has been
    // matched to white, index 1.
    EXPECT_EQ(rows[0], 0x20);  // bottom row: the right pixel
    EXPECT_EQ(rows[4], 0x80);  // top row: the left pixel
    DeleteDC(mem);
    DeleteObject(b);
}

TEST_F(GdiTest, BlitsCopyOnlyWhatTheSourceHasAndConvertColours) {
    HWND w = make(u"PAINTWND", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10);
    ceProcessPaint();
    // A 4-bit picture narrower than the copy, as the keyboards are.
    HBITMAP source = CreateCompatibleBitmap(nullptr, 18, 10);
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, source);
    PatBlt(mem, 0, 0, 18, 10, BLACKNESS);
    std::vector<uint8_t> dib;
    ASSERT_TRUE(ceEncodeDib(source, 4, ceStandardPalette16(), 16, &dib));
    HBITMAP four = ceCreateBitmapFromDib(dib.data(), dib.size());
    SelectObject(mem, four);
    HDC dc = GetDC(w);
    // Asks for 20 columns from a source of 18: columns 0 to 17 turn black and the last two keep
    // the window's white.
    EXPECT_TRUE(BitBlt(dc, 0, 0, 20, 10, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(px(17, 9), BLACK);
    EXPECT_EQ(px(18, 0), WHITE);
    // Black XOR black stays black, so the pixel must not change.
    EXPECT_TRUE(BitBlt(dc, 0, 0, 5, 5, mem, 0, 0, SRCINVERT));
    EXPECT_EQ(px(0, 0), BLACK);
    // Copied from an offset and cut to what can show, however large the call.
    PatBlt(dc, 0, 0, 20, 10, WHITENESS);
    // The target starts at -4, so screen x 13 shows source column 17 and y 5 shows row 9, the last
    // of each. Column 14 would need source column 18 and stays white.
    EXPECT_TRUE(BitBlt(dc, -4, -4, 1 << 20, 1 << 20, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(px(13, 5), BLACK);
    EXPECT_EQ(px(14, 5), WHITE);
    ReleaseDC(w, dc);
    DeleteDC(mem);
    DeleteObject(four);
    DeleteObject(source);
}

TEST_F(GdiTest, MonoGlyphsDrawInTheTextColourClippedToTheWindow) {
    HWND w = make(u"PAINTWND", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    ceProcessPaint();
    HDC dc = GetDC(w);
    const BYTE glyph[3] = {0xF0, 0x90, 0xF0};  // a 4 x 3 box, drawn at the right edge
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, BLACK);
    SetBkMode(dc, TRANSPARENT);
    // The glyph spans x 7 to 10 but the window ends at 9, so its last column must not reach the
    // desktop. Row 1 is 0x90, or 1001, which leaves x 8 unset: it keeps the white in TRANSPARENT
    // mode and takes the background colour in OPAQUE mode.
    EXPECT_TRUE(ceDrawMonoBitmap(dc, 7, 0, glyph, 4, 3, 1));
    EXPECT_EQ(px(7, 0), RGB(255, 0, 0));
    EXPECT_EQ(px(8, 1), WHITE);
    EXPECT_EQ(px(10, 0), DESKTOP);
    SetBkMode(dc, OPAQUE);
    EXPECT_TRUE(ceDrawMonoBitmap(dc, 7, 0, glyph, 4, 3, 1));
    EXPECT_EQ(px(8, 1), BLACK);
    // Nine pixels need two bytes a row, but the stride given is one.
    EXPECT_FALSE(ceDrawMonoBitmap(dc, 0, 0, glyph, 9, 3, 1));  // stride too short
    ReleaseDC(w, dc);
}

TEST_F(GdiTest, ImageListsMaskTheMaskColour) {
    HBITMAP picture = CreateCompatibleBitmap(nullptr, 8, 4);
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, picture);
    PatBlt(mem, 0, 0, 8, 4, BLACKNESS);
    // The picture splits into two 4 x 4 images. This pixel falls in image 0 at (1, 1); the one at
    // (5, 2) falls in image 1 at (1, 2).
    SetPixel(mem, 1, 1, GREY);
    SetPixel(mem, 5, 2, GREY);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_MASK, 2, 2);
    EXPECT_EQ(ImageList_AddMasked(list, picture, GREY), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    // The return value is the index of the first image added, so the second call gives 2 and
    // leaves four images, 0 to 3.
    EXPECT_EQ(ImageList_AddMasked(list, picture, GREY), 2);
    EXPECT_EQ(GetPixel(mem, 1, 1), GREY);  // the bitmap stays as it was

    HBITMAP canvas = CreateCompatibleBitmap(nullptr, 4, 4);
    SelectObject(mem, canvas);
    PatBlt(mem, 0, 0, 4, 4, WHITENESS);
    EXPECT_TRUE(ImageList_Draw(list, 1, mem, 0, 0, ILD_NORMAL));
    EXPECT_EQ(GetPixel(mem, 0, 0), BLACK);
    EXPECT_EQ(GetPixel(mem, 1, 2), WHITE);
    // The hole at (1, 1) belongs to image 0, so image 1 is solid here.
    EXPECT_EQ(GetPixel(mem, 1, 1), BLACK);
    EXPECT_FALSE(ImageList_Draw(list, 4, mem, 0, 0, ILD_NORMAL));
    EXPECT_TRUE(ImageList_Destroy(list));
    // The handle is a lookup key, so asking about a destroyed list finds nothing and counts 0.
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    DeleteDC(mem);
    DeleteObject(canvas);
    DeleteObject(picture);
}

TEST_F(GdiTest, TheDrawRecordKeepsTheLastPaintAndLiveFeedback) {
    HWND w = make(u"PAINTWND", WS_POPUP | WS_VISIBLE, 0, 0, 100, 40);
    HBRUSH grey = CreateSolidBrush(GREY);
    int paints = 0;
    painter = [&](HWND, HDC dc) {
        RECT r{1, 2, 31, 14};
        // The count picks the text, which lets the checks tell which paint a record came from.
        ceRecordTextDraw(dc, &r, paints++ ? u"second" : u"first", -1);
        HGDIOBJ old = SelectObject(dc, grey);
        PatBlt(dc, 1, 1, 20, 10, PATINVERT);
        SelectObject(dc, old);
    };
    ceProcessPaint();
    auto record = ceGetDrawRecord(w, CE_RECORD_PAINT);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].kind, CE_DRAW_TEXT);
    EXPECT_EQ(record[0].text, u"first");
    EXPECT_EQ(record[0].rect.right, 31);
    EXPECT_EQ(record[1].kind, CE_DRAW_INVERT);
    EXPECT_EQ(record[1].colour, GREY);

    // Press feedback: one inversion shows, the second takes it back.
    HDC dc = GetDC(w);
    SelectObject(dc, grey);
    // An inversion of the same rectangle with the same brush undoes the first on the screen, and
    // the record drops the pair as well.
    PatBlt(dc, 50, 0, 10, 10, PATINVERT);
    EXPECT_EQ(ceGetDrawRecord(w, CE_RECORD_FEEDBACK).size(), 1u);
    PatBlt(dc, 50, 0, 10, 10, PATINVERT);
    EXPECT_TRUE(ceGetDrawRecord(w, CE_RECORD_FEEDBACK).empty());
    RECT edge{70, 0, 90, 20}, far{0, 30, 10, 40};
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    // A second edge on the same rectangle replaces the first in the record; with `far` that leaves
    // two entries, not three.
    DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    DrawEdge(dc, &far, EDGE_RAISED, BF_RECT);
    ReleaseDC(w, dc);
    auto feedback = ceGetDrawRecord(w, CE_RECORD_FEEDBACK);
    ASSERT_EQ(feedback.size(), 2u);
    EXPECT_EQ(feedback[0].edge, static_cast<UINT>(EDGE_RAISED));

    // A paint of the upper part replaces the paint record and drops the
    // feedback it covers.
    RECT upper{0, 0, 100, 20};
    InvalidateRect(w, &upper, TRUE);
    ceProcessPaint();
    record = ceGetDrawRecord(w, CE_RECORD_PAINT);
    // Still two entries, not four: the new paint replaced the old record.
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].text, u"second");
    feedback = ceGetDrawRecord(w, CE_RECORD_FEEDBACK);
    ASSERT_EQ(feedback.size(), 1u);
    EXPECT_EQ(feedback[0].rect.top, 30);
    DeleteObject(grey);
}

// A scene of everything above, written for a look by eye.
TEST_F(GdiTest, SceneIsWrittenAsPng) {
    HWND sip = make(u"FACEWND", WS_POPUP | WS_VISIBLE, 0, 198, 240, 122);
    HWND panel = make(u"PAINTWND", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 240, 122, sip);
    make(u"PAINTWND", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 178, 223, 20, sip);
    HWND strip = make(u"PAINTWND", WS_CHILD | WS_VISIBLE, 19, 0, 202, 16, panel);
    // Overlaps `strip`, which was created first and so lies above it; the keys are drawn from y 18
    // down, clear of the strip's 16 rows.
    HWND keys = make(u"PAINTWND", WS_CHILD | WS_VISIBLE, 0, 0, 240, 80, panel);
    make(u"PAINTWND", WS_POPUP | WS_VISIBLE | WS_CAPTION, 20, 20, 200, 100);
    HBRUSH grey = CreateSolidBrush(GREY);
    painter = [&](HWND h, HDC dc) {
        if (h == keys) {
            SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
            // Keys are 16 wide at a pitch of 18; the last one spans x 217 to 232 and still fits
            // the 240 of the window.
            for (int i = 0; i < 13; ++i) Rectangle(dc, 1 + i * 18, 18, 17 + i * 18, 32);
            POINT arrow[3] = {{10, 60}, {20, 52}, {20, 68}};
            SelectObject(dc, GetStockObject(BLACK_BRUSH));
            Polygon(dc, arrow, 3);
            Ellipse(dc, 30, 50, 46, 66);
        } else if (h == strip) {
            for (int i = 0; i < 4; ++i) Rectangle(dc, i * 50, 0, i * 50 + 49, 16);
            SelectObject(dc, grey);
            // Inverts x 1 to 46 and y 1 to 13, inside the first cell, so that its outline stays.
            PatBlt(dc, 1, 1, 46, 13, PATINVERT);
        }
    };
    ceProcessPaint();
    // Drawn after the paint pass, since the strip's own painting would otherwise cover it. The
    // edge fits the second cell, x 50 to 98.
    HDC dc = GetDC(strip);
    RECT edge{50, 0, 99, 16};
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    ReleaseDC(strip, dc);
    EXPECT_TRUE(writePng("platform_scene.png", ceScreenPixels(), ceScreenWidth(), ceScreenHeight(),
                         ceScreenWidth()));
    DeleteObject(grey);
}

}  // namespace
