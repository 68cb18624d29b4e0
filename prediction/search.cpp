#include "prediction/search.h"

#include <cstring>

#include "common/module_state.h"
#include "common/sjis.h"
#include "composition/conversion.h"
#include "composition/cycle.h"
#include "dictionary/dict_file.h"
#include "platform/window.h"
#include "prediction/candidates.h"
#include "prediction/conversion.h"
#include "prediction/matcher.h"
#include "prediction/prediction_state_internal.h"

namespace yomibo {

namespace {

// The folder's record: the search writes its paging state and reads the line source.
PredictionState& state() {
    return writablePredictionState();
}

[[maybe_unused]] const int searchRegistered = registerModuleStateReset([] {
    state().pageIndex = 0;
    for (int32_t& skip : state().phraseSkip) skip = 0;
    for (int32_t& skip : state().wordSkip) skip = 0;
    state().lastKey[0] = 0;
    state().exhaustedReading[0] = 0;
    state().exhaustedAtFirstPage = 0;
    state().searchInterrupted = 0;
    state().conversionListed = 0;
    state().readingShortened = 0;
});

// The key as normalised (a reading has at most 127 bytes, and normalising never
// lengthens it), then the key with its pattern space.
char normalisedKey[READING_SIZE];
char keyBuffer[SEARCH_KEY_BUFFER_SIZE];
char keyCopy[READING_SIZE];
char readingCopy[READING_SIZE];
char katakanaReading[READING_SIZE];

// The narrowest the reading's box becomes to make room for the conversion: three
// kana after the ellipsis.
constexpr int READING_MIN_WIDTH = 48 + CANDIDATE_PADDING;
constexpr const char* ELLIPSIS = "\x81\x63";  // the two-byte ellipsis

// Copies a string between READING_SIZE buffers, cut to the buffer if need be.
void copyText(char* dst, const char* src) {
    size_t length = strnlen(src, READING_SIZE - 1);
    std::memmove(dst, src, length);
    dst[length] = 0;
}

// The input poll after a dictionary line; true when the search must give way.
bool interrupted(int uninterruptible) {
    if (uninterruptible || !inputPending()) return false;
    state().searchInterrupted = 1;
    return true;
}

// State of one pass over the lines a source delivers.
struct Pass {
    int uninterruptible;
    bool matchKey;  // false: context prediction, every line counts
    int toSkip = 0;
    int counted = 0;
    bool found = false;
    bool full = false;
    bool interrupted = false;
};

// One line of a pass: a match is skipped while earlier pages counted it, else
// offered; a full list ends the pass. Then the input poll.
bool takeLine(void* context, const char* word, const char* lineReading) {
    Pass& pass = *static_cast<Pass*>(context);
    if (!pass.matchKey) {
        if (!addCandidate(word, lineReading)) {
            pass.full = true;
            return false;
        }
    } else if (matchPattern(lineReading)) {
        if (pass.toSkip > 0) {
            --pass.toSkip;
        } else if (addCandidate(word, lineReading)) {
            ++pass.counted;
            pass.found = true;
        } else {
            pass.full = true;
            return false;
        }
    }
    if (interrupted(pass.uninterruptible)) {
        pass.interrupted = true;
        return false;
    }
    return true;
}

// Context prediction: every word that followed a tail of contextText, longest
// tail first. No paging, no reading or katakana candidate.
int predictFromContext(int uninterruptible) {
    state().lastKey[0] = 0;
    resetCandidates();
    state().conversionListed = 0;
    state().readingShortened = 0;
    if (!settings.predict) return 1;
    Pass pass{uninterruptible, false};
    for (const char* tail = moduleState().contextText; *tail; tail += charLength(tail)) {
        state().searchLines.phraseLines(tail, "", takeLine, &pass);
        if (pass.interrupted) return 0;
        if (pass.full) return 1;
    }
    return 1;
}

void recordSkip(int32_t* skip, int counted) {
    if (state().pageIndex + 1 < SEARCH_MAX_PAGES)
        skip[state().pageIndex + 1] = skip[state().pageIndex] + counted;
}

// The byte prefix every reading the key's pattern matches begins with: the key
// itself, unless it holds a byte the pattern gives a meaning of its own (then
// every line is tested with the matcher).
const char* readingPrefixOf(const char* key) {
    for (const char* p = key; *p; ++p)
        if (*p == ' ' || *p == '/' || *p == 0x01 || *p == 0x02) return "";
    return key;
}

// False when interrupted.
bool phrasePass(int uninterruptible, const char* prefix, bool& found, bool& full) {
    Pass pass{uninterruptible, true};
    pass.toSkip = state().phraseSkip[state().pageIndex];
    for (const char* tail = moduleState().contextText; *tail && !full; tail += charLength(tail)) {
        state().searchLines.phraseLines(tail, prefix, takeLine, &pass);
        if (pass.interrupted) return false;
        full = pass.full;
    }
    found = found || pass.found;
    recordSkip(state().phraseSkip, pass.counted);
    return true;
}

bool wordPass(int uninterruptible, const char* prefix, bool& found, bool& full) {
    Pass pass{uninterruptible, true};
    pass.toSkip = state().wordSkip[state().pageIndex];
    if (!full) {
        state().searchLines.wordLines(keyCopy, prefix, takeLine, &pass);
        if (pass.interrupted) return false;
        full = pass.full;
    }
    found = found || pass.found;
    recordSkip(state().wordSkip, pass.counted);
    return true;
}

// The reading's last characters that fit `width` pixels with its box, after an
// ellipsis, into shortened (READING_SIZE bytes).
void shortenReading(const char* reading, int width, char* shortened) {
    const char* tail = reading;
    while (*tail && textWidth(ELLIPSIS) + textWidth(tail) + CANDIDATE_PADDING > width)
        tail += charLength(tail);
    std::strcpy(shortened, ELLIPSIS);
    std::strcat(shortened, tail);
}

// With the setting on, the whole reading's conversion right after the reading,
// on the first page only (the pages after it count the same matches as without).
// When the two do not fit one row, the reading shows its end only (the
// composition window shows it whole; committing it commits it whole), in a box
// of READING_MIN_WIDTH at least.
void offerConversion() {
    state().conversionListed = 0;
    state().readingShortened = 0;
    if (!settings.convert || state().pageIndex != 0) return;
    const char* text = convertReading(readingCopy);
    if (text == nullptr || std::strcmp(text, readingCopy) == 0) return;
    const CandidateList& list = predictionState().candidateList;
    addCandidate(text, keyCopy);
    if (list.candidateCount == 1 && std::strlen(readingCopy) < KEY_TEXT_SIZE) {
        int width = textWidth(text) + CANDIDATE_PADDING;
        int readingWidth = stripLayout.rowWidth - stripLayout.originX - width - 1;
        if (readingWidth < READING_MIN_WIDTH) readingWidth = READING_MIN_WIDTH;
        char shortened[READING_SIZE];
        shortenReading(readingCopy, readingWidth, shortened);
        resetCandidates();
        addCandidate(shortened, readingCopy);  // its value: the whole reading
        state().readingShortened = 1;
        addCandidate(text, keyCopy);
    }
    state().conversionListed = list.candidateCount == 2;
}

int searchKey(int uninterruptible) {
    copyText(state().lastKey, normalisedKey);
    copyText(keyCopy, normalisedKey);
    copyText(readingCopy, moduleState().reading);
    resetCandidates();
    addCandidate(readingCopy, keyCopy);  // the reading as typed always comes first
    offerConversion();

    size_t exhaustedLength = std::strlen(state().exhaustedReading);
    bool skipDictionaries =
        exhaustedLength > 0 && state().exhaustedAtFirstPage &&
        std::strncmp(moduleState().reading, state().exhaustedReading, exhaustedLength) == 0;
    if (!skipDictionaries) {
        state().exhaustedReading[0] = 0;
        bool found = false;
        bool full = false;
        size_t keyLength = std::strlen(keyCopy);
        // A key too long for the key buffer could never match a reading.
        if (keyLength <= static_cast<size_t>(SEARCH_MAX_KEY_BYTES)) {
            std::memcpy(keyBuffer, keyCopy, keyLength);
            keyBuffer[keyLength] = ' ';
            keyBuffer[keyLength + 1] = 0;
            compilePattern(keyBuffer, 0);
            const char* prefix = readingPrefixOf(keyCopy);
            if (!phrasePass(uninterruptible, prefix, found, full)) return 0;
            if (!wordPass(uninterruptible, prefix, found, full)) return 0;
        }
        if (!found) {
            copyText(state().exhaustedReading, moduleState().reading);
            state().exhaustedAtFirstPage = state().pageIndex == 0;
        }
        if (full) return 1;
    }

    toKatakana(readingCopy, katakanaReading);
    addCandidate(katakanaReading, katakanaReading);
    return 1;
}

}  // namespace

int inputPending() {
    return (HIWORD(GetQueueStatus(QS_INPUT)) & QS_INPUT) != 0;
}

void forgetLastSearch() {
    state().exhaustedReading[0] = 0;
    state().exhaustedAtFirstPage = 0;
    state().lastKey[0] = 0;
}

int isSearchInterrupted() {
    return state().searchInterrupted;
}

bool visitSearchedWordLines(const char* key, DictLineVisit visit, void* context) {
    size_t keyLength = std::strlen(key);
    if (keyLength > static_cast<size_t>(SEARCH_MAX_KEY_BYTES)) return false;
    char pattern[SEARCH_KEY_BUFFER_SIZE];
    std::memcpy(pattern, key, keyLength);
    pattern[keyLength] = ' ';
    pattern[keyLength + 1] = 0;
    compilePattern(pattern, 0);
    struct Visitor {
        DictLineVisit visit;
        void* context;
    } visitor{visit, context};
    DictLineVisit matched = [](void* self, const char* word, const char* lineReading) {
        auto& v = *static_cast<Visitor*>(self);
        return !matchPattern(lineReading) || v.visit(v.context, word, lineReading);
    };
    return state().searchLines.wordLines(key, readingPrefixOf(key), matched, &visitor);
}

int searchCandidates(int searchType, int uninterruptible) {
    state().searchInterrupted = 0;
    switch (searchType) {
        case SEARCH_NEW:
            state().pageIndex = 0;
            state().phraseSkip[0] = 0;
            state().wordSkip[0] = 0;
            break;
        case SEARCH_NEXT_PAGE:
            if (state().exhaustedReading[0]) return 1;  // the last page is shown
            state().lastKey[0] = 0;
            if (state().pageIndex + 1 < SEARCH_MAX_PAGES) ++state().pageIndex;
            break;
        case SEARCH_PREV_PAGE:
            if (state().pageIndex == 0) return 1;
            state().exhaustedReading[0] = 0;
            state().lastKey[0] = 0;
            --state().pageIndex;
            break;
        default:
            return 1;
    }
    trimContextText();
    normalizeReading(moduleState().reading, normalisedKey, moduleState().englishMode ? 0 : 1);
    if (normalisedKey[0] == 0) return predictFromContext(uninterruptible);
    // The same key for another reading (a voicing mark changed) changes the conversion.
    if (std::strcmp(normalisedKey, state().lastKey) == 0 &&
        !(settings.convert && !conversionCovers(moduleState().reading)))
        return 1;
    if (searchKey(uninterruptible)) return 1;
    // An interrupted page is no page shown: the repeat after it must search again.
    state().lastKey[0] = 0;
    return 0;
}

}  // namespace yomibo
