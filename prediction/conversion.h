// The whole-reading conversion: the best cut of the reading's kana into words of
// the conversion model (dictionary/conversion_model.h), found by dynamic
// programming over a lattice of the words whose readings cover the kana, each
// path scored by the model's unigram, bigram and trigram costs (backoff where
// the model lacks the n-gram; a node keeps the best path into it, whose last two
// words are the trigram context of the next). A kana no word covers stands for itself at
// UNKNOWN_KANA_COST.
//
// The lattice is kept between calls: the best paths to a position depend only on
// the kana before it, so a reading that shares a beginning with the last one
// keeps those positions and adds only the rest (a tap that adds a kana adds one
// position; a pending romaji letter, none).
#pragma once

#include <cstdint>

#include "common/module_state.h"
#include "public/yomibo_public.h"

namespace yomibo {

// Positions: one per kana of the reading (two bytes each).
constexpr int CONVERT_MAX_KANA = (READING_SIZE - 1) / 2;
// The longest word reading looked up, in kana.
constexpr int CONVERT_MAX_WORD_KANA = 16;
// Paths kept per position, the cheapest (a beam: the cut drops only paths far
// costlier than the best, which the bigrams after them rarely rescue).
constexpr int CONVERT_PATHS_PER_POSITION = 48;
// Words of one reading tried, the likeliest (the model keeps them in that order).
constexpr int CONVERT_WORDS_PER_READING = 64;
// Cost of a kana that no word covers, in model cost units (10^-7.5).
constexpr uint32_t UNKNOWN_KANA_COST = 61440;
// A conversion needs this many kana at least.
constexpr int CONVERT_MIN_KANA = 2;

struct LatticeNode {
    uint32_t word;    // model word id, or LATTICE_UNKNOWN (the kana itself)
    uint32_t cost;    // of the best path from the beginning through this word
    uint32_t bigram;  // that path's bigram into the word (a trigram context), or MODEL_NO_BIGRAM
    uint8_t start;    // position the word begins at
    uint8_t back;     // that path's node at start
};
constexpr uint32_t LATTICE_UNKNOWN = 0xFFFFFFFFu;

struct ConversionSegment {
    uint32_t word;               // model word id, or LATTICE_UNKNOWN
    uint8_t start, end;          // kana positions of its reading
    uint8_t textStart, textEnd;  // bytes of its word in the conversion text
};

// A part of the conversion that the strip lists after it (conversion_parts.h):
// a tap commits its text and leaves the reading's kana from kanaEnd on composed.
constexpr int CONVERT_MAX_PARTS = 8;
// Pages the parts may take: the first, beside the conversion, and the next ones.
constexpr int CONVERT_PART_PAGES = 4;
struct ConversionPart {
    int32_t item;        // its index in the candidate list
    int32_t kanaEnd;     // it stands for the reading's kana 0..kanaEnd
    int32_t segmentEnd;  // the conversion's first segmentEnd segments; 0: one word
    uint32_t word;       // that word, a model word id (LATTICE_UNKNOWN: the kana)
};

struct ConversionState {
    // The word before the reading (a model word id), after a part of the last
    // conversion was committed; LATTICE_UNKNOWN: the sentence's beginning.
    uint32_t context;
    uint32_t contextGeneration;  // the model it is a word of
    // The lattice: the kana (Shift-JIS hiragana) it covers, positions 0..kana.
    char kana[READING_SIZE];
    int32_t kanaCount;
    uint32_t modelGeneration;  // the model the lattice was built with
    int32_t nodeCount[CONVERT_MAX_KANA + 1];
    LatticeNode nodes[CONVERT_MAX_KANA + 1][CONVERT_PATHS_PER_POSITION];
    // The last result: its text, and its words in order. A text may be longer
    // than a candidate's label holds: the strip then shows its end.
    char text[READING_SIZE];
    int32_t segmentCount;  // 0: no conversion
    ConversionSegment segments[CONVERT_MAX_KANA];
    // Non-zero while text and segments are the best path of the lattice as it
    // stands: a call for the same kana (a pending letter added) returns them.
    int32_t resultCurrent;
};

// Converts the kana that `reading` begins with (hiragana or katakana; a pending
// letter after them is left out), reusing the lattice of the last call as far
// as the two share their beginning. Returns the conversion text, or null when
// there is none: no model, fewer than CONVERT_MIN_KANA kana, or a text that
// would not fit READING_SIZE. The result stays in the state
// (conversionState) until the next call.
const char* convertReading(const char* reading);

// Whether the lattice covers exactly the kana that `reading` begins with (or
// they are too few for a conversion, so that none is out of date).
bool conversionCovers(const char* reading);

// Forgets the lattice and the result.
void resetConversion();

// The word the next conversion follows (a model word id of the model loaded
// now), or LATTICE_UNKNOWN for none: the conversion then starts a sentence.
// A change builds the lattice afresh.
void setConversionContext(uint32_t word);

// The result's words to learn, in order, into words and wordReadings
// (CONVERT_MAX_KANA entries of READING_SIZE bytes each): the segments, where the
// model counts a word's stem and its kana ending apart (使 っ), joined again
// when the stem holds kanji or katakana and the word dictionary holds the
// joined pair as one word (使っ under つかつ), so that no stem is learnt alone.
// Returns their count. With segmentLimit, only the first segmentLimit segments.
int conversionWordsToLearn(char (*words)[READING_SIZE], char (*wordReadings)[READING_SIZE],
                           int segmentLimit = CONVERT_MAX_KANA);

// Kana only (hiragana, the long vowel mark): what an ending or a particle is.
bool isKanaText(const char* text);

// The result's segment i (0..segmentCount - 1): its word and its reading (both
// zero-terminated, READING_SIZE bytes each). False when i is out of range.
bool conversionSegment(int i, char* word, char* wordReading);

}  // namespace yomibo
