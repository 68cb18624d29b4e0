/*
 * Checks placement, refusal, duplicates and box widths of the candidate list on the module-wide
 * state itself. Most tests pass widths computed without the font, so their pixel sums hold on any
 * device; only the last one measures with GetFontHW. The fixture holds a const reference to the
 * live list, so a test sees each change at once, and an unchanged list is proved by comparing it
 * byte for byte with a copy taken before the call.
 */
#include "prediction/candidates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kctrl/kctrl.h"
#include "prediction/prediction_state_internal.h"

namespace yomibo {

namespace {

class CandidateListTest : public ::testing::Test {
  protected:
    // The list outlives a test, so records left by an earlier one would take up row space and
    // shift the expected positions.
    void SetUp() override { resetCandidates(); }

    const CandidateList& list = writablePredictionState().candidateList;

    // Width of `word`'s box with a 5-pixel half width, as on a device with a
    // 10-pixel font: four two-byte characters make 46 pixels.
    static int width5(const char* word) {
        return static_cast<int>(std::strlen(word)) * 5 + CANDIDATE_PADDING;
    }
    static int add5(const char* word, const char* reading = "r") {
        return addCandidateWithWidth(word, reading, width5(word));
    }
};

// Four hiragana (8 bytes): あいうえ
constexpr const char* FOUR_KANA = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6";

TEST_F(CandidateListTest, ResetEmptiesTheStrip) {
    add5("one");
    add5("two");
    resetCandidates();
    EXPECT_EQ(list.candidateCount, 0);
    EXPECT_EQ(list.candidateItems[0].width, 0);
    EXPECT_EQ(list.rowFill[0], 0);
}

TEST_F(CandidateListTest, RowTakesCandidatesWhileUsedWidthStaysBelowRowWidth) {
    ASSERT_EQ(width5(FOUR_KANA), 46);
    // 30 bytes at 5 pixels make 150, and the padding adds 6.
    const std::string thirtyBytes(30, 'x');  // 156 pixels
    ASSERT_EQ(add5(thirtyBytes.c_str()), 1);
    ASSERT_EQ(list.rowFill[0], 156);

    // 156 + 46 = 202 is not below 202: refused, nothing changes.
    CandidateList before = list;
    EXPECT_EQ(add5(FOUR_KANA), 0);
    EXPECT_EQ(std::memcmp(&before, &list, sizeof list), 0);

    // 156 + 41 = 197 fits, placed right after the first.
    EXPECT_EQ(add5("abcdefg"), 1);
    EXPECT_EQ(list.candidateCount, 2);
    const KeyItem& k = list.candidateItems[1];
    EXPECT_EQ(k.left, 156);
    EXPECT_EQ(k.top, 0);
    EXPECT_EQ(k.width, 41);
    EXPECT_EQ(k.height, STRIP_ROW_HEIGHT);
    EXPECT_STREQ(k.label, "abcdefg");
    EXPECT_STREQ(k.value, "r");
    // The end record now follows the second candidate.
    EXPECT_EQ(list.candidateItems[2].width, 0);
    EXPECT_EQ(list.rowFill[0], 197);
}

// An empty row skips the room test, so 300 pixels enter a 202-pixel row. After that 300 + 7 is far
// above the limit, and even a narrow word is refused.
TEST_F(CandidateListTest, FirstCandidateGoesInEvenWhenWiderThanTheRow) {
    EXPECT_EQ(addCandidateWithWidth("wide", "w", 300), 1);
    EXPECT_EQ(list.candidateCount, 1);
    EXPECT_EQ(list.candidateItems[0].left, 0);
    EXPECT_EQ(list.candidateItems[0].top, 0);
    EXPECT_EQ(list.candidateItems[0].width, 300);
    EXPECT_EQ(addCandidateWithWidth("next", "n", 7), 0);
    EXPECT_EQ(list.candidateCount, 1);
}

TEST_F(CandidateListTest, ListedWordIsNotAddedAgain) {
    add5("ab", "first");
    add5("cd");
    CandidateList before = list;
    // Only the word counts: another reading does not list it twice.
    EXPECT_EQ(add5("ab", "second"), 1);
    EXPECT_EQ(std::memcmp(&before, &list, sizeof list), 0);
    EXPECT_STREQ(list.candidateItems[0].value, "first");
}

// Boxes one pixel wide use only 100 of the row's 202 pixels, so the record count and not the row
// width ends the page.
TEST_F(CandidateListTest, HundredthRecordEndsThePage) {
    char word[8];
    for (int i = 1; i <= 99; ++i) {
        std::snprintf(word, sizeof word, "%d", i);
        ASSERT_EQ(addCandidateWithWidth(word, "r", 1), 1) << i;
    }
    EXPECT_EQ(addCandidateWithWidth("100", "r", 1), 0);
    EXPECT_EQ(list.candidateCount, CANDIDATE_MAX);
    EXPECT_EQ(list.candidateItems[CANDIDATE_MAX].width, 0);
    // The hundredth word was stored although the call returned 0: here 0 means that no more will
    // fit, not that the word was lost.
    EXPECT_STREQ(list.candidateItems[99].label, "100");
    // Full: even a listed word gets 0 now.
    EXPECT_EQ(addCandidateWithWidth("1", "r", 1), 0);
    EXPECT_EQ(addCandidateWithWidth("101", "r", 1), 0);
    EXPECT_EQ(list.candidateCount, CANDIDATE_MAX);
}

TEST_F(CandidateListTest, TextTooLongForARecordIsSkipped) {
    add5("ab");
    CandidateList before = list;
    const std::string fits(KEY_TEXT_SIZE - 1, 'w');
    const std::string tooLong(KEY_TEXT_SIZE, 'w');
    // Skipped with 1, so a search pass goes on instead of taking the strip as full.
    EXPECT_EQ(addCandidateWithWidth(tooLong.c_str(), "r", 10), 1);
    // The reading has the same limit as the word, and exceeding it is enough to skip the record.
    EXPECT_EQ(addCandidateWithWidth("cd", tooLong.c_str(), 10), 1);
    EXPECT_EQ(std::memcmp(&before, &list, sizeof list), 0);

    EXPECT_EQ(addCandidateWithWidth(fits.c_str(), fits.c_str(), 10), 1);
    EXPECT_EQ(list.candidateCount, 2);
    EXPECT_EQ(std::string(list.candidateItems[1].label), fits);
    EXPECT_EQ(std::string(list.candidateItems[1].value), fits);
}

TEST_F(CandidateListTest, WidthComesFromTheHalfWidthGlyph) {
    const int hw = GetFontHW();
    EXPECT_EQ(textWidth(""), 0);
    EXPECT_EQ(textWidth("abc"), 3 * hw);
    EXPECT_EQ(textWidth(FOUR_KANA), 8 * hw);
    EXPECT_EQ(addCandidate(FOUR_KANA, "r"), 1);
    // Four two-byte characters are 8 bytes and so 8 half widths; the padding belongs to the box
    // and is not part of textWidth.
    EXPECT_EQ(list.candidateItems[0].width, 8 * hw + CANDIDATE_PADDING);
    EXPECT_EQ(list.rowFill[0], 8 * hw + CANDIDATE_PADDING);
}

}  // namespace

}  // namespace yomibo
