// The quality benchmark's inputs: a word list and another typist's
// observations, each parsed and counted; what is accepted is counted within
// its own bounds, and written out and read back it counts the same.
#include <string>
#include <vector>

#include "bench/quality/quality.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::vector<quality::Word> words;
    if (quality::parseWords(text, &words, &error)) {
        for (const quality::Word& w : words)
            FUZZ_CHECK(!w.surface.empty() && !w.reading.empty() && !w.romaji.empty());
    } else {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
    }
    std::vector<quality::Observation> observations;
    error.clear();
    if (!quality::parseObservations(text, &observations, &error)) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
        return 0;
    }
    quality::Figures f = quality::summarize(observations);
    FUZZ_CHECK(f.words == static_cast<int>(observations.size()));
    FUZZ_CHECK(f.offeredFirstPage <= f.offeredAnyPage && f.offeredAnyPage <= f.words);
    FUZZ_CHECK(f.distinctSixPages <= f.distinct && f.distinct <= f.words);
    FUZZ_CHECK(f.nextHits <= f.nextEligible);
    std::vector<quality::Observation> back;
    FUZZ_CHECK(quality::parseObservations(quality::observationsJson(observations), &back, &error));
    FUZZ_CHECK(quality::figuresJson(quality::summarize(back)) == quality::figuresJson(f));
    return 0;
}
