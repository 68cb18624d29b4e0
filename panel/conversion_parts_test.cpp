// The conversion's parts (ConvertParts): after the whole conversion the strip
// offers its first part and the first word's other words; a tap commits that
// part alone, learns its words, and leaves the rest of the reading composed,
// converted again after the committed word. Parts that find no room go on
// the next page of a reading no dictionary line matches. Without the setting
// the strip is as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

const char* const FEELING = "\x8A\xB4\x82\xB6";  // 感じ, read かんじ too
const char* const MOON = "\x8A\x77\x8D\x73";  // 学行, read がっこう too: alone, likelier than 学校

class ConversionPartsTest : public PanelHost {
  protected:
    const std::string kanji = std::string(KA) + N + JI;
    const std::string gakkou = std::string(GA) + XTSU + KO + U;

    void SetUp() override {
        PanelHost::SetUp();
        // Alone 漢字 before 感じ and 学行 before 学校; after 漢字 or 感じ, 学校.
        writeDeviceFile("Dic/model.dat",
                        test_conversion_model::image(
                            {Word{kanji, KANJI, 2000, 0}, Word{kanji, FEELING, 2100, 0},
                             Word{gakkou, GAKKOU, 2000, 0}, Word{gakkou, MOON, 1900, 0}},
                            {Bigram{KANJI, GAKKOU, 496}, Bigram{FEELING, GAKKOU, 496}}));
        reloadConversionModel();
        writableSettings().convert = 1;
        writableSettings().convertParts = 1;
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
    int indexOf(const std::string& item) const {
        const std::vector<std::string> items = candidates();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == item) return static_cast<int>(i);
        return -1;
    }
};

// The strip: the reading, the conversion, its first part, the first word's
// other word, each once; a tap on a part commits it and leaves the rest, which
// converts after it (学校, not 学行 as alone); the rest then commits as usual.
TEST_F(ConversionPartsTest, APartCommitsAloneAndTheRestConvertsAfterIt) {
    for (const char* first : {KANJI, FEELING}) {
        SCOPED_TRACE(first);
        typeLetters("kanjigakkou");
        // The row holds the first part; the other word is on the next page.
        EXPECT_EQ(candidates(),
                  (std::vector<std::string>{kanji + gakkou, std::string(KANJI) + GAKKOU, KANJI}));
        if (first == FEELING) {
            tap("DWN");
            ASSERT_GE(candidates().size(), 2u);
            EXPECT_EQ(candidates()[1], FEELING);
        }
        tapCandidate(indexOf(first) + 1);
        EXPECT_EQ(pending(), first);
        EXPECT_EQ(readingText(), gakkou);
        ASSERT_GE(candidates().size(), 1u);
        EXPECT_EQ(candidates()[0], gakkou);
        EXPECT_EQ(indexOf(MOON) < 0 || indexOf(GAKKOU) < indexOf(MOON), true);
        ASSERT_GE(indexOf(GAKKOU), 1);
        tapCandidate(indexOf(GAKKOU) + 1);
        EXPECT_EQ(pending(), std::string(first) + GAKKOU);
        EXPECT_EQ(readingText(), "");
        tap("RET");
    }
    // A reading typed afresh starts a sentence again: 学行, as alone.
    typeLetters("gakkoukanji");
    ASSERT_GE(candidates().size(), 2u);
    EXPECT_EQ(candidates()[1], std::string(MOON) + KANJI);
}

// A part is learnt as a committed conversion's words are: the word lines to
// the front, and the phrase line from it to the word committed after it.
TEST_F(ConversionPartsTest, LearningAfterAPart) {
    typeLetters("kanjigakkou");
    tap("DWN");
    tapCandidate(indexOf(FEELING) + 1);
    const std::string words = bucketBytes("word", bucketOfKey(KA));
    EXPECT_EQ(words.find(std::string(KA) + N + SHI + " " + FEELING + "\r\n"), 0u) << words;
    EXPECT_STREQ(moduleState().lastCommitted, FEELING);
    tapCandidate(indexOf(GAKKOU) + 1);
    EXPECT_EQ(bucketBytes("phrase", bucketOfKey(FEELING)),
              std::string(FEELING) + " " + GAKKOU + " " + KA + TSU + KO + U + "\r\n");
    EXPECT_STREQ(moduleState().lastCommitted, GAKKOU);
}

// A reading no dictionary line matches, too long for its parts beside the
// conversion: the parts left go on the next page, every part once; a part
// tapped there commits as on the first; back on the first page, as before.
TEST_F(ConversionPartsTest, PartsWithoutRoomGoOnTheNextPage) {
    typeLetters("kanjigakkoukanjigakkou");
    const std::vector<std::string> first = candidates();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[2], KANJI);
    tap("DWN");
    const std::vector<std::string> second = candidates();
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], "\x81\x63" + gakkou.substr(2));  // the reading's end
    EXPECT_EQ(second[1], FEELING);
    for (const std::string& item : second) EXPECT_NE(item, KANJI);
    tap("DWN");  // no third page
    EXPECT_EQ(candidates(), second);
    tap("UP");
    EXPECT_EQ(candidates(), first);
    tap("DWN");
    tapCandidate(2);
    EXPECT_EQ(pending(), FEELING);
    EXPECT_EQ(readingText(), gakkou + kanji + gakkou);
    // The first item of that page commits the whole reading.
    tap("CAN");
    tap("CAN");
    typeLetters("kanjigakkoukanjigakkou");
    tap("DWN");
    tapCandidate(1);
    EXPECT_EQ(pending(), kanji + gakkou + kanji + gakkou);
}

// A conversion that fits whole beside the reading's end only without its first
// part keeps its whole text: the part goes on the next page.
TEST_F(ConversionPartsTest, AConversionThatFitsWholeStaysWhole) {
    typeLetters("kanjigakkoukanjigakkoukanji");
    const std::string conversion = std::string(KANJI) + GAKKOU + KANJI + GAKKOU + KANJI;
    const std::vector<std::string> first = candidates();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1], conversion);
    tap("DWN");
    ASSERT_GE(candidates().size(), 2u);
    EXPECT_EQ(candidates()[1], KANJI);
}

// A conversion that is the reading itself is shown once, as the reading, and
// its parts follow on the next page (page 0 keeps the dictionary's words): a
// word the kana stand for is one tap there.
TEST_F(ConversionPartsTest, AConversionShownAsTheReadingStillHasItsParts) {
    writeDeviceFile(
        "Dic/model.dat",
        test_conversion_model::image({Word{kanji, kanji, 1000, 0}, Word{kanji, KANJI, 2000, 0},
                                      Word{gakkou, gakkou, 1000, 0}, Word{gakkou, GAKKOU, 2000, 0}},
                                     {}));
    reloadConversionModel();
    typeLetters("kanjigakkou");
    const std::vector<std::string> first = candidates();
    ASSERT_GE(first.size(), 1u);
    EXPECT_EQ(first[0], kanji + gakkou);
    for (const std::string& item : first) EXPECT_NE(item, KANJI);
    tap("DWN");
    const std::vector<std::string> strip = candidates();
    ASSERT_GE(strip.size(), 3u);
    EXPECT_EQ(strip[1], kanji);
    EXPECT_EQ(strip[2], KANJI);
    tapCandidate(3);
    EXPECT_EQ(pending(), KANJI);
    EXPECT_EQ(readingText(), gakkou);
}

// A reading that converts to one word has no parts: the dictionary's words
// follow the conversion in their own order (幹事, the one used last, first),
// not pushed off the row or behind the model's other word (感じ).
TEST_F(ConversionPartsTest, AOneWordConversionLeavesTheDictionarysWordsInTheirOrder) {
    const char* const MANAGER = "\x8A\xB2\x8E\x96";     // 幹事, read かんじ too
    const std::string key = std::string(KA) + N + SHI;  // the stored reading, normalised
    writeBucket(
        "word", bucketOfKey(key.c_str()),
        key + " " + MANAGER + "\r\n" + key + " " + FEELING + "\r\n" + key + " " + KANJI + "\r\n");
    typeLetters("kanji");
    EXPECT_EQ(candidates(), (std::vector<std::string>{kanji, KANJI, MANAGER, FEELING,
                                                      "\x83J\x83\x93\x83W"}));  // カンジ
}

// Without the setting (or without the conversion) the strip is as it was.
TEST_F(ConversionPartsTest, WithoutTheSettingTheStripIsAsBefore) {
    std::vector<std::vector<std::string>> strips[2];
    for (int parts : {0, 1}) {
        writableSettings().convertParts = parts;
        writableSettings().convert = 0;
        for (const char* letters : {"kanjigakkou", "kanjigakkoukanjigakkou", "kanji"}) {
            typeLetters(letters);
            strips[parts].push_back(candidates());
            tap("CAN");
        }
    }
    EXPECT_EQ(strips[0], strips[1]);
    writableSettings().convertParts = 0;
    writableSettings().convert = 1;
    typeLetters("kanjigakkou");
    EXPECT_EQ(candidates(),
              (std::vector<std::string>{kanji + gakkou, std::string(KANJI) + GAKKOU}));
}

}  // namespace

}  // namespace yomibo
