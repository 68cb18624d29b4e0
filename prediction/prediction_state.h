// The prediction's module-wide state: the candidate list, the compiled
// pattern and the search's paging state. prediction/ owns it and only its
// operations write it (compilePattern, the candidate list's operations,
// searchCandidates and forgetLastSearch); every other folder reads it here.
#pragma once

#include <cstdint>

#include "common/module_state.h"
#include "prediction/candidates.h"
#include "prediction/conversion.h"
#include "prediction/matcher.h"
#include "prediction/search.h"

namespace yomibo {

struct PredictionState {
    // The strip's item array is candidateList.candidateItems.
    CandidateList candidateList;
    // The one compiled pattern, shared by every search.
    FuzzyPattern fuzzyPattern;
    // Page of the current key being shown, 0..SEARCH_MAX_PAGES - 1.
    int32_t pageIndex;
    // Entry p: matches of each dictionary counted on pages 0..p-1 of the current key.
    int32_t phraseSkip[SEARCH_MAX_PAGES];
    int32_t wordSkip[SEARCH_MAX_PAGES];
    // Normalised key of the last dictionary search; empty when there is none.
    char lastKey[READING_SIZE];
    // The pending letters that narrowed it (narrowing.h), upper case; empty for none.
    char lastLetters[READING_SIZE];
    // A reading for which a page found no dictionary match; empty when none.
    // SEARCH_NEXT_PAGE does nothing while it is set.
    char exhaustedReading[READING_SIZE];
    // Set when that page was page 0: the reading had no match at all, so a reading
    // that extends it has none either and skips the dictionaries. A later empty
    // page (the end of paging) spares nothing: words of longer readings stay found.
    int32_t exhaustedAtFirstPage;
    // Set when the last search stopped because input was pending.
    int32_t searchInterrupted;
    // Where the passes take their lines from (SearchLineSource).
    SearchLineSource searchLines;
    // The whole-reading conversion's lattice and result (conversion.h).
    ConversionState conversion;
    // Set when the search listed the conversion on the strip shown.
    int32_t conversionListed;
    // Set when the first item shows the reading's end only (to leave the
    // conversion room): committing it commits the whole reading.
    int32_t readingShortened;
    // The conversion's parts listed after it (conversion_parts.h), in strip order.
    int32_t partCount;
    ConversionPart parts[CONVERT_MAX_PARTS];
    // The first part the last listing had no room for (0: none), and the part
    // each page of the parts begins with (entry p for page p >= 1; 0: none).
    int32_t partsLeft;
    int32_t partsFrom[CONVERT_PART_PAGES];
    // Set when the pages after the first are the parts' (the reading matched
    // no dictionary line).
    int32_t partsPaged;
};

const PredictionState& predictionState();

}  // namespace yomibo
