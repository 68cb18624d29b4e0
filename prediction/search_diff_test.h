// Comparing the search through the bucket images with the search through the
// line-by-line scan of the files: the module state a search leaves, captured
// and put back, so that both run from the same state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/module_state_testing.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search.h"
#include "tests/reference/search_reference.h"

namespace yomibo {

struct SearchState {
    int32_t page = 0;
    std::vector<int32_t> phraseSkips, wordSkips;
    std::string lastKeyText, lastLettersText, exhausted, context;
    int32_t interrupted = 0;
    int32_t atFirstPage = 0;
    CandidateList list{};

    static SearchState capture() {
        SearchState s;
        s.page = writablePredictionState().pageIndex;
        s.phraseSkips.assign(writablePredictionState().phraseSkip,
                             writablePredictionState().phraseSkip + SEARCH_MAX_PAGES);
        s.wordSkips.assign(writablePredictionState().wordSkip,
                           writablePredictionState().wordSkip + SEARCH_MAX_PAGES);
        s.lastKeyText = writablePredictionState().lastKey;
        s.lastLettersText = writablePredictionState().lastLetters;
        s.exhausted = writablePredictionState().exhaustedReading;
        s.context = moduleState().contextText;
        s.interrupted = writablePredictionState().searchInterrupted;
        s.atFirstPage = writablePredictionState().exhaustedAtFirstPage;
        s.list = writablePredictionState().candidateList;
        return s;
    }
    void restore() const {
        writablePredictionState().pageIndex = page;
        std::copy(phraseSkips.begin(), phraseSkips.end(), writablePredictionState().phraseSkip);
        std::copy(wordSkips.begin(), wordSkips.end(), writablePredictionState().wordSkip);
        std::snprintf(writablePredictionState().lastKey, READING_SIZE, "%s", lastKeyText.c_str());
        std::snprintf(writablePredictionState().lastLetters, READING_SIZE, "%s",
                      lastLettersText.c_str());
        std::snprintf(writablePredictionState().exhaustedReading, READING_SIZE, "%s",
                      exhausted.c_str());
        std::snprintf(writableModuleState().contextText, READING_SIZE, "%s", context.c_str());
        writablePredictionState().searchInterrupted = interrupted;
        writablePredictionState().exhaustedAtFirstPage = atFirstPage;
        writablePredictionState().candidateList = list;
    }
    // What a later search or the panel can see: the shown list, the page, the
    // skip counts up to the next page, the keys.
    std::string describe() const {
        std::ostringstream text;
        text << "page " << page << " skips";
        for (int p = 0; p <= page + 1 && p < SEARCH_MAX_PAGES; ++p)
            text << ' ' << phraseSkips[p] << '/' << wordSkips[p];
        text << " writablePredictionState().lastKey[" << lastKeyText << "] letters["
             << lastLettersText << "] exhausted[" << exhausted << "] context[" << context
             << "] interrupted " << interrupted << " list:";
        for (int i = 0; i < list.candidateCount; ++i)
            text << ' ' << list.candidateItems[i].label << '=' << list.candidateItems[i].value;
        return text.str();
    }
};

// Runs the search both ways from the same state and expects the same outcome;
// the module is left in the state of the image search.
inline void expectSameAsScan(int searchType, const std::string& what) {
    const SearchState before = SearchState::capture();
    searchCandidates(searchType, 0);
    const SearchState viaImage = SearchState::capture();
    before.restore();
    withScanSource([&] { searchCandidates(searchType, 0); });
    const SearchState viaScan = SearchState::capture();
    EXPECT_EQ(viaImage.describe(), viaScan.describe()) << what;
    viaImage.restore();
}

}  // namespace yomibo
