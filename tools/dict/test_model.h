// For the tool's tests: a small language model written as libkkc-data lays
// one out (tools/dict/README.md), so that the reader and the import can be
// tried on words of the test's choosing.
#pragma once

#include <marisa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/dict/model.h"

namespace test_model {

struct Word {
    std::string key;  // UTF-8 "reading/word"
    uint16_t cost;
    uint16_t backoff = 1000;
};

struct Pair {
    std::string previous;  // keys
    std::string word;
    uint16_t cost;
};

inline void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

inline void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes data.1gram.index, data.1gram and data.2gram into folder (which must
// exist); the trie gives the key ids.
inline void writeModel(const std::string& folder, const std::vector<Word>& words,
                       const std::vector<Pair>& pairs) {
    marisa::Keyset keyset;
    for (const Word& w : words) keyset.push_back(w.key.c_str(), w.key.size());
    marisa::Trie trie;
    trie.build(keyset);
    trie.save((folder + "/" + MODEL_UNIGRAM_INDEX).c_str());
    std::map<std::string, uint32_t> ids;
    for (const Word& w : words) {
        marisa::Agent agent;
        agent.set_query(w.key.c_str(), w.key.size());
        trie.lookup(agent);
        ids[w.key] = static_cast<uint32_t>(agent.key().id());
    }
    std::string unigrams(trie.num_keys() * MODEL_UNIGRAM_RECORD, '\0');
    for (const Word& w : words) {
        std::string record;
        put16(record, w.cost);
        put16(record, w.backoff);
        put16(record, 0);
        unigrams.replace(ids[w.key] * MODEL_UNIGRAM_RECORD, MODEL_UNIGRAM_RECORD, record);
    }
    std::ofstream(folder + "/" + MODEL_UNIGRAMS, std::ios::binary) << unigrams;
    std::vector<std::string> records;
    for (const Pair& p : pairs) {
        std::string record;
        put32(record, ids.at(p.word));
        put32(record, ids.at(p.previous));
        put16(record, p.cost);
        put16(record, 500);  // backoff weight, unread
        records.push_back(record);
    }
    std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
        return a.compare(0, 8, b, 0, 8) < 0;
    });
    std::string bigrams;
    for (const std::string& r : records) bigrams += r;
    std::ofstream(folder + "/" + MODEL_BIGRAMS, std::ios::binary) << bigrams;
}

// A cost for a probability, as the model stores it.
inline uint16_t costOf(double probability) {
    return static_cast<uint16_t>(-std::log10(probability) * MODEL_COST_UNITS_PER_DECADE + 0.5);
}

}  // namespace test_model
