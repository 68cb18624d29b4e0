// Committing the whole reading's conversion: the text goes to the host as any
// candidate's, and learning takes its words one by one, as if each had been
// chosen after the one before (word lines, and phrase lines between them), not
// the sentence as one word. A first item that shows only the reading's end
// commits the whole reading.
#include <gtest/gtest.h>

#include <string>

#include "common/module_state.h"
#include "common/settings_writer.h"
#include "dictionary/conversion_model.h"
#include "dictionary/test_conversion_model.h"
#include "panel/panel_test_host.h"
#include "prediction/conversion.h"
#include "prediction/prediction_state.h"

namespace yomibo {

namespace {

using namespace sj;
using test_conversion_model::Bigram;
using test_conversion_model::Word;

const char* const USE = "\x8E\x67";  // 使
const char* const TA = "\x82\xBD";   // た

class ConversionCommitTest : public PanelHost {
  protected:
    void SetUp() override {
        PanelHost::SetUp();
        const std::string kanji = std::string(KA) + N + JI,
                          gakkou = std::string(GA) + XTSU + KO + U;
        // 使った as the model counts it: the stem 使, then っ and た; the word
        // dictionary knows 使っ (つかつ) as one word.
        writeDeviceFile(
            "Dic/model.dat",
            test_conversion_model::image(
                {Word{kanji, KANJI, 2000, 0}, Word{gakkou, GAKKOU, 2000, 0},
                 Word{std::string(TSU) + KA, USE, 2000, 0}, Word{XTSU, XTSU, 1500, 0},
                 Word{TA, TA, 1500, 0}},
                {Bigram{KANJI, GAKKOU, 496}, Bigram{USE, XTSU, 496}, Bigram{XTSU, TA, 496}}));
        writeBucket("word", bucketOfKey(TSU),
                    std::string(TSU) + KA + TSU + " " + USE + XTSU + "\r\n");
        reloadConversionModel();
        writableSettings().convert = 1;
        writableSettings().saveDic = 1;
        start(LAYOUT_ROMA);
    }
    void TearDown() override {
        reloadConversionModel();
        resetConversion();
        PanelHost::TearDown();
    }
    void typeLetters(const std::string& letters) {
        for (char c : letters) tap(std::string(1, c));
    }
};

TEST_F(ConversionCommitTest, LearnsEachWordAfterTheOneBefore) {
    typeLetters("kanjigakkou");
    ASSERT_GE(candidates().size(), 2u);
    EXPECT_EQ(candidates()[1], std::string(KANJI) + GAKKOU);
    tapCandidate(2);
    EXPECT_EQ(pending(), std::string(KANJI) + GAKKOU);
    // Both words moved to the front of their bucket, the later one first; the
    // phrase line 漢字 → 学校; no line for the two as one word.
    const std::string words = bucketBytes("word", bucketOfKey(KA));
    EXPECT_EQ(words.find(std::string(KA) + TSU + KO + U + " " + GAKKOU + "\r\n"), 0u) << words;
    EXPECT_NE(words.find(std::string(KA) + N + SHI + " " + KANJI + "\r\n"), std::string::npos);
    EXPECT_EQ(words.find(std::string(KANJI) + GAKKOU), std::string::npos);
    EXPECT_EQ(bucketBytes("phrase", bucketOfKey(KANJI)),
              std::string(KANJI) + " " + GAKKOU + " " + KA + TSU + KO + U + "\r\n");
    EXPECT_STREQ(moduleState().lastCommitted, GAKKOU);
}

// A stem and its kana ending, apart in the model, are learnt as the one word the
// dictionary holds (使っ), never as the stem alone; what follows stays a word.
TEST_F(ConversionCommitTest, StemAndEndingAreLearntAsTheDictionarysWord) {
    typeLetters("tsukatta");
    ASSERT_GE(candidates().size(), 2u);
    EXPECT_EQ(candidates()[1], std::string(USE) + XTSU + TA);
    tapCandidate(2);
    const std::string words = bucketBytes("word", bucketOfKey(TSU));
    EXPECT_EQ(words, std::string(TSU) + KA + TSU + " " + USE + XTSU + "\r\n") << words;
    EXPECT_EQ(bucketBytes("phrase", bucketOfKey((std::string(USE) + XTSU).c_str())),
              std::string(USE) + XTSU + " " + TA + " " + TA + "\r\n");
    EXPECT_STREQ(moduleState().lastCommitted, TA);
}

TEST_F(ConversionCommitTest, ShortenedReadingCommitsTheWholeReading) {
    // A reading long enough that it and its conversion do not fit one row.
    const std::string letters = "kanjigakkoukanjigakkou";
    typeLetters(letters);
    ASSERT_TRUE(predictionState().readingShortened);
    const std::string reading = readingText();
    EXPECT_NE(candidates()[0], reading);
    tapCandidate(1);
    EXPECT_EQ(pending(), reading);
    // The next words' strip that follows holds no reading: its first item is its own.
    ASSERT_FALSE(predictionState().readingShortened);
    ASSERT_FALSE(predictionState().conversionListed);
}

// A sentence too long for the strip: the reading and the conversion show their
// ends, and each commits whole, the conversion learnt word by word; so too a
// reading longer than a candidate holds (63 bytes).
TEST_F(ConversionCommitTest, LongSentenceShowsBothEndsAndCommitsThemWhole) {
    const std::string ellipsis = "\x81\x63";
    for (int times : {3, 5}) {
        SCOPED_TRACE(times);
        std::string letters, conversion;
        for (int i = 0; i < times; ++i) {
            letters += "kanjigakkou";
            conversion += std::string(KANJI) + GAKKOU;
        }
        for (int pick : {1, 2}) {
            SCOPED_TRACE(pick);
            typeLetters(letters);
            const std::string reading = readingText();
            ASSERT_EQ(candidates().size(), 2u);
            ASSERT_TRUE(predictionState().readingShortened);
            EXPECT_EQ(candidates()[0].rfind(ellipsis, 0), 0u);
            EXPECT_TRUE(reading.ends_with(candidates()[0].substr(ellipsis.size())));
            EXPECT_EQ(candidates()[1].rfind(ellipsis, 0), 0u);
            EXPECT_TRUE(conversion.ends_with(candidates()[1].substr(ellipsis.size())));
            tapCandidate(pick);
            EXPECT_EQ(pending(), pick == 1 ? reading : conversion);
            tap("RET");
        }
    }
    // The last commit was the conversion, learnt as its two words.
    EXPECT_STREQ(moduleState().lastCommitted, GAKKOU);
}

TEST_F(ConversionCommitTest, NextWordAfterAConversionCommitsAsItIs) {
    // Commit the conversion, then the first next word the strip predicts.
    writeBucket("phrase", bucketOfKey(GAKKOU),
                std::string(GAKKOU) + " " + KANJI + " " + KA + N + SHI + "\r\n");
    typeLetters("kanjigakkoukanjigakkou");
    ASSERT_TRUE(predictionState().readingShortened);
    tapCandidate(2);
    ASSERT_FALSE(candidates().empty());
    const std::string next = candidates()[0];
    tapCandidate(1);
    EXPECT_EQ(pending(), std::string(KANJI) + GAKKOU + KANJI + GAKKOU + next);
}

}  // namespace

}  // namespace yomibo
