// The conversion model file (dictionary/conversion_model.h) built from the
// language model the import reads: its words with a kana reading in Shift-JIS
// (the true reading, hiragana), "<s>" and "</s>", the likeliest words while the
// file stays within its size, and then the bigrams that matter most (the
// probability of the pair times how far its cost lies from the backoff's) in the
// room left.
#pragma once

#include <cstdint>
#include <string>

#include "tools/dict/model.h"

struct ConversionImageLimits {
    // The file's size at most, in bytes.
    uint32_t maxBytes = 4000000;
    // Words kept at most (the likeliest); the rest of the room goes to bigrams.
    uint32_t maxWords = 100000;
    // The share of the room after the words that goes to trigrams.
    double trigramShare = 0.6;
};

struct ConversionImageFigures {
    uint32_t words = 0;
    uint32_t readings = 0;
    uint32_t bigrams = 0;
    uint32_t trigrams = 0;
    uint32_t bytes = 0;
};

// The file's bytes into image; false (image empty) when the model has no word
// with a reading, or lacks <s> or </s>.
bool buildConversionImage(const LanguageModel& model, const ConversionImageLimits& limits,
                          std::string& image, ConversionImageFigures* figures);

// Host path of the model file under settings.baseDir; false with a one-line
// error when it does not fit or leaves the root.
bool conversionModelHostPath(std::string& path, std::string* error);
