// Candidate search and paging: fills the candidate list from the typed reading,
// the recently committed context and the two dictionaries.
//
// With a non-empty key the list holds, in order, the reading as typed, phrase
// words that followed a tail of contextText and whose reading begins with the
// key, word-dictionary words whose reading begins with the key, and the reading
// in katakana. With an empty key (and prediction on) it holds the words that
// followed a tail of contextText. Pages continue a search by counting the
// matches shown on the pages before.
//
// With settings.typedFirst the word pass offers the lines read as typed (their
// true reading begins with the reading as typed, voicing and small kana kept,
// katakana as hiragana; a line without a true reading counts as read so)
// before those that match the normalised key only, each group in file order;
// the pages count over the two groups in that order.
//
// With narrowPending, romaji letters the reading ends in keep only the lines
// whose next kana they can begin (narrowing.h), in both modes; a lone letter
// still shows no reading item.
#pragma once

#include <cstdint>

#include "common/module_state.h"
#include "dictionary/dict_file.h"

namespace yomibo {

constexpr int SEARCH_NEW = 0;        // the reading or the context changed: page 0
constexpr int SEARCH_NEXT_PAGE = 1;  // next page of the current key
constexpr int SEARCH_PREV_PAGE = 2;  // previous page of the current key

// Pages per key; the skip tables hold one entry per page.
constexpr int SEARCH_MAX_PAGES = 128;
// The key buffer holds the normalised key, the space that makes it a prefix
// pattern and the terminator.
constexpr int SEARCH_KEY_BUFFER_SIZE = 100;
// Longest key that fits the key buffer with its space; a longer key (which the
// matcher could never match anyway) skips the dictionary passes.
constexpr int SEARCH_MAX_KEY_BYTES = SEARCH_KEY_BUFFER_SIZE - 2;

// The paging state (pageIndex, phraseSkip, wordSkip, lastKey,
// exhaustedReading, exhaustedAtFirstPage, searchInterrupted) and the line
// source are in the folder's record, prediction_state.h.

// Forgets the key searched last and the exhausted reading, so that the next
// search consults the dictionaries even for the same key: after a registration
// the registered word shows at once.
void forgetLastSearch();

// Where the passes take their lines from: the bucket images (visitPhraseLines,
// visitWordLines). The lines handed over must include every one the pattern
// can match, in file order; the search tests each with the matcher. The tests
// put the line-by-line scan of the files in their place to compare the two.
// wordLines with inFirstGroup non-null hands over first the lines for which
// inFirstGroup(context, line) holds, then the others, each group in file order
// (the typed-first order).
// followsLetters decides which lines pending letters keep (narrowing.h); the
// tests put a plain walk through the romaji table in its place.
struct SearchLineSource {
    bool (*phraseLines)(const char* tail, const char* readingPrefix, DictLineVisit visit,
                        void* context);
    bool (*wordLines)(const char* key, const char* readingPrefix, DictLineVisit visit,
                      void* context, DictLineVisit inFirstGroup);
    bool (*followsLetters)(const char* letters, const char* key, const char* reading,
                           const char* trueReading);
};

// The reading as the typed-first order compares it (out: READING_SIZE): its
// two-byte characters, katakana as hiragana; its single bytes dropped when
// dropSingleBytes is non-zero (as the key drops them outside English mode).
void typedFormOf(const char* reading, char* out, int dropSingleBytes);
// Whether a line with this true reading is read as typed: an empty one (the
// line has none) always; else it must begin with the typed form (katakana in
// it taken as hiragana).
bool readsAsTyped(const char* trueReading, const char* typedForm);

// Refills the candidate list for reading, contextText, englishMode and the
// predict setting. searchType is SEARCH_NEW, SEARCH_NEXT_PAGE or
// SEARCH_PREV_PAGE; uninterruptible non-zero skips the input poll. Returns 1
// when the search ran to its end or had nothing to do, 0 when interrupted.
int searchCandidates(int searchType, int uninterruptible);

// The searchInterrupted flag of the last search.
int isSearchInterrupted();

// The word lines the word pass meets for a normalised key, without the
// candidate list, the paging or the input poll: each line of the key's bucket
// whose reading the key's prefix pattern matches, in file order, from
// searchLines, handed to visit until it returns false. For the tools that show
// what the search finds (yomibo-dict lookup, the dictionary pane) and for
// the conversion's learning (conversionWordsToLearn). It leaves
// the pattern compiled for the key and every other search state as it was.
// False when the key is longer than SEARCH_MAX_KEY_BYTES or its bucket cannot
// be read.
bool visitSearchedWordLines(const char* key, DictLineVisit visit, void* context);

// Whether user input is waiting (GetQueueStatus). The emulated handheld
// delivers pen input at once, so nothing waits there, except in tests.
int inputPending();

}  // namespace yomibo
