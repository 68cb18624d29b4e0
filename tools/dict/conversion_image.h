// The conversion model file (dictionary/conversion_model.h) built from the
// language model the import reads: its words with a kana reading in Shift-JIS
// (the true reading, hiragana), "<s>" and "</s>", the likeliest words while the
// file stays within its size, the dictionary's katakana words the model lacks,
// and then the bigrams that matter most (the probability of the pair times how
// far its cost lies from the backoff's) in the room left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/dict/import.h"
#include "tools/dict/model.h"

struct ConversionImageLimits {
    // The file's size at most, in bytes.
    uint32_t maxBytes = 4000000;
    // The language model's words kept at most (the likeliest); the rest of the
    // room goes to bigrams and trigrams.
    uint32_t maxWords = 85000;
    // The share of the room after the words that goes to trigrams.
    double trigramShare = 0.6;
    // The unigram cost of a word the language model lacks (ConversionExtraWord),
    // in the model's units: 10^-EXTRA decades.
    uint16_t extraWordCost = static_cast<uint16_t>(7 * MODEL_COST_UNITS_PER_DECADE);
};

// A word of the dictionary that the language model lacks, for the conversion
// (Shift-JIS): its true reading in hiragana and its surface.
struct ConversionExtraWord {
    std::string reading;
    std::string surface;
};

// The import's katakana words (written in katakana and the long vowel mark
// alone, as their reading) that the language model does not know, each once:
// a loanword the model never saw (デフォールト, エンベロープ) is otherwise cut
// into kanji of its kana.
std::vector<ConversionExtraWord> katakanaWordsUnknownToModel(const ImportSet& set);

struct ConversionImageFigures {
    uint32_t words = 0;
    uint32_t readings = 0;
    uint32_t bigrams = 0;
    uint32_t trigrams = 0;
    uint32_t extraWords = 0;  // of the words, those the language model lacks
    uint32_t bytes = 0;
};

// The file's bytes into image; false (image empty) when the model has no word
// with a reading, or lacks <s> or </s>. The extra words are kept whatever the
// size (before the model's rarest words and the n-grams give way), each at
// limits.extraWordCost with no bigram, unless the model has the pair.
bool buildConversionImage(const LanguageModel& model, const ConversionImageLimits& limits,
                          std::string& image, ConversionImageFigures* figures,
                          const std::vector<ConversionExtraWord>& extra = {});

// Host path of the model file under settings.baseDir; false with a one-line
// error when it does not fit or leaves the root.
bool conversionModelHostPath(std::string& path, std::string* error);
