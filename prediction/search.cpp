#include "prediction/search.h"

#include <cstring>

#include "common/module_state.h"
#include "common/sjis.h"
#include "composition/conversion.h"
#include "composition/cycle.h"
#include "dictionary/dict_file.h"
#include "prediction/candidates.h"
#include "prediction/matcher.h"

int32_t pageIndex;
int32_t phraseSkip[SEARCH_MAX_PAGES];
int32_t wordSkip[SEARCH_MAX_PAGES];
char lastKey[READING_SIZE];
char exhaustedReading[READING_SIZE];
int32_t searchInterrupted;

namespace {

[[maybe_unused]] const int searchRegistered = registerModuleStateReset([] {
    pageIndex = 0;
    for (int32_t& skip : phraseSkip) skip = 0;
    for (int32_t& skip : wordSkip) skip = 0;
    lastKey[0] = 0;
    exhaustedReading[0] = 0;
    searchInterrupted = 0;
});

// The key as normalised (a reading has at most 127 bytes, and normalising never
// lengthens it), then the key with its pattern space.
char normalisedKey[READING_SIZE];
char keyBuffer[SEARCH_KEY_BUFFER_SIZE];
char keyCopy[READING_SIZE];
char readingCopy[READING_SIZE];
char katakanaReading[READING_SIZE];
// Field outputs of the dictionary line reader.
char lineContext[DICT_FIELD_SIZE];
char lineWord[DICT_FIELD_SIZE];
char lineReading[DICT_FIELD_SIZE];

// Copies a string between READING_SIZE buffers, cut to the buffer if need be.
void copyText(char* dst, const char* src) {
    size_t length = strnlen(src, READING_SIZE - 1);
    std::memmove(dst, src, length);
    dst[length] = 0;
}

// The input poll after a dictionary line; true when the search must give way.
bool interrupted(int uninterruptible) {
    if (uninterruptible || !inputPending()) return false;
    searchInterrupted = 1;
    return true;
}

// Context prediction: every word that followed a tail of contextText, longest
// tail first. No paging, no reading or katakana candidate.
int predictFromContext(int uninterruptible) {
    lastKey[0] = 0;
    resetCandidates();
    if (!settings.predict) return 1;
    for (const char* tail = contextText; *tail; tail += charLength(tail)) {
        if (!selectPhraseBucket(tail)) continue;
        while (readPhraseLine(lineContext, lineWord, lineReading)) {
            if (std::strcmp(lineContext, tail) == 0 && !addCandidate(lineWord, lineReading)) {
                return 1;
            }
            if (interrupted(uninterruptible)) return 0;
        }
    }
    return 1;
}

// One match of a pass: skipped while earlier pages counted it, else offered.
// Returns false when the list is full (the match is not counted).
bool offerMatch(int& toSkip, int& counted, bool& found) {
    if (toSkip > 0) {
        --toSkip;
        return true;
    }
    if (!addCandidate(lineWord, lineReading)) return false;
    ++counted;
    found = true;
    return true;
}

void recordSkip(int32_t* skip, int counted) {
    if (pageIndex + 1 < SEARCH_MAX_PAGES) skip[pageIndex + 1] = skip[pageIndex] + counted;
}

// False when interrupted.
bool phrasePass(int uninterruptible, bool& found, bool& full) {
    int toSkip = phraseSkip[pageIndex];
    int counted = 0;
    for (const char* tail = contextText; *tail && !full; tail += charLength(tail)) {
        if (!selectPhraseBucket(tail)) continue;
        while (readPhraseLine(lineContext, lineWord, lineReading)) {
            if (std::strcmp(lineContext, tail) == 0 && matchPattern(lineReading) &&
                !offerMatch(toSkip, counted, found)) {
                full = true;
                break;
            }
            if (interrupted(uninterruptible)) return false;
        }
    }
    recordSkip(phraseSkip, counted);
    return true;
}

bool wordPass(int uninterruptible, bool& found, bool& full) {
    int toSkip = wordSkip[pageIndex];
    int counted = 0;
    if (!full && selectWordBucket(keyCopy)) {
        while (readWordLine(lineReading, lineWord)) {
            if (matchPattern(lineReading) && !offerMatch(toSkip, counted, found)) {
                full = true;
                break;
            }
            if (interrupted(uninterruptible)) return false;
        }
    }
    recordSkip(wordSkip, counted);
    return true;
}

int searchKey(int uninterruptible) {
    copyText(lastKey, normalisedKey);
    copyText(keyCopy, normalisedKey);
    copyText(readingCopy, reading);
    resetCandidates();
    addCandidate(readingCopy, keyCopy);  // the reading as typed always comes first

    size_t exhaustedLength = std::strlen(exhaustedReading);
    bool skipDictionaries =
        exhaustedLength > 0 && std::strncmp(reading, exhaustedReading, exhaustedLength) == 0;
    if (!skipDictionaries) {
        exhaustedReading[0] = 0;
        bool found = false;
        bool full = false;
        size_t keyLength = std::strlen(keyCopy);
        // A key too long for the key buffer could never match a reading.
        if (keyLength <= static_cast<size_t>(SEARCH_MAX_KEY_BYTES)) {
            std::memcpy(keyBuffer, keyCopy, keyLength);
            keyBuffer[keyLength] = ' ';
            keyBuffer[keyLength + 1] = 0;
            compilePattern(keyBuffer, 0);
            if (!phrasePass(uninterruptible, found, full)) return 0;
            if (!wordPass(uninterruptible, found, full)) return 0;
        }
        if (!found) copyText(exhaustedReading, reading);
        if (full) return 1;
    }

    toKatakana(readingCopy, katakanaReading);
    addCandidate(katakanaReading, katakanaReading);
    return 1;
}

}  // namespace

int inputPending() {
    return 0;
}

int isSearchInterrupted() {
    return searchInterrupted;
}

int searchCandidates(int searchType, int uninterruptible) {
    searchInterrupted = 0;
    switch (searchType) {
        case SEARCH_NEW:
            pageIndex = 0;
            phraseSkip[0] = 0;
            wordSkip[0] = 0;
            break;
        case SEARCH_NEXT_PAGE:
            if (exhaustedReading[0]) return 1;  // the last page is shown
            lastKey[0] = 0;
            if (pageIndex + 1 < SEARCH_MAX_PAGES) ++pageIndex;
            break;
        case SEARCH_PREV_PAGE:
            if (pageIndex == 0) return 1;
            exhaustedReading[0] = 0;
            lastKey[0] = 0;
            --pageIndex;
            break;
        default:
            return 1;
    }
    trimToTail(contextText, CONTEXT_TAIL_BYTES);
    normalizeReading(reading, normalisedKey, englishMode ? 0 : 1);
    if (normalisedKey[0] == 0) return predictFromContext(uninterruptible);
    if (std::strcmp(normalisedKey, lastKey) == 0) return 1;
    return searchKey(uninterruptible);
}
