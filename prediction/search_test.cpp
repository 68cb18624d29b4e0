#include "prediction/search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "platform/screen.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search_test_fixture.h"

namespace yomibo {

namespace {

using Labels = std::vector<std::string>;

// Shift-JIS characters (kept apart so that no hex escape runs into a letter).
const std::string A = "\x82\xA0", KA = "\x82\xA9", GA = "\x82\xAA", KI = "\x82\xAB",
                  KU = "\x82\xAD", KE = "\x82\xAF", NU = "\x82\xCA";
const std::string KATA_KA = "\x83\x4A", KATA_GA = "\x83\x4B", KATA_KI = "\x83\x4C",
                  KATA_NU = "\x83\x6B";
const std::string GAKU = "\x8A\x77", KOU = "\x8D\x5A", KON = "\x8D\xA1", NICHI = "\x93\xFA";
const std::string KAN = "\x8A\xBF", JI = "\x8E\x9A", GO = "\x8C\xEA", TEN = "\x93\x56";
const std::string WA = "\x82\xCD", NI = "\x82\xC9", NO = "\x82\xCC", MO = "\x82\xE0";

// Buckets: the low four bits of a two-byte key's second byte.
constexpr int BUCKET_A = 0, BUCKET_KON = 1, BUCKET_GAKU = 7, BUCKET_KA = 9, BUCKET_NICHI = 10,
              BUCKET_KOU = 10, BUCKET_KI = 11;

std::string line(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
    return text + "\r\n";
}

class SearchTest : public DictFixture {
  protected:
    void SetUp() override {
        DictFixture::SetUp();
        cePendInput(0);
    }
    void TearDown() override {
        cePendInput(0);
        DictFixture::TearDown();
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
};

TEST_F(SearchTest, EmptyKeyWithoutPredictionOrContextListsNothing) {
    writeBucket("phrase", BUCKET_KON, line({KON + NICHI, WA, WA}));
    openAll();
    writableSettings().predict = 0;
    std::snprintf(writableModuleState().contextText, READING_SIZE, "%s", (KON + NICHI).c_str());
    EXPECT_EQ(search(""), Labels{});
    writableSettings().predict = 1;
    writableModuleState().contextText[0] = 0;
    EXPECT_EQ(search(""), Labels{});
}

// Every tail of the (trimmed) context, longest first; contexts that are no
// tail are not offered even when they share a bucket file.
TEST_F(SearchTest, PendingLetterPredictsFromEveryTailOfTheContext) {
    writeBucket("phrase", BUCKET_A, line({A + KON + NICHI, NI, NI}));
    writeBucket("phrase", BUCKET_KON, line({KON, MO, MO}) + line({KON + NICHI, WA, WA}));
    writeBucket("phrase", BUCKET_NICHI, line({NICHI, NO, NO}));
    writeBucket("word", 0, line({"k", "kilo"}));
    openAll();
    std::snprintf(writableModuleState().contextText, READING_SIZE, "%s",
                  (GAKU + KOU + A + KON + NICHI).c_str());
    EXPECT_EQ(search("k"), (Labels{NI, WA, NO}));
    EXPECT_EQ(std::string(moduleState().contextText), KOU + A + KON + NICHI);  // cut to 8 bytes
    EXPECT_EQ(writablePredictionState().lastKey[0], 0);

    // In English mode the letter stays in the key: a key search instead.
    writableModuleState().englishMode = 1;
    EXPECT_EQ(search("k"), (Labels{"k", "kilo"}));
}

TEST_F(SearchTest, SameKeyTwiceLeavesTheListUnchanged) {
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}));
    openAll();
    const Labels first{KA, KAN, KATA_KA};
    EXPECT_EQ(search(KA), first);
    ASSERT_TRUE(writeWordLine((KA + KU).c_str(), JI.c_str()));
    // A pending romaji letter does not change the key: nothing is searched again.
    EXPECT_EQ(search(KA + "k"), first);
    EXPECT_EQ(writablePredictionState().pageIndex, 0);
    EXPECT_EQ(search(KI), (Labels{KI, KATA_KI}));
    EXPECT_EQ(search(KA), (Labels{KA, JI, KAN, KATA_KA}));
}

TEST_F(SearchTest, ReadingComesFirstAndKatakanaLast) {
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}) + line({KA, KATA_GA}));
    openAll();
    writableSettings().predict = 0;  // plays no part with a key
    EXPECT_EQ(search(GA), (Labels{GA, KAN, KATA_GA}));
    const KeyItem* items = writablePredictionState().candidateList.candidateItems;
    EXPECT_EQ(std::string(items[0].value), KA);  // the typed reading carries the key
    // ガ came from the dictionary; the katakana candidate is not listed twice.
    EXPECT_EQ(std::string(items[2].value), KA);
}

// 12 word matches of 36 pixels each beside the 18-pixel reading: 5 fit a page.
TEST_F(SearchTest, PagesForwardAndBackByCounting) {
    std::string words;
    Labels matches;
    for (char c = 'a'; c < 'a' + 12; ++c) {
        matches.push_back(GO + GO + c);
        words += line({KA + KI, matches.back()});
    }
    writeBucket("word", BUCKET_KA, words);
    openAll();
    auto pageOf = [&](int from, int to, bool katakana) {
        Labels expected{KA};
        expected.insert(expected.end(), matches.begin() + from, matches.begin() + to);
        if (katakana) expected.push_back(KATA_KA);
        return expected;
    };

    EXPECT_EQ(search(KA), pageOf(0, 5, false));
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), pageOf(5, 10, false));
    EXPECT_EQ(writablePredictionState().wordSkip[1], 5);
    EXPECT_EQ(writablePredictionState().wordSkip[2], 10);
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), pageOf(10, 12, true));
    EXPECT_EQ(writablePredictionState().exhaustedReading[0], 0);

    // A page without a dictionary match marks the reading exhausted.
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), pageOf(0, 0, true));
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), KA);
    EXPECT_EQ(writablePredictionState().pageIndex, 3);
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), pageOf(0, 0, true));
    EXPECT_EQ(writablePredictionState().pageIndex, 3);

    EXPECT_EQ(page(SEARCH_PREV_PAGE), pageOf(10, 12, true));
    EXPECT_EQ(writablePredictionState().exhaustedReading[0], 0);
    EXPECT_EQ(page(SEARCH_PREV_PAGE), pageOf(5, 10, false));
    EXPECT_EQ(page(SEARCH_PREV_PAGE), pageOf(0, 5, false));
    EXPECT_EQ(writablePredictionState().pageIndex, 0);
}

TEST_F(SearchTest, ExhaustedReadingSparesLongerReadingsUntilOneDiffers) {
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}));
    writeBucket("word", BUCKET_KI, line({KI + KU, JI}));
    openAll();
    // かけ has no match on page 0: it is exhausted.
    EXPECT_EQ(search(KA + KE), (Labels{KA + KE, KATA_KA + "\x83\x50"}));
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), KA + KE);
    // Typed further: the dictionaries are not consulted, although another
    // program has added a line for かけき since.
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}) + line({KA + KE + KI, GO}));
    EXPECT_EQ(search(KA + KE + KI), (Labels{KA + KE + KI, KATA_KA + "\x83\x50" + KATA_KI}));
    // A reading that no longer begins with it empties it.
    EXPECT_EQ(search(KI), (Labels{KI, JI, KATA_KI}));
    EXPECT_EQ(writablePredictionState().exhaustedReading[0], 0);
}

// Paging a reading to its end marks it exhausted only to end the paging:
// typing on still finds the words of the longer reading, and the reading
// itself shows its words again.
TEST_F(SearchTest, LaterEmptyPageDoesNotHideWordsOfLongerReadings) {
    std::string words;
    for (char c = 'a'; c < 'a' + 7; ++c) words += line({KI, GO + c});
    words += line({KI + KA + A, KAN + JI});
    writeBucket("word", BUCKET_KI, words);
    openAll();
    const Labels firstPage = search(KI);
    ASSERT_GT(firstPage.size(), 2u);
    while (writablePredictionState().exhaustedReading[0] == 0) page(SEARCH_NEXT_PAGE);
    EXPECT_GT(writablePredictionState().pageIndex, 0);
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), KI);
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), (Labels{KI, KATA_KI})) << "paging still ends there";
    EXPECT_EQ(search(KI + KA), (Labels{KI + KA, KAN + JI, KATA_KI + KATA_KA}));
    EXPECT_EQ(search(KI), firstPage);

    // A reading without any match on page 0 still spares the longer readings.
    search(KU);
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), KU);
    EXPECT_EQ(writablePredictionState().exhaustedAtFirstPage, 1);
}

// Registration clears lastKey: the search for the same key runs again and
// shows the word just registered.
TEST_F(SearchTest, RegisteredWordShowsAtOnceForTheSameKey) {
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}));
    openAll();
    EXPECT_EQ(search(KA + KI), (Labels{KA + KI, KAN, KATA_KA + KATA_KI}));
    ASSERT_NE(learnWord(nullptr, (GO + TEN).c_str(), (KA + KI).c_str(), 1), nullptr);
    forgetLastSearch();  // as the panel's registration does
    EXPECT_EQ(writablePredictionState().lastKey[0], 0);
    EXPECT_EQ(search(KA + KI), (Labels{KA + KI, GO + TEN, KAN, KATA_KA + KATA_KI}));
}

// Another program (yomibo-dict) replaces a bucket by renaming its own file over
// it: the file is looked at by its path, so the new content is searched, even
// at the same size and within the same second; the bucket's handle follows.
TEST_F(SearchTest, BucketReplacedByAnotherProgramIsSearchedAnew) {
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}));
    openAll();
    EXPECT_EQ(search(KA), (Labels{KA, KAN, KATA_KA}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string replacement = bucketPath("word", BUCKET_KA) + ".tool";
    std::ofstream(replacement, std::ios::binary) << line({KA + KI, GO});
    std::filesystem::rename(replacement, bucketPath("word", BUCKET_KA));
    EXPECT_EQ(search(KA + KI), (Labels{KA + KI, GO, KATA_KA + KATA_KI}));
    // Learning works on the new file, and the search sees its own rewrite.
    ASSERT_NE(learnWord(nullptr, KAN.c_str(), (KA + KI).c_str(), 1), nullptr);
    forgetLastSearch();
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), line({KA + KI, KAN}) + line({KA + KI, GO}));
    EXPECT_EQ(search(KA), (Labels{KA, KAN, GO, KATA_KA}));
}

// Waiting input stops a search at the poll after a line: the list keeps what it
// has and no katakana form, the next page's skip count stays as it was; the
// repeat without polls runs to the end.
TEST_F(SearchTest, WaitingInputInterruptsTheSearchAfterALine) {
    writeBucket("word", BUCKET_KA,
                line({KA + KI, KAN}) + line({KA + KI, JI}) + line({KA + KI, GO}));
    openAll();
    std::snprintf(writableModuleState().reading, READING_SIZE, "%s", KA.c_str());
    writablePredictionState().wordSkip[1] = 77;
    cePendInput(2);  // at the poll after the second line
    EXPECT_EQ(searchCandidates(SEARCH_NEW, 0), 0);
    EXPECT_EQ(isSearchInterrupted(), 1);
    EXPECT_EQ(candidateLabels(), (Labels{KA, KAN, JI}));
    EXPECT_EQ(writablePredictionState().wordSkip[1], 77);

    cePendInput(1);  // waits still, but the repeat does not poll
    EXPECT_EQ(searchCandidates(SEARCH_NEW, 1), 1);
    EXPECT_EQ(isSearchInterrupted(), 0);
    EXPECT_EQ(candidateLabels(), (Labels{KA, KAN, JI, GO, KATA_KA}));
    EXPECT_EQ(writablePredictionState().wordSkip[1], 3);
}

// A page stopped before its end found nothing only because it was stopped: it
// marks no reading exhausted, as the same page run to its end does.
TEST_F(SearchTest, InterruptedPageMarksNoReadingExhausted) {
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}));
    openAll();
    EXPECT_EQ(search(KA), (Labels{KA, KAN, KATA_KA}));
    cePendInput(1);  // page 1 skips the one line page 0 counted, then polls
    EXPECT_EQ(searchCandidates(SEARCH_NEXT_PAGE, 0), 0);
    EXPECT_EQ(writablePredictionState().exhaustedReading[0], 0);
    EXPECT_EQ(candidateLabels(), (Labels{KA}));

    EXPECT_EQ(search(KA), (Labels{KA, KAN, KATA_KA}));
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), (Labels{KA, KATA_KA}));
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), KA);
}

TEST_F(SearchTest, PreviousPageAtPageZeroChangesNothingAndPageIndexStaysBelowTheCap) {
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}));
    openAll();
    EXPECT_EQ(search(NU), (Labels{NU, KATA_NU}));
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), NU);
    EXPECT_EQ(page(SEARCH_PREV_PAGE), (Labels{NU, KATA_NU}));
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), NU);  // kept: nothing ran

    search(KA);
    writablePredictionState().pageIndex = SEARCH_MAX_PAGES - 1;
    writablePredictionState().phraseSkip[writablePredictionState().pageIndex] = 0;
    writablePredictionState().wordSkip[writablePredictionState().pageIndex] = 0;
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), (Labels{KA, KAN, KATA_KA}));
    EXPECT_EQ(writablePredictionState().pageIndex, SEARCH_MAX_PAGES - 1);
}

// A key of 8 two-byte characters takes 16 pattern positions: it can never match.
// A key too long for the key buffer skips the dictionaries altogether.
TEST_F(SearchTest, LongKeysFindNoDictionaryMatch) {
    std::string seven, eight, fifty, kataSeven;
    for (int i = 0; i < 7; ++i) seven += KA, kataSeven += KATA_KA;
    eight = seven + KA;
    for (int i = 0; i < 50; ++i) fifty += KA;
    writeBucket("word", BUCKET_KA, line({eight, KAN}));
    openAll();

    EXPECT_EQ(search(seven), (Labels{seven, KAN, kataSeven}));
    EXPECT_EQ(writablePredictionState().exhaustedReading[0], 0);
    // 102 pixels each: the katakana form no longer fits beside the reading.
    EXPECT_EQ(search(eight), (Labels{eight}));
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), eight);

    writablePredictionState().exhaustedReading[0] = 0;
    search(fifty);  // 100 bytes: neither the reading nor its katakana fits a candidate
    EXPECT_EQ(std::string(writablePredictionState().exhaustedReading), fifty);
    EXPECT_EQ(std::string(writablePredictionState().lastKey), fifty);
}

// The tools' lookup takes the word pass's lines: those of the key's bucket whose
// reading begins with the key, in file order, with the candidate list and the
// paging left alone; a key too long for the search finds nothing.
TEST_F(SearchTest, VisitedWordLinesAreTheWordPassesMatchesAndLeaveTheSearchAlone) {
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}) + line({NI, GO}) + line({KA, JI}));
    openAll();
    EXPECT_EQ(search(KA), (Labels{KA, KAN, JI, KATA_KA}));
    writablePredictionState().wordSkip[1] = 77;
    using Lines = std::vector<std::pair<std::string, std::string>>;
    Lines seen;
    DictLineVisit collect = [](void* context, const DictLine& l) {
        static_cast<Lines*>(context)->emplace_back(l.reading, l.word);
        return true;
    };
    ASSERT_TRUE(visitSearchedWordLines(KA.c_str(), collect, &seen));
    EXPECT_EQ(seen, (Lines{{KA + KI, KAN}, {KA, JI}}));
    EXPECT_EQ(candidateLabels(), (Labels{KA, KAN, JI, KATA_KA}));
    EXPECT_EQ(writablePredictionState().wordSkip[1], 77);
    EXPECT_EQ(std::string(writablePredictionState().lastKey), KA);

    seen.clear();
    std::string tooLong(SEARCH_MAX_KEY_BYTES + 1, 'a');
    EXPECT_FALSE(visitSearchedWordLines(tooLong.c_str(), collect, &seen));
    EXPECT_TRUE(seen.empty());
}

TEST_F(SearchTest, PhraseWordNeedsATailContextAndAMatchingReading) {
    writeBucket("phrase", BUCKET_GAKU,
                line({GAKU + KOU, KAN, KA + KI}) + line({GAKU, JI, KA + KU}) +
                    line({GAKU + KOU, GO, KI + KA}));
    writeBucket("phrase", BUCKET_KOU, line({KOU, TEN, KA + KE}));
    openAll();
    std::snprintf(writableModuleState().contextText, READING_SIZE, "%s", (GAKU + KOU).c_str());
    EXPECT_EQ(search(KA), (Labels{KA, KAN, TEN, KATA_KA}));
}

TEST_F(SearchTest, WordListedByBothPassesIsShownOnceAndCountedByBoth) {
    writeBucket("phrase", BUCKET_GAKU, line({GAKU + KOU, KAN, KA + KI}));
    writeBucket("word", BUCKET_KA, line({KA + KI, KAN}) + line({KA + KU, JI}));
    openAll();
    std::snprintf(writableModuleState().contextText, READING_SIZE, "%s", (GAKU + KOU).c_str());
    EXPECT_EQ(search(KA), (Labels{KA, KAN, JI, KATA_KA}));
    EXPECT_EQ(writablePredictionState().phraseSkip[1], 1);
    EXPECT_EQ(writablePredictionState().wordSkip[1], 2);
    EXPECT_EQ(isSearchInterrupted(), 0);
}

// Twelve lines of one key: with their true reading がき (i % 3 == 0), "=" (the
// reading かき itself) or none (read as typed, whatever it is). Typed first, the
// word pass offers the lines read as typed, then the others, each in file order,
// page by page forward and back; off, the file order.
TEST_F(SearchTest, TypedFirstOffersTheLinesReadAsTypedFirstOnEveryPage) {
    std::string words;
    Labels matches;
    for (int i = 0; i < 12; ++i) {
        matches.push_back(GO + GO + static_cast<char>('a' + i));
        const std::string third = i % 3 == 0 ? " " + GA + KI : i % 3 == 1 ? " =" : "";
        words += KA + KI + " " + matches.back() + third + "\r\n";
    }
    writeBucket("word", BUCKET_KA, words);
    openAll();
    auto pageOf = [&](const std::string& typed, std::vector<int> order, bool katakana) {
        Labels expected{typed};
        for (int i : order) expected.push_back(matches[i]);
        if (katakana && typed != KATA_GA) expected.push_back(typed == KA ? KATA_KA : KATA_GA);
        return expected;
    };
    writableSettings().typedFirst = 1;
    struct Case {
        std::string typed;
        std::vector<std::vector<int>> pages;
    } cases[] = {
        {GA, {{0, 2, 3, 5, 6}, {8, 9, 11, 1, 4}, {7, 10}}},
        {KATA_GA, {{0, 2, 3, 5, 6}, {8, 9, 11, 1, 4}, {7, 10}}},  // katakana as hiragana
        {KA, {{1, 2, 4, 5, 7}, {8, 10, 11, 0, 3}, {6, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("typed " + c.typed);
        const std::string& shown = c.typed;  // ガ's katakana is the reading itself
        auto expectPage = [&](const Labels& got, int p) {
            EXPECT_EQ(got, pageOf(shown, c.pages[p], p == 2)) << "page " << p;
        };
        expectPage(search(c.typed), 0);
        expectPage(page(SEARCH_NEXT_PAGE), 1);
        EXPECT_EQ(writablePredictionState().wordSkip[2], 10);
        expectPage(page(SEARCH_NEXT_PAGE), 2);
        EXPECT_EQ(page(SEARCH_NEXT_PAGE), pageOf(shown, {}, true));
        expectPage(page(SEARCH_PREV_PAGE), 2);
        expectPage(page(SEARCH_PREV_PAGE), 1);
        expectPage(page(SEARCH_PREV_PAGE), 0);
    }
    // A voicing changed on the same key orders afresh.
    EXPECT_EQ(search(KA), pageOf(KA, {1, 2, 4, 5, 7}, false));
    EXPECT_EQ(search(GA), pageOf(GA, {0, 2, 3, 5, 6}, false));

    writableSettings().typedFirst = 0;
    EXPECT_EQ(search(KA), pageOf(KA, {0, 1, 2, 3, 4}, false));
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), pageOf(KA, {5, 6, 7, 8, 9}, false));
    EXPECT_EQ(page(SEARCH_NEXT_PAGE), pageOf(KA, {10, 11}, true));
}

TEST(TypedForm, KatakanaAsHiraganaSingleBytesAsTheKeyTakesThem) {
    char out[READING_SIZE];
    typedFormOf((KATA_GA + KI + "k" + KATA_NU).c_str(), out, 1);
    EXPECT_EQ(std::string(out), GA + KI + NU);
    typedFormOf((KATA_GA + "k").c_str(), out, 0);
    EXPECT_EQ(std::string(out), GA + "k");
    const std::string VU = "\x83\x94", DASH = "\x81\x5B";  // ヴ, which has no hiragana; ー
    struct Case {
        std::string trueReading, typed;
        bool readAsTyped;
    } cases[] = {
        {"", GA, true},       // no true reading
        {KA + KI, KA, true},  // begins with it
        {KA + KI, KA + KI, true},
        {GA + KI, KA, false},  // voicing kept
        {KA + KI, GA, false},
        {KA, KA + KI, false},                // shorter than the typed reading
        {KATA_GA + KATA_KI, GA + KI, true},  // katakana in a true reading as hiragana
        {VU + DASH, VU + DASH, true},
        {VU, KATA_KA, false},
        {"ab", "a", true},  // English mode keeps single bytes
        {"ab", "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.trueReading + "] typed [" + c.typed + "]");
        EXPECT_EQ(readsAsTyped(c.trueReading.c_str(), c.typed.c_str()), c.readAsTyped);
    }
}

}  // namespace

}  // namespace yomibo
