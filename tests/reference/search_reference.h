// Test-only: the line-by-line scan of the bucket files, as the search once read
// them, as a line source for the search (SearchLineSource). It ignores the
// reading prefix and hands over every line of the context (phrase) or bucket
// (word), so the matcher alone decides, as in the plain scan; in two groups
// (the typed-first order) by keeping the second group's lines aside until the
// scan ends; pending letters keep the lines a plain walk through the romaji
// table says they can begin.
#pragma once

#include "prediction/prediction_state_internal.h"
#include "prediction/search.h"

namespace yomibo {

extern const SearchLineSource SCAN_LINE_SOURCE;

// Runs f with the scan as the search's line source.
template <typename F>
void withScanSource(F f) {
    SearchLineSource saved = writablePredictionState().searchLines;
    writablePredictionState().searchLines = SCAN_LINE_SOURCE;
    f();
    writablePredictionState().searchLines = saved;
}

}  // namespace yomibo
