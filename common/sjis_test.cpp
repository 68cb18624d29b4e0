#include "common/sjis.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
