// Learning seen through the search: what a commit or a registration teaches is
// what the strip offers next.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "dictionary/learning.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search_test_fixture.h"

namespace yomibo {

namespace {

// Shift-JIS characters (kept apart so that no hex escape runs into a letter).
const std::string U = "\x82\xA4", KA = "\x82\xA9", KI = "\x82\xAB", TE = "\x82\xC4", N = "\x82\xF1",
                  YO = "\x82\xE6", SMALL_YO = "\x82\xE5", KATA_KA = "\x83\x4A";
const std::string KAN = "\x8A\xBF", KON = "\x8D\xA1", NICHI = "\x93\xFA", TEN = "\x93\x56",
                  KI_KANJI = "\x8B\x43";

// Buckets: the low four bits of a two-byte key's second byte.
constexpr int BUCKET_KA = 9, BUCKET_KI = 11;

std::string line(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
    return text + "\r\n";
}

class LearningSearchTest : public DictFixture {};

TEST_F(LearningSearchTest, RegisteringClearsExhaustedReadingSoTheWordIsOffered) {
    openAll();
    std::snprintf(writableModuleState().reading, READING_SIZE, "%s", KA.c_str());
    searchCandidates(SEARCH_NEW, 0);
    ASSERT_EQ(std::string(writablePredictionState().exhaustedReading), KA);
    // The panel's registration: learn the word, then have the search forget.
    EXPECT_EQ(learnWord(nullptr, KAN.c_str(), KA.c_str(), 1), learnedWord);
    forgetLastSearch();
    EXPECT_EQ(writablePredictionState().exhaustedReading[0], 0);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), line({KA, KAN}));
    searchCandidates(SEARCH_NEW, 0);
    EXPECT_EQ(candidateLabels(), (std::vector<std::string>{KA, KAN, KATA_KA}));
}

// A learned phrase is what the strip offers once its context is committed again.
TEST_F(LearningSearchTest, LearnedPhraseIsPredictedAfterACommit) {
    openAll();
    writableSettings().saveDic = 1;
    const std::string today = KON + NICHI, weather = TEN + KI_KANJI;
    const std::string todayReading = KI + SMALL_YO + U, weatherReading = TE + N + KI;

    writableModuleState().lastCommitted =
        learnWord(nullptr, today.c_str(), todayReading.c_str(), 0);
    std::snprintf(writableModuleState().contextText, READING_SIZE, "%s", today.c_str());
    searchCandidates(SEARCH_NEW, 0);
    EXPECT_EQ(writablePredictionState().candidateList.candidateCount, 0);
    setLastCommitted(
        learnWord(moduleState().lastCommitted, weather.c_str(), weatherReading.c_str(), 0));
    EXPECT_EQ(bucketBytes("phrase", 1), line({today, weather, weatherReading}));
    EXPECT_EQ(bucketBytes("word", BUCKET_KI), line({KI + YO + U, today}));

    // Later the user commits 今日 again: its followers are predicted.
    std::snprintf(writableModuleState().contextText, READING_SIZE, "%s",
                  (today + weather + today).c_str());
    setLastCommitted(
        learnWord(moduleState().lastCommitted, today.c_str(), todayReading.c_str(), 0));
    searchCandidates(SEARCH_NEW, 0);
    EXPECT_EQ(candidateLabels(), (std::vector<std::string>{weather}));
}

}  // namespace

}  // namespace yomibo
