// The quality benchmark's counting on a tiny text: a device of two words, a few
// words typed through the loaded module with learning off and on, each word's
// observation and the figures checked by hand.
#include "bench/quality/quality.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/test_conversion_model.h"
#include "platform/files.h"
#include "platform/test_device_root.h"
#include "sip/text.h"
#include "tools/dict/device.h"
#include "tools/dict/edit.h"

namespace {

using quality::ConversionObservation;
using quality::Observation;
using quality::Segment;
using quality::Word;
using Items = std::vector<std::string>;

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
    EXPECT_TRUE(quality::startHandheld(*handheld, root.path(), YOMIBO_MODULE_PATH, {learn}, &error))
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

// The whole readings on the tiny device: a device without a language model
// offers no conversion whatever the module, so each segment's text is its
// reading, taken with the letters and one tap; the strips are those of the
// reading typed in full, the same with Convert 0 and 1, on the device and on
// its bare copy (the reading and its katakana).
TEST(QualityConversion, ASegmentWithoutAConversionIsTakenAsItsReading) {
    TempDeviceRoot root;
    std::string error;
    ASSERT_TRUE(root.ok());
    ASSERT_TRUE(writeDictionary(root.path(), &error)) << error;
    const std::vector<Segment> segments = {
        {"会社", "かいしゃ", "kaisha", 0, 1},
        {"会議に", "かいぎに", "kaigini", 1, 2},
        {"に", "に", "ni", 3, 1},
    };
    TempDeviceRoot bare;  // the same without its word lines
    ASSERT_TRUE(bare.ok());
    for (const char* folder : {"Dic/word", "Dic/phrase"})
        std::filesystem::create_directories(bare.host(folder));
    std::vector<ConversionObservation> seen;
    ASSERT_TRUE(quality::typeSegments(root.path(), bare.path(), YOMIBO_MODULE_PATH, segments,
                                      {0, 1, 1, 0}, &seen, &error))
        << error;
    ASSERT_EQ(seen.size(), segments.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(segments[i].surface);
        EXPECT_EQ(seen[i].surface, segments[i].surface);
        EXPECT_EQ(seen[i].taken, segments[i].reading);
        EXPECT_EQ(seen[i].source, "reading");
        EXPECT_EQ(seen[i].takeTaps, static_cast<int>(segments[i].romaji.size()) + 1);
        EXPECT_EQ(seen[i].firstWord, segments[i].firstWord);
        EXPECT_EQ(seen[i].words, segments[i].words);
        EXPECT_TRUE(seen[i].typedAsRead);
        ASSERT_FALSE(seen[i].convertStrip.empty());
        EXPECT_EQ(seen[i].convertStrip[0], segments[i].reading);
        EXPECT_EQ(seen[i].convertStrip, seen[i].plainStrip);
        EXPECT_EQ(seen[i].convertBareStrip, seen[i].plainBareStrip);
        ASSERT_FALSE(seen[i].convertBareStrip.empty());
        EXPECT_EQ(seen[i].convertBareStrip[0], segments[i].reading);
    }
    EXPECT_EQ(seen[0].convertStrip, (Items{"かいしゃ", "会社", "カイシャ"}));
    EXPECT_EQ(seen[0].convertBareStrip, (Items{"かいしゃ", "カイシャ"}));
}

TEST(QualityConversion, TheStripsItemOneIsTakenOnlyWhenItIsTheConversion) {
    struct Strips {
        const char* name;
        const char* reading;
        Items converted;
        const char* conversion;  // the module's own, "" for none
        const char* taken;       // "" for the reading
    };
    const Strips cases[] = {
        {"the conversion added after the reading, right or wrong",
         "きょうは",
         {"きょうは", "今日葉", "キョウハ"},
         "今日葉",
         "今日葉"},
        {"the conversion is the first word candidate, shown once",
         "たとえば",
         {"たとえば", "例えば", "タトエバ"},
         "例えば",
         "例えば"},
        {"the conversion is the katakana form, shown once (the strip as without it)",
         "ぽーと",
         {"ぽーと", "ポート"},
         "ポート",
         "ポート"},
        {"the conversion is the reading, not listed",
         "として",
         {"として", "として使う", "トシテ"},
         "として",
         ""},
        {"a module that never converts: item 1 is a word candidate",
         "たとえば",
         {"たとえば", "例えば", "タトエバ"},
         "",
         ""},
        {"a conversion the strip does not show",
         "たとえば",
         {"たとえば", "例えば"},
         "たと絵馬",
         ""},
        {"one kana: no conversion, item 1 is a word", "に", {"に", "荷", "似", "ニ"}, "荷", ""},
        {"the reading shortened to its end to make room for the conversion",
         "しすてむかんりしゃの",
         {"…りしゃの", "システム管理者の"},
         "システム管理者の",
         "システム管理者の"},
        {"both shortened to their ends",
         "しすてむかんりしゃのかいしゃ",
         {"…ゃのかいしゃ", "…管理者の会社"},
         "システム管理者の会社",
         "システム管理者の会社"},
        {"nothing drawn: the reading wider than the strip", "ながいよみ", {}, "長い読み", ""},
        {"the first item is not the reading", "かいしゃ", {"会社", "会社員"}, "会社", ""},
    };
    for (const Strips& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionObservation o;
        o.surface = "?";
        o.reading = c.reading;
        o.letters = 5;
        o.convertStrip = c.converted;
        o.conversion = c.conversion;
        quality::conversionTaken(&o);
        const std::string expected = c.taken;
        EXPECT_EQ(o.taken, expected.empty() ? c.reading : expected);
        EXPECT_EQ(o.source, expected.empty() ? "reading" : "conversion");
        EXPECT_EQ(o.takeTaps, 6);
    }
}

TEST(QualityConversion, TheReadingIsItselfOrItsEndAfterAnEllipsis) {
    struct Item {
        const char* text;
        bool reading;
    };
    const Item items[] = {
        {"かいしゃいん", true}, {"…しゃいん", true}, {"…ん", true},       {"…かいしゃいん", false},
        {"…", false},           {"…しゃい", false},  {"しゃいん", false}, {"会社員", false},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(quality::isReadingItem(item.text, "かいしゃいん"), item.reading);
    }
}

TEST(QualityConversion, EditDistanceCountsCharactersNotBytes) {
    struct Pair {
        const char* a;
        const char* b;
        int distance;
    };
    const Pair pairs[] = {
        {"", "", 0},
        {"今日は", "", 3},
        {"", "天気", 2},
        {"今日は", "今日は", 0},
        {"今日は", "きょうは", 3},
        {"今日葉", "今日は", 1},
        {"天気です", "天気だ", 2},
        {"会社", "社会", 2},
        {"あいう", "あう", 1},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " / " + p.b);
        EXPECT_EQ(quality::editDistance(p.a, p.b), p.distance);
        EXPECT_EQ(quality::editDistance(p.b, p.a), p.distance);
    }
}

ConversionObservation converted(const char* surface, const char* taken, int firstWord, int words,
                                int takeTaps) {
    ConversionObservation o;
    o.surface = surface;
    o.reading = "よみ";
    o.taken = taken;
    o.source = "conversion";
    o.firstWord = firstWord;
    o.words = words;
    o.takeTaps = takeTaps;
    return o;
}

TEST(QualityConversion, ExactSegmentsCostTheirTakeAndWrongOnesFallBackToTheWords) {
    std::vector<Observation> words = {
        observed("今日", "きょう", 4, 2, 1, 0, false, false, 3),
        observed("は", "は", 2, 2, 0, 0, true, false, 3),
        observed("天気", "てんき", 5, 3, 2, 0, true, false, 4),
        observed("例えば", "たとえば", 7, 3, 1, 0, false, false, 4),
    };
    std::vector<ConversionObservation> observations = {
        converted("今日は天気", "今日は天気", 0, 3, 13),  // exact: 11 letters and two keys
        converted("例えば", "たとえば", 3, 1, 9),         // wrong: 8 taps, a cancel, 4 word taps
    };
    observations[1].source = "reading";
    quality::ConversionFigures f;
    std::string error;
    ASSERT_TRUE(quality::summarizeConversions(observations, &words, &f, &error)) << error;
    EXPECT_EQ(f.segments, 2);
    EXPECT_EQ(f.exact, 1);
    EXPECT_EQ(f.converted, 1);
    EXPECT_EQ(f.characters, 5 + 3);
    EXPECT_EQ(f.distance, 0 + 2);  // 例 for たと
    EXPECT_TRUE(f.tapsCounted);
    EXPECT_EQ(f.taps, 13 + (9 - 1 + quality::DISCARD_TAPS + 4));
    EXPECT_EQ(f.wordTaps, (3 + 3 + 4) + 4);

    // Without word observations only the conversions are counted.
    quality::ConversionFigures alone;
    ASSERT_TRUE(quality::summarizeConversions(observations, nullptr, &alone, &error)) << error;
    EXPECT_FALSE(alone.tapsCounted);
    EXPECT_EQ(alone.exact, 1);
    EXPECT_EQ(alone.distance, 2);

    // Written and read back, the same figures.
    std::vector<ConversionObservation> back;
    ASSERT_TRUE(quality::parseConversions(quality::conversionsJson(observations), &back, &error))
        << error;
    quality::ConversionFigures again;
    ASSERT_TRUE(quality::summarizeConversions(back, &words, &again, &error)) << error;
    EXPECT_EQ(quality::conversionFiguresJson(again), quality::conversionFiguresJson(f));

    // Segments that do not match the word list are refused, not counted.
    const std::vector<std::pair<const char*, ConversionObservation>> wrong = {
        {"words beyond the list", converted("例えば", "例えば", 3, 2, 9)},
        {"words that make another text", converted("今日が", "今日が", 0, 2, 9)},
        {"no taps observed", converted("例えば", "例えば", 3, 1, -1)},
    };
    for (const auto& [name, o] : wrong) {
        SCOPED_TRACE(name);
        quality::ConversionFigures unchanged;
        error.clear();
        EXPECT_FALSE(quality::summarizeConversions({o}, &words, &unchanged, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(unchanged.segments, 0);
    }
}

// A wrong conversion mended with the strip's parts costs its route where that
// is cheaper than the cancel and the words, else the cancel and the words.
TEST(QualityConversion, AMendedSegmentCostsTheCheaperOfItsRouteAndTheWords) {
    std::vector<Observation> words = {
        observed("今日", "きょう", 4, 2, 1, 0, false, false, 3),
        observed("は", "は", 2, 2, 0, 0, true, false, 3),
        observed("天気", "てんき", 5, 3, 2, 0, true, false, 4),
    };
    std::vector<ConversionObservation> observations = {
        converted("今日は天気", "今日葉天気", 0, 3, 13),  // wrong: 12 letters + 1 + 10
        converted("今日は天気", "今日葉天気", 0, 3, 13),
        converted("今日は天気", "今日は天気", 0, 3, 13),  // exact: its route is never taken
    };
    observations[0].mendTaps = 12 + 3;   // cheaper: taken
    observations[1].mendTaps = 12 + 20;  // dearer: the words
    observations[2].mendTaps = 1;
    quality::ConversionFigures f;
    std::string error;
    ASSERT_TRUE(quality::summarizeConversions(observations, &words, &f, &error)) << error;
    const long strict = 12 + quality::DISCARD_TAPS + 10;
    EXPECT_EQ(f.taps, 2 * strict + 13);
    EXPECT_EQ(f.tapsMended, (12 + 3) + strict + 13);
    EXPECT_EQ(f.mended, 1);
    std::vector<ConversionObservation> back;
    ASSERT_TRUE(quality::parseConversions(quality::conversionsJson(observations), &back, &error))
        << error;
    EXPECT_EQ(back[0].mendTaps, 15);

    // A route that stopped after 今日は: its taps, a cancel and the words after it,
    // when that is cheaper; one that stopped inside a word counts nothing.
    observations[1].mendStuckTaps = 12 + 2;
    observations[1].mendStuckChars = 3;
    quality::ConversionFigures stuck;
    ASSERT_TRUE(quality::summarizeConversions(observations, &words, &stuck, &error)) << error;
    EXPECT_EQ(stuck.tapsMended, (12 + 3) + (12 + 2 + quality::DISCARD_TAPS + 4) + 13);
    EXPECT_EQ(stuck.mended, 2);
    observations[1].mendStuckChars = 1;
    ASSERT_TRUE(quality::summarizeConversions(observations, &words, &stuck, &error)) << error;
    EXPECT_EQ(stuck.tapsMended, f.tapsMended);
    quality::ConversionFigures again;
    ASSERT_TRUE(quality::summarizeConversions(back, &words, &again, &error)) << error;
    EXPECT_EQ(quality::conversionFiguresJson(again), quality::conversionFiguresJson(f));
}

TEST(QualityConversion, MalformedSegmentLinesAreRefusedWithTheirNumber) {
    struct Line {
        const char* text;
        bool good;
    };
    const Line lines[] = {
        {"0\t2\t今日は\tきょうは\tkyouha\n2\t1\tイメージ\tいめーじ\time-ji\n", true},
        {"0\t2\t今日は\tきょうは\n", false},          // no romaji
        {"x\t2\t今日は\tきょうは\tkyouha\n", false},  // the first word is a number
        {"0\t0\t今日は\tきょうは\tkyouha\n", false},  // at least one word
        {"0\t-1\t今日は\tきょうは\tkyouha\n", false},
        {"0\t2\t今日は\tきょうは\tKyouha\n", false},  // the keys are lower case
        {"0\t2\t\tきょうは\tkyouha\n", false},        // no surface
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        std::vector<Segment> segments;
        std::string error;
        EXPECT_EQ(quality::parseSegments(line.text, &segments, &error), line.good);
        if (!line.good) {
            EXPECT_EQ(error.rfind("line 1:", 0), 0u) << error;
        }
    }
    std::vector<Segment> segments;
    std::string error;
    ASSERT_TRUE(quality::parseSegments(lines[0].text, &segments, &error));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].firstWord, 2);
    EXPECT_EQ(segments[1].words, 1);
    EXPECT_EQ(segments[0].surface, "今日は");
    EXPECT_EQ(segments[1].romaji, "ime-ji");
}

}  // namespace

namespace {

std::string sjis(const char* utf8) {
    std::string out;
    EXPECT_TRUE(utf8ToSjis(utf8, &out)) << utf8;
    return out;
}

// With a small conversion model on the device (and on its bare copy): the
// conversion added after the reading is taken as what its pick commits; one
// equal to the first word candidate, or to the katakana form, leaves the strip
// as it is without Convert, on the device and on the bare copy, and is told
// apart by the module's own conversion.
TEST(QualityConversion, TheModulesConversionIsTakenWhereTheStripListsIt) {
    TempDeviceRoot root;
    std::string error;
    ASSERT_TRUE(root.ok());
    ASSERT_TRUE(writeDictionary(root.path(), &error)) << error;
    using test_conversion_model::Word;
    const std::string model = test_conversion_model::image(
        {
            Word{sjis("かいしゃ"), sjis("会社"), 2000, 800},
            Word{sjis("かいぎ"), sjis("会議"), 2000, 800},
            Word{sjis("いん"), sjis("員"), 2400, 800},
            Word{sjis("に"), sjis("に"), 1000, 800},
            Word{sjis("ぽーと"), sjis("ポート"), 2000, 800},
        },
        {});
    TempDeviceRoot bare;
    ASSERT_TRUE(bare.ok());
    for (const char* folder : {"Dic/word", "Dic/phrase"})
        std::filesystem::create_directories(bare.host(folder));
    for (const TempDeviceRoot* device : {&root, &bare})
        std::ofstream(device->host("Dic/model.dat"), std::ios::binary) << model;
    const std::vector<Segment> segments = {
        {"会社員", "かいしゃいん", "kaishainn", 0, 1},  // no word line: the conversion added
        {"会社", "かいしゃ", "kaisha", 1, 1},           // the conversion is the first word
        {"似", "に", "ni", 2, 1},                       // one kana: none offered
        {"ポート", "ぽーと", "po-to", 3, 1},            // the katakana form, shown once
    };
    std::vector<ConversionObservation> seen;
    ASSERT_TRUE(quality::typeSegments(root.path(), bare.path(), YOMIBO_MODULE_PATH, segments,
                                      {0, 1, 1, 0}, &seen, &error))
        << error;
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].convertStrip, (Items{"かいしゃいん", "会社員", "カイシャイン"}));
    EXPECT_EQ(seen[0].taken, "会社員");
    EXPECT_EQ(seen[0].source, "conversion");
    EXPECT_EQ(seen[1].convertStrip, seen[1].plainStrip);
    EXPECT_EQ(seen[1].convertBareStrip, (Items{"かいしゃ", "会社", "カイシャ"}));
    EXPECT_EQ(seen[1].taken, "会社");
    EXPECT_EQ(seen[1].source, "conversion");
    EXPECT_EQ(seen[2].taken, "に");
    EXPECT_EQ(seen[2].source, "reading");
    EXPECT_EQ(seen[3].convertStrip, (Items{"ぽーと", "ポート"}));
    EXPECT_EQ(seen[3].convertStrip, seen[3].plainStrip);
    EXPECT_EQ(seen[3].convertBareStrip, seen[3].plainBareStrip);
    EXPECT_EQ(seen[3].conversion, "ポート");
    EXPECT_EQ(seen[3].taken, "ポート");
    EXPECT_EQ(seen[3].source, "conversion");
    for (const ConversionObservation& o : seen) EXPECT_EQ(o.mendTaps, -1);  // none wrong
}

// A wrong conversion typed again with the parts on: the first word's other word
// (貝社), then the rest's conversion (員), each one tap after the letters.
TEST(QualityConversion, AWrongConversionIsMendedWithTheStripsParts) {
    TempDeviceRoot root, bare;
    std::string error;
    ASSERT_TRUE(root.ok() && bare.ok());
    ASSERT_TRUE(writeDictionary(root.path(), &error)) << error;
    using test_conversion_model::Word;
    const std::string model = test_conversion_model::image(
        {
            Word{sjis("かいしゃ"), sjis("会社"), 2000, 800},
            Word{sjis("かいしゃ"), sjis("貝社"), 2100, 800},
            Word{sjis("いん"), sjis("員"), 2400, 800},
        },
        {});
    for (const char* folder : {"Dic/word", "Dic/phrase"})
        std::filesystem::create_directories(bare.host(folder));
    for (const TempDeviceRoot* device : {&root, &bare})
        std::ofstream(device->host("Dic/model.dat"), std::ios::binary) << model;
    const std::vector<Segment> segments = {{"貝社員", "かいしゃいん", "kaishainn", 0, 1}};
    std::vector<ConversionObservation> seen;
    ASSERT_TRUE(quality::typeSegments(root.path(), bare.path(), YOMIBO_MODULE_PATH, segments,
                                      {0, 1, 1, 0}, &seen, &error))
        << error;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].taken, "会社員");
    EXPECT_EQ(seen[0].mendSteps, (Items{"貝社", "員"}));
    EXPECT_EQ(seen[0].mendTaps, 9 + 2);
}

}  // namespace
