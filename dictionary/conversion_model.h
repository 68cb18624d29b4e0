// The conversion model: the word bigram model that the whole-reading conversion
// scores its lattice with, one file `<baseDir>\model.dat` that the import writes
// (yomibo-dict, from libkkc's model). A vocabulary by true (kana, Shift-JIS)
// reading, each word with its unigram cost and backoff, and the pruned bigrams
// of each word as the previous one. The module reads the whole file into memory
// once and checks it; a missing or damaged file leaves the model empty, and the
// conversion is then not offered.
//
// Layout, little-endian, every section 4-byte aligned:
//   header     MODEL_HEADER_SIZE bytes (ModelHeader's fields in order)
//   readings   (readingCount + 1) x {u24 text offset in the pool, u24 first word}:
//              sorted by text as bytes, distinct; the last one ends the pool's
//              reading text and the word list
//   words      (wordCount + 1) x {u24 surface offset in the pool, u24 first
//              bigram, u16 cost, u8 backoff >> MODEL_CONTEXT_BACKOFF_SHIFT}: a
//              word's surface ends where the next one's begins, its bigrams
//              where the next one's begin
//   bigrams    bigramCount x u32: next word << MODEL_BIGRAM_COST_BITS | cost >>
//              MODEL_BIGRAM_COST_SHIFT, each word's sorted by next word, distinct
//   trigrams   trigramCount x {u32 context: the bigram of the two words before,
//              u32 word << MODEL_BIGRAM_COST_BITS | cost >> MODEL_BIGRAM_COST_SHIFT},
//              sorted by context, then word, distinct
//   bigram backoffs  bigramCount x u8: the backoff of each bigram as the
//              context of a trigram, >> MODEL_CONTEXT_BACKOFF_SHIFT
//   pool       poolBytes: reading texts, then surfaces (none for a word
//              written as its reading, the one byte MODEL_KATAKANA_SURFACE for one
//              written as its reading in katakana)
// (u24: three bytes, little-endian.) The checksum is FNV-1a (32 bits) over every
// byte after it, the header's counts included.
// Costs are -log10 p in units of 8/65535 (libkkc's); a backoff is the cost of the
// weight the unigram cost of a word gets after a previous word without its bigram.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace yomibo {

constexpr const WCHAR* CONVERSION_MODEL_NAME = TEXT("model.dat");
constexpr uint32_t MODEL_MAGIC = 0x4D4C4D59;  // "YMLM"
constexpr uint32_t MODEL_VERSION = 1;
constexpr size_t MODEL_HEADER_SIZE = 44;
constexpr size_t MODEL_CHECKSUMMED_FROM = 16;
constexpr int MODEL_BIGRAM_COST_BITS = 12;
constexpr int MODEL_BIGRAM_COST_SHIFT = 4;
constexpr int MODEL_CONTEXT_BACKOFF_SHIFT = 8;
constexpr char MODEL_KATAKANA_SURFACE = '\x01';
constexpr size_t MODEL_READING_RECORD = 6;
constexpr size_t MODEL_WORD_RECORD = 9;
// Pool offsets and bigram indexes fit three bytes.
constexpr uint32_t MODEL_MAX_OFFSET = uint32_t{1} << 24;
// No bigram: a path whose last two words have none has no trigram context.
constexpr uint32_t MODEL_NO_BIGRAM = 0xFFFFFFFFu;
// Word ids fit the bits a bigram leaves them.
constexpr uint32_t MODEL_MAX_WORDS = uint32_t{1} << (32 - MODEL_BIGRAM_COST_BITS);
// A file larger than this is refused unread (the import writes at most 4 MiB).
constexpr uint32_t MODEL_MAX_BYTES = uint32_t{16} << 20;

struct ModelHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t fileBytes;
    uint32_t checksum;
    uint32_t readingCount;
    uint32_t wordCount;
    uint32_t bigramCount;
    uint32_t trigramCount;
    uint32_t poolBytes;
    uint32_t beginWord;  // "<s>": the previous word of the first
    uint32_t endWord;    // "</s>": follows the last
};

// A checked model image; empty (wordCount 0) when none is loaded.
class ConversionModel {
  public:
    // Checks bytes (kept, not copied: they must outlive the model) as a model
    // image: header, checksum, every offset and range within the file, the
    // orders the lookups rely on. False leaves the model empty.
    bool parse(const uint8_t* bytes, size_t size);
    void clear();
    bool loaded() const { return wordCount_ != 0; }

    // The range [*first, *last) of the words read exactly `length` bytes at
    // `reading`; false when there is none.
    bool findReading(const char* reading, size_t length, uint32_t* first, uint32_t* last) const;
    // Surface bytes of a word (not terminated) and their count as stored: none
    // for a word written as its reading, MODEL_KATAKANA_SURFACE for one written
    // as its reading in katakana (wordSurface spells them out).
    const char* surface(uint32_t word, size_t* length) const;
    // The word's surface into out (not terminated), given the reading it was
    // found by; its length, or 0 when it does not fit outSize.
    size_t wordSurface(uint32_t word, const char* reading, size_t readingLength, char* out,
                       size_t outSize) const;
    uint16_t cost(uint32_t word) const;
    uint32_t backoff(uint32_t word) const;
    // Cost of word after previous: its bigram's, else previous's backoff plus
    // word's unigram cost.
    uint32_t pairCost(uint32_t previous, uint32_t word) const;
    // The bigram cost of word after previous; false when the pair has none.
    bool bigramCost(uint32_t previous, uint32_t word, uint32_t* cost) const;
    // fn(word, cost, bigram index) for each bigram of previous whose word lies
    // in [low, high), in word order.
    template <typename Fn>
    void forEachBigram(uint32_t previous, uint32_t low, uint32_t high, Fn fn) const {
        const uint8_t* record = words_ + uint64_t{previous} * MODEL_WORD_RECORD;
        uint32_t first = read24(record + 3), last = read24(record + MODEL_WORD_RECORD + 3);
        while (first < last) {  // the first bigram at or past low
            uint32_t middle = first + (last - first) / 2;
            if ((read32(bigrams_ + uint64_t{middle} * 4) >> MODEL_BIGRAM_COST_BITS) < low)
                first = middle + 1;
            else
                last = middle;
        }
        last = read24(record + MODEL_WORD_RECORD + 3);
        for (; first < last; ++first) {
            uint32_t value = read32(bigrams_ + uint64_t{first} * 4);
            uint32_t word = value >> MODEL_BIGRAM_COST_BITS;
            if (word >= high) break;
            fn(word,
               (value & ((uint32_t{1} << MODEL_BIGRAM_COST_BITS) - 1)) << MODEL_BIGRAM_COST_SHIFT,
               first);
        }
    }
    // The cost of word after the two words of bigram `context`; false when the
    // model has no such trigram.
    bool trigramCost(uint32_t context, uint32_t word, uint32_t* cost) const;
    // The backoff of bigram `context` as a trigram context.
    uint32_t contextBackoff(uint32_t context) const {
        return uint32_t{contextBackoffs_[context]} << MODEL_CONTEXT_BACKOFF_SHIFT;
    }
    uint32_t wordCount() const { return wordCount_; }
    uint32_t beginWord() const { return beginWord_; }
    uint32_t endWord() const { return endWord_; }

  private:
    static uint32_t read24(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16);
    }
    static uint32_t read32(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    const uint8_t* readings_ = nullptr;
    const uint8_t* words_ = nullptr;
    const uint8_t* bigrams_ = nullptr;
    const uint8_t* trigrams_ = nullptr;
    const uint8_t* contextBackoffs_ = nullptr;
    const uint8_t* pool_ = nullptr;
    uint32_t trigramCount_ = 0;
    uint32_t readingCount_ = 0;
    uint32_t wordCount_ = 0;
    uint32_t bigramCount_ = 0;
    uint32_t poolBytes_ = 0;
    uint32_t beginWord_ = 0;
    uint32_t endWord_ = 0;
};

// The katakana of a hiragana kana (two Shift-JIS bytes at p, written to out);
// any other character is copied. The inverse of the conversion's reading of
// katakana: ぁ..み → ァ..ミ, む..ん → ム..ン (code page 932 skips 0x7F).
void katakanaOfKana(const char* p, char* out);

// FNV-1a over bytes: the model file's checksum.
uint32_t modelChecksum(const uint8_t* bytes, size_t size);

// `<baseDir>\model.dat` into path (MAX_PATH units); false when it does not fit.
bool formatModelPath(const WCHAR* baseDir, WCHAR* path);

// The module's model: loaded from settings.baseDir at the first call after a
// module state reset (a replacement cut off mended first, as a bucket's),
// through the platform's file calls; empty when the file is missing, unreadable
// or damaged. Tests call reloadConversionModel after writing a new file.
const ConversionModel& conversionModel();
void reloadConversionModel();
// Changes whenever the module's model may have changed (a reload, a reset), so
// that what was built on the old one is built again.
uint32_t conversionModelGeneration();

}  // namespace yomibo
