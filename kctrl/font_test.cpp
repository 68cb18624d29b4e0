/*
 * Tests the kanji text library: cell metrics, glyph bitmaps, drawn pixels, the platform's draw
 * record, refusal of wrong font files and the count of users. KanjiFont starts the library before
 * a test and releases it after; KanjiDrawing adds a bitmap whose pixels can be read back. The
 * loaded font and the user count are global to the process, so a test has to release what it
 * started: with a leftover user, the next start would only count one more and read no font file.
 */
#include <iconv.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kctrl/kanji_internal.h"
#include "kctrl/kctrl.h"
#include "platform/gdi.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace {

class KanjiFont : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, but TearDown still runs; its release then finds no
    // user and returns at once.
    void SetUp() override { ASSERT_NE(InitKanjiControls(nullptr), 0); }
    void TearDown() override { ReleaseKanjiControls(); }

    // Pixels set in a glyph, and whether any lies right of the given width.
    static int ink(const BYTE* bits, int width, bool* outside) {
        int count = 0;
        *outside = false;
        // Scans all 16 columns of the two-byte stride, so a stray bit in the padding right of a
        // full-width cell counts as outside too. Column 9, for example, is byte 1 with mask 0x40.
        for (int y = 0; y < KCTRL_FONT_HEIGHT; ++y)
            for (int x = 0; x < 8 * KCTRL_GLYPH_STRIDE; ++x)
                if (bits[y * KCTRL_GLYPH_STRIDE + x / 8] & (0x80 >> (x % 8))) {
                    ++count;
                    if (x >= width) *outside = true;
                }
        return count;
    }
};

// Runs without starting the library: the metrics and the half-width rule do not depend on a loaded
// font.
TEST(KanjiMetrics, FixedCellAndHalfWidthSet) {
    EXPECT_EQ(GetFontH(), 12);
    EXPECT_EQ(GetFontHW(), 6);
    EXPECT_EQ(GetFontZW(), 2 * GetFontHW());
    struct Case {
        WCHAR unit;
        bool half;
    };
    // The values stand on both sides of each border: 0x7F and 0x80, 0xFF60 and 0xFF61, 0xFF9F and
    // 0xFFA0.
    const Case cases[] = {{0x0000, true},  {0x0041, true},  {0x007F, true},  {0x0080, false},
                          {0x00A5, false}, {0x3042, false}, {0xFF21, false}, {0xFF60, false},
                          {0xFF61, true},  {0xFF9F, true},  {0xFFA0, false}, {0xD800, false}};
    for (const Case& c : cases)
        EXPECT_EQ(is_hankaku(c.unit) != 0, c.half) << std::hex << static_cast<int>(c.unit);
}

TEST_F(KanjiFont, DrawnCharactersHaveInkInsideTheirCell) {
    struct Case {
        WCHAR unit;
        int width;
    };
    const Case cases[] = {{u'A', 6},
                          {u'~', 6},
                          {u'\uFF71', 6} /* ｱ */,
                          {u'\u3042', 12} /* あ */,
                          {u'\u4F1A', 12} /* 会 */,
                          {u'\uFF21', 12} /* Ａ */};
    for (const Case& c : cases) {
        const BYTE* bits = kctrlGlyph(c.unit);
        // Fatal, because ink() would read through the null pointer.
        ASSERT_NE(bits, nullptr) << std::hex << static_cast<int>(c.unit);
        bool outside;
        EXPECT_GT(ink(bits, c.width, &outside), 4) << std::hex << static_cast<int>(c.unit);
        EXPECT_FALSE(outside) << std::hex << static_cast<int>(c.unit);
    }
    // Compares whole bitmaps, 12 rows of 2 bytes. The explicit length is needed because a glyph
    // may contain zero bytes, which would end a C string early.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(kctrlGlyph(u'\u3042')), 24),
              std::string(reinterpret_cast<const char*>(kctrlGlyph(u'\u4F1A')), 24));
    bool outside;
    // The spaces do have a glyph, with no pixel set; the units further down have none at all and
    // give null.
    EXPECT_EQ(ink(kctrlGlyph(u' '), 6, &outside), 0);
    EXPECT_EQ(ink(kctrlGlyph(u'\u3000'), 12, &outside), 0);
    // Neither font has these: drawn as boxes.
    for (WCHAR unit : {u'\u00E9', u'\u2460' /* ① */, u'\uE000', u'\n'})
        EXPECT_EQ(kctrlGlyph(unit), nullptr) << std::hex << static_cast<int>(unit);
}

// Walks the row and cell grid of JIS X 0208, builds each Shift-JIS code, converts it with iconv
// and counts the units that have a glyph. The library's own converter takes no part in it.
TEST_F(KanjiFont, EveryJisX0208CharacterHasAGlyph) {
    // With the byte order named, iconv writes no byte order mark, which would take the two bytes
    // of room meant for the character.
    iconv_t cd =
        iconv_open(std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE", "CP932");
    int withGlyph = 0;
    for (int row = 1; row <= 84; ++row) {
        if (row >= 9 && row <= 15) continue;  // vendor rows
        for (int cell = 1; cell <= 94; ++cell) {
            // Two rows share one lead byte: rows 1 to 62 give 0x81..0x9F, rows 63 to 84 give
            // 0xE0..0xEA. Odd rows use trail bytes from 0x40 and skip 0x7F, even rows start at
            // 0x9F. Row 4, cell 2 gives 0x82 0xA0, the kana あ.
            char sjis[2] = {
                static_cast<char>((row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0)),
                static_cast<char>(row % 2 ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E)};
            char16_t unit;
            char *in = sjis, *out = reinterpret_cast<char*>(&unit);
            size_t inLeft = 2, outLeft = 2;
            if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
                // Unassigned cells fail to convert; this puts the converter back in its initial
                // state before the next one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            if (kctrlGlyph(unit) != nullptr) ++withGlyph;
        }
    }
    iconv_close(cd);
    // The standard has 6879 characters, 6355 of them kanji.
    EXPECT_EQ(withGlyph, 6879);
}

// Text drawn into a white 32-bit bitmap, read back pixel by pixel.
class KanjiDrawing : public KanjiFont {
  protected:
    static constexpr int WIDTH = 80, HEIGHT = 16;
    // Pixels as the bitmap stores them, 0x00RRGGBB; a COLORREF made by RGB() has red in the low
    // byte instead.
    static constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    // Points into the bitmap's own memory, so it is valid until TearDown deletes the bitmap.
    uint32_t* pixels = nullptr;

    void SetUp() override {
        KanjiFont::SetUp();
        BITMAPINFO info = {};
        // The negative height puts the top row first, and 32-bit pixels leave no padding between
        // rows; pixel() relies on both for its index.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), WIDTH, -HEIGHT, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        pixels = static_cast<uint32_t*>(bits);
        previous = SelectObject(dc, bitmap);
        RECT all = {0, 0, WIDTH, HEIGHT};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
    }
    void TearDown() override {
        // A bitmap must not be deleted while selected into a context, so the previous one goes
        // back first.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
        KanjiFont::TearDown();
    }
    uint32_t pixel(int x, int y) const { return pixels[y * WIDTH + x] & 0xFFFFFF; }
    // The cell at (x, y) shows exactly the glyph's bits, in black on white.
    void expectCell(int x, int y, const BYTE* bits, int width, const char* what) const {
        for (int row = 0; row < KCTRL_FONT_HEIGHT; ++row)
            for (int col = 0; col < width; ++col) {
                bool set = bits[row * KCTRL_GLYPH_STRIDE + col / 8] & (0x80 >> (col % 8));
                // A mismatch ends this helper, not the calling test, which goes on to its next
                // cell.
                ASSERT_EQ(pixel(x + col, y + row), set ? BLACK : WHITE)
                    << what << " at " << col << "," << row;
            }
    }
};

TEST_F(KanjiDrawing, GlyphsFollowOneAnotherFromTheTopLeftCorner) {
    const char16_t* text = u"A\u3042\u4F1A\uFF71\u00E9\t";  // Aあ会ｱé and a tab
    RECT rect = {3, 2, 30, 14};                             // narrower than the text
    // é has no glyph but is not half width, so it advances 12; the tab advances 6. The sum is 54
    // in a rectangle 27 wide: the rectangle gives the start and does not cut the text.
    EXPECT_EQ(KDrawText(dc, text, -1, &rect, 0), 6 + 12 + 12 + 6 + 12 + 6);
    // Each left edge is the previous one plus its advance: 3, 9, 21, 33, then 39 for the box.
    expectCell(3, 2, kctrlGlyph(u'A'), 6, "A");
    expectCell(9, 2, kctrlGlyph(u'\u3042'), 12, "\u3042");
    expectCell(21, 2, kctrlGlyph(u'\u4F1A'), 12, "\u4F1A");
    expectCell(33, 2, kctrlGlyph(u'\uFF71'), 6, "\uFF71");
    // Without a glyph: an outline box of the full width.
    for (int col = 0; col < 12; ++col)
        for (int row = 0; row < 12; ++row) {
            // The outline runs along columns and rows 1 and 10, leaving a one-pixel margin inside
            // the cell: 36 pixels in all.
            bool edge = (col == 1 || col == 10 || row == 1 || row == 10) && col >= 1 && col <= 10 &&
                        row >= 1 && row <= 10;
            ASSERT_EQ(pixel(39 + col, 2 + row), edge ? BLACK : WHITE) << col << "," << row;
        }
    int ink = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            bool inText = x >= 3 && x < 51 && y >= 2 && y < 14;  // the tab is blank
            if (!inText) {
                ASSERT_EQ(pixel(x, y), WHITE) << x << "," << y;
            }
            ink += pixel(x, y) == BLACK;
        }
    EXPECT_GT(ink, 60);
}

TEST_F(KanjiDrawing, DrawsInTheTextColourAndCoversTheCellsWhenOpaque) {
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 0, 0));
    RECT rect = {0, 0, WIDTH, HEIGHT};
    // The length takes in the space, the newline and あ but not xyz. The two blanks advance 6 each,
    // so あ starts at x 12.
    EXPECT_EQ(KDrawText(dc, u" \n\u3042xyz", 2 + 1, &rect, 0), 6 + 6 + 12);  // len 3
    const BYTE* a = kctrlGlyph(u'\u3042');
    for (int y = 0; y < KCTRL_FONT_HEIGHT; ++y)
        for (int x = 0; x < 30; ++x) {
            bool set = x >= 12 && x < 24 &&
                       (a[y * KCTRL_GLYPH_STRIDE + (x - 12) / 8] & (0x80 >> ((x - 12) % 8)));
            // The background covers the blank cells and the unset glyph bits, and ends with the
            // last cell at x 24. Text and background differ in red and blue, so swapped channels
            // would fail.
            uint32_t expected = x >= 24 ? WHITE : set ? 0x0000FF : 0xFF0000;
            ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
        }
}

LRESULT CALLBACK plainWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(KanjiFont, RecordsEachDrawOnceWithItsRectangleAndText) {
    ASSERT_TRUE(ceCreateScreen(240, 80));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = plainWindow;
    wc.lpszClassName = u"KCTRLTEST";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"KCTRLTEST", u"", WS_POPUP | WS_VISIBLE, 10, 10, 100, 40,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HDC dc = GetDC(window);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, TRANSPARENT);
    RECT rect = {2, 3, 80, 15};
    EXPECT_EQ(KDrawText(dc, u"\u4F1Aab", 2, &rect, 0), 18);
    ReleaseDC(window, dc);
    std::vector<CeDrawItem> record = ceGetDrawRecord(window, CE_RECORD_FEEDBACK);
    // Two cells are drawn but one record is expected, holding the text cut to its length and the
    // caller's rectangle: right is 80, not the 20 where the cells end.
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].kind, CE_DRAW_TEXT);
    EXPECT_EQ(record[0].text, u"\u4F1Aa");
    EXPECT_EQ(record[0].rect.left, 2);
    EXPECT_EQ(record[0].rect.top, 3);
    EXPECT_EQ(record[0].rect.right, 80);
    EXPECT_EQ(record[0].rect.bottom, 15);
    bool outside;
    int ink = KanjiFont::ink(kctrlGlyph(u'\u4F1A'), 12, &outside) +
              KanjiFont::ink(kctrlGlyph(u'a'), 6, &outside);
    int blue = 0;
    // Counts over the whole screen, so both clipped ink and stray ink change the total.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 240; ++x) blue += ceGetScreenPixel(x, y) == RGB(0, 0, 255);
    EXPECT_EQ(blue, ink);  // on the screen, through the window's context
    ceDestroyScreen();
    UnregisterClassW(u"KCTRLTEST", nullptr);
}

// KDrawText's strips against its reference, each cell drawn alone: the same
// pixels for every kind of text, cut by a window above and by the screen's
// edges, opaque and transparent, and the same width returned.
TEST_F(KanjiFont, StripsDrawWhatCellsDrawnOneByOneDraw) {
    ASSERT_TRUE(ceCreateScreen(240, 60));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = plainWindow;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = u"KCTRLSTRIP";
    RegisterClassW(&wc);
    // The window's first 20 columns lie off the screen, so text that starts there is cut by the
    // left edge.
    HWND under = CreateWindowExW(0, u"KCTRLSTRIP", u"", WS_POPUP | WS_VISIBLE, -20, 5, 250, 40,
                                 nullptr, nullptr, nullptr, nullptr);
    // Above it, so that the text's clip has several rectangles.
    CreateWindowExW(0, u"KCTRLSTRIP", u"", WS_POPUP | WS_VISIBLE, 60, 12, 30, 6, nullptr, nullptr,
                    nullptr, nullptr);
    ceProcessPaint();
    std::u16string many;
    // One cell in three is a half-width letter: 50 * 6 + 100 * 12 = 1500 pixels, far wider than
    // the screen.
    for (int i = 0; i < 150; ++i)
        many += static_cast<char16_t>(i % 3 ? u'\u3042' + i : u'a' + i % 26);
    struct Case {
        const char* what;
        std::u16string text;
        int x, y;
    };
    const Case cases[] = {
        {"ascii", u"Yomibo 123", 3, 2},
        {"kana and kanji", u"\u4F1A\u793E\u3042", 1, 9},
        {"half-width katakana", u"\uFF71\uFF72 \uFF73", 40, 4},
        {"no glyph and control", u"a\u00E9\u2460\n\tb", 30, 0},
        {"odd widths side by side", u"a\u3042b\u3044c\u3046", 55, 8},
        {"more cells than a strip", many, -3, 14},
        {"left of the screen", u"\u4F1Aabc\u793E", -25, 20},
        {"past the bottom", u"xyz\u4F1A", 100, 33},
        {"empty", u"", 5, 5},
    };
    for (const Case& c : cases)
        for (int mode : {OPAQUE, TRANSPARENT}) {
            SCOPED_TRACE(std::string(c.what) + (mode == OPAQUE ? ", opaque" : ", transparent"));
            std::vector<uint32_t> shots[2];
            int widths[2];
            // Pass 0 draws with the reference, pass 1 with KDrawText.
            for (int way = 0; way < 2; ++way) {
                // Both passes must start from the same picture: a null window invalidates all
                // windows, and the repaint clears the previous pass's text.
                InvalidateRect(nullptr, nullptr, TRUE);
                ceProcessPaint();
                HDC dc = GetDC(under);
                SetTextColor(dc, RGB(0, 0, 255));
                SetBkColor(dc, RGB(255, 255, 0));
                SetBkMode(dc, mode);
                RECT rect = {c.x, c.y, c.x + 200, c.y + KCTRL_FONT_HEIGHT};
                const int length = static_cast<int>(c.text.size());
                widths[way] = way ? KDrawText(dc, c.text.c_str(), length, &rect, 0)
                                  : kanjiDrawTextByCell(dc, c.text.c_str(), length, &rect);
                ReleaseDC(under, dc);
                // Copied, because the next pass draws into the same screen memory.
                shots[way].assign(ceScreenPixels(), ceScreenPixels() + 240 * 60);
            }
            EXPECT_EQ(widths[1], widths[0]);
            EXPECT_TRUE(shots[1] == shots[0]);
        }
    ceDestroyScreen();
    UnregisterClassW(u"KCTRLSTRIP", nullptr);
}

TEST(KanjiFontFiles, MissingOrWrongFontRefusesToStart) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char templ[] = "/tmp/kctrl_fontsXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = templ;
    const std::string misc = "/usr/share/fonts/X11/misc/";
    // Two right files and a 14-pixel kanji font under the 12-pixel name.
    ASSERT_EQ(symlink((misc + "shnm6x12a.pcf.gz").c_str(), (dir + "/shnm6x12a.pcf.gz").c_str()), 0);
    ASSERT_EQ(symlink((misc + "shnm6x12r.pcf.gz").c_str(), (dir + "/shnm6x12r.pcf.gz").c_str()), 0);
    ASSERT_EQ(symlink((misc + "shnmk14.pcf.gz").c_str(), (dir + "/shnmk12.pcf.gz").c_str()), 0);
    struct Case {
        std::string directory;
        const char* named;
    };
    // The first folder does not exist, and the message must give the full path of a file in it. In
    // the second all three names exist, and the kanji font must be refused for its content.
    const Case cases[] = {{"/nonexistent/fonts", "/nonexistent/fonts/shnm6x12a.pcf.gz"},
                          {dir, "shnmk12.pcf.gz"}};
    for (const Case& c : cases) {
        kctrlSetFontDirectory(c.directory.c_str());
        ::testing::internal::CaptureStderr();
        // A refused start counts no user, so no release follows and the next start tries to load
        // again.
        EXPECT_EQ(InitKanjiControls(nullptr), 0) << c.directory;
        std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(message, ::testing::HasSubstr(c.named));
        // The first newline must be the last character, so exactly one line was printed. An empty
        // message would pass here, npos being equal to size() - 1 for size 0, but the check above
        // excludes it.
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
        // This holds in the second case too, where the half-width files are right: a failed load
        // must not leave part of the font behind.
        EXPECT_EQ(kctrlGlyph(u'A'), nullptr);
    }
    kctrlSetFontDirectory(nullptr);
    EXPECT_NE(InitKanjiControls(nullptr), 0);
    EXPECT_NE(kctrlGlyph(u'A'), nullptr);
    ReleaseKanjiControls();
    EXPECT_EQ(kctrlGlyph(u'A'), nullptr);
    // The links go first because rmdir takes only an empty folder; unlink removes the link and
    // leaves the installed font alone.
    for (const char* name : {"/shnm6x12a.pcf.gz", "/shnm6x12r.pcf.gz", "/shnmk12.pcf.gz"})
        unlink((dir + name).c_str());
    rmdir(dir.c_str());
}

}  // namespace

// The host program and the module each start the library; the font stays
// until the last of them releases it.
TEST(KanjiStartup, StaysLoadedUntilTheLastRelease) {
    ASSERT_NE(InitKanjiControls(nullptr), 0);
    ASSERT_NE(InitKanjiControls(nullptr), 0);
    // The count drops from 2 to 1 here; the next release brings it to 0 and frees the font.
    ReleaseKanjiControls();
    EXPECT_NE(kctrlGlyph(u'A'), nullptr);
    ReleaseKanjiControls();
    EXPECT_EQ(kctrlGlyph(u'A'), nullptr);
    ReleaseKanjiControls();  // one release too many changes nothing
    EXPECT_EQ(kctrlGlyph(u'A'), nullptr);
}
