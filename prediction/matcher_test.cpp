/*
 * Checks the matcher with tables of pattern, error limit, text and expected result, and with
 * single tests for the limits and for recompiling. Compiling must come before matching in each
 * case, because both calls work on the module's one shared pattern. Several tests also read the
 * compiled masks, accept bit or error limit, which a match result alone would not show.
 */
#include "prediction/matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "prediction/prediction_state_internal.h"

namespace yomibo {

namespace {

// か き く が in Shift-JIS.
const std::string KA = "\x82\xA9", KI = "\x82\xAB", KU = "\x82\xAD", GA = "\x82\xAA";
// Class brackets.
const std::string OPEN = "\x01", CLOSE = "\x02";

// A negative errors value is a valid case: it makes the pattern match nothing.
struct MatchCase {
    std::string pattern;
    int errors;
    std::string text;
    int expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in MatchCase's namespace;
// without it a failing case would be shown as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << "pattern \"" << c.pattern << "\" k=" << c.errors << " text \"" << c.text << "\"";
}

class MatcherCases : public testing::TestWithParam<MatchCase> {};

TEST_P(MatcherCases, MatchesAsExpected) {
    const MatchCase& c = GetParam();
    compilePattern(c.pattern.c_str(), c.errors);
    EXPECT_EQ(matchPattern(c.text.c_str()), c.expected);
}

// "bc" fails with one error although only a is missing, because no deletion can happen before the
// first text byte is read. "a" lacks two bytes and passes only with limit 2. "abcd" passes because
// its last byte counts as an insertion.
INSTANTIATE_TEST_SUITE_P(
    OneError, MatcherCases,
    testing::Values(MatchCase{"abc", 1, "ab", 1}, MatchCase{"abc", 1, "ac", 1},
                    MatchCase{"abc", 1, "abd", 1}, MatchCase{"abc", 1, "axbc", 1},
                    MatchCase{"abc", 1, "xabc", 1}, MatchCase{"abc", 1, "abc", 1},
                    MatchCase{"abc", 1, "abcd", 1}, MatchCase{"abc", 1, "bc", 0},
                    MatchCase{"abc", 1, "a", 0}, MatchCase{"abc", 0, "abd", 0},
                    MatchCase{"abc", 2, "a", 1}, MatchCase{"abc", 2, "xbz", 1},
                    MatchCase{"abc", -1, "abc", 0}));

// Each character takes two positions. KA and GA share their first byte, so GA + KI fails at the
// second byte. KI + KA + KI contains the key but fails because matching is anchored at the start.
INSTANTIATE_TEST_SUITE_P(PrefixKey, MatcherCases,
                         testing::Values(MatchCase{KA + KI + " ", 0, KA + KI, 1},
                                         MatchCase{KA + KI + " ", 0, KA + KI + KU, 1},
                                         MatchCase{KA + KI + " ", 0, KA + KI + "/" + KU, 1},
                                         MatchCase{KA + KI + " ", 0, KA, 0},
                                         MatchCase{KA + KI + " ", 0, KI + KA + KI, 0},
                                         MatchCase{KA + KI + " ", 0, GA + KI, 0},
                                         // '/' ends the text before the pattern is through.
                                         MatchCase{KA + KI + KU + " ", 0, KA + KI + "/" + KU, 0},
                                         MatchCase{KA + KI + KU + " ", 0, KA + KI + KU, 1}));

// In "axxb" the state after a stays active over both x bytes until b arrives. No wildcard follows
// b, so the extra z in "axxbz" leaves no active state.
INSTANTIATE_TEST_SUITE_P(
    WildcardsAndClasses, MatcherCases,
    testing::Values(MatchCase{"a b", 0, "ab", 1}, MatchCase{"a b", 0, "axxb", 1},
                    MatchCase{"a b", 0, "axxbz", 0}, MatchCase{" b", 0, "xxxb", 1},
                    MatchCase{"a" + OPEN + "xyz" + CLOSE + "c", 0, "axc", 1},
                    MatchCase{"a" + OPEN + "xyz" + CLOSE + "c", 0, "ayc", 1},
                    MatchCase{"a" + OPEN + "xyz" + CLOSE + "c", 0, "abc", 0},
                    // A class holds any byte, a space included, at one position.
                    MatchCase{OPEN + " a" + CLOSE + "b", 0, " b", 1},
                    MatchCase{OPEN + " a" + CLOSE + "b", 0, "xb", 0},
                    // A class left open ends at the terminator: one position.
                    MatchCase{"a" + OPEN + "xy", 0, "ay", 1},
                    MatchCase{"a" + OPEN + "xy", 0, "a", 0},
                    MatchCase{"a" + OPEN + "xy", 0, "ayz", 0}));

// An empty pattern has START_BIT as its accept bit, which is active before any byte is read. A
// first '/' keeps it so, while "a" clears it.
INSTANTIATE_TEST_SUITE_P(
    EmptyAndSpaces, MatcherCases,
    testing::Values(MatchCase{"", 0, "", 1}, MatchCase{"", 0, "/abc", 1}, MatchCase{"", 0, "a", 0},
                    MatchCase{"  ", 0, "", 1}, MatchCase{"  ", 0, "anything", 1},
                    MatchCase{" ", 2, "", 1},
                    // With 0 errors a text shorter than the pattern never matches.
                    MatchCase{"abcd ", 0, "abc", 0}));

// Seven characters are 14 positions, and 0x4000 shifted right 14 times is 1. An eighth shifts the
// bit out, and an accept bit of 0 matches nothing at any error limit.
TEST(Matcher, FourteenPositionsFitFifteenDoNot) {
    std::string seven, eight;
    for (int i = 0; i < 7; ++i) seven += KA;
    eight = seven + KI;
    for (int k = 0; k <= 2; ++k) {
        compilePattern(seven.c_str(), k);
        EXPECT_EQ(writablePredictionState().fuzzyPattern.acceptBit, 1u);
        EXPECT_EQ(matchPattern(seven.c_str()), 1) << "k=" << k;
        compilePattern(eight.c_str(), k);
        EXPECT_EQ(writablePredictionState().fuzzyPattern.acceptBit, 0u);
        EXPECT_EQ(matchPattern(eight.c_str()), 0) << "k=" << k;
    }
    // Single bytes reach the exact edge of 14 against 15, which two-byte characters step over.
    std::string fifteen(15, 'a');
    compilePattern(fifteen.c_str(), 0);
    EXPECT_EQ(matchPattern(fifteen.c_str()), 0);
    fifteen.pop_back();
    compilePattern(fifteen.c_str(), 0);
    EXPECT_EQ(matchPattern(fifteen.c_str()), 1);
}

// The leading space absorbs any run, so the result depends only on where z stands: as byte 29 it
// is read, as byte 30 it is not.
TEST(Matcher, ExaminesTwentyNineBytesAtMost) {
    compilePattern(" z", 0);
    EXPECT_EQ(matchPattern((std::string(28, 'x') + "z").c_str()), 1);
    EXPECT_EQ(matchPattern((std::string(29, 'x') + "z").c_str()), 0);
    // A prefix key is decided by the first 29 bytes whatever follows.
    compilePattern("ab ", 0);
    EXPECT_EQ(matchPattern(("ab" + std::string(200, 'q')).c_str()), 1);
}

// The limit passed with the null pattern is ignored as well: "xbz" still matches through its one
// substitution, while "zz" would need two.
TEST(Matcher, NullPatternKeepsThePreviousOne) {
    compilePattern("ab ", 1);
    compilePattern(nullptr, 0);
    EXPECT_EQ(writablePredictionState().fuzzyPattern.maxErrors, 1);
    EXPECT_EQ(matchPattern("abz"), 1);
    EXPECT_EQ(matchPattern("xbz"), 1);
    EXPECT_EQ(matchPattern("zz"), 0);
}

// Without clearing, x would still pass the first position, and old wildcard bits would keep states
// active that "ab" does not have.
TEST(Matcher, RecompilingClearsThePreviousMasks) {
    compilePattern("x y ", 0);
    compilePattern("ab", 0);
    EXPECT_EQ(writablePredictionState().fuzzyPattern.wildcardMask, 0u);
    EXPECT_EQ(matchPattern("ab"), 1);
    EXPECT_EQ(matchPattern("x"), 0);
}

TEST(Matcher, ErrorLimitAboveTwoIsClamped) {
    compilePattern("abc", 5);
    // matchPattern has three state words and uses maxErrors as the highest index, so an unclamped
    // 5 would run past them.
    EXPECT_EQ(writablePredictionState().fuzzyPattern.maxErrors, 2);
    EXPECT_EQ(matchPattern("xbz"), 1);  // two substitutions
    EXPECT_EQ(matchPattern("xyz"), 0);  // three would be needed
}

TEST(Matcher, OpenClassReadsNothingPastTheTerminator) {
    // Bytes behind the terminator would close the class and add a position.
    const char pattern[] = "a\x01x\0\x02q";
    compilePattern(pattern, 0);
    // The letter a and the open class take one position each, hence two shifts.
    EXPECT_EQ(writablePredictionState().fuzzyPattern.acceptBit, START_BIT >> 2);
    EXPECT_EQ(matchPattern("ax"), 1);
    EXPECT_EQ(writablePredictionState().fuzzyPattern.charMasks[static_cast<unsigned char>('q')],
              0u);
}

}  // namespace

}  // namespace yomibo
