#include "prediction/conversion.h"

#include <cstring>

#include "common/state_reset.h"
#include "composition/cycle.h"
#include "dictionary/conversion_model.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search.h"

namespace yomibo {

namespace {

ConversionState& state() {
    return writablePredictionState().conversion;
}

[[maybe_unused]] const int conversionRegistered = registerModuleStateReset(resetConversion);

// Bytes of `kana` kana (two each).
size_t kanaBytes(int kana) {
    return 2 * static_cast<size_t>(kana);
}

// The hiragana of a two-byte kana at p into out (two bytes); false for any other
// character. Katakana ァ..ミ and ム..ン map onto ぁ..み and む..ん (code page
// 932 skips 0x7F).
bool hiraganaOf(const unsigned char* p, char* out) {
    unsigned lead = p[0], trail = p[1];
    if (lead == 0x82 && trail >= 0x9F && trail <= 0xF1) {
    } else if (lead == 0x83 && trail >= 0x40 && trail <= 0x93 && trail != 0x7F) {
        trail = trail < 0x7F ? trail - 0x40 + 0x9F : trail - 0x80 + 0xDE;
        lead = 0x82;
    } else if (!(lead == 0x81 && trail == 0x5B)) {  // the long vowel mark stays
        return false;
    }
    out[0] = static_cast<char>(lead);
    out[1] = static_cast<char>(trail);
    return true;
}

// The kana the reading begins with, as hiragana, into kana; their count.
int kanaOf(const char* reading, char* kana) {
    int count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(reading);
    while (count < CONVERT_MAX_KANA && p[0] && p[1] && hiraganaOf(p, kana + kanaBytes(count))) {
        ++count;
        p += 2;
    }
    return count;
}

struct Candidate {
    uint32_t word;
    uint32_t cost;
    uint32_t bigram;
    uint8_t start;
    uint8_t back;
};

// Keeps `c` among the cheapest CONVERT_PATHS_PER_POSITION of the position's
// nodes (an unsorted list: the dearest gives way). A node is a word, where it
// starts, and the bigram into it: paths alike in those three score every word
// after them alike, so only the cheaper stays.
void offer(LatticeNode* nodes, int32_t& count, uint32_t& worstCost, const Candidate& c) {
    // A full position turns away at once what is no cheaper than its dearest
    // (and so no cheaper than a node it would merge with).
    if (count == CONVERT_PATHS_PER_POSITION && c.cost >= worstCost) return;
    int worst = -1;
    for (int i = 0; i < count; ++i) {
        LatticeNode& n = nodes[i];
        if (n.word == c.word && n.start == c.start && n.bigram == c.bigram) {
            if (c.cost < n.cost) n = LatticeNode{c.word, c.cost, c.bigram, c.start, c.back};
            worst = -2;
            break;
        }
        if (worst < 0 || n.cost > nodes[worst].cost) worst = i;
    }
    if (worst != -2) {
        if (count < CONVERT_PATHS_PER_POSITION)
            nodes[count++] = LatticeNode{c.word, c.cost, c.bigram, c.start, c.back};
        else
            nodes[worst] = LatticeNode{c.word, c.cost, c.bigram, c.start, c.back};
    }
    if (count == CONVERT_PATHS_PER_POSITION) {
        worstCost = 0;
        for (int i = 0; i < count; ++i)
            if (nodes[i].cost > worstCost) worstCost = nodes[i].cost;
    }
}

// What a path ending in node pays to back off from its trigram context.
uint32_t contextBackoffOf(const ConversionModel& model, const LatticeNode& node) {
    return node.bigram == MODEL_NO_BIGRAM ? 0 : model.contextBackoff(node.bigram);
}

// What a path ending in node pays for a word the node's word has no bigram into
// (an unknown kana backs off for nothing).
uint32_t backoffOf(const ConversionModel& model, const LatticeNode& node) {
    return node.word == LATTICE_UNKNOWN ? 0
                                        : contextBackoffOf(model, node) + model.backoff(node.word);
}

// Cost of word (a model word) after the path ending in node, and the bigram into
// it, if any.
uint32_t stepCost(const ConversionModel& model, const LatticeNode& node, uint32_t word,
                  uint32_t* bigram) {
    *bigram = MODEL_NO_BIGRAM;
    uint32_t cost = 0;
    if (node.word == LATTICE_UNKNOWN) return model.cost(word);
    if (!model.bigramCost(node.word, word, &cost)) return backoffOf(model, node) + model.cost(word);
    uint32_t trigram = 0;
    if (node.bigram != MODEL_NO_BIGRAM && model.trigramCost(node.bigram, word, &trigram))
        return trigram;
    return contextBackoffOf(model, node) + cost;
}

// The nodes of position end: every word read by the kana start..end over the
// paths at start.
void addPosition(const ConversionModel& model, int end) {
    ConversionState& s = state();
    LatticeNode* nodes = s.nodes[end];
    int32_t& count = s.nodeCount[end];
    count = 0;
    uint32_t worstCost = 0;  // of the position's nodes, once it is full
    bool singleKnown = false;
    int first = end - CONVERT_MAX_WORD_KANA > 0 ? end - CONVERT_MAX_WORD_KANA : 0;
    for (int start = first; start < end; ++start) {
        const LatticeNode* before = s.nodes[start];
        const int32_t beforeCount = s.nodeCount[start];
        if (beforeCount == 0) continue;
        uint32_t low = 0, high = 0;
        if (!model.findReading(s.kana + kanaBytes(start), 2 * static_cast<size_t>(end - start),
                               &low, &high))
            continue;
        if (end - start == 1) singleKnown = true;
        if (high - low > CONVERT_WORDS_PER_READING) high = low + CONVERT_WORDS_PER_READING;
        // Each word after the path that backs off cheapest, then the bigrams of each
        // path into the words' id range (one search per path: a reading's words are
        // consecutive ids).
        int cheapest = 0;
        uint32_t cheapestCost = before[0].cost + backoffOf(model, before[0]);
        for (int i = 1; i < beforeCount; ++i) {
            uint32_t c = before[i].cost + backoffOf(model, before[i]);
            if (c < cheapestCost) {
                cheapestCost = c;
                cheapest = i;
            }
        }
        // Each word after the path that backs off cheapest; then each bigram into it
        // from a path there, a node of its own (its trigram context).
        const uint32_t words = high - low;
        for (uint32_t k = 0; k < words; ++k) {
            uint32_t w = low + k;
            offer(nodes, count, worstCost,
                  Candidate{w, cheapestCost + model.cost(w), MODEL_NO_BIGRAM,
                            static_cast<uint8_t>(start), static_cast<uint8_t>(cheapest)});
        }
        for (int i = 0; i < beforeCount; ++i) {
            const LatticeNode& p = before[i];
            if (p.word == LATTICE_UNKNOWN) continue;
            const uint32_t contextBackoff = contextBackoffOf(model, p);
            model.forEachBigram(p.word, low, high, [&](uint32_t w, uint32_t cost, uint32_t index) {
                uint32_t trigram = 0;
                uint32_t step =
                    p.bigram != MODEL_NO_BIGRAM && model.trigramCost(p.bigram, w, &trigram)
                        ? trigram
                        : contextBackoff + cost;
                offer(nodes, count, worstCost,
                      Candidate{w, p.cost + step, index, static_cast<uint8_t>(start),
                                static_cast<uint8_t>(i)});
            });
        }
    }
    // A kana no word covers: itself, after the cheapest path before it.
    const int32_t beforeCount = s.nodeCount[end - 1];
    if (!singleKnown && beforeCount > 0) {
        const LatticeNode* before = s.nodes[end - 1];
        int cheapest = 0;
        for (int i = 1; i < beforeCount; ++i)
            if (before[i].cost < before[cheapest].cost) cheapest = i;
        offer(nodes, count, worstCost,
              Candidate{LATTICE_UNKNOWN, before[cheapest].cost + UNKNOWN_KANA_COST, MODEL_NO_BIGRAM,
                        static_cast<uint8_t>(end - 1), static_cast<uint8_t>(cheapest)});
    }
}

// The best path's words into the result; false when its text does not fit.
bool takeBestPath(const ConversionModel& model) {
    ConversionState& s = state();
    s.segmentCount = 0;
    s.text[0] = 0;
    const int n = s.kanaCount;
    if (s.nodeCount[n] == 0) return false;
    int bestNode = 0;
    uint64_t bestCost = UINT64_MAX;
    for (int i = 0; i < s.nodeCount[n]; ++i) {
        const LatticeNode& node = s.nodes[n][i];
        uint32_t ignored = 0;
        uint64_t total = uint64_t{node.cost} + stepCost(model, node, model.endWord(), &ignored);
        if (total < bestCost) {
            bestCost = total;
            bestNode = i;
        }
    }
    // Back from the end: the segments come out last first.
    int count = 0;
    for (int position = n, i = bestNode; position > 0;) {
        const LatticeNode& node = s.nodes[position][i];
        s.segments[count++] =
            ConversionSegment{node.word, node.start, static_cast<uint8_t>(position), 0, 0};
        i = node.back;
        position = node.start;
    }
    size_t used = 0;
    for (int k = 0; k < count / 2; ++k) {
        ConversionSegment t = s.segments[k];
        s.segments[k] = s.segments[count - 1 - k];
        s.segments[count - 1 - k] = t;
    }
    // The words' texts, found again by their positions.
    for (int k = 0; k < count; ++k) {
        ConversionSegment& segment = s.segments[k];
        const char* kana = s.kana + kanaBytes(segment.start);
        size_t length = 2 * static_cast<size_t>(segment.end - segment.start);
        const size_t room = sizeof s.text - 1 - used;
        if (segment.word != LATTICE_UNKNOWN)
            length = model.wordSurface(segment.word, kana, length, s.text + used, room);
        else if (length <= room)
            std::memcpy(s.text + used, kana, length);
        else
            length = 0;
        if (length == 0) {
            s.text[0] = 0;
            return false;
        }
        segment.textStart = static_cast<uint8_t>(used);
        used += length;
        segment.textEnd = static_cast<uint8_t>(used);
    }
    s.text[used] = 0;
    s.segmentCount = count;
    return true;
}

}  // namespace

void resetConversion() {
    ConversionState& s = state();
    s.kana[0] = 0;
    s.kanaCount = 0;
    s.modelGeneration = 0;
    s.nodeCount[0] = 0;
    s.text[0] = 0;
    s.segmentCount = 0;
    s.resultCurrent = 0;
    s.context = LATTICE_UNKNOWN;
    s.contextGeneration = 0;
}

void setConversionContext(uint32_t word) {
    ConversionState& s = state();
    s.context = word;
    s.contextGeneration = conversionModelGeneration();
}

bool conversionCovers(const char* reading) {
    char kana[READING_SIZE];
    int count = kanaOf(reading, kana);
    if (count < CONVERT_MIN_KANA) return true;  // no conversion to bring up to date
    const ConversionState& s = state();
    return count == s.kanaCount && std::memcmp(kana, s.kana, 2 * static_cast<size_t>(count)) == 0;
}

const char* convertReading(const char* reading) {
    ConversionState& s = state();
    const ConversionModel& model = conversionModel();
    char kana[READING_SIZE];
    const int count = model.loaded() ? kanaOf(reading, kana) : 0;
    // The lattice begins after the context word, if any, else at the sentence's
    // beginning; the positions the last lattice shares with this one stay.
    const uint32_t first = !model.loaded() ? LATTICE_UNKNOWN
                           : s.context != LATTICE_UNKNOWN &&
                                   s.contextGeneration == conversionModelGeneration() &&
                                   s.context < model.wordCount()
                               ? s.context
                               : model.beginWord();
    // The same kana over the same lattice (a pending letter was added): the
    // best path is the one found last.
    if (s.resultCurrent && count >= CONVERT_MIN_KANA && count == s.kanaCount &&
        s.modelGeneration == conversionModelGeneration() && s.nodeCount[0] == 1 &&
        s.nodes[0][0].word == first && std::memcmp(kana, s.kana, kanaBytes(count)) == 0)
        return s.text;
    s.resultCurrent = 0;
    s.segmentCount = 0;
    s.text[0] = 0;
    if (!model.loaded() || count < CONVERT_MIN_KANA) return nullptr;
    int kept = 0;
    if (s.modelGeneration == conversionModelGeneration() && s.nodeCount[0] == 1 &&
        s.nodes[0][0].word == first) {
        while (kept < count && kept < s.kanaCount &&
               std::memcmp(kana + kanaBytes(kept), s.kana + kanaBytes(kept), 2) == 0)
            ++kept;
    } else {
        s.modelGeneration = conversionModelGeneration();
        s.nodes[0][0] = LatticeNode{first, 0, MODEL_NO_BIGRAM, 0, 0};
        s.nodeCount[0] = 1;
    }
    std::memcpy(s.kana, kana, 2 * static_cast<size_t>(count));
    s.kana[kanaBytes(count)] = 0;
    s.kanaCount = count;
    for (int end = kept + 1; end <= count; ++end) addPosition(model, end);
    if (!takeBestPath(model)) return nullptr;
    s.resultCurrent = 1;
    return s.text;
}

bool isKanaText(const char* text) {
    char kana[2];
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; p += 2)
        if (!p[1] || p[0] == 0x83 || !hiraganaOf(p, kana)) return false;
    return true;
}

namespace {

// Whether the word dictionary holds word under exactly the normalised reading.
bool isDictionaryWord(const char* word, const char* wordReading) {
    char key[READING_SIZE];
    normalizeReading(wordReading, key, 1);
    struct Query {
        const char* word;
        const char* key;
        bool found;
    } query{word, key, false};
    visitSearchedWordLines(
        key,
        [](void* context, const DictLine& line) {
            auto& q = *static_cast<Query*>(context);
            q.found = std::strcmp(line.reading, q.key) == 0 && std::strcmp(line.word, q.word) == 0;
            return !q.found;
        },
        &query);
    return query.found;
}

}  // namespace

int conversionWordsToLearn(char (*words)[READING_SIZE], char (*wordReadings)[READING_SIZE],
                           int segmentLimit) {
    int count = 0;
    char word[READING_SIZE], wordReading[READING_SIZE];
    for (int i = 0; i < segmentLimit && conversionSegment(i, word, wordReading); ++i) {
        // Only after a stem with kanji (or katakana): a kana word before a kana word
        // is as likely two words (は いい) as one.
        if (count > 0 && isKanaText(word) && !isKanaText(words[count - 1]) &&
            std::strlen(words[count - 1]) + std::strlen(word) < READING_SIZE &&
            std::strlen(wordReadings[count - 1]) + std::strlen(wordReading) < READING_SIZE) {
            char joined[READING_SIZE], joinedReading[READING_SIZE];
            std::strcpy(joined, words[count - 1]);
            std::strcat(joined, word);
            std::strcpy(joinedReading, wordReadings[count - 1]);
            std::strcat(joinedReading, wordReading);
            if (isDictionaryWord(joined, joinedReading)) {
                std::strcpy(words[count - 1], joined);
                std::strcpy(wordReadings[count - 1], joinedReading);
                continue;
            }
        }
        std::strcpy(words[count], word);
        std::strcpy(wordReadings[count], wordReading);
        ++count;
    }
    return count;
}

bool conversionSegment(int i, char* word, char* wordReading) {
    const ConversionState& s = predictionState().conversion;
    if (i < 0 || i >= s.segmentCount) return false;
    const ConversionSegment& segment = s.segments[i];
    size_t textLength = segment.textEnd - segment.textStart;
    std::memcpy(word, s.text + segment.textStart, textLength);
    word[textLength] = 0;
    size_t readingLength = 2 * static_cast<size_t>(segment.end - segment.start);
    std::memcpy(wordReading, s.kana + kanaBytes(segment.start), readingLength);
    wordReading[readingLength] = 0;
    return true;
}

}  // namespace yomibo
