// The quality benchmark's counting on a tiny text: a device of two words, a few
// words typed through the loaded module with learning off and on, each word's
// observation and the figures checked by hand.
#include "bench/quality/quality.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/test_device_root.h"
#include "sip/text.h"
#include "tools/dict/device.h"
#include "tools/dict/edit.h"

namespace {

using quality::Observation;
using quality::Word;

// What a case expects of one word's observation.
struct Expected {
    int firstLetters, firstPosition, fullPage;
    bool nextHit;
    int taps;
    const char* committed;
};

struct Case {
    const char* name;
    int learn;
    std::vector<Word> words;
    std::vector<Expected> expected;
};

const Word KAISHA{"会社", "かいしゃ", "kaisha", true};
const Word KAIGI{"会議", "かいぎ", "kaigi", true};
const Word TESUTO{"テスト", "てすと", "tesuto", true};  // only the strip's katakana form
const Word NI{"似", "に", "ni", true};                  // not in the dictionary at all

Word first(Word w) {
    w.follows = false;
    return w;
}

// The device holds かいぎ 会議 before かいしゃ 会社 in the same bucket.
bool writeDictionary(const std::string& root, std::string* error) {
    for (const char* folder : {"Dic/word", "Dic/phrase"})
        std::filesystem::create_directories(root + "/" + folder);
    if (!useDevice(root, true, error)) return false;
    for (const auto& [reading, word] : {std::pair{"かいしゃ", "会社"}, {"かいぎ", "会議"}}) {
        std::string sjisReading, sjisWord;
        AddResult result;
        if (!utf8ToSjis(reading, &sjisReading) || !utf8ToSjis(word, &sjisWord) ||
            !addWord(sjisReading, sjisWord, &result, error))
            return false;
    }
    return true;
}

std::vector<Observation> typeOnTinyDevice(int learn, const std::vector<Word>& words) {
    TempDeviceRoot root;
    std::string error;
    EXPECT_TRUE(root.ok());
    EXPECT_TRUE(writeDictionary(root.path(), &error)) << error;
    std::vector<Observation> observations;
    auto handheld = std::make_unique<Handheld>();
    EXPECT_TRUE(quality::startHandheld(*handheld, root.path(), YOMIBO_MODULE_PATH, learn, &error))
        << error;
    EXPECT_TRUE(quality::typeWords(*handheld, words, &observations, &error)) << error;
    handheld->unload();
    return observations;
}

TEST(QualityTypist, EachWordIsSeenWhereTheStripOffersItAndCommittedAsAUserWould) {
    const std::vector<Case> cases = {
        // Learning off: a commit still moves its word's line to the front, but no
        // phrase line is written, so nothing is offered after a commit.
        {"learning off",
         0,
         {first(KAISHA), KAIGI, TESUTO, NI, KAISHA},
         {
             {2, 2, 0, false, 3, "word"},        // ka: か 会議 会社 カ
             {2, 2, 0, false, 3, "word"},        // ka: か 会社 会議
             {6, 1, 0, false, 7, "word"},        // tesuto: てすと テスト
             {-1, -1, -1, false, 4, "reading"},  // ni, one page tap that shows nothing new, に
             {2, 2, 0, false, 3, "word"},        // ka: か 会議 会社
         }},
        // Learning on: 会議 after 会社 is remembered, so that the strip after the
        // second 会社 offers it at once.
        {"learning on",
         1,
         {first(KAISHA), KAIGI, KAISHA, KAIGI},
         {
             {2, 2, 0, false, 3, "word"},  // か 会議 会社
             {2, 2, 0, false, 3, "word"},  // か 会社 会議
             {2, 2, 0, false, 3, "word"},  // か 会議 会社
             {0, 1, 0, true, 1, "word"},   // the strip after 会社: 会議
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Observation> seen = typeOnTinyDevice(c.learn, c.words);
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(c.words[i].surface + " (word " + std::to_string(i + 1) + ")");
            const Expected& e = c.expected[i];
            EXPECT_EQ(seen[i].firstLetters, e.firstLetters);
            EXPECT_EQ(seen[i].firstPosition, e.firstPosition);
            EXPECT_EQ(seen[i].fullPage, e.fullPage);
            EXPECT_EQ(seen[i].nextEligible, i > 0);
            EXPECT_EQ(seen[i].nextHit, e.nextHit);
            EXPECT_EQ(seen[i].taps, e.taps);
            EXPECT_EQ(seen[i].committed, e.committed);
            EXPECT_TRUE(seen[i].typedAsRead);
        }
    }
}

Observation observed(const char* surface, const char* reading, int letters, int firstLetters,
                     int firstPosition, int fullPage, bool next, bool hit, int taps) {
    Observation o;
    o.surface = surface;
    o.reading = reading;
    o.letters = letters;
    o.firstLetters = firstLetters;
    o.firstPosition = firstPosition;
    o.fullPage = fullPage;
    o.nextEligible = next;
    o.nextHit = hit;
    o.taps = taps;
    return o;
}

TEST(QualityFigures, CountEveryWordAndEachDistinctWordAtItsFirstOccurrence) {
    std::vector<Observation> observations = {
        observed("会社", "かいしゃ", 6, 2, 2, 0, false, false, 3),
        observed("会議", "かいぎ", 5, 0, 1, 0, true, true, 1),
        observed("似", "に", 2, -1, -1, -1, true, false, 4),
        observed("見る", "みる", 4, -1, -1, 3, true, false, 8),
        // Again: the first occurrence of 会社 counts for the distinct words.
        observed("会社", "かいしゃ", 6, 4, 1, -1, true, false, 5),
        // The same word under another reading is another distinct word.
        observed("会社", "かいしや", 6, 6, 3, 1, false, false, 7),
        // A word in kana, offered as the typed reading itself: position 0.
        observed("の", "の", 2, 2, 0, 0, false, false, 3),
    };
    observations[3].typedAsRead = false;
    quality::Figures f = quality::summarize(observations);
    EXPECT_EQ(f.words, 7);
    EXPECT_EQ(f.distinct, 6);
    EXPECT_EQ(f.offeredFirstPage, 5);
    EXPECT_EQ(f.offeredAnyPage, 6);
    EXPECT_DOUBLE_EQ(f.meanPosition, (2 + 1 + 1 + 3 + 0) / 5.0);
    EXPECT_EQ(f.offeredAsCandidate, 4);
    EXPECT_DOUBLE_EQ(f.meanCandidatePosition, (2 + 1 + 1 + 3) / 4.0);
    EXPECT_EQ(f.taps, 3 + 1 + 4 + 8 + 5 + 7 + 3);
    EXPECT_EQ(f.baseline, 7 + 6 + 3 + 5 + 7 + 7 + 3);
    EXPECT_EQ(f.nextEligible, 4);
    EXPECT_EQ(f.nextHits, 1);
    EXPECT_EQ(f.distinctFirstPage, 3);  // 会社, 会議 and の; the second 会社 does not count
    EXPECT_EQ(f.distinctSixPages, 5);   // and 見る on page 4, かいしや's 会社 on page 2
    EXPECT_EQ(f.mistyped, 1);

    // Observations written and read back count the same.
    std::vector<Observation> back;
    std::string error;
    ASSERT_TRUE(quality::parseObservations(quality::observationsJson(observations), &back, &error))
        << error;
    EXPECT_EQ(quality::figuresJson(quality::summarize(back)), quality::figuresJson(f));
}

TEST(QualityWords, MalformedLinesAreRefusedWithTheirNumber) {
    struct Line {
        const char* text;
        bool good;
    };
    const Line lines[] = {
        {"0\t会社\tかいしゃ\tkaisha\n1\tイメージ\tいめーじ\time-ji\n", true},
        {"0\t会社\tかいしゃ\n", false},          // no romaji
        {"2\t会社\tかいしゃ\tkaisha\n", false},  // follows is 0 or 1
        {"0\t会社\tかいしゃ\tKaisha\n", false},  // the keys are lower case
        {"0\t\tかいしゃ\tkaisha\n", false},      // no surface
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        std::vector<Word> words;
        std::string error;
        EXPECT_EQ(quality::parseWords(line.text, &words, &error), line.good);
        if (!line.good) {
            EXPECT_EQ(error.rfind("line 1:", 0), 0u) << error;
        }
    }
    std::vector<Word> words;
    std::string error;
    ASSERT_TRUE(quality::parseWords(lines[0].text, &words, &error));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_FALSE(words[0].follows);
    EXPECT_TRUE(words[1].follows);
    EXPECT_EQ(words[1].romaji, "ime-ji");
}

}  // namespace
