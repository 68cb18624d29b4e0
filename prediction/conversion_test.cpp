// The whole-reading conversion on a small model the tests write: the lattice's
// best path (unigrams, bigrams, backoff, kana no word covers), the lattice kept
// between readings against one built afresh, and the strip with the setting on:
// the conversion second and once, the pages after the first as without it, and
// a missing or damaged model giving the strip of today.
#include "prediction/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "dictionary/conversion_model.h"
#include "dictionary/test_conversion_model.h"
#include "dictionary/test_dict_fixture.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search.h"
#include "prediction/search_test_fixture.h"

namespace yomibo {

namespace {

using test_conversion_model::Bigram;
using test_conversion_model::Word;

// Shift-JIS kana and kanji (kept apart so that no hex escape runs into a letter).
const std::string KI = "\x82\xAB", SMALL_YO = "\x82\xE5", U = "\x82\xA4", HA = "\x82\xCD",
                  I = "\x82\xA2", TE = "\x82\xC4", N = "\x82\xF1", DE = "\x82\xC5", SU = "\x82\xB7",
                  NU = "\x82\xCA", KATA_KI = "\x83\x4C", KATA_SMALL_YO = "\x83\x87",
                  KATA_U = "\x83\x45";
const std::string KYOU = KI + SMALL_YO + U, TENKI = TE + N + KI, II = I + I, DESU = DE + SU;
const std::string TODAY = "\x8D\xA1\x93\xFA", TEACH = "\x8B\xB3", WEATHER = "\x93\x56\x8B\x43",
                  GOOD = "\x97\xC7\x82\xA2", STOMACH = "\x88\xDD";

// 教 is likelier than 今日 alone; after 今日 the bigram makes は cheap, so
// 今日は beats 教は. いい (one word) beats い い; 胃 is the lone い.
std::string smallModel() {
    return test_conversion_model::image(
        {
            Word{KYOU, TODAY, 3008, 1008},
            Word{KYOU, TEACH, 2800, 1008},
            Word{HA, HA, 1008, 400},
            Word{II, II, 2400, 800},
            Word{II, GOOD, 2600, 800},
            Word{I, STOMACH, 3000, 800},
            Word{TENKI, WEATHER, 3200, 800},
            Word{DESU, DESU, 1600, 800},
        },
        {
            Bigram{TODAY, HA, 496},
            Bigram{HA, II, 1600},
            Bigram{II, WEATHER, 1200},
            Bigram{WEATHER, DESU, 400},
            Bigram{DESU, "</s>", 96},
        },
        0, 2000);
}

class ConversionTest : public DictFixture {
  protected:
    void SetUp() override {
        DictFixture::SetUp();
        writeModel(smallModel());
    }
    void TearDown() override {
        reloadConversionModel();
        resetConversion();
        DictFixture::TearDown();
    }
    void writeModel(const std::string& bytes) {
        std::ofstream(hostPath("Dic/model.dat"), std::ios::binary) << bytes;
        reloadConversionModel();
    }
    static std::string convert(const std::string& reading) {
        const char* text = convertReading(reading.c_str());
        return text ? text : "(none)";
    }
    static std::vector<std::string> segments() {
        std::vector<std::string> out;
        char word[READING_SIZE], wordReading[READING_SIZE];
        for (int i = 0; conversionSegment(i, word, wordReading); ++i)
            out.push_back(std::string(word) + "/" + wordReading);
        return out;
    }
};

TEST_F(ConversionTest, BestPathByUnigramsBigramsAndBackoff) {
    struct Case {
        std::string reading, conversion;
    } cases[] = {
        {KYOU, TEACH},                // the unigram alone
        {KYOU + HA, TODAY + HA},      // the bigram outweighs it
        {II, II},                     // one word before two
        {KYOU + I, TEACH + STOMACH},  // the lone word after it
        {KYOU + NU, TEACH + NU},      // a kana no word covers
        {KYOU + HA + II + TENKI + DESU, TODAY + HA + II + WEATHER + DESU},
        {KATA_KI + KATA_SMALL_YO + KATA_U + HA, TODAY + HA},  // katakana read as hiragana
        {KYOU + HA + "k", TODAY + HA},                        // a pending letter left out
        {KI, "(none)"},                                       // one kana: no conversion
        {"abc", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        EXPECT_EQ(convert(c.reading), c.conversion);
    }
    convert(KYOU + HA + II + TENKI + DESU);
    EXPECT_EQ(segments(),
              (std::vector<std::string>{TODAY + "/" + KYOU, HA + "/" + HA, II + "/" + II,
                                        WEATHER + "/" + TENKI, DESU + "/" + DESU}));
}

// Typing, deleting and retyping: each result equals that of a lattice built
// from nothing for the same reading. A pending letter after the kana (one, then
// two) keeps the last result; the kana after it converts again.
TEST_F(ConversionTest, KeptLatticeGivesWhatAFreshOneGives) {
    const std::vector<std::string> kana = {KI, SMALL_YO, U, HA, I, I, TE, N, KI, DE, SU, NU, I};
    std::vector<std::string> readings;
    std::string reading;
    for (const std::string& k : kana) {
        readings.push_back(reading + "k");
        readings.push_back(reading + "ky");
        readings.push_back(reading += k);
    }
    for (int cut = 1; cut < 6; ++cut)
        readings.push_back(reading.substr(0, reading.size() - 2 * cut));
    readings.push_back(HA + II + reading);  // another beginning
    readings.push_back(reading);
    std::vector<std::string> kept, keptSegments;
    for (const std::string& r : readings) {
        kept.push_back(convert(r));
        std::string joined;
        for (const std::string& segment : segments()) joined += segment + "|";
        keptSegments.push_back(joined);
    }
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(readings[i]);
        resetConversion();
        EXPECT_EQ(convert(readings[i]), kept[i]);
        std::string joined;
        for (const std::string& segment : segments()) joined += segment + "|";
        EXPECT_EQ(joined, keptSegments[i]);
    }
}

TEST_F(ConversionTest, LongestReadingStaysWithinTheLattice) {
    std::string reading;
    while (reading.size() + 2 < READING_SIZE) reading += I;
    // 63 kana: longer than a candidate holds, but within the text's buffer (the
    // strip shows its end), and nothing overruns.
    EXPECT_EQ(convert(reading).size(), reading.size());
    EXPECT_EQ(convert(reading.substr(0, 2 * 20)), [] {
        std::string ten;
        for (int i = 0; i < 10; ++i) ten += II;
        return ten;
    }());
}

class ConversionStripTest : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        // 今日 and 教 as word lines of きよう (normalised), 今日は among the phrase-less words.
        writeBucket("word", bucketOf((KI + "\x82\xE6" + U).c_str()),
                    KI + "\x82\xE6" + U + " " + TEACH + "\r\n" + KI + "\x82\xE6" + U + " " + TODAY +
                        "\r\n");
        openAll();
    }
    static std::vector<std::string> strip(const std::string& reading, int convert) {
        writableSettings().convert = convert;
        std::snprintf(writableModuleState().reading, READING_SIZE, "%s", reading.c_str());
        searchCandidates(SEARCH_NEW, 1);
        return candidateLabels();
    }
};

TEST_F(ConversionStripTest, ConversionFollowsTheReadingOnceAndOnlyWithTheSetting) {
    const std::vector<std::string> without = strip(KYOU + HA, 0);
    EXPECT_EQ(strip(KYOU + HA, 1).size(), without.size() + 1);
    EXPECT_EQ(strip(KYOU + HA, 1)[0], KYOU + HA);
    EXPECT_EQ(strip(KYOU + HA, 1)[1], TODAY + HA);
    EXPECT_TRUE(predictionState().conversionListed);
    // 教, a word candidate too, is listed once, as the conversion.
    std::vector<std::string> once = strip(KYOU, 1);
    EXPECT_EQ(once[1], TEACH);
    EXPECT_EQ(std::count(once.begin(), once.end(), TEACH), 1);
    EXPECT_EQ(strip(KYOU, 0)[1], TEACH);
    EXPECT_EQ(once.size(), strip(KYOU, 0).size());
    // Without the setting nothing of it shows or stays listed.
    strip(KYOU + HA, 0);
    EXPECT_FALSE(predictionState().conversionListed);
}

TEST_F(ConversionStripTest, AVoicingChangeOfTheSameKeyConvertsAgain) {
    // か and が share their normalised key; the conversion follows the kana.
    strip(KYOU + HA, 1);
    std::snprintf(writableModuleState().reading, READING_SIZE, "%s", (KYOU + "\x82\xCE").c_str());
    searchCandidates(SEARCH_NEW, 1);
    EXPECT_TRUE(conversionCovers((KYOU + "\x82\xCE").c_str()));
}

// Paging stays exact: over all pages, every word line shows once, with the
// setting as without it (the conversion, on the first page, takes the room of
// the words it pushes on to the next).
class ConversionPagingTest : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        std::string lines;
        const std::string key = KI + "\x82\xE6" + U;  // きよう, normalised
        lines += key + " " + TEACH + "\r\n";
        for (int i = 0; i < 60; ++i) {
            char word[16];
            std::snprintf(word, sizeof word, "\x8B\xB3%02d", i);  // 教00 .. 教59
            lines += key + " " + word + "\r\n";
        }
        writeBucket("word", bucketOf(key.c_str()), lines);
        openAll();
    }
    // Every label of every page, the pages walked forward to the end.
    static std::vector<std::string> allPages(int convert) {
        writableSettings().convert = convert;
        std::snprintf(writableModuleState().reading, READING_SIZE, "%s", (KYOU + HA).c_str());
        searchCandidates(SEARCH_NEW, 1);
        std::vector<std::string> all;
        for (int page = 0; page < 40; ++page) {
            for (const std::string& label : candidateLabels()) all.push_back(label);
            if (predictionState().exhaustedReading[0]) break;
            searchCandidates(SEARCH_NEXT_PAGE, 1);
        }
        return all;
    }
};

TEST_F(ConversionPagingTest, EveryWordOnceOverThePages) {
    std::vector<std::string> without = allPages(0), with = allPages(1);
    // The reading heads every page; the conversion shows on the first one only.
    auto words = [](std::vector<std::string> labels) {
        labels.erase(std::remove(labels.begin(), labels.end(), KYOU + HA), labels.end());
        std::sort(labels.begin(), labels.end());
        return labels;
    };
    std::vector<std::string> expected = words(without);
    expected.push_back(TODAY + HA);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(words(with), expected);
    EXPECT_EQ(std::count(with.begin(), with.end(), TODAY + HA), 1);
    // Back to the first page: the conversion again.
    searchCandidates(SEARCH_PREV_PAGE, 1);
    while (predictionState().pageIndex > 0) searchCandidates(SEARCH_PREV_PAGE, 1);
    EXPECT_EQ(candidateLabels()[1], TODAY + HA);
}

TEST_F(ConversionStripTest, MissingOrDamagedModelGivesTheStripOfToday) {
    const std::string reading = KYOU + HA + II;
    const std::vector<std::string> today = strip(reading, 0);
    std::string model = smallModel();
    std::string flipped = model;
    flipped[flipped.size() / 2] ^= 0x10;
    for (const std::string& bytes :
         {std::string(), model.substr(0, model.size() - 1), flipped, model.substr(0, 40)}) {
        SCOPED_TRACE(bytes.size());
        writeModel(bytes);
        EXPECT_EQ(strip(reading, 1), today);
        EXPECT_FALSE(conversionModel().loaded());
    }
    std::filesystem::remove(hostPath("Dic/model.dat"));
    reloadConversionModel();
    EXPECT_EQ(strip(reading, 1), today);
}

}  // namespace

}  // namespace yomibo
