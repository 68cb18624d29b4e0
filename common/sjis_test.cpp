#include "common/sjis.h"

#include <gtest/gtest.h>

#include <string>

namespace yomibo {

namespace {

std::string trimmed(std::string text, size_t limit) {
    char buffer[128] = {};
    text.copy(buffer, sizeof buffer - 1);
    trimToTail(buffer, limit);
    return buffer;
}

// あいうえお in Shift-JIS: 82A0 82A2 82A4 82A6 82A8.
const std::string A = "\x82\xA0", I = "\x82\xA2", U = "\x82\xA4", E = "\x82\xA6", O = "\x82\xA8";

TEST(TrimToTail, KeepsWholeCharactersOfTheTail) {
    EXPECT_EQ(trimmed(A + I + U + E + O, 8), I + U + E + O);
    EXPECT_EQ(trimmed("a" + A + I + U + E, 8), A + I + U + E);
    EXPECT_EQ(trimmed(A + I + U + E + O + "a", 8), U + E + O + "a");
}

TEST(TrimToTail, ShortTextAndCutOffCharacter) {
    EXPECT_EQ(trimmed("abc", 8), "abc");
    EXPECT_EQ(trimmed("", 8), "");
    // A lead byte directly before the terminator counts as one character.
    EXPECT_EQ(trimmed("abcdefgh\x82", 8), "bcdefgh\x82");
}

TEST(WellFormedSjis, LeadBytesNeedATrailByte) {
    struct Case {
        std::string text;
        bool wellFormed;
    };
    // clang-format off
    const Case cases[] = {
        {"", true},
        {"abc 1/2", true},
        {A + I + "x", true},
        {"\x81\x40\x9F\x7E\xE0\x80\xFC\xFC", true},  // trail bounds
        {"\xA1\xDF", true},                              // half-width katakana are single bytes
        {"\x82", false},                                  // cut off at the end
        {A + "\x82", false},
        {"\x82 ", false},  // a space is no second byte
        {"\x82\r\n", false},
        {"\x82\x3F", false},
        {"\x82\x7F", false},
        {"\x82\xFD", false},
        {"\xFC\x00", false},
        {"\x82\xC2\x82 \x83\x62\x82\r\n", false},  // a lone 0x82 inside a line
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(isWellFormedSjis(c.text.data(), c.text.size()), c.wellFormed);
    }
}

// The zero-terminated form, and the bytes code page 932 leaves unused.
TEST(WellFormedSjis, TableOfTexts) {
    struct Case {
        const char* text;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", true},
        {"kaisha\r\n", true},
        {"\x82\xa9\x82\xc2", true},   // かつ
        {"\xb6\xdd", true},           // half-width katakana
        {"\x81\x40 ", true},          // full-width space, space
        {"\xfc\xfc", true},           // last lead and trail byte
        {"\x82", false},              // a lead byte cut off
        {"\x82\xa9\x82", false},      // the same after a kana
        {"\x82\x20\x83\x62", false},  // a space after a lead byte
        {"\x82\x0d\x0a", false},      // a line end after a lead byte
        {"\x82\x3f", false},          // below the trail range
        {"\x82\x7f", false},          // the hole in the trail range
        {"\x82\xfd", false},          // above the trail range
        {"a\x80", false},             // bytes code page 932 leaves unused
        {"\xa0", false},
        {"\xfd", false},
        {"\xff\x40", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(isWellFormedSjis(c.text), c.wellFormed);
    }
}

}  // namespace

}  // namespace yomibo
