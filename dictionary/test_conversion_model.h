// For tests: a small conversion model image (conversion_model.h's layout),
// written here on its own so that the reader is held against the layout, not
// against the import's writer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dictionary/conversion_model.h"

namespace test_conversion_model {

// Builds the bytes of a conversion model in memory from lists of words, word pairs and word
// triples given by surface. The words are sorted first, and a word's place in that order becomes
// its number, which the tables then use in place of its surface. Pairs are numbered as they are
// written, and triples refer to a pair by that number, so words, pairs and triples must be handled
// in this order. The header goes in front of the joined tables, and the checksum is filled in
// last.
struct Word {
    std::string reading;  // Shift-JIS hiragana; "" for <s> and </s>
    std::string surface;  // unique among the words
    uint16_t cost;
    uint16_t backoff = 0;
};

struct Bigram {
    std::string previous;  // surfaces
    std::string next;
    uint16_t cost;
    uint16_t backoff = 0;  // as a trigram context
};

struct Trigram {
    std::string first, second, third;  // surfaces; first second must be a bigram
    uint16_t cost;
};

inline void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// Low byte first, and bits above the 24th are dropped: 0x012345 is written as 45 23 01, and
// offsets or numbers must stay below 16777216.
inline void put24(std::string& out, uint32_t v) {
    for (int i = 0; i < 3; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The image of words (with "<s>" and "</s>" added, costing beginBackoff as a
// history and endCost as a word) and bigrams.
inline std::string image(std::vector<Word> words, const std::vector<Bigram>& bigrams,
                         uint16_t beginBackoff = 0, uint16_t endCost = 0,
                         const std::vector<Trigram>& trigrams = {}) {
    words.push_back(Word{"", "<s>", 65535, beginBackoff});
    words.push_back(Word{"", "</s>", endCost, 0});
    // Words sharing a reading must be neighbours, cheapest first, because the reading table stores
    // only where each group begins. Both markers have the empty reading and so come before all
    // words with a reading.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
        return a.reading != b.reading ? a.reading < b.reading : a.cost < b.cost;
    });
    std::map<std::string, uint32_t> id;
    for (uint32_t w = 0; w < words.size(); ++w) id[words[w].surface] = w;
    struct After {
        uint32_t next;
        uint16_t cost, backoff;
        bool operator<(const After& o) const { return next < o.next; }
    };
    std::vector<std::vector<After>> after(words.size());
    // at() throws for a surface that is not among the words, so a misspelt test bigram stops here.
    for (const Bigram& b : bigrams)
        after[id.at(b.previous)].push_back(After{id.at(b.next), b.cost, b.backoff});
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> bigramIndex;
    std::string pool, readings, records, pairs, backoffs;
    uint32_t readingCount = 0, bigramCount = 0;
    for (uint32_t w = 0; w < words.size(); ++w) {
        // One entry per distinct reading: its text offset and first word. With a single two-byte
        // reading besides the markers, the entries are (0, 0) and (0, 2), closed by (2, 3) after
        // the loop.
        if (w == 0 || words[w].reading != words[w - 1].reading) {
            put24(readings, static_cast<uint32_t>(pool.size()));
            put24(readings, w);
            pool += words[w].reading;
            ++readingCount;
        }
    }
    put24(readings, static_cast<uint32_t>(pool.size()));
    put24(readings, static_cast<uint32_t>(words.size()));
    // One record more than there are words: the last holds only the end of the text and of the
    // pairs, so that each word's range ends where the next record's begins.
    for (uint32_t w = 0; w <= words.size(); ++w) {
        put24(records, static_cast<uint32_t>(pool.size()));
        put24(records, bigramCount);
        put16(records, w < words.size() ? words[w].cost : 0);
        records += static_cast<char>(
            w < words.size() ? words[w].backoff >> yomibo::MODEL_CONTEXT_BACKOFF_SHIFT : 0);
        if (w == words.size()) break;
        pool += words[w].surface;
        std::sort(after[w].begin(), after[w].end());
        for (const After& a : after[w]) {
            // The next word's number sits above the cost, which loses its low bits here, while a
            // word's own cost keeps all 16.
            put32(pairs, a.next << yomibo::MODEL_BIGRAM_COST_BITS |
                             static_cast<uint32_t>(a.cost >> yomibo::MODEL_BIGRAM_COST_SHIFT));
            backoffs += static_cast<char>(a.backoff >> yomibo::MODEL_CONTEXT_BACKOFF_SHIFT);
            bigramIndex[{w, a.next}] = bigramCount++;
        }
    }
    // The map orders triples by pair number, then third word; a triple given twice is kept once,
    // with the later cost.
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> threes;
    for (const Trigram& t : trigrams)
        threes[{bigramIndex.at({id.at(t.first), id.at(t.second)}), id.at(t.third)}] = t.cost;
    std::string triples;
    for (const auto& [key, cost] : threes) {
        put32(triples, key.first);
        put32(triples, key.second << yomibo::MODEL_BIGRAM_COST_BITS |
                           static_cast<uint32_t>(cost >> yomibo::MODEL_BIGRAM_COST_SHIFT));
    }
    std::string body = readings + records + pairs + triples + backoffs + pool;
    std::string out;
    put32(out, yomibo::MODEL_MAGIC);
    put32(out, yomibo::MODEL_VERSION);
    put32(out, static_cast<uint32_t>(yomibo::MODEL_HEADER_SIZE + body.size()));
    put32(out, 0);  // the checksum, once the rest is there
    put32(out, readingCount);
    put32(out, static_cast<uint32_t>(words.size()));
    put32(out, bigramCount);
    put32(out, static_cast<uint32_t>(threes.size()));
    put32(out, static_cast<uint32_t>(pool.size()));
    put32(out, id.at("<s>"));
    put32(out, id.at("</s>"));
    out += body;
    const uint32_t checksum = yomibo::modelChecksum(
        reinterpret_cast<const uint8_t*>(out.data()) + yomibo::MODEL_CHECKSUMMED_FROM,
        out.size() - yomibo::MODEL_CHECKSUMMED_FROM);
    // Three 32-bit values precede the checksum, hence offset 12.
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<char>((checksum >> (8 * i)) & 0xFF);
    return out;
}

}  // namespace test_conversion_model
