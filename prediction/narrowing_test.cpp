// Letters not yet a kana narrow the strip (the narrowPending setting): after a
// commit, the next words; while composing, the words of the key; paging and
// the repeated-key and exhausted-reading shortcuts with the letters in them.
#include "prediction/narrowing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "composition/cycle.h"
#include "composition/test_kana.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search_test_fixture.h"
#include "tests/reference/search_reference.h"

namespace yomibo {

namespace {

using Labels = std::vector<std::string>;
using test_kana::kana;

// A committed word that the phrase lines follow.
const std::string KAISHA = "\x89\xEF\x8E\xD0";  // 会社

std::string line(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
    return text + "\r\n";
}

// A reading as the dictionaries store it: normalised.
std::string stored(const std::string& names) {
    char normal[READING_SIZE];
    normalizeReading(kana(names).c_str(), normal, 0);
    return normal;
}

// Words are their readings in katakana, so that each label shows its reading.
std::string word(const std::string& names) {
    std::string upper = names;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return kana(upper);
}

class NarrowingTest : public DictFixture {
  protected:
    void SetUp() override {
        DictFixture::SetUp();
        writableSettings().narrowPending = 1;
    }
    Labels search(const std::string& typed, int type = SEARCH_NEW) {
        std::snprintf(writableModuleState().reading, READING_SIZE, "%s", typed.c_str());
        EXPECT_EQ(searchCandidates(type, 0), 1);
        return candidateLabels();
    }
    Labels page(int type) {
        EXPECT_EQ(searchCandidates(type, 0), 1);
        return candidateLabels();
    }
    // Phrase lines after 会社, stored normalised as the import writes them.
    void writeNextWords(const std::vector<std::string>& readings) {
        std::string lines;
        for (const std::string& r : readings) lines += line({KAISHA, word(r), stored(r)});
        writeBucket("phrase", bucketOf(KAISHA.c_str()), lines);
    }
    static Labels words(std::initializer_list<const char*> readings) {
        Labels out;
        for (const char* r : readings) out.push_back(word(r));
        return out;
    }
};

// After a commit, nothing composed: a letter keeps the next words whose
// reading it can begin; a line without a true reading counts by its normalised
// one, so が (stored か) counts for g and k alike, and ぶ (stored ふ) for h.
TEST_F(NarrowingTest, LettersNarrowTheNextWords) {
    const std::vector<std::string> next = {"ha", "ga",    "de",        "hi to",    "bu",     "wo",
                                           "no", "ka wa", "hi xya ku", "ki xyo u", "xtu te", "n"};
    writeNextWords(next);
    openAll();
    struct Case {
        const char* letters;
        Labels expected;
    };
    const Case cases[] = {
        {"h", words({"ha", "hi to", "bu", "hi xya ku"})},
        {"H", words({"ha", "hi to", "bu", "hi xya ku"})},
        {"b", words({"ha", "hi to", "bu", "hi xya ku"})},
        {"g", words({"ga", "ka wa", "ki xyo u"})},
        {"ky", words({"ki xyo u"})},
        {"hy", words({"hi xya ku"})},
        {"t", words({"de", "xtu te"})},  // て, and って, which tte gives
        {"d", words({"de", "xtu te"})},
        {"ts", words({"xtu te"})},  // stored つて: っ and つ alike
        {"n", words({"no", "n"})},  // ん from the n rule
        {"w", words({"wo"})},
        {"mb", {}},  // nothing can follow
        {"k1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        std::snprintf(writableModuleState().contextText, READING_SIZE, "%s", KAISHA.c_str());
        EXPECT_EQ(search(c.letters), c.expected);
    }
    // Switched off, the letters leave the next words alone (English mode: LettersOfAReading).
    Labels all;
    for (const std::string& r : next) all.push_back(word(r));
    writableSettings().narrowPending = 0;
    Labels shown = search("h");
    EXPECT_GE(shown.size(), 6u);
    EXPECT_EQ(shown, Labels(all.begin(), all.begin() + static_cast<long>(shown.size())));
    EXPECT_EQ(search("mb"), shown);
}

// While composing: the reading as typed first, then the phrase and word lines
// whose next kana after the key the letters can begin, then the katakana form.
TEST_F(NarrowingTest, LettersNarrowTheWordsOfTheKey) {
    writeNextWords({"hu ri", "hu a n"});
    std::string lines;
    for (const char* r : {"hu ra n", "hu", "hu ri", "hu a n", "hu ru", "hu n", "hu ri xyo"})
        lines += line({stored(r), word(r)});
    writeBucket("word", bucketOf(kana("hu").c_str()), lines);
    openAll();
    std::snprintf(writableModuleState().contextText, READING_SIZE, "%s", KAISHA.c_str());
    const std::string PU = kana("pu");
    Labels expected{PU + "r"};
    for (const char* r : {"hu ri", "hu ra n", "hu ru", "hu ri xyo"}) expected.push_back(word(r));
    expected.push_back(word("pu") + "r");
    EXPECT_EQ(search(PU + "r"), expected);
    EXPECT_EQ(search(PU + "ry"), (Labels{PU + "ry", word("hu ri xyo"), word("pu") + "ry"}));

    writableSettings().narrowPending = 0;
    Labels plain = search(PU);
    EXPECT_EQ(search(PU + "r"), plain);  // the same key: the list stays
}

// The letters are part of what was searched: the same key with other letters
// searches again, the same letters (in either case) spare the search.
TEST_F(NarrowingTest, RepeatedKeyWithOtherLettersSearchesAgain) {
    std::string lines;
    for (const char* r : {"hu ra", "hu", "hu ri", "hu ri xyo"}) lines += line({stored(r), word(r)});
    writeBucket("word", bucketOf(kana("hu").c_str()), lines);
    openAll();
    const std::string PU = kana("pu"), KATA_PU = word("pu");
    EXPECT_EQ(search(PU),
              (Labels{PU, word("hu ra"), word("hu"), word("hu ri"), word("hu ri xyo"), KATA_PU}));
    EXPECT_EQ(search(PU + "r"),
              (Labels{PU + "r", word("hu ra"), word("hu ri"), word("hu ri xyo"), KATA_PU + "r"}));
    EXPECT_EQ(search(PU + "ry"), (Labels{PU + "ry", word("hu ri xyo"), KATA_PU + "ry"}));
    EXPECT_EQ(search(PU + "r"),
              (Labels{PU + "r", word("hu ra"), word("hu ri"), word("hu ri xyo"), KATA_PU + "r"}));
    // A line learned meanwhile shows only once the search runs again.
    ASSERT_TRUE(writeWordLine(stored("hu ro").c_str(), word("hu ro").c_str()));
    EXPECT_EQ(search(PU + "R"),
              (Labels{PU + "r", word("hu ra"), word("hu ri"), word("hu ri xyo"), KATA_PU + "r"}));
    EXPECT_EQ(search(PU), (Labels{PU, word("hu ro"), word("hu ra"), word("hu"), word("hu ri"),
                                  word("hu ri xyo"), KATA_PU}));
}

// Pages of a narrowed search hold every kept line once, in file order, and
// page back to the same lists; the page after the last is the end.
TEST_F(NarrowingTest, PagesHoldEveryKeptLineOnce) {
    const char* tails[] = {"ra", "a", "ri", "n", "ru", "ke", "re", "ro", "ri xyo"};
    std::string lines;
    Labels kept;
    for (int i = 0; i < 40; ++i) {
        std::string r = std::string("hu ") + tails[i % 9];
        std::string w = word(r) + std::to_string(i);
        lines += line({stored(r), w});
        if (i % 9 != 1 && i % 9 != 3 && i % 9 != 5) kept.push_back(w);
    }
    writeBucket("word", bucketOf(kana("hu").c_str()), lines);
    openAll();
    const std::string typed = kana("pu") + "r";
    std::vector<Labels> pages{search(typed)};
    while (writablePredictionState().exhaustedReading[0] == 0) {
        ASSERT_LT(pages.size(), 40u);
        pages.push_back(page(SEARCH_NEXT_PAGE));
    }
    Labels seen;
    for (const Labels& p : pages) {
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p[0], typed);
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i] != word("pu") + "r") seen.push_back(p[i]);
    }
    EXPECT_EQ(seen, kept);
    EXPECT_GT(pages.size(), 3u);
    for (size_t p = pages.size() - 1; p-- > 0;) {
        SCOPED_TRACE("page " + std::to_string(p));
        EXPECT_EQ(page(SEARCH_PREV_PAGE), pages[p]);
    }
}

// A reading whose letters kept nothing spares the search of readings that add
// letters, but not of one that goes on with kana after them.
TEST_F(NarrowingTest, ExhaustedLettersSpareOnlyMoreLetters) {
    std::string lines = line({stored("hu a n"), word("hu a n")}) + line({stored("hu"), word("hu")});
    writeBucket("word", bucketOf(kana("hu").c_str()), lines);
    openAll();
    const std::string PU = kana("pu"), KATA_PU = word("pu");
    EXPECT_EQ(search(PU + "r"), (Labels{PU + "r", KATA_PU + "r"}));
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), PU + "r");
    // More letters: still nothing, without a search (a line written now is not seen).
    ASSERT_TRUE(writeWordLine(stored("hu ri xya").c_str(), word("hu ri xya").c_str()));
    EXPECT_EQ(search(PU + "ry"), (Labels{PU + "ry", KATA_PU + "ry"}));
    // The kana keyboard after the letters: the key ふあ, which ぷr had left out.
    EXPECT_EQ(search(PU + "r" + kana("a")),
              (Labels{PU + "r" + kana("a"), word("hu a n"), KATA_PU + "r" + word("a")}));
}

// The line test itself, the module's and the plain walk through the romaji
// table alike: the true reading decides as it is, the normalised reading by
// normal forms.
TEST(FollowsLetters, TrueAndNormalisedReadings) {
    struct Case {
        const char* letters;
        std::string key, reading, trueReading;
        bool follows;
    };
    const std::string HU = kana("hu");
    const Case cases[] = {
        {"H", "", kana("ha na"), "", true},
        {"H", "", kana("ha na"), kana("ba na"), false},
        {"H", "", kana("ha na"), kana("ha na"), true},
        {"B", "", kana("ha na"), "", true},
        {"B", "", kana("ba na"), "", true},  // a reading stored unnormalised
        {"R", HU, HU + kana("ra"), kana("pu ra"), true},
        {"R", HU, HU + kana("ra"), kana("pu a"), false},
        {"R", HU, HU, "", false},
        {"R", HU + HU, HU, "", false},  // shorter than the key
        {"KY", "", kana("ki yo u"), "", true},
        {"KY", "", kana("ki yo u"), kana("ki xyo u"), true},
        {"KY", "", kana("ki yo u"), kana("ki yo u"), false},
        {"T", "", kana("tu te"), kana("xtu te"), true},
        {"T", "", kana("tu te"), "", true},
        {"T", "", kana("tu ha"), kana("xtu ha"), false},  // tt leaves t pending
        {"H", "", kana("tu te"), kana("xtu te"), false},
        {"H", "", kana("tu ha"), kana("xtu ha"), true},
        {"N", "", kana("n"), "", true},
        {"N", "", kana("ni xya"), kana("ni xya"), true},
        {"MB", "", kana("ma"), "", false},
        {"K1", "", kana("ka"), "", false},
        {"V", "", kana("VU"), "", true},
        {"V", "", kana("u"), "", false},
        {"V", "", kana("VU a"), kana("VU xa"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letters) + " [" + c.reading + "] [" + c.trueReading + "]");
        EXPECT_EQ(
            followsLetters(c.letters, c.key.c_str(), c.reading.c_str(), c.trueReading.c_str()),
            c.follows);
        EXPECT_EQ(SCAN_LINE_SOURCE.followsLetters(c.letters, c.key.c_str(), c.reading.c_str(),
                                                  c.trueReading.c_str()),
                  c.follows);
    }
    EXPECT_TRUE(followsLetters("", "", kana("ma").c_str(), ""));
}

// The kana of each run are kept between calls, a few dozen runs at most: over
// every run of one or two letters (far more than are kept, so that runs are
// given up and worked out again), visited forward, backward and forward again,
// each call agrees with the plain walk through the romaji table, for every
// hiragana after the key as the stored and as the true reading.
TEST(FollowsLetters, KeptKanaAgreeWithThePlainWalkForEveryRun) {
    std::vector<std::string> runs;
    for (char a = 'A'; a <= 'Z'; ++a) {
        runs.emplace_back(1, a);
        for (char b = 'A'; b <= 'Z'; ++b) runs.push_back(std::string{a, b});
    }
    std::vector<std::string> hiragana;
    for (int trail = 0x9F; trail <= 0xF1; ++trail)
        hiragana.push_back(std::string{'\x82', static_cast<char>(trail)});
    const std::string key = kana("hu");
    std::vector<std::vector<bool>> plain(runs.size());
    for (size_t r = 0; r < runs.size(); ++r)
        for (const std::string& h : hiragana) {
            std::string normal(READING_SIZE, '\0');
            normalizeReading((key + h).c_str(), normal.data(), 0);
            normal.resize(std::strlen(normal.c_str()));
            const std::string typed = key + h;
            plain[r].push_back(
                SCAN_LINE_SOURCE.followsLetters(runs[r].c_str(), key.c_str(), normal.c_str(), ""));
            plain[r].push_back(SCAN_LINE_SOURCE.followsLetters(runs[r].c_str(), key.c_str(),
                                                               normal.c_str(), typed.c_str()));
        }
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < runs.size(); ++i) {
            const size_t r = round == 1 ? runs.size() - 1 - i : i;
            SCOPED_TRACE(runs[r] + ", round " + std::to_string(round));
            for (size_t h = 0; h < hiragana.size(); ++h) {
                std::string normal(READING_SIZE, '\0');
                normalizeReading((key + hiragana[h]).c_str(), normal.data(), 0);
                normal.resize(std::strlen(normal.c_str()));
                const std::string typed = key + hiragana[h];
                ASSERT_EQ(followsLetters(runs[r].c_str(), key.c_str(), normal.c_str(), ""),
                          plain[r][2 * h])
                    << hiragana[h];
                ASSERT_EQ(
                    followsLetters(runs[r].c_str(), key.c_str(), normal.c_str(), typed.c_str()),
                    plain[r][2 * h + 1])
                    << hiragana[h];
            }
        }
}

// The prefix the passes ask the line source for: the key and what all the
// letters' kana share, normalised.
TEST(NarrowedPrefix, KeyAndWhatTheKanaShare) {
    struct Case {
        const char* letters;
        std::string prefix, expected;
    };
    const std::string HU = kana("hu");
    const Case cases[] = {
        {"KY", "", kana("ki")},
        {"KY", HU, HU + kana("ki")},
        {"SH", HU, HU + kana("si")},
        {"CH", "", kana("ti")},
        {"TS", "", kana("tu")},
        {"LT", "", kana("tu")},
        {"GY", "", kana("ki")},
        {"H", HU, HU},
        {"N", HU, HU},
        {"MB", HU, HU},
        {"", HU, HU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        char out[READING_SIZE];
        narrowedPrefix(c.letters, c.prefix.c_str(), out);
        EXPECT_EQ(std::string(out), c.expected);
    }
}

TEST_F(NarrowingTest, LettersOfAReading) {
    struct Case {
        const char* reading;
        int english;
        int narrow;
        const char* letters;
    };
    const std::string PU = kana("pu");
    const Case cases[] = {
        {"h", 0, 1, "H"}, {"ky", 0, 1, "KY"}, {"h", 1, 1, ""},
        {"h", 0, 0, ""},  {"", 0, 1, ""},     {"m1", 0, 1, "M1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        writableModuleState().englishMode = c.english;
        writableSettings().narrowPending = c.narrow;
        char out[READING_SIZE];
        narrowingLetters(c.reading, out);
        EXPECT_EQ(std::string(out), c.letters);
        narrowingLetters((PU + c.reading).c_str(), out);
        EXPECT_EQ(std::string(out), c.letters);
        narrowingLetters((c.reading + PU).c_str(), out);
        EXPECT_EQ(std::string(out), "");
    }
}

}  // namespace

}  // namespace yomibo
