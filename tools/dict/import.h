// Importing a source dictionary into the device's word dictionary: entries are
// gathered per bucket, ordered (by their frequency in a language model when
// one is given, else lowest cost first), and merged behind the lines the
// device already holds; phrase lines for the likeliest next words of common
// words go behind the phrase dictionary's lines. The bucket files are then
// replaced together.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dictionary/dict_file.h"
#include "tools/dict/entry.h"
#include "tools/dict/model.h"

struct ImportTally {
    int64_t read = 0;        // entries met in the source
    int64_t written = 0;     // lines added to the bucket files
    int64_t duplicates = 0;  // repeats of a reading and word pair in the source
    int64_t present = 0;     // pairs the device held already
    int64_t skipped[SKIP_REASON_COUNT] = {};
    int64_t fragments = 0;      // entries left out: contracted forms (会しゃ, 私ゃ)
    int64_t properLeftOut = 0;  // names of organisations the model never saw, left out
    int64_t properLast = 0;  // other proper nouns it never saw, put behind common words read alike
    int64_t known = 0;       // lines written that the model gave a frequency
    int64_t phrases = 0;     // phrase lines added
    int64_t phrasesPresent = 0;  // phrase lines the device held already
};

// The model's words as word lines: pairs of a Shift-JIS normalised reading and
// word, each with its probability (the model's keys of one pair summed:
// がいしゃ/会社 and かいしゃ/会社 are both かいしや 会社).
struct ModelPair {
    std::string reading;
    std::string word;
    double probability = 0;
};

struct ModelWords {
    std::vector<ModelPair> pairs;
    std::unordered_map<std::string, int32_t> index;  // "reading word" -> pairs
    std::vector<int32_t> pairOf;                     // per key id of the model: its pair, or -1
    std::vector<std::string> wordOf;                 // per key id: the word in Shift-JIS, or empty
    int64_t keys = 0;
    int64_t noReading = 0;  // keys without "reading/word" (<s>, </s>, bare words)
    int64_t skipped[SKIP_REASON_COUNT] = {};
    std::vector<int32_t> keyOf;  // per pair: its likeliest key id
    // previous key id << 32 | key id -> cost of the key after the previous one.
    std::unordered_map<uint64_t, uint16_t> following;

    // Probability of a pair; 0 for a pair the model does not know.
    double probability(const std::string& reading, const std::string& word) const;
    // Probability of a conjugated form that the model writes as its stem and
    // ending apart (使 っ for 使っ): the stem's, times the ending's after it
    // (readings normalised; the ending in kana, its own reading); 0 when the
    // model has no 2-gram of the two.
    double formProbability(const std::string& stemReading, const std::string& stemWord,
                           const std::string& endingReading, const std::string& ending) const;
};

// Converts the model's keys (UTF-8 "reading/word") as the import converts a
// source entry: Shift-JIS, a hiragana reading normalised, the word line rules;
// a key that gives no line is counted by its reason.
void modelWords(const LanguageModel& model, ModelWords& words);

// What kind of proper noun an entry is (ipadic's parts of speech), least first.
enum ProperKind : uint8_t { NOT_PROPER, PROPER_NOUN, ORGANISATION };

// One line to import; `order` breaks ties of cost by arrival.
struct ImportLine {
    std::string reading;  // Shift-JIS, normalised
    std::string word;     // Shift-JIS
    int64_t cost;
    int64_t order;
    double probability = 0;  // in the model; 0: unknown to it
    // The reading as the source gives it (hiragana, voicing and small kana
    // kept), of the lowest-cost entry of the pair: the line's true reading.
    std::string trueReading;
    ProperKind proper = NOT_PROPER;  // the least proper of the pair's entries
};

// One phrase line to import: the word that followed the context.
struct PhraseSeed {
    std::string context;  // tail of the previous word, as learning files it
    std::string word;
    std::string reading;  // normalised
    double probability;   // of the word after the context
    int64_t order;
};

struct ImportSet {
    // The language model's words, when the import orders by it.
    const ModelWords* model = nullptr;
    std::vector<ImportLine> buckets[yomibo::DICT_BUCKETS];
    std::vector<PhraseSeed> phrases[yomibo::DICT_BUCKETS];
    // "reading word" -> position in its bucket, for the duplicates.
    std::unordered_map<std::string, size_t> positions;
    int64_t arrivals = 0;
    ImportTally tally;
    // The conversion model file's new content (buildConversionImage); empty:
    // the file is left as it is.
    std::string conversionImage;
};

// Progress of a phase: done of total units (bytes read, buckets written).
using ProgressFn = std::function<void(const char* phase, int64_t done, int64_t total)>;

// Counts one source entry and adds it when it gives a line. The reading and
// word are Shift-JIS; a repeated pair keeps the lower cost (the first on a tie)
// and the higher probability. With a model, the pair's probability is the
// model's, or, when higher, that of the stem stemReading/stemWord (Shift-JIS;
// of a word that conjugates, which the model counts apart from its ending):
// the stem's own for a base form, else the stem's times that of `ending`
// (the rest of the word, kana) after it.
// `proper`: the kind of proper noun the entry is (writeBuckets puts a pair the
// model does not know, all of whose entries are proper nouns, last, or leaves
// it out for organisations).
void addEntry(ImportSet& set, std::string reading, const std::string& word, int64_t cost,
              const std::string& stemReading = std::string(),
              const std::string& stemWord = std::string(), bool baseForm = true,
              const std::string& ending = std::string(), ProperKind proper = NOT_PROPER);

// Whether a Shift-JIS surface holds a kanji and ends in a small kana other
// than っ (会しゃ, 私ゃ, 書きゃ): how ipadic writes its contracted forms.
bool isContractedSurface(const std::string& sjis);

// Every *.csv file of a mecab-ipadic folder (EUC-JP rows: surface, left id,
// right id, cost, 6 parts of speech, conjugation type and form, base form,
// reading in katakana, pronunciation), in file name order. Contracted forms
// (isContractedSurface, of a word that is no noun, or a noun ipadic calls a
// contraction: 会しゃ, 私ゃ) are left out, counted in fragments. The base form of a
// word that conjugates (見る, 使う, 高い) gets the model's frequency of its stem
// (見, 使, 高), under which the model counts it. False with a one-line error
// when the folder or a file cannot be read.
bool readIpadic(const std::string& folder, ImportSet& set, const ProgressFn& progress,
                std::string* error);

// The okuri-nasi section of an SKK dictionary (EUC-JP lines "reading /word/word;note/"),
// candidates in their order, annotations dropped; cost is the arrival order.
bool readSkk(const std::string& file, ImportSet& set, const ProgressFn& progress,
             std::string* error);

struct PhraseLimits {
    int perContext = 3;               // next words kept per context
    double minProbability = 0.02;     // of a next word after its context
    int64_t bucketBytes = 256 << 10;  // phrase lines added to one bucket file, at most
};

// Phrase lines from the model's 2-grams: for each previous word, its context
// as learning files it (learnablePhrase) and the words that follow it, the
// previous words of one context pooled by their frequency. A next word must be
// a line of the set (so the word dictionary offers it too) whose reading holds
// kana (no punctuation). Contexts go by frequency, each with its likeliest next
// words, while their bucket has room.
void addPhraseSeeds(const LanguageModel& model, const ModelWords& words, ImportSet& set,
                    const PhraseLimits& limits = PhraseLimits());

struct WriteOptions {
    // For tests: the write that would take the bytes written past this count fails.
    int64_t failAfterBytes = -1;
};

// Merges the set into the bucket files of the current device root
// (ceSetDeviceRoot) under settings.baseDir: each file keeps its lines first, in
// their order, and gets the set's new lines behind them. Word lines the model
// knows come first, likeliest first with a short reading favoured (the search
// offers every line whose reading begins with the typed key, so a long one is
// a likely guess only once more of it is typed); then the others, lowest cost
// first. Phrase lines go likeliest first. The word and phrase folders are
// created when missing. With a model, the proper nouns it does not know go
// behind the common words of their own reading (a place or a name would only
// stand before the word meant), those of organisations are left out
// (志摩スペイン村, which します would offer). Every file that changes (or is missing) is written
// beside the old one first, and they are put in place only when every one is
// complete, so a failure leaves the old files whole; a bucket the set adds
// nothing to is not written. The conversion model file, when the set has one,
// is replaced with them. The mark of an unfinished import (bucket_io.h)
// stands from before the first move to after the last; with a mark found, every
// bucket is mended first, and the merge finishes the import stopped before.
// Warnings (lines that lookups can never reach) go to warnings.
bool writeBuckets(ImportSet& set, const WriteOptions& options, const ProgressFn& progress,
                  std::string* error, std::vector<std::string>* warnings);

// The summary line: entries read, lines written, pairs merged, skipped by reason.
std::string importSummary(const char* source, const ImportTally& tally);
// The model's line: keys read and skipped, lines ordered by it, phrase lines.
std::string modelSummary(const ModelWords& words, const ImportTally& tally);
