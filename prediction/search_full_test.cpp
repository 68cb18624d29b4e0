// The search through the bucket images against the line-by-line scan on the
// full imported ipadic (YOMIBO_IPADIC_DEVICE: a device root holding it, made by
// search_full_test.sh): every prefix of readings taken from every bucket, with
// and without a context whose phrase lines match, page 0 of each and every page
// of some of them (until the last page, at most 128), and learning between;
// then with pending letters after every prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "common/sjis.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search_diff_test.h"
#include "prediction/search_test_fixture.h"

namespace yomibo {

namespace {

namespace fs = std::filesystem;

// Readings taken from each word bucket, spread over it (fewer in a sanitizer
// build: YOMIBO_FULL_TEST_READINGS).
int readingsPerBucket() {
    const char* count = std::getenv("YOMIBO_FULL_TEST_READINGS");
    return count != nullptr ? std::max(1, std::atoi(count)) : 100;
}
// Every nth prefix is paged to its end, and searched with a context.
constexpr int PAGE_EVERY = 16;
constexpr int CONTEXT_EVERY = 3;

const std::string CONTEXT = "\x89\xEF\x8E\xD0";  // 会社

class FullDictionary : public DictFixture {
  protected:
    void SetUp() override {
        DictFixture::SetUp();
        const char* device = std::getenv("YOMIBO_IPADIC_DEVICE");
        if (device == nullptr) GTEST_SKIP() << "YOMIBO_IPADIC_DEVICE names no imported device";
        for (int b = 0; b < DICT_BUCKETS; ++b) {
            char name[32];
            std::snprintf(name, sizeof name, "/Dic/word/word%02X", b);
            fs::copy_file(std::string(device) + name, bucketPath("word", b),
                          fs::copy_options::overwrite_existing);
        }
    }

    // Readings spread over the buckets, and phrase lines after CONTEXT for some.
    std::vector<std::string> sampleReadings() {
        std::vector<std::string> readings;
        std::string phrases;
        for (int b = 0; b < DICT_BUCKETS; ++b) {
            std::ifstream in(bucketPath("word", b), std::ios::binary);
            std::vector<std::string> lines;
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            size_t step = std::max<size_t>(1, lines.size() / readingsPerBucket());
            for (size_t i = 0; i < lines.size(); i += step) {
                std::string reading = lines[i].substr(0, lines[i].find(' '));
                readings.push_back(reading);
                if (i % (7 * step) == 0)
                    phrases += CONTEXT + " " +
                               lines[i].substr(lines[i].find(' ') + 1,
                                               lines[i].size() - 2 - lines[i].find(' ')) +
                               " " + reading + "\r\n";
            }
        }
        writeBucket("phrase", bucketOf(CONTEXT.c_str()), phrases);
        return readings;
    }
};

TEST_F(FullDictionary, ImagesGiveWhatTheScanGivesOnEveryPrefixAndPage) {
    const std::vector<std::string> readings = sampleReadings();
    openAll();
    std::set<std::string> prefixes;
    for (const std::string& r : readings)
        for (size_t n = charLength(r.c_str()); n <= r.size(); n += charLength(r.c_str() + n)) {
            prefixes.insert(r.substr(0, n));
            if (n == r.size()) break;
        }
    int index = 0, searches = 0;
    for (const std::string& prefix : prefixes) {
        ++index;
        for (int withContext = 0; withContext < 2; ++withContext) {
            if (withContext && index % CONTEXT_EVERY != 0) continue;
            std::snprintf(writableModuleState().contextText, READING_SIZE, "%s",
                          withContext ? CONTEXT.c_str() : "");
            std::snprintf(writableModuleState().reading, READING_SIZE, "%s", prefix.c_str());
            writablePredictionState().lastKey[0] = 0;
            const std::string what = "[" + prefix + "] context " + std::to_string(withContext);
            expectSameAsScan(SEARCH_NEW, what);
            ++searches;
            if (index % PAGE_EVERY == 0) {
                for (int page = 1;
                     page < SEARCH_MAX_PAGES && !writablePredictionState().exhaustedReading[0];
                     ++page) {
                    expectSameAsScan(SEARCH_NEXT_PAGE, what + " page " + std::to_string(page));
                    ++searches;
                }
                expectSameAsScan(SEARCH_NEXT_PAGE, what + " after the last page");
                expectSameAsScan(SEARCH_PREV_PAGE, what + " back");
                searches += 2;
            }
            if (HasFailure()) return;
        }
        // Now and then a commit with learning, which moves a line to the front.
        if (index % 97 == 0 && writablePredictionState().candidateList.candidateCount > 1) {
            writableSettings().saveDic = 1;
            std::snprintf(learnedWord, LEARN_WORD_SIZE, "%s", CONTEXT.c_str());
            learnWord(learnedWord, writablePredictionState().candidateList.candidateItems[1].label,
                      writablePredictionState().candidateList.candidateItems[1].value, 0);
        }
    }
    std::printf("%zu prefixes, %d searches compared\n", prefixes.size(), searches);
}

// With pending letters narrowing the lines (the plain walk through the romaji
// table deciding for the scan): every other prefix with letters after it, a
// new set of letters each time, some paged to the end, and the letters alone after
// the context (the narrowed next words).
TEST_F(FullDictionary, ImagesGiveWhatTheScanGivesWithPendingLetters) {
    const std::vector<std::string> readings = sampleReadings();
    openAll();
    writableSettings().narrowPending = 1;
    static const char* const LETTERS[] = {"h",  "k", "ky", "sh", "t", "ts", "n", "s", "r", "m",
                                          "ch", "w", "y",  "g",  "d", "b",  "p", "j", "z", "mb"};
    constexpr int LETTER_SETS = sizeof LETTERS / sizeof LETTERS[0];
    std::set<std::string> prefixes;
    for (const std::string& r : readings)
        for (size_t n = charLength(r.c_str()); n < r.size(); n += charLength(r.c_str() + n))
            prefixes.insert(r.substr(0, n));
    int index = 0, searches = 0;
    for (const std::string& prefix : prefixes) {
        // Every other prefix: a narrowed scan reads more of its bucket.
        if (++index % 2 != 0) continue;
        const std::string typed = prefix + LETTERS[index / 2 % LETTER_SETS];
        std::snprintf(writableModuleState().contextText, READING_SIZE, "%s",
                      index % CONTEXT_EVERY == 0 ? CONTEXT.c_str() : "");
        std::snprintf(writableModuleState().reading, READING_SIZE, "%s", typed.c_str());
        const std::string what = "[" + typed + "]";
        expectSameAsScan(SEARCH_NEW, what);
        ++searches;
        if (index % PAGE_EVERY == 0) {
            for (int page = 1;
                 page < SEARCH_MAX_PAGES && !writablePredictionState().exhaustedReading[0];
                 ++page) {
                expectSameAsScan(SEARCH_NEXT_PAGE, what + " page " + std::to_string(page));
                ++searches;
            }
            expectSameAsScan(SEARCH_PREV_PAGE, what + " back");
            ++searches;
        }
        if (HasFailure()) return;
    }
    for (const char* letters : LETTERS) {
        std::snprintf(writableModuleState().contextText, READING_SIZE, "%s", CONTEXT.c_str());
        std::snprintf(writableModuleState().reading, READING_SIZE, "%s", letters);
        expectSameAsScan(SEARCH_NEW, std::string("next words after ") + letters);
        ++searches;
    }
    std::printf("%zu prefixes, %d searches compared\n", prefixes.size(), searches);
}

}  // namespace

}  // namespace yomibo
