// The candidate list: the module-wide array of KeyItem records that the
// candidate strip (a key field in item mode) draws directly. Candidates are
// placed left to right in the strip's rows; a full strip refuses more, which
// tells the search that its page is full.
#pragma once

#include <cstdint>

#include "public/yomibo_public.h"

namespace yomibo {

// A page never lists more candidates; one more record ends the array.
constexpr int CANDIDATE_MAX = 100;
// Pixels added to a candidate's text width for its box.
constexpr int CANDIDATE_PADDING = 6;
// Height of a strip row and of every candidate record.
constexpr int STRIP_ROW_HEIGHT = 16;

// Where the candidates lie in the strip's client area.
struct StripLayout {
    int originX;
    int originY;
    int rowWidth;     // a row takes candidates while its used width stays below this
    int stripHeight;  // rows = stripHeight / STRIP_ROW_HEIGHT
};
// One row as wide as the candidate strip window.
constexpr StripLayout stripLayout{0, 0, CANDIDATE_STRIP_WIDTH, CANDIDATE_STRIP_HEIGHT};
constexpr int STRIP_ROWS = stripLayout.stripHeight / STRIP_ROW_HEIGHT;
static_assert(STRIP_ROWS >= 1, "the strip has at least one row");

struct CandidateList {
    // Room for CANDIDATE_MAX candidates and the end record (width 0).
    KeyItem candidateItems[CANDIDATE_MAX + 1];
    int32_t candidateCount;       // 0..CANDIDATE_MAX
    int32_t rowFill[STRIP_ROWS];  // pixels used in each row, from its left edge
};

// The module's list is predictionState().candidateList (prediction_state.h).

// Empties the list: no candidates, every row empty.
void resetCandidates();

// Lists `word` (shown) with `reading` (its value) in the first row with room.
// Returns 1 when the word was added or was already listed (nothing changes)
// and the list is still below CANDIDATE_MAX; 0 when the list was full, no row
// has room (nothing changes), or this was the hundredth record. A word or
// reading of KEY_TEXT_SIZE bytes or more does not fit a record: it is skipped,
// nothing changes, and 1 is returned so that the caller's pass goes on.
int addCandidate(const char* word, const char* reading);

// addCandidate with the box width given instead of textWidth(word) + 6.
int addCandidateWithWidth(const char* word, const char* reading, int width);

// Byte count times GetFontHW(): a two-byte character counts as two half widths.
int textWidth(const char* text);

}  // namespace yomibo
