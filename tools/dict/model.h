// A word n-gram language model as Debian's libkkc-data ships it ("sorted3"):
// the vocabulary is a MARISA trie of UTF-8 "reading/word" keys, and fixed-size
// little-endian records beside it, indexed by the trie's key ids, hold the
// costs. The layout is in tools/dict/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A cost is -log10 of a probability in units of 8/65535 (0 = certain, 65535 =
// 10^-8): the unigram costs of the shipped model sum to a probability of 1.
constexpr double MODEL_COST_UNITS_PER_DECADE = 65535.0 / 8.0;

constexpr const char* MODEL_UNIGRAM_INDEX = "data.1gram.index";
constexpr const char* MODEL_UNIGRAMS = "data.1gram";
constexpr const char* MODEL_BIGRAMS = "data.2gram";
// data.1gram: per key id, cost, backoff weight, and a third field (0 throughout).
constexpr size_t MODEL_UNIGRAM_RECORD = 6;
// data.2gram: word id, previous word id (uint32 each), cost of the word after
// the previous one, backoff weight of the pair; sorted by their first 8 bytes.
constexpr size_t MODEL_BIGRAM_RECORD = 12;

struct ModelBigram {
    uint32_t word;         // key id of the word
    uint32_t previous;     // key id of the word before it
    uint16_t cost;         // -log10 P(word | previous), in cost units
    uint16_t backoff = 0;  // of the pair as the context of a trigram
};

// data.3gram: 10 bytes per record, uint32 LE id of the word, uint32 LE index of
// the 2-gram record of the two words before it, uint16 LE cost.
constexpr const char* MODEL_TRIGRAMS = "data.3gram";
constexpr size_t MODEL_TRIGRAM_RECORD = 10;

struct ModelTrigram {
    uint32_t word;
    uint32_t context;  // index into bigrams: the two words before
    uint16_t cost;
};

struct LanguageModel {
    std::vector<std::string> keys;   // UTF-8 "reading/word" by key id
    std::vector<uint16_t> costs;     // -log10 P(word), by key id
    std::vector<uint16_t> backoffs;  // cost of the backoff weight after the word, by key id
    std::vector<ModelBigram> bigrams;
    // Read only for the conversion model; empty when the file is missing or
    // does not match the 2-grams.
    std::vector<ModelTrigram> trigrams;
};

// Reads the whole file at path into out, as bytes: the model's files and the
// import's sources. False with a one-line error when it cannot be read.
bool readWholeFile(const std::string& path, std::string& out, std::string* error);

// The probability that a cost stands for.
double modelProbability(uint16_t cost);

// How the child that read a trie ended (the reading is in a child because
// libmarisa trusts the bytes it maps: a damaged trie can crash it or loop).
enum class TrieChildEnd : uint8_t {
    Sent,         // exit 0: the key count and every key went out
    Unsent,       // exit 1: the pipe would not take them
    Refused,      // exit 2: libmarisa refused the trie; the reply is its message
    OutOfMemory,  // exit 3: past the child's address-space limit
    Crashed,      // another signal or exit status
    TimedOut,     // killed by its alarm
};

// What the child sent and how it ended. The reply is the key count, then (id,
// length, bytes) per key, little-endian uint32 each.
struct TrieReply {
    TrieChildEnd end = TrieChildEnd::Crashed;
    std::string bytes;
};

// Reads the trie image index in a child process, with a time and an
// address-space limit. False (errno set) when no child could be started.
bool readTrieInChild(const std::string& index, TrieReply& reply);

// The keys by id from the child's reply about the trie at indexPath. False with
// a one-line error naming indexPath for a refused, dead or slow child, or a
// reply whose keys do not match its key count (ids repeated, beyond it, cut off).
bool parseTrieReply(const std::string& indexPath, const TrieReply& reply,
                    std::vector<std::string>& keys, std::string* error);

// The model of folder from the trie's reply and the bytes of the unigram and
// bigram files, checked as readLanguageModel checks them (it reads the files
// and comes here); folder only names the files in the error.
bool parseLanguageModel(const std::string& folder, const TrieReply& trie,
                        const std::string& unigrams, const std::string& bigrams,
                        LanguageModel& model, std::string* error);

// Reads the model in folder. False with a one-line error for a missing or
// unreadable file, a trie that is not one, records that do not match the
// trie's key count (a truncated or foreign file) or a bigram naming a key the
// trie lacks; the model is then empty. The 3-grams are read too when the file
// is there and matches (else they stay empty, and the rest is read).
bool readLanguageModel(const std::string& folder, LanguageModel& model, std::string* error);
