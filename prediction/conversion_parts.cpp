#include "prediction/conversion_parts.h"

#include <cstring>

#include "common/module_state.h"
#include "dictionary/conversion_model.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state_internal.h"

namespace yomibo {

namespace {

PredictionState& state() {
    return writablePredictionState();
}

// Words of one reading offered for the first word, the likeliest: the first
// ones before the words of other readings, the rest after them.
constexpr uint32_t FIRST_OTHER_WORDS = 2;
constexpr uint32_t OTHER_WORDS_PER_READING = 8;

// The segments of the first part: the first word and a one-kana word after
// it (a particle, an ending: 今日は, 書い), a small っ before that one
// (使って); not a longer kana word (いい), nor a run of single kana.
int firstPartEnd(const ConversionState& c) {
    char word[READING_SIZE], wordReading[READING_SIZE];
    auto oneKana = [&](int i) {
        return i < c.segmentCount && c.segments[i].end - c.segments[i].start == 1 &&
               conversionSegment(i, word, wordReading) && isKanaText(word);
    };
    int end = 1;
    if (oneKana(end) && std::strcmp(word, "\x82\xC1") == 0) ++end;  // っ
    if (oneKana(end)) ++end;
    // All of it: the first word alone.
    return end < c.segmentCount ? end : 1;
}

// The text of the first `segments` segments into text (READING_SIZE bytes).
void prefixText(const ConversionState& c, int segments, char* text) {
    size_t length = c.segments[segments - 1].textEnd;
    std::memcpy(text, c.text, length);
    text[length] = 0;
}

// Walks the parts in strip order, listing those from the sequence's index
// `from` on until the strip is full.
struct PartLister {
    int from;
    int index = 0;
    bool full = false;

    // Lists one part; false when the strip is full.
    bool list(const char* text, int kanaEnd, int segmentEnd, uint32_t word) {
        if (index++ < from) return true;
        PredictionState& s = state();
        const CandidateList& candidates = s.candidateList;
        char value[READING_SIZE];
        size_t bytes = 2 * static_cast<size_t>(kanaEnd);
        std::memcpy(value, s.conversion.kana, bytes);
        value[bytes] = 0;
        const int before = candidates.candidateCount;
        if (s.partCount >= CONVERT_MAX_PARTS ||
            !addCandidate(text, std::strlen(value) < KEY_TEXT_SIZE ? value : "")) {
            full = true;
            s.partsLeft = index;  // counted from 1: 0 is none
            return false;
        }
        // Listed already (the reading, another part) or too long: shown once.
        if (candidates.candidateCount == before) return true;
        s.parts[s.partCount++] = ConversionPart{before, kanaEnd, segmentEnd, word};
        return true;
    }

    // The words read by the kana 0..kanaEnd but `except`, the likeliest
    // first, from the `first`th of them to before the `last`th; false when the
    // strip is full.
    bool listWordsOf(int kanaEnd, uint32_t except, uint32_t first, uint32_t last) {
        const ConversionModel& model = conversionModel();
        const ConversionState& c = state().conversion;
        uint32_t low = 0, high = 0;
        const size_t length = 2 * static_cast<size_t>(kanaEnd);
        if (!model.findReading(c.kana, length, &low, &high)) return true;
        uint32_t rank = 0;
        for (uint32_t w = low; w < high && rank < last; ++w) {
            if (w == except) continue;
            if (rank++ < first) continue;
            char text[READING_SIZE];
            size_t n = model.wordSurface(w, c.kana, length, text, sizeof text - 1);
            if (n == 0) continue;
            text[n] = 0;
            if (!list(text, kanaEnd, 0, w)) return false;
        }
        return true;
    }
};

}  // namespace

int conversionPartsReserve() {
    if (!settings.convertParts) return 0;
    const ConversionState& c = predictionState().conversion;
    if (c.segmentCount < 2) return 0;
    const int end = firstPartEnd(c);
    char text[READING_SIZE];
    prefixText(c, end, text);
    // A first part wider than half the row is listed where it fits.
    const int width = textWidth(text) + CANDIDATE_PADDING;
    return width <= stripLayout.rowWidth / 2 ? width : 0;
}

void resetConversionParts() {
    state().partCount = 0;
    state().partsLeft = 0;
}

bool conversionHasParts() {
    // A reading that is one word as it stands has no parts: the dictionary's
    // words follow it in their own order (what the user learned first), and
    // while letters are still being typed they are the predictions.
    return settings.convertParts && settings.convert &&
           predictionState().conversion.segmentCount >= 2;
}

void offerConversionParts(int from) {
    PredictionState& s = state();
    s.partCount = 0;
    s.partsLeft = 0;
    if (!conversionHasParts() || (from == 0 && !s.conversionListed)) return;
    const ConversionState& c = s.conversion;
    PartLister lister{from > 0 ? from - 1 : 0};
    {
        const int end = firstPartEnd(c);
        char text[READING_SIZE];
        prefixText(c, end, text);
        if (!lister.list(text, c.segments[end - 1].end, end, 0)) return;
    }
    // The first word's likeliest other words: a wrong first word is one tap.
    const ConversionSegment& first = c.segments[0];
    if (!lister.listWordsOf(first.end, first.word, 0, FIRST_OTHER_WORDS)) return;
    // Then the likeliest word of each other reading the kana begin with, longer
    // first (a first word cut too short or too long), then the first word's
    // further words.
    const int longest =
        c.kanaCount - 1 < CONVERT_MAX_WORD_KANA ? c.kanaCount - 1 : CONVERT_MAX_WORD_KANA;
    for (int kana = longest; kana >= 1; --kana)
        if (kana != first.end && !lister.listWordsOf(kana, LATTICE_UNKNOWN, 0, 1)) return;
    lister.listWordsOf(first.end, first.word, FIRST_OTHER_WORDS, OTHER_WORDS_PER_READING);
}

const ConversionPart* conversionPartOf(const KeyItem* candidate) {
    const PredictionState& s = predictionState();
    for (int i = 0; i < s.partCount; ++i)
        if (candidate == &s.candidateList.candidateItems[s.parts[i].item]) return &s.parts[i];
    return nullptr;
}

}  // namespace yomibo
