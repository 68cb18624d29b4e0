/*
 * Checks the whole-string converters against iconv called directly, over the JIS X 0208 grid, the
 * single bytes, the two-byte codes and the non-surrogate UTF-16 units. Further tests pin down what
 * happens to unmappable or cut-off input and at the edge of a small destination, where guard bytes
 * reveal a stray write. The last group drives the streaming converter in its required order: open
 * with a buffer, feed units, end with a zero unit, then close and take the count.
 */
#include <iconv.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kctrl/kctrl.h"

namespace {

// Naming the byte order keeps iconv from putting a byte order mark before the first unit.
const char* const UTF16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The reference: the C library's own CP932 tables, used directly.
class Reference {
  public:
    Reference()
        : toUnicode_(iconv_open(UTF16, "CP932")), fromUnicode_(iconv_open("CP932", UTF16)) {}
    ~Reference() {
        iconv_close(toUnicode_);
        iconv_close(fromUnicode_);
    }
    // Empty when the input has no form in the other encoding.
    std::u16string toUnicode(const std::string& sjis) {
        // Eight units are ample for the one character passed in; the string is then cut to what
        // was produced.
        std::u16string out(8, u'\0');
        size_t n = convert(toUnicode_, sjis.data(), sjis.size(), out.data(), out.size() * 2);
        // The count from convert is in bytes, two to a unit.
        out.resize(n / 2);
        return out;
    }
    std::string fromUnicode(char16_t unit) {
        std::string out(8, '\0');
        out.resize(convert(fromUnicode_, &unit, 2, out.data(), out.size()));
        return out;
    }

  private:
    // Returns the bytes written, or 0 if iconv fails or leaves input unread, so a truncated
    // character counts as having no form.
    static size_t convert(iconv_t cd, const void* in, size_t inLeft, void* out, size_t outSize) {
        char* inPtr = const_cast<char*>(static_cast<const char*>(in));
        char* outPtr = static_cast<char*>(out);
        size_t outLeft = outSize;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            inLeft != 0) {
            // Puts the descriptor back in its initial state, so one failure cannot affect the next
            // character.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return 0;
        }
        return outSize - outLeft;
    }
    iconv_t toUnicode_;
    iconv_t fromUnicode_;
};

// Shift-JIS bytes of JIS X 0208 row and cell (1..94 each).
std::string sjisOfCell(int row, int cell) {
    // Two rows share a lead byte, and the lead bytes jump from 0x9F at row 62 to 0xE0 at row 63.
    // Row 4, cell 2 gives 5 / 2 + 0x80 = 0x82 and 2 + 0x9E = 0xA0.
    int s1 = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    // In odd rows the trail byte skips 0x7F: cell 63 gives 0x7E and cell 64 gives 0x80. Even rows
    // start at 0x9F.
    int s2 = (row % 2 == 1) ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E;
    return std::string{static_cast<char>(s1), static_cast<char>(s2)};
}

// The default size is the whole buffer in bytes. The returned count leaves out the terminator, so
// the zero must sit exactly at that index.
std::u16string toUnicode(const char* sjis, int dstBytes = 512) {
    WCHAR buffer[256];
    int n = sjis2unicode(sjis, buffer, dstBytes);
    EXPECT_EQ(buffer[n], 0);
    return std::u16string(buffer, n);
}

// As above for the other direction; here a buffer element is one byte, so sizes and counts agree.
std::string toSjis(const std::u16string& text, int dstBytes = 256) {
    char buffer[256];
    int n = unicode2sjis(text.c_str(), buffer, dstBytes);
    EXPECT_EQ(buffer[n], 0);
    return std::string(buffer, n);
}

TEST(KanjiConversion, EveryJisX0208CellRoundTripsAsTheCLibraryConvertsIt) {
    Reference reference;
    int jisX0208 = 0;
    for (int row = 1; row <= 94; ++row) {
        for (int cell = 1; cell <= 94; ++cell) {
            std::string sjis = sjisOfCell(row, cell);
            std::u16string expected = reference.toUnicode(sjis);
            std::u16string unicode = toUnicode(sjis.c_str());
            ASSERT_EQ(unicode, expected) << "row " << row << " cell " << cell;
            // An unassigned cell has already been shown to give nothing on both sides, so there is
            // nothing to convert back.
            if (expected.empty()) continue;
            ASSERT_EQ(expected.size(), 1u);
            std::string back = toSjis(unicode);
            // Compared with the library's answer, not with the input, because a duplicate
            // character returns as its preferred code.
            ASSERT_EQ(back, reference.fromUnicode(expected[0]))
                << "row " << row << " cell " << cell;
            // The standard's own rows map one to one; only the vendor rows
            // (13, 89..92) have duplicates that come back elsewhere.
            if (row <= 8 || (row >= 16 && row <= 84)) {
                ASSERT_EQ(back, sjis) << "row " << row << " cell " << cell;
                ++jisX0208;
            }
        }
    }
    // Guards against a table that lacks characters: such cells would be skipped above without
    // failing.
    EXPECT_EQ(jisX0208, 6879);  // every character of JIS X 0208:1990
}

TEST(KanjiConversion, SingleBytesAndEveryUnitMatchTheCLibrary) {
    Reference reference;
    for (int byte = 1; byte <= 0xFF; ++byte) {
        // Lead bytes need a second byte and are covered by the next test.
        if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) continue;
        std::string sjis(1, static_cast<char>(byte));
        ASSERT_EQ(toUnicode(sjis.c_str()), reference.toUnicode(sjis)) << "byte " << byte;
    }
    // Zero is left out because it would end the string, and surrogates because they are no
    // characters by themselves.
    for (int unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        std::u16string text(1, static_cast<char16_t>(unit));
        ASSERT_EQ(toSjis(text), reference.fromUnicode(unit)) << "unit " << unit;
    }
}

// Every two-byte code, the code page's extensions and the unmapped pairs among
// them, converted twice: once as found and once as remembered from the first time.
TEST(KanjiConversion, EveryLeadAndTrailPairMatchesTheCLibraryEveryTime) {
    Reference reference;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        // A zero trail byte would end the string and turn the pair into a cut-off lead byte.
        for (int trail = 1; trail <= 0xFF; ++trail) {
            std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
            std::u16string expected = reference.toUnicode(sjis);
            // With the iconv converter an unmapped pair is remembered too, with a count of zero,
            // so its second pass must also come out empty.
            for (int pass = 0; pass < 2; ++pass)
                ASSERT_EQ(toUnicode(sjis.c_str()), expected)
                    << "lead " << lead << " trail " << trail << " pass " << pass;
        }
    }
}

TEST(KanjiConversion, UnmappableAndCutOffInputIsDropped) {
    struct Case {
        const char* sjis;
        std::u16string unicode;
    };
    // Literals are split after a hex escape because a following a, b or c would be read as another
    // hex digit.
    const Case cases[] = {
        {"a\x82\0"
         "zz",
         u"a"},         // cut-off lead byte: nothing read past it
        {"\x82", u""},  //
        {"a\x85\x40"
         "b",
         u"ab"},  // unassigned cell
        {"a\x80"
         "b\xFD"
         "c",
         u"abc"},  // bytes without a character
        {"\x82\xA0\x81\x20"
         "a",
         u"\u3042a"},  // lead byte and non-trail byte go as one
    };
    for (const Case& c : cases) EXPECT_EQ(toUnicode(c.sjis), c.unicode) << c.sjis;
    EXPECT_EQ(toSjis(u"a\u00E9b"), "ab");  // no code page 932 form
    // A surrogate pair and a lone surrogate are both dropped unit by unit.
    EXPECT_EQ(toSjis(u"a\xD83D\xDE00"
                     "b\xDC00"),
              "ab");  // surrogates
}

TEST(KanjiConversion, SjisToUnicodeStaysWithinTheDestination) {
    struct Case {
        int dstBytes;
        std::u16string expected;
    };
    // Sizes are in bytes and an odd one is rounded down: 7 bytes hold 3 units, which is two
    // characters and the terminator.
    const Case cases[] = {{2, u""},        {3, u""},        {4, u"a"},        {5, u"a"},
                          {6, u"a\u3042"}, {7, u"a\u3042"}, {8, u"a\u3042b"}, {20, u"a\u3042b"}};
    for (const Case& c : cases) {
        unsigned char bytes[32];
        std::memset(bytes, 0xAA, sizeof bytes);
        WCHAR* dst = reinterpret_cast<WCHAR*>(bytes);
        int n = sjis2unicode(
            "a\x82\xA0"
            "b",
            dst, c.dstBytes);
        EXPECT_EQ(std::u16string(dst, n), c.expected) << c.dstBytes;
        EXPECT_EQ(dst[n], 0) << c.dstBytes;
        // Starts at the first byte after the terminator; with n = 1 that is byte 4.
        for (int i = 2 * (n + 1); i < static_cast<int>(sizeof bytes); ++i)
            ASSERT_EQ(bytes[i], 0xAA) << c.dstBytes << " byte " << i;
    }
    // There is no room even for a terminator, so the destination must stay untouched.
    for (int dstBytes : {0, 1}) {
        WCHAR dst[2] = {0xAAAA, 0xAAAA};
        EXPECT_EQ(sjis2unicode("a", dst, dstBytes), 0);
        EXPECT_EQ(dst[0], 0xAAAA);
    }
}

// With 3 bytes the room is 2 after the terminator. Once "a" is stored, the two-byte character
// would bring the count to 3, so conversion stops there and "b" is not tried.
TEST(KanjiConversion, UnicodeToSjisNeverSplitsACharacter) {
    struct Case {
        int dstBytes;
        const char* expected;
    };
    // A character that does not fit ends the text, even if a later one would.
    const Case cases[] = {{1, ""},
                          {2, "a"},
                          {3, "a"},
                          {4, "a\x82\xA0"},
                          {5,
                           "a\x82\xA0"
                           "b"},
                          {9,
                           "a\x82\xA0"
                           "b"}};
    for (const Case& c : cases) {
        char dst[16];
        std::memset(dst, 0x55, sizeof dst);
        int n = unicode2sjis(u"a\u3042b", dst, c.dstBytes);
        EXPECT_EQ(std::string(dst, n), c.expected) << c.dstBytes;
        EXPECT_EQ(dst[n], 0);
        for (int i = n + 1; i < static_cast<int>(sizeof dst); ++i)
            ASSERT_EQ(dst[i], 0x55) << c.dstBytes << " byte " << i;
    }
    // A size of zero must not write even the terminator.
    char dst = 0x55;
    EXPECT_EQ(unicode2sjis(u"a", &dst, 0), 0);
    EXPECT_EQ(dst, 0x55);
}

class CodeConvStream : public ::testing::Test {
  protected:
    // One byte in, so the stream's buffer is not aligned for WCHAR.
    unsigned char storage[KCTRL_CODECONV_BUFFER_BYTES + 8];
    // Leaves one guard byte before the buffer and seven after it.
    unsigned char* buffer = storage + 1;
    void SetUp() override { std::memset(storage, 0xAA, sizeof storage); }
    // Reads the units back with memcpy because the buffer is unaligned, and fails if no zero unit
    // lies within its size.
    std::u16string text() {
        std::u16string out;
        for (int i = 0; i < KCTRL_CODECONV_BUFFER_BYTES / 2; ++i) {
            char16_t unit;
            std::memcpy(&unit, buffer + 2 * i, 2);
            if (unit == 0) return out;
            out += unit;
        }
        ADD_FAILURE() << "not terminated";
        return out;
    }
};

TEST_F(CodeConvStream, KeepsTheUnitsUpToTheZeroUnit) {
    setup_codeconv(buffer);
    for (char16_t unit : u"\u3042b\r\n") jis_unicode_char(unit);  // ends with its zero
    EXPECT_EQ(jis_unicode_char(u'x'), 0);                         // after the end
    // A repeated zero unit is accepted but changes neither the text nor the count.
    jis_unicode_char(0);
    // Closing returns the units stored without the zero: the kana, b, carriage return and line
    // feed.
    EXPECT_EQ(putchar_codeconv(0), 4);
    EXPECT_EQ(text(), u"\u3042b\r\n");
    EXPECT_EQ(jis_unicode_char(u'y'), 0);  // closed
    EXPECT_EQ(text(), u"\u3042b\r\n");
}

TEST_F(CodeConvStream, DropsUnitsBeyondItsRoom) {
    setup_codeconv(buffer);
    // Opening the stream writes a terminator at once, so the text is valid before the first unit
    // arrives.
    EXPECT_EQ(text(), u"");
    // Units 0 to 126 are stored; from 127 on the call returns 0, as the last place is kept for the
    // terminator.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(jis_unicode_char(u'a' + i % 26), i < 127 ? 1 : 0);
    // The zero unit is still taken by a full stream, since it only marks the end.
    jis_unicode_char(0);
    EXPECT_EQ(putchar_codeconv(0), 127);
    std::u16string expected;
    for (int i = 0; i < 127; ++i) expected += static_cast<char16_t>(u'a' + i % 26);
    EXPECT_EQ(text(), expected);
    // The buffer starts at index 1, so its first following guard byte is at its size plus 1.
    for (size_t i = KCTRL_CODECONV_BUFFER_BYTES + 1; i < sizeof storage; ++i)
        EXPECT_EQ(storage[i], 0xAA) << i;
    EXPECT_EQ(storage[0], 0xAA);
}

}  // namespace
