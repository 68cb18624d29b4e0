#include "tools/dict/model.h"

#include <marisa.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool readBytes(const std::string& path, std::string& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    out = std::move(text).str();
    return true;
}

uint16_t le16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

bool readModel(const std::string& folder, LanguageModel& model, std::string* error) {
    const std::string indexPath = folder + "/" + MODEL_UNIGRAM_INDEX;
    std::string index;
    if (!readBytes(indexPath, index, error)) return false;
    marisa::Trie trie;
    try {
        trie.map(index.data(), index.size());
        model.keys.assign(trie.num_keys(), std::string());
        marisa::Agent agent;
        agent.set_query("");
        while (trie.predictive_search(agent))
            model.keys[agent.key().id()].assign(agent.key().ptr(), agent.key().length());
    } catch (const marisa::Exception& e) {
        *error = indexPath + " is no MARISA trie (" + e.what() + ")";
        return false;
    }

    const std::string unigramPath = folder + "/" + MODEL_UNIGRAMS;
    std::string unigrams;
    if (!readBytes(unigramPath, unigrams, error)) return false;
    const size_t count = model.keys.size();
    if (unigrams.size() != count * MODEL_UNIGRAM_RECORD) {
        *error = unigramPath + " holds " + std::to_string(unigrams.size()) + " bytes, not " +
                 std::to_string(count * MODEL_UNIGRAM_RECORD) + " for the " +
                 std::to_string(count) + " words of its index";
        return false;
    }
    model.costs.resize(count);
    for (size_t id = 0; id < count; ++id) model.costs[id] = le16(&unigrams[id * MODEL_UNIGRAM_RECORD]);

    const std::string bigramPath = folder + "/" + MODEL_BIGRAMS;
    std::string bigrams;
    if (!readBytes(bigramPath, bigrams, error)) return false;
    if (bigrams.size() % MODEL_BIGRAM_RECORD != 0) {
        *error = bigramPath + " is cut off: " + std::to_string(bigrams.size()) +
                 " bytes, not whole records of " + std::to_string(MODEL_BIGRAM_RECORD);
        return false;
    }
    const size_t pairs = bigrams.size() / MODEL_BIGRAM_RECORD;
    model.bigrams.resize(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        const char* record = &bigrams[i * MODEL_BIGRAM_RECORD];
        ModelBigram& pair = model.bigrams[i];
        pair = ModelBigram{le32(record), le32(record + 4), le16(record + 8)};
        if (pair.word >= count || pair.previous >= count) {
            *error = bigramPath + " record " + std::to_string(i) + " names word " +
                     std::to_string(std::max(pair.word, pair.previous)) + ", beyond the " +
                     std::to_string(count) + " of " + MODEL_UNIGRAM_INDEX +
                     " (a model of another kind?)";
            return false;
        }
    }
    return true;
}

}  // namespace

double modelProbability(uint16_t cost) {
    return std::pow(10.0, -static_cast<double>(cost) / MODEL_COST_UNITS_PER_DECADE);
}

bool readLanguageModel(const std::string& folder, LanguageModel& model, std::string* error) {
    model = LanguageModel();
    if (readModel(folder, model, error)) return true;
    model = LanguageModel();
    return false;
}
