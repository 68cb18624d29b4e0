/*
 * Keeps the candidate strip as an array of boxes ordered by row and closed by a record of width 0.
 * addCandidate measures the word and passes it to addCandidateWithWidth, which checks capacity,
 * text length and duplicates, picks a row and inserts the record. rowFill says where the next box
 * in a row starts, so it has to change together with the records.
 */
#include "prediction/candidates.h"

#include <cstring>

#include "common/state_reset.h"
#include "kctrl/kctrl.h"
#include "prediction/prediction_state_internal.h"

namespace yomibo {

namespace {
[[maybe_unused]] const int candidatesRegistered = registerModuleStateReset(resetCandidates);
}  // namespace

void resetCandidates() {
    writablePredictionState().candidateList.candidateCount = 0;
    // Slot CANDIDATE_MAX is left out because addCandidateWithWidth writes only width 0 there.
    for (int i = 0; i < CANDIDATE_MAX; ++i)
        writablePredictionState().candidateList.candidateItems[i].width = 0;
    for (int32_t& fill : writablePredictionState().candidateList.rowFill) fill = 0;
}

int textWidth(const char* text) {
    return static_cast<int>(std::strlen(text)) * GetFontHW();
}

int addCandidate(const char* word, const char* reading) {
    return addCandidateWithWidth(word, reading, textWidth(word) + CANDIDATE_PADDING);
}

namespace {

// The strict comparison keeps one byte for the terminator, which the strcpy calls in
// addCandidateWithWidth rely on.
bool fitsField(const char* text) {
    return std::strlen(text) < KEY_TEXT_SIZE;
}

bool isListed(const char* word) {
    const CandidateList& list = predictionState().candidateList;
    for (int i = 0; i < list.candidateCount; ++i)
        if (std::strcmp(list.candidateItems[i].label, word) == 0) return true;
    return false;
}

// The first row that is empty or still has room for `width` (strictly below
// the row width); -1 when none has. An empty row takes any candidate.
int rowWithRoom(int width) {
    for (int r = 0; r < STRIP_ROWS; ++r) {
        int fill = predictionState().candidateList.rowFill[r];
        // Without the fill == 0 case a word wider than the strip could never be listed, and the
        // search would take each refusal for a full page.
        if (fill == 0 || stripLayout.originX + fill + width < stripLayout.rowWidth) return r;
    }
    return -1;
}

// Records stay ordered by row: a candidate goes before the first record of a
// lower row, else at the end.
int insertionIndex(int top) {
    for (int i = 0; i < CANDIDATE_MAX; ++i) {
        const KeyItem& k = predictionState().candidateList.candidateItems[i];
        if (k.width == 0 || k.top > top) return i;
    }
    return predictionState().candidateList.candidateCount;
}

}  // namespace

int addCandidateWithWidth(const char* word, const char* reading, int width) {
    CandidateList& list = writablePredictionState().candidateList;
    // Tested before the duplicate check, so a full list answers 0 even for a word it holds.
    if (list.candidateCount >= CANDIDATE_MAX) return 0;
    if (!fitsField(word) || !fitsField(reading)) return 1;
    if (isListed(word)) return 1;

    int r = rowWithRoom(width);
    if (r < 0) return 0;
    int left = stripLayout.originX + list.rowFill[r];
    int top = stripLayout.originY + STRIP_ROW_HEIGHT * r;
    list.rowFill[r] += width;

    int at = insertionIndex(top);
    // With 3 records and at = 1, records 1 and 2 move to 2 and 3. The end record is not moved but
    // written anew below.
    std::memmove(&list.candidateItems[at + 1], &list.candidateItems[at],
                 sizeof(KeyItem) * (list.candidateCount - at));
    KeyItem& k = list.candidateItems[at];
    k.left = left;
    k.top = top;
    k.width = width;
    k.height = STRIP_ROW_HEIGHT;
    std::strcpy(k.label, word);
    std::strcpy(k.value, reading);

    ++list.candidateCount;
    list.candidateItems[list.candidateCount].width = 0;
    return list.candidateCount < CANDIDATE_MAX ? 1 : 0;
}

}  // namespace yomibo
