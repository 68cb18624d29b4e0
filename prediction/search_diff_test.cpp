// The search through the bucket images against the line-by-line scan of the
// files, on random small dictionaries (lines the reader skips, lines that end
// its scan, readings stored unnormalised, repeated lines, word lines with and
// without their true reading), with learning, registration and changes by
// another program between the searches, in file order and typed first.
#include "prediction/search_diff_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "composition/cycle.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search_test_fixture.h"

namespace yomibo {

namespace {

// Kana in both scripts and voiced and small forms, so that normalisation
// matters; a few symbols and ASCII.
const std::vector<std::string> CHARS = {
    "\x82\xA9", "\x82\xAA", "\x82\xAB", "\x82\xAC", "\x82\xAD", "\x82\xB1",
    "\x82\xB3", "\x82\xB5", "\x82\xC2", "\x82\xC1", "\x83\x4A", "\x83\x4B",
    "\x83\x4C", "\x81\x5B", "\x82\xA0", "\x82\xA2", "a",        "b",
};
const std::vector<std::string> WORDS = {"\x8A\xBF", "\x8E\x9A", "\x8C\xEA", "\x93\x56",
                                        "\x8A\x77", "\x8D\x5A", "\x8D\xA1", "\x93\xFA"};
const std::vector<std::string> CONTEXTS = {"\x8A\x77\x8D\x5A", "\x8D\x5A", "a\x8A\x77", "\x93\xFA"};

class SearchAgainstScan : public DictFixture {
  protected:
    std::mt19937 random{2026};

    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string readingText(int maxChars) {
        std::string text;
        int n = 1 + pick(maxChars);
        for (int i = 0; i < n; ++i) text += CHARS[pick(static_cast<int>(CHARS.size()))];
        return text;
    }
    std::string wordText() {
        return WORDS[pick(static_cast<int>(WORDS.size()))] +
               (chance(50) ? std::to_string(pick(9)) : "");
    }
    static std::string normalised(const std::string& text) {
        char out[256];
        normalizeReading(text.c_str(), out, 0);
        return out;
    }

    // Lines the reader skips or that end its scan, now and then.
    std::string oddLine(bool phrase) {
        switch (pick(7)) {
            case 0:
                return std::string(140, 'x') + " w\r\n";  // over-long field
            case 1:
                return "\x82\xA9\x82 w\r\n";  // malformed
            case 2:
                return normalised(readingText(3)) + " " + wordText() + "\n";  // bare LF
            case 3:
                return "\x82\xA9\r\x82\xAB " + wordText() + "\r\n";  // CR in a field
            case 4:
                return phrase ? CONTEXTS[0] + " " + wordText() + " " + "\x82\xA9 extra\r\n"
                              : "\x82\xA9 " + wordText() + " extra\r\n";
            case 5:
                return chance(30) ? "\r\n" : " x y\r\n";  // ends the scan
            default:
                return std::string(300, 'y') + "\r\n";  // over-long line
        }
    }

    // A word line's third field, now and then: its true reading (the reading
    // as drawn, voicing, small kana and katakana kept), "=", one that is no
    // form of the reading, one too long for a field.
    std::string trueReadingField(const std::string& drawn) {
        switch (pick(10)) {
            case 0:
            case 1:
            case 2:
            case 3:
                return " " + drawn;
            case 4:
            case 5:
                return " =";
            case 6:
                return " " + readingText(3);
            case 7:
                return " " + std::string(130, 'z');
            default:
                return "";
        }
    }

    // lines word lines; a large dictionary puts most of them in a few buckets,
    // so that a key matches hundreds of lines scattered over the file.
    void writeDictionaries(int lineCount) {
        std::vector<std::string> words[DICT_BUCKETS], phrases[DICT_BUCKETS];
        for (int i = 0; i < lineCount; ++i) {
            std::string r = readingText(4);
            std::string stored = chance(85) ? normalised(r) : r;
            words[chance(95) ? bucketOf(normalised(r).c_str()) : pick(DICT_BUCKETS)].push_back(
                stored + " " + wordText() + trueReadingField(r) + "\r\n");
        }
        for (int i = 0; i < 120; ++i) {
            const std::string& c = CONTEXTS[pick(static_cast<int>(CONTEXTS.size()))];
            phrases[bucketOf(c.c_str())].push_back(c + " " + wordText() + " " +
                                                   normalised(readingText(3)) + "\r\n");
        }
        for (int b = 0; b < DICT_BUCKETS; ++b) {
            for (auto* lines : {&words[b], &phrases[b]}) {
                int odd = pick(4);
                for (int k = 0; k < odd; ++k)
                    lines->insert(lines->begin() + pick(static_cast<int>(lines->size()) + 1),
                                  oddLine(lines == &phrases[b]));
            }
            std::string w, p;
            for (const std::string& l : words[b]) w += l;
            for (const std::string& l : phrases[b]) p += l;
            if (chance(20) && !w.empty() && w.back() == '\n')
                w.resize(w.size() - 2);  // no line end
            writeBucket("word", b, w);
            writeBucket("phrase", b, p);
        }
    }

    // With narrowing, the reading often ends in letters the romaji keyboard
    // leaves pending (or keeps for good), and the setting is on most of the time.
    bool narrowing = false;

    void setReading() {
        std::string typed = chance(90) ? readingText(4) : "";
        if (chance(15)) typed += "k";
        if (narrowing) {
            static const char* const LETTERS[] = {"h", "k",  "ky", "sh", "t", "ts",
                                                  "n", "mb", "b",  "x",  "K", "g"};
            if (chance(60)) typed += LETTERS[pick(12)];
            writableSettings().narrowPending = chance(80);
        }
        std::snprintf(writableModuleState().reading, READING_SIZE, "%s", typed.c_str());
        writableModuleState().englishMode = chance(10);
        writableSettings().predict = chance(80);
    }

    void learn() {
        writableSettings().saveDic = chance(60);
        std::string r = chance(50) ? moduleState().reading : readingText(3);
        std::string w = chance(50) && writablePredictionState().candidateList.candidateCount > 1
                            ? writablePredictionState().candidateList.candidateItems[1].label
                            : wordText();
        int registerMode = chance(30);
        std::snprintf(learnedWord, LEARN_WORD_SIZE, "%s",
                      CONTEXTS[pick(static_cast<int>(CONTEXTS.size()))].c_str());
        learnWord(chance(70) ? learnedWord : nullptr, w.c_str(), r.c_str(), registerMode);
    }

    // Another program adds a line at the end of a bucket (the size changes).
    void changeFromOutside() {
        const char* stem = chance(50) ? "word" : "phrase";
        std::string r = normalised(readingText(3));
        std::string l = stem[0] == 'w' ? r + " " + wordText() + "\r\n"
                                       : CONTEXTS[0] + " " + wordText() + " " + r + "\r\n";
        int b = stem[0] == 'w' ? bucketOf(r.c_str()) : bucketOf(CONTEXTS[0].c_str());
        std::ofstream(bucketPath(stem, b), std::ios::binary | std::ios::app) << "\r\n" << l;
    }

    // With every bucket indexed at its first lookup, and with buckets indexed a
    // little at each lookup (so that most lookups scan a bucket not yet indexed).
    void searchAndLearn();
};

TEST_F(SearchAgainstScan, RandomDictionariesSearchesAndLearning) {
    searchAndLearn();
}

// The same with pending letters narrowing the lines, the plain walk through
// the romaji table deciding for the scan.
TEST_F(SearchAgainstScan, RandomDictionariesSearchesAndLearningWithPendingLetters) {
    narrowing = true;
    searchAndLearn();
}

void SearchAgainstScan::searchAndLearn() {
    const size_t defaultStep = bucketImageStep;
    for (int round = 0; round < 12; ++round) {
        bucketImageStep = round % 6 < 3 ? defaultStep : static_cast<size_t>(1) << (2 * (round % 6));
        writableSettings().typedFirst = round >= 6;
        SCOPED_TRACE("dictionary " + std::to_string(round % 3) + ", index step " +
                     std::to_string(bucketImageStep) + ", typed first " +
                     std::to_string(settings.typedFirst));
        closeDictionaries();
        writeDictionaries(round % 3 == 0 ? 6000 : 400);
        openAll();
        writablePredictionState().lastKey[0] = 0;
        writablePredictionState().exhaustedReading[0] = 0;
        writablePredictionState().pageIndex = 0;
        for (int step = 0; step < 300; ++step) {
            int what = pick(100);
            if (what < 12) {
                learn();
                continue;
            }
            if (what < 15) {
                changeFromOutside();
                continue;
            }
            if (what < 20) {
                std::string context =
                    moduleState().contextText + CONTEXTS[pick(static_cast<int>(CONTEXTS.size()))];
                std::snprintf(writableModuleState().contextText, READING_SIZE, "%s",
                              context.c_str());
            }
            int type = SEARCH_NEW;
            if (what >= 60 && what < 85) {
                type = SEARCH_NEXT_PAGE;
            } else if (what >= 85) {
                type = SEARCH_PREV_PAGE;
            } else {
                setReading();
            }
            expectSameAsScan(type, "step " + std::to_string(step) + " type " +
                                       std::to_string(type) + " reading [" + moduleState().reading +
                                       "]");
            if (HasFailure()) break;
        }
        if (HasFailure()) break;
    }
    bucketImageStep = defaultStep;
    writableSettings().typedFirst = 0;
}

}  // namespace

}  // namespace yomibo
