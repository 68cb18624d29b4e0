#include <iconv.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kctrl/kctrl.h"

namespace {

class KanjiFont : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(InitKanjiControls(nullptr), 0); }
    void TearDown() override { ReleaseKanjiControls(); }

    // Pixels set in a glyph, and whether any lies right of the given width.
    static int ink(const BYTE* bits, int width, bool* outside) {
        int count = 0;
        *outside = false;
        for (int y = 0; y < KCTRL_FONT_HEIGHT; ++y)
            for (int x = 0; x < 8 * KCTRL_GLYPH_STRIDE; ++x)
                if (bits[y * KCTRL_GLYPH_STRIDE + x / 8] & (0x80 >> (x % 8))) {
                    ++count;
                    if (x >= width) *outside = true;
                }
        return count;
    }
};

TEST(KanjiMetrics, FixedCellAndHalfWidthSet) {
    EXPECT_EQ(GetFontH(), 12);
    EXPECT_EQ(GetFontHW(), 6);
    EXPECT_EQ(GetFontZW(), 2 * GetFontHW());
    struct Case {
        WCHAR unit;
        bool half;
    };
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
        ASSERT_NE(bits, nullptr) << std::hex << static_cast<int>(c.unit);
        bool outside;
        EXPECT_GT(ink(bits, c.width, &outside), 4) << std::hex << static_cast<int>(c.unit);
        EXPECT_FALSE(outside) << std::hex << static_cast<int>(c.unit);
    }
    EXPECT_NE(std::string(reinterpret_cast<const char*>(kctrlGlyph(u'\u3042')), 24),
              std::string(reinterpret_cast<const char*>(kctrlGlyph(u'\u4F1A')), 24));
    bool outside;
    EXPECT_EQ(ink(kctrlGlyph(u' '), 6, &outside), 0);
    EXPECT_EQ(ink(kctrlGlyph(u'\u3000'), 12, &outside), 0);
    // Neither font has these: drawn as boxes.
    for (WCHAR unit : {u'\u00E9', u'\u2460' /* ① */, u'\uE000', u'\n'})
        EXPECT_EQ(kctrlGlyph(unit), nullptr) << std::hex << static_cast<int>(unit);
}

TEST_F(KanjiFont, EveryJisX0208CharacterHasAGlyph) {
    iconv_t cd =
        iconv_open(std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE", "CP932");
    int withGlyph = 0;
    for (int row = 1; row <= 84; ++row) {
        if (row >= 9 && row <= 15) continue;  // vendor rows
        for (int cell = 1; cell <= 94; ++cell) {
            char sjis[2] = {
                static_cast<char>((row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0)),
                static_cast<char>(row % 2 ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E)};
            char16_t unit;
            char *in = sjis, *out = reinterpret_cast<char*>(&unit);
            size_t inLeft = 2, outLeft = 2;
            if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            if (kctrlGlyph(unit) != nullptr) ++withGlyph;
        }
    }
    iconv_close(cd);
    EXPECT_EQ(withGlyph, 6879);
}

TEST(KanjiFontFiles, MissingOrWrongFontRefusesToStart) {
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
    const Case cases[] = {{"/nonexistent/fonts", "/nonexistent/fonts/shnm6x12a.pcf.gz"},
                          {dir, "shnmk12.pcf.gz"}};
    for (const Case& c : cases) {
        kctrlSetFontDirectory(c.directory.c_str());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(InitKanjiControls(nullptr), 0) << c.directory;
        std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(message, ::testing::HasSubstr(c.named));
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
        EXPECT_EQ(kctrlGlyph(u'A'), nullptr);
    }
    kctrlSetFontDirectory(nullptr);
    EXPECT_NE(InitKanjiControls(nullptr), 0);
    EXPECT_NE(kctrlGlyph(u'A'), nullptr);
    ReleaseKanjiControls();
    EXPECT_EQ(kctrlGlyph(u'A'), nullptr);
    for (const char* name : {"/shnm6x12a.pcf.gz", "/shnm6x12r.pcf.gz", "/shnmk12.pcf.gz"})
        unlink((dir + name).c_str());
    rmdir(dir.c_str());
}

}  // namespace
