// The module's pictures as the module loads them from its resource table.
#include "controls/pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/module_resources.h"
#include "controls/resource_ids.h"
#include "platform/gdi.h"
#include "platform/resource.h"
#include "platform/screen.h"
#include "public/yomibo_public.h"

namespace yomibo {

namespace {

// Checks the module's six pictures as finished bitmaps, with no drawing done here. The fixture
// registers the resource table under a made-up instance handle, and the tests then look at each
// picture in two ways: through its stored DIB header and palette, and through pixels read back
// after a real bitmap load. The keyboard tests compare those pixels with the key tables, so a
// table and its picture must change together.
constexpr COLORREF BLACK = 0x000000;
constexpr COLORREF WHITE = 0xFFFFFF;

// Any handle serves as the module's instance here.
HINSTANCE testInstance() {
    // The address of a static is non-null and the same on every call, so registering, finding and
    // unregistering all use one handle.
    static int module;
    return reinterpret_cast<HINSTANCE>(&module);
}

class PicturesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(ceRegisterResources(testInstance(), moduleResources, moduleResourceCount));
    }
    static void TearDownTestSuite() { ceUnregisterResources(testInstance()); }

    // The resource's DIB header and palette.
    static const BITMAPINFO* header(int id) {
        // Returns null for an unknown number; otherwise the pointer leads into the resource data
        // itself, with the palette directly after the header.
        HRSRC r = FindResourceW(testInstance(), MAKEINTRESOURCEW(id), RT_BITMAP);
        if (r == nullptr) return nullptr;
        return static_cast<const BITMAPINFO*>(LockResource(LoadResource(testInstance(), r)));
    }
};

// A loaded picture read back as colours, rows top first.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB
    COLORREF at(int x, int y) const {
        // Rows lie one after another: in a picture 238 wide, (5, 2) is element 481. The
        // coordinates are not checked, so callers must stay inside the picture.
        uint32_t p = rgb[static_cast<size_t>(y) * width + x];
        // COLORREF keeps red in the low byte, so 0x00112233 comes out as 0x00332211.
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

// Any failure gives an empty Pixels with width 0, which callers test before reading a pixel that
// might not exist.
Pixels load(int id) {
    Pixels px;
    HBITMAP bitmap = LoadBitmapW(testInstance(), MAKEINTRESOURCEW(id));
    if (bitmap == nullptr) return px;
    if (!readBitmapPixels(bitmap, &px.rgb, &px.width, &px.height)) px = Pixels{};
    DeleteObject(bitmap);
    return px;
}

TEST_F(PicturesTest, SizesAndColourFormats) {
    struct {
        int id, width, height, bits;
    } cases[] = {
        {IDB_KBD_ROMA, 238, 80, 4},    {IDB_KBD_KANA, 238, 80, 4},
        {IDB_KBD_ENGLISH, 238, 80, 1}, {IDB_KBD_ENGLISH_SHIFT, 238, 80, 1},
        {IDB_BUTTON, 32, 16, 4},       {IDB_BUTTON_SMALL, 16, 16, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const BITMAPINFO* h = header(c.id);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->bmiHeader.biWidth, c.width);
        // A DIB height is negative when its rows are stored top first, so either row order passes.
        EXPECT_EQ(std::abs(h->bmiHeader.biHeight), c.height);
        EXPECT_EQ(h->bmiHeader.biBitCount, c.bits);
        Pixels px = load(c.id);
        EXPECT_EQ(px.width, c.width);
        EXPECT_EQ(px.height, c.height);
    }
}

TEST_F(PicturesTest, Palettes) {
    // The romaji picture: black, dark grey, light grey and white, four each.
    const BITMAPINFO* roma = header(IDB_KBD_ROMA);
    ASSERT_NE(roma, nullptr);
    const COLORREF greys[] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        const RGBQUAD& q = roma->bmiColors[i];
        // Entries 0 to 3 must be black, 4 to 7 dark grey, 8 to 11 light grey and 12 to 15 white.
        EXPECT_EQ(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue), greys[i / 4]) << i;
    }
    for (int id : {IDB_KBD_KANA, IDB_BUTTON, IDB_BUTTON_SMALL}) {
        const BITMAPINFO* h = header(id);
        ASSERT_NE(h, nullptr);
        // The comparison covers the reserved byte of each entry as well as its colours.
        EXPECT_EQ(std::memcmp(h->bmiColors, ceStandardPalette16(), 16 * sizeof(RGBQUAD)), 0) << id;
    }
}

// The image lists mask 0x808080: no button pixel may have it.
TEST_F(PicturesTest, ButtonImagesHaveNoMaskColour) {
    for (int id : {IDB_BUTTON, IDB_BUTTON_SMALL}) {
        Pixels px = load(id);
        ASSERT_GT(px.width, 0);
        int black = 0, white = 0;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) {
                EXPECT_NE(px.at(x, y), 0x808080u) << id << " at " << x << "," << y;
                black += px.at(x, y) == BLACK;
                white += px.at(x, y) == WHITE;
            }
        // The mask check alone would also pass on a blank picture; these counts require something
        // drawn.
        EXPECT_GT(black, 0);
        EXPECT_GT(white, 0);  // the kanji on the disc
        EXPECT_EQ(px.at(0, 0), 0xC0C0C0u) << id;
    }
}

struct KeyboardCase {
    int id;
    const KeyItem* keys;
};

bool insideSomeKey(const KeyItem* keys, int x, int y) {
    // An entry of width 0 ends the table. Right and bottom edges are exclusive: left 10 and width
    // 5 cover columns 10 to 14.
    for (const KeyItem* k = keys; k->width != 0; ++k)
        if (k->left <= x && x < k->left + k->width && k->top <= y && y < k->top + k->height)
            return true;
    return false;
}

// Where the two halves of the L-shaped return key meet, their outlines open.
bool onReturnJoin(const KeyItem* keys, int x, int y) {
    const KeyItem* parts[2] = {};
    int n = 0;
    for (const KeyItem* k = keys; k->width != 0 && n < 2; ++k)
        if (std::strcmp(k->label, "RET") == 0) parts[n++] = k;
    // The upper half must come first in the table, and its bottom must touch the lower half's top.
    if (n < 2 || parts[0]->top + parts[0]->height != parts[1]->top) return false;
    // The opening is the columns both halves share, without the two end ones, which stay black.
    // Halves covering columns 200 to 229 and 210 to 229 open at 211 to 228, in the two rows that
    // meet.
    int from = std::max(parts[0]->left, parts[1]->left);
    int to = std::min(parts[0]->left + parts[0]->width, parts[1]->left + parts[1]->width) - 1;
    return from < x && x < to && (y == parts[1]->top - 1 || y == parts[1]->top);
}

// Every key's outline is black where its table rectangle lies (cut to the
// picture), and every pixel outside all keys is white.
TEST_F(PicturesTest, KeyboardOutlinesFollowTheKeyTables) {
    const KeyboardCase cases[] = {{IDB_KBD_ROMA, romajiKeys},
                                  {IDB_KBD_KANA, kanaKeys},
                                  {IDB_KBD_ENGLISH, englishKeys},
                                  {IDB_KBD_ENGLISH_SHIFT, englishShiftKeys}};
    for (const KeyboardCase& c : cases) {
        SCOPED_TRACE(c.id);
        Pixels px = load(c.id);
        // Also stops a failed load here, before any pixel is read.
        ASSERT_EQ(px.width, KEYBOARD_PICTURE_WIDTH);
        for (const KeyItem* k = c.keys; k->width != 0; ++k) {
            // A key running past the picture must show its outline on the last column: left 230
            // and width 20 give 237, not 249.
            int right = std::min(k->left + k->width, px.width) - 1;
            int bottom = std::min(k->top + k->height, px.height) - 1;
            int misses = 0;
            for (int x = k->left; x <= right; ++x)
                for (int y : {k->top, bottom})
                    misses += px.at(x, y) != BLACK && !onReturnJoin(c.keys, x, y);
            // The sides get no exception for the return key; only horizontal edges may open.
            for (int y = k->top; y <= bottom; ++y)
                for (int x : {k->left, right}) misses += px.at(x, y) != BLACK;
            EXPECT_EQ(misses, 0) << "key " << k->label << " at " << k->left << "," << k->top;
        }
        int strays = 0;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x)
                strays += !insideSomeKey(c.keys, x, y) && px.at(x, y) != WHITE;
        EXPECT_EQ(strays, 0);
    }
}

TEST_F(PicturesTest, ShadingAndInversion) {
    auto centre = [](const Pixels& px, const KeyItem& k) {
        return px.at(k.left + 2, k.top + 2);  // inside the outline, clear of the label
    };
    Pixels roma = load(IDB_KBD_ROMA);
    ASSERT_GT(roma.width, 0);
    // The numbers are positions in the key table, so reordering the table moves these checks to
    // other keys.
    EXPECT_EQ(centre(roma, romajiKeys[28]), 0xC0C0C0u);  // a
    EXPECT_EQ(centre(roma, romajiKeys[29]), WHITE);      // s

    Pixels kana = load(IDB_KBD_KANA);
    ASSERT_GT(kana.width, 0);
    EXPECT_EQ(centre(kana, kanaKeys[2]), WHITE);       // あ
    EXPECT_EQ(centre(kana, kanaKeys[3]), 0xC0C0C0u);   // か
    EXPECT_EQ(centre(kana, kanaKeys[11]), 0xC0C0C0u);  // わ

    Pixels shift = load(IDB_KBD_ENGLISH_SHIFT);
    ASSERT_GT(shift.width, 0);
    const KeyItem& sft = englishShiftKeys[40];
    // Ties position 40 to the shift key before its colours are judged.
    ASSERT_STREQ(sft.label, "SFT");
    EXPECT_EQ(centre(shift, sft), BLACK);
    int white = 0;
    // Skips the one-pixel outline. The bounds are not cut to the picture, so this key must lie
    // wholly inside it.
    for (int y = sft.top + 1; y < sft.top + sft.height - 1; ++y)
        for (int x = sft.left + 1; x < sft.left + sft.width - 1; ++x)
            white += shift.at(x, y) == WHITE;
    EXPECT_GT(white, 10);  // the word, white on black
    // The same position in the unshifted picture stays white, so the inversion tells the two
    // English pictures apart.
    EXPECT_EQ(centre(load(IDB_KBD_ENGLISH), englishKeys[40]), WHITE);
}

}  // namespace

}  // namespace yomibo
