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
#include "prediction/conversion_parts.h"
#include "prediction/matcher.h"
#include "prediction/narrowing.h"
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
    state().lastLetters[0] = 0;
    state().exhaustedReading[0] = 0;
    state().exhaustedAtFirstPage = 0;
    state().searchInterrupted = 0;
    state().conversionListed = 0;
    state().readingShortened = 0;
    state().partCount = 0;
    state().partsLeft = 0;
    for (int32_t& from : state().partsFrom) from = 0;
    state().partsPaged = 0;
});

// One search's keys, formed from the reading by searchCandidates and handed to
// each helper that needs them.
struct SearchKeys {
    // The key as normalised (a reading has at most 127 bytes, and normalising
    // never lengthens it).
    char normalised[READING_SIZE];
    // The reading as typed, as far as the key takes it (the same single bytes
    // dropped), katakana as hiragana: what the typed-first order compares with.
    char typed[READING_SIZE];
    // The same without the katakana folded: the key a repeated search is spared for.
    char typedAsIs[READING_SIZE];
    // The pending letters that narrow this search (narrowing.h); empty for none.
    char letters[READING_SIZE];
};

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

// A katakana character's hiragana (lead << 8 | trail), or the character itself
// when it has none (ヴ, ヵ, ヶ) or is no katakana.
unsigned hiraganaOf(unsigned char lead, unsigned char trail) {
    if (lead == 0x83 && trail >= 0x40 && trail <= 0x93 && trail != 0x7F)
        return 0x8200u | (0x9Fu + trail - 0x40u - (trail > 0x7F ? 1u : 0u));
    return static_cast<unsigned>(lead) << 8 | trail;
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
    bool matchKey;         // false: context prediction, every line counts
    const char* letters;   // the pending letters that narrow the pass; "" for none
    const char* key = "";  // what the lines' readings begin with, for the letters
    // With the typed-first order: the typed key; the lines read as typed come first.
    const char* typed = nullptr;
    int toSkip = 0;
    int counted = 0;
    bool found = false;
    bool full = false;
    bool interrupted = false;
};

// Whether the pending letters keep the line (every line without letters): by
// its true reading when it has one, else by the normalised one. A true reading
// that is not a form of the stored one (a damaged line) counts as none, since
// the passes ask for lines by the stored reading's prefix.
bool keptByLetters(const Pass& pass, const DictLine& line) {
    if (pass.letters[0] == 0) return true;
    const char* trueReading = line.trueReading;
    if (trueReading[0] != 0) {
        char normalised[READING_SIZE];
        normalizeReading(trueReading, normalised, 0);
        if (std::strcmp(normalised, line.reading) != 0) trueReading = "";
    }
    return state().searchLines.followsLetters(pass.letters, pass.key, line.reading, trueReading);
}

// One line of a pass: a match is skipped while earlier pages counted it, else
// offered; a full list ends the pass. Then the input poll.
bool takeLine(void* context, const DictLine& line) {
    Pass& pass = *static_cast<Pass*>(context);
    const char* word = line.word;
    const char* lineReading = line.reading;
    if (!pass.matchKey) {
        if (keptByLetters(pass, line) && !addCandidate(word, lineReading)) {
            pass.full = true;
            return false;
        }
    } else if (matchPattern(lineReading) && keptByLetters(pass, line)) {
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
int predictFromContext(int uninterruptible, const char* letters) {
    state().lastKey[0] = 0;
    resetCandidates();
    state().conversionListed = 0;
    state().readingShortened = 0;
    state().partCount = 0;
    state().partsLeft = 0;
    for (int32_t& from : state().partsFrom) from = 0;
    state().partsPaged = 0;
    if (!settings.predict) return 1;
    Pass pass{uninterruptible, false, letters};
    char passPrefix[READING_SIZE];
    narrowedPrefix(letters, "", passPrefix);
    for (const char* tail = moduleState().contextText; *tail; tail += charLength(tail)) {
        state().searchLines.phraseLines(tail, passPrefix, takeLine, &pass);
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
bool phrasePass(const Pass& start, const char* prefix, bool& found, bool& full) {
    Pass pass = start;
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

// The typed-first order's first group: the lines read as typed.
bool readAsTyped(void* context, const DictLine& line) {
    return readsAsTyped(line.trueReading, static_cast<Pass*>(context)->typed);
}

// Phrase lines carry no true reading: all of them read as typed, so the
// typed-first order leaves the phrase pass as it is.
bool wordPass(const Pass& start, const char* typedKey, const char* prefix, bool& found,
              bool& full) {
    Pass pass = start;
    pass.toSkip = state().wordSkip[state().pageIndex];
    if (settings.typedFirst) pass.typed = typedKey;
    if (!full) {
        state().searchLines.wordLines(pass.key, prefix, takeLine, &pass,
                                      pass.typed != nullptr ? readAsTyped : nullptr);
        if (pass.interrupted) return false;
        full = pass.full;
    }
    found = found || pass.found;
    recordSkip(state().wordSkip, pass.counted);
    return true;
}

// The reading's two-byte characters as typed, its single bytes dropped when
// dropSingleBytes is non-zero.
void dropSingles(const char* reading, char* out, int dropSingleBytes) {
    size_t used = 0;
    for (const char* r = reading; *r != 0;) {
        const size_t length = charLength(r);
        if (length == 2 || !dropSingleBytes) {
            std::memcpy(out + used, r, length);
            used += length;
        }
        r += length;
    }
    out[used] = 0;
}

// The key a repeated search is spared for: with the typed-first order the
// reading as typed, since readings of one key differ in their order (and in
// the reading candidate).
const char* searchedKey(const SearchKeys& keys) {
    return settings.typedFirst ? keys.typedAsIs : keys.normalised;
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
// When the two do not fit one row, or either is longer than a candidate holds,
// the reading shows its end only, in a box of READING_MIN_WIDTH at least, and
// the conversion too when it needs to (the composition window shows the reading
// whole; committing either item commits it whole: conversionListed,
// readingShortened).
void offerConversion(const char* readingCopy, const char* keyCopy) {
    state().conversionListed = 0;
    state().readingShortened = 0;
    state().partCount = 0;
    if (!settings.convert) return;
    if (state().pageIndex != 0) {
        // The conversion's parts the pages before had no room for, when its
        // reading matched no dictionary line (else the pages hold its words).
        const int page = state().pageIndex;
        const int from = page < CONVERT_PART_PAGES ? state().partsFrom[page] : 0;
        state().partsLeft = 0;
        if (from > 0 && state().partsPaged) {
            // The reading shows its end, as beside the conversion.
            if (textWidth(readingCopy) + CANDIDATE_PADDING > READING_MIN_WIDTH) {
                char shortened[READING_SIZE];
                shortenReading(readingCopy, READING_MIN_WIDTH, shortened);
                resetCandidates();
                addCandidate(shortened, std::strlen(keyCopy) < KEY_TEXT_SIZE ? keyCopy : "");
                state().readingShortened = 1;
            }
            offerConversionParts(from);
            if (page + 1 < CONVERT_PART_PAGES) state().partsFrom[page + 1] = state().partsLeft;
        }
        return;
    }
    for (int32_t& from : state().partsFrom) from = 0;
    state().partsPaged = 0;
    const char* text = convertReading(readingCopy);
    if (text == nullptr) return;
    if (std::strcmp(text, readingCopy) == 0) {
        // Shown once, as the reading: its parts go on the next page, when the
        // reading matches no dictionary line, so that its words keep page 0.
        if (conversionHasParts()) state().partsFrom[1] = 1;
        return;
    }
    const CandidateList& list = predictionState().candidateList;
    // Only the conversion item of a listed conversion commits the whole text,
    // so its value need not hold the key.
    const char* value = std::strlen(keyCopy) < KEY_TEXT_SIZE ? keyCopy : "";
    // With the conversion's parts, its first part must fit the row beside them,
    // unless that would cut a conversion that fits whole beside the reading's
    // end: the part then goes on the next page.
    const int whole = stripLayout.rowWidth - stripLayout.originX - 1;
    int reserve = conversionPartsReserve();
    const int textBox = textWidth(text) + CANDIDATE_PADDING;
    if (reserve > 0 && std::strlen(text) < KEY_TEXT_SIZE && READING_MIN_WIDTH + textBox <= whole &&
        READING_MIN_WIDTH + textBox + reserve > whole)
        reserve = 0;
    const int room = whole - reserve;
    if (list.candidateCount == 1 &&
        (reserve == 0 || list.rowFill[0] + textWidth(text) + CANDIDATE_PADDING <= room))
        addCandidate(text, value);
    if (list.candidateCount < 2) {
        int width = textWidth(text) + CANDIDATE_PADDING;
        int readingWidth = room - width;
        if (readingWidth < READING_MIN_WIDTH) readingWidth = READING_MIN_WIDTH;
        char shortened[READING_SIZE];
        shortenReading(readingCopy, readingWidth, shortened);
        resetCandidates();
        addCandidate(shortened, value);
        state().readingShortened = 1;
        const int rest = room - (textWidth(shortened) + CANDIDATE_PADDING);
        if (width <= rest && std::strlen(text) < KEY_TEXT_SIZE) {
            addCandidate(text, value);
        } else {
            char end[READING_SIZE];
            shortenReading(text, rest, end);
            addCandidate(end, value);
        }
    }
    state().conversionListed = list.candidateCount == 2;
    offerConversionParts();
    state().partsFrom[1] = state().partsLeft;
}

int searchKey(int uninterruptible, const SearchKeys& keys) {
    copyText(state().lastKey, searchedKey(keys));
    copyText(state().lastLetters, keys.letters);
    char keyCopy[READING_SIZE];
    char readingCopy[READING_SIZE];
    copyText(keyCopy, keys.normalised);
    copyText(readingCopy, moduleState().reading);
    resetCandidates();
    addCandidate(readingCopy, keyCopy);  // the reading as typed always comes first
    offerConversion(readingCopy, keyCopy);

    size_t exhaustedLength = std::strlen(state().exhaustedReading);
    bool skipDictionaries =
        exhaustedLength > 0 && state().exhaustedAtFirstPage &&
        std::strncmp(moduleState().reading, state().exhaustedReading, exhaustedLength) == 0 &&
        narrowsNoLess(state().exhaustedReading, moduleState().reading);
    if (!skipDictionaries) {
        state().exhaustedReading[0] = 0;
        bool found = false;
        bool full = false;
        size_t keyLength = std::strlen(keyCopy);
        // A key too long for the key buffer could never match a reading.
        if (keyLength <= static_cast<size_t>(SEARCH_MAX_KEY_BYTES)) {
            char keyBuffer[SEARCH_KEY_BUFFER_SIZE];
            std::memcpy(keyBuffer, keyCopy, keyLength);
            keyBuffer[keyLength] = ' ';
            keyBuffer[keyLength + 1] = 0;
            compilePattern(keyBuffer, 0);
            // A prefix with a byte of the pattern's own stays empty: every line is tested.
            const char* prefix = readingPrefixOf(keyCopy);
            // Longer by what the letters' kana share.
            char passPrefix[READING_SIZE];
            if (prefix[0] != 0) {
                narrowedPrefix(keys.letters, prefix, passPrefix);
                prefix = passPrefix;
            }
            const Pass pass{uninterruptible, true, keys.letters, keyCopy};
            if (!phrasePass(pass, prefix, found, full)) return 0;
            if (!wordPass(pass, keys.typed, prefix, found, full)) return 0;
        }
        if (!found) {
            copyText(state().exhaustedReading, moduleState().reading);
            state().exhaustedAtFirstPage = state().pageIndex == 0;
        }
        if (full) return 1;
    }

    char katakanaReading[READING_SIZE];
    toKatakana(readingCopy, katakanaReading);
    addCandidate(katakanaReading, katakanaReading);
    return 1;
}

}  // namespace

void typedFormOf(const char* reading, char* out, int dropSingleBytes) {
    const unsigned char* r = reinterpret_cast<const unsigned char*>(reading);
    size_t used = 0;
    while (*r != 0) {
        if (isLeadByte(*r) && r[1] != 0) {
            unsigned c = hiraganaOf(r[0], r[1]);
            out[used++] = static_cast<char>(c >> 8);
            out[used++] = static_cast<char>(c & 0xFF);
            r += 2;
            continue;
        }
        if (!dropSingleBytes) out[used++] = static_cast<char>(*r);
        ++r;
    }
    out[used] = 0;
}

bool readsAsTyped(const char* trueReading, const char* typed) {
    const unsigned char* t = reinterpret_cast<const unsigned char*>(trueReading);
    const unsigned char* k = reinterpret_cast<const unsigned char*>(typed);
    if (*t == 0) return true;  // no true reading: it may be read as typed
    while (*k != 0) {
        if (*t == 0) return false;
        if (isLeadByte(*t) && t[1] != 0) {
            unsigned c = hiraganaOf(t[0], t[1]);
            if (k[0] != (c >> 8) || k[1] != (c & 0xFF)) return false;
            t += 2;
            k += 2;
            continue;
        }
        if (*t != *k) return false;
        ++t;
        ++k;
    }
    return true;
}

int inputPending() {
    return (HIWORD(GetQueueStatus(QS_INPUT)) & QS_INPUT) != 0;
}

void forgetLastSearch() {
    state().exhaustedReading[0] = 0;
    state().exhaustedAtFirstPage = 0;
    state().lastKey[0] = 0;
    state().lastLetters[0] = 0;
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
    DictLineVisit matched = [](void* self, const DictLine& line) {
        auto& v = *static_cast<Visitor*>(self);
        return !matchPattern(line.reading) || v.visit(v.context, line);
    };
    return state().searchLines.wordLines(key, readingPrefixOf(key), matched, &visitor, nullptr);
}

int searchCandidates(int searchType, int uninterruptible) {
    const LookupRound round;  // each bucket's file looked at once per search
    state().searchInterrupted = 0;
    switch (searchType) {
        case SEARCH_NEW:
            state().pageIndex = 0;
            state().phraseSkip[0] = 0;
            state().wordSkip[0] = 0;
            break;
        case SEARCH_NEXT_PAGE:
            // The last page is shown, unless the conversion's parts go on.
            if (state().exhaustedReading[0]) {
                if (!(state().pageIndex + 1 < CONVERT_PART_PAGES &&
                      state().partsFrom[state().pageIndex + 1] > 0))
                    return 1;
                state().partsPaged = 1;
            }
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
    SearchKeys keys;
    const int dropSingleBytes = moduleState().englishMode ? 0 : 1;
    normalizeReading(moduleState().reading, keys.normalised, dropSingleBytes);
    typedFormOf(moduleState().reading, keys.typed, dropSingleBytes);
    dropSingles(moduleState().reading, keys.typedAsIs, dropSingleBytes);
    narrowingLetters(moduleState().reading, keys.letters);
    if (keys.normalised[0] == 0) return predictFromContext(uninterruptible, keys.letters);
    // The same key for another reading (a voicing mark changed) changes the conversion.
    if (std::strcmp(searchedKey(keys), state().lastKey) == 0 &&
        std::strcmp(keys.letters, state().lastLetters) == 0 &&
        !(settings.convert && !conversionCovers(moduleState().reading)))
        return 1;
    if (searchKey(uninterruptible, keys)) return 1;
    // An interrupted page is no page shown: the repeat after it must search again.
    state().lastKey[0] = 0;
    return 0;
}

}  // namespace yomibo
