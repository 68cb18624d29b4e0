/*
 * Turns one binary file into a read-only model and answers lookups by bisecting its raw bytes,
 * with no decoded copy of the tables. conversionModel() loads lazily: it builds the path, reads
 * the file into a shared buffer and has parse() check it and point the model's section pointers
 * into that buffer. The lookups test neither word ids nor table order themselves, so they rest on
 * what parse() has established. Buffer and model therefore change together, and dropping them
 * raises a generation number that callers can compare.
 */
#include "dictionary/conversion_model.h"

#include <cstring>
#include <vector>

#include "common/module_state.h"
#include "common/settings_record.h"
#include "common/state_reset.h"
#include "dictionary/dict_file.h"
#include "dictionary/dictionary_state.h"
#include "platform/files.h"
#include "platform/files_replace.h"

namespace yomibo {

namespace {

// Assembled byte by byte because records of 6 and 9 bytes put fields at odd addresses, and so that
// the host's byte order does not matter: bytes 34 12 give 0x1234.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t READING_RECORD = MODEL_READING_RECORD;
constexpr size_t WORD_RECORD = MODEL_WORD_RECORD;

uint32_t le24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
}
constexpr size_t BIGRAM_RECORD = 4;
constexpr size_t TRIGRAM_RECORD = 8;

// Bytes compared as unsigned, then the shorter first.
int compareBytes(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    size_t common = aLength < bLength ? aLength : bLength;
    // With no common bytes memcmp is skipped, so an empty text may come with a null pointer.
    int order = common ? std::memcmp(a, b, common) : 0;
    if (order != 0) return order;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// The module's model and the bytes it points into.
struct LoadedModel {
    std::vector<uint8_t> bytes;
    ConversionModel model;
    bool tried = false;
    uint32_t generation = 1;
};

// A function-local static is built at its first use, so it is ready even when reached during
// static initialization.
LoadedModel& loaded() {
    static LoadedModel instance;
    return instance;
}

// The constant exists for its initializer, which registers the reset at startup. The model is
// cleared before the bytes because it points into them.
[[maybe_unused]] const int modelRegistered = registerModuleStateReset([] {
    loaded().model.clear();
    loaded().bytes.clear();
    loaded().bytes.shrink_to_fit();
    loaded().tried = false;
    ++loaded().generation;
});

// The whole file at path, at most MODEL_MAX_BYTES; false when it cannot be read.
bool readModelFile(const WCHAR* path, std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // The size is judged before anything is allocated; a file too short for a header is refused
    // here as well.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size >= MODEL_HEADER_SIZE &&
              size <= MODEL_MAX_BYTES;
    if (ok) {
        bytes.resize(size);
        DWORD done = 0;
        while (ok && done < size) {
            DWORD got = 0;
            // ReadFile may deliver less than asked, hence the loop. A successful read of 0 bytes
            // means the file ended early; counting it as failure also keeps the loop from
            // spinning.
            ok = ReadFile(file, bytes.data() + done, size - done, &got, nullptr) && got > 0;
            done += got;
        }
    }
    CloseHandle(file);
    if (!ok) bytes.clear();
    return ok;
}

}  // namespace

uint32_t modelChecksum(const uint8_t* bytes, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        // The XOR comes before the multiplication, as FNV-1a requires, and the product wraps
        // modulo 2^32. An empty range yields the start value.
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}

void ConversionModel::clear() {
    *this = ConversionModel();
}

bool ConversionModel::parse(const uint8_t* bytes, size_t size) {
    // Clearing first means that each early return below leaves an empty model, even if a good one
    // was held before.
    clear();
    if (size < MODEL_HEADER_SIZE || size > MODEL_MAX_BYTES) return false;
    ModelHeader h{};
    // The header is filled as a run of 32-bit values, so the order of ModelHeader's fields is the
    // file format: moving or resizing one changes what is read.
    uint32_t* fields = &h.magic;
    for (size_t i = 0; i < MODEL_HEADER_SIZE / 4; ++i) fields[i] = le32(bytes + 4 * i);
    if (h.magic != MODEL_MAGIC || h.version != MODEL_VERSION || h.fileBytes != size) return false;
    // The first 16 bytes (magic, version, fileBytes, checksum) lie outside the sum; the first
    // three were compared directly just above.
    if (modelChecksum(bytes + MODEL_CHECKSUMMED_FROM, size - MODEL_CHECKSUMMED_FROM) != h.checksum)
        return false;
    // These limits keep offsets and bigram indexes within three bytes and word ids within the 20
    // bits beside a bigram's cost. There cannot be more readings than words, since each reading
    // owns at least one.
    if (h.poolBytes >= MODEL_MAX_OFFSET || h.bigramCount >= MODEL_MAX_OFFSET || h.wordCount == 0 ||
        h.wordCount >= MODEL_MAX_WORDS || h.readingCount == 0 || h.readingCount > h.wordCount)
        return false;
    // The sections, in 64 bits: no count can wrap the sum.
    uint64_t at = MODEL_HEADER_SIZE;
    // For example, 2 readings, 3 words, 1 bigram, no trigrams and 5 pool bytes put readings at 44,
    // words at 62, bigrams at 98, trigrams and backoffs both at 102 and the pool at 103, for a
    // file of 108 bytes.
    const uint64_t readingsAt = at;
    at += (uint64_t{h.readingCount} + 1) * READING_RECORD;
    const uint64_t wordsAt = at;
    at += (uint64_t{h.wordCount} + 1) * WORD_RECORD;
    const uint64_t bigramsAt = at;
    at += uint64_t{h.bigramCount} * BIGRAM_RECORD;
    const uint64_t trigramsAt = at;
    at += uint64_t{h.trigramCount} * TRIGRAM_RECORD;
    const uint64_t backoffsAt = at;
    at += h.bigramCount;
    const uint64_t poolAt = at;
    at += h.poolBytes;
    // The sections must fill the file exactly; neither a gap nor trailing bytes are accepted.
    if (at != size) return false;
    const uint8_t* readings = bytes + readingsAt;
    const uint8_t* words = bytes + wordsAt;
    const uint8_t* bigrams = bytes + bigramsAt;
    const uint8_t* trigrams = bytes + trigramsAt;
    const uint8_t* pool = bytes + poolAt;

    // Readings: offsets and first words ascending within bounds, texts distinct
    // and sorted; the end record closes both lists.
    const uint8_t* end = readings + uint64_t{h.readingCount} * READING_RECORD;
    if (le24(end + 3) != h.wordCount || le24(readings + 3) != 0) return false;
    uint32_t textEnd = le24(end);
    if (textEnd > h.poolBytes) return false;
    for (uint32_t r = 0; r < h.readingCount; ++r) {
        const uint8_t* record = readings + uint64_t{r} * READING_RECORD;
        uint32_t text = le24(record), next = le24(record + READING_RECORD);
        uint32_t word = le24(record + 3), nextWord = le24(record + READING_RECORD + 3);
        // Equal text offsets pass, as an empty text is allowed, but equal first words do not: a
        // reading without words is refused.
        if (text > next || word >= nextWord) return false;
    }
    // Every text within the pool now: their order.
    for (uint32_t r = 1; r < h.readingCount; ++r) {
        const uint8_t* record = readings + uint64_t{r} * READING_RECORD;
        uint32_t before = le24(record - READING_RECORD), text = le24(record),
                 next = le24(record + READING_RECORD);
        // Equality fails too, so a reading occurs once and findReading can stop at its first
        // match.
        if (compareBytes(pool + before, text - before, pool + text, next - text) >= 0) return false;
    }
    // Words: surfaces after the reading texts, ascending, within the pool;
    // bigram ranges ascending within the bigrams.
    const uint8_t* wordEnd = words + uint64_t{h.wordCount} * WORD_RECORD;
    if (le24(wordEnd) != h.poolBytes || le24(wordEnd + 3) != h.bigramCount) return false;
    if (le24(words) < textEnd || le24(words + 3) != 0) return false;
    for (uint32_t w = 0; w < h.wordCount; ++w) {
        const uint8_t* record = words + uint64_t{w} * WORD_RECORD;
        if (le24(record) > le24(record + WORD_RECORD)) return false;
        uint32_t first = le24(record + 3), last = le24(record + WORD_RECORD + 3);
        if (first > last) return false;
        for (uint32_t b = first; b < last; ++b) {
            uint32_t next = le32(bigrams + uint64_t{b} * BIGRAM_RECORD) >> MODEL_BIGRAM_COST_BITS;
            if (next >= h.wordCount) return false;
            // Next words must strictly ascend within one previous word, because bigramCost and
            // forEachBigram bisect them. The order starts afresh with the next previous word.
            if (b > first &&
                (le32(bigrams + uint64_t{b - 1} * BIGRAM_RECORD) >> MODEL_BIGRAM_COST_BITS) >= next)
                return false;
        }
    }
    if (h.beginWord >= h.wordCount || h.endWord >= h.wordCount) return false;
    // Trigrams: a context among the bigrams, a word among the words, in order.
    uint64_t last = 0;
    for (uint32_t t = 0; t < h.trigramCount; ++t) {
        const uint8_t* record = trigrams + uint64_t{t} * TRIGRAM_RECORD;
        uint32_t context = le32(record);
        uint32_t word = le32(record + 4) >> MODEL_BIGRAM_COST_BITS;
        if (context >= h.bigramCount || word >= h.wordCount) return false;
        // Context in the high half and word in the low half make one comparison order by context,
        // then word: context 2 with word 5 gives 0x200000005. trigramCost builds the same key.
        uint64_t key = uint64_t{context} << 32 | word;
        // The first key may be 0, equal to the initial value of last, so it is exempt from the
        // comparison.
        if (t > 0 && key <= last) return false;
        last = key;
    }

    // Members are set only once every check has passed, so a refused image never shows through.
    readings_ = readings;
    words_ = words;
    bigrams_ = bigrams;
    trigrams_ = trigrams;
    contextBackoffs_ = bytes + backoffsAt;
    pool_ = pool;
    trigramCount_ = h.trigramCount;
    readingCount_ = h.readingCount;
    wordCount_ = h.wordCount;
    bigramCount_ = h.bigramCount;
    poolBytes_ = h.poolBytes;
    beginWord_ = h.beginWord;
    endWord_ = h.endWord;
    return true;
}

bool ConversionModel::findReading(const char* reading, size_t length, uint32_t* first,
                                  uint32_t* last) const {
    const auto* key = reinterpret_cast<const uint8_t*>(reading);
    uint32_t low = 0, high = readingCount_;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const uint8_t* record = readings_ + uint64_t{middle} * READING_RECORD;
        // The following record closes both the text and the word range; for the last reading that
        // is the extra end record. An empty model has no readings and returns false before
        // touching a pointer.
        uint32_t text = le24(record), next = le24(record + READING_RECORD);
        int order = compareBytes(pool_ + text, next - text, key, length);
        if (order == 0) {
            *first = le24(record + 3);
            *last = le24(record + READING_RECORD + 3);
            return true;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

// The caller must pass a word below wordCount(); nothing is checked here. The end record makes the
// next offset readable for the last word too.
const char* ConversionModel::surface(uint32_t word, size_t* length) const {
    const uint8_t* record = words_ + uint64_t{word} * WORD_RECORD;
    uint32_t at = le24(record);
    *length = le24(record + WORD_RECORD) - at;
    return reinterpret_cast<const char*>(pool_ + at);
}

void katakanaOfKana(const char* p, char* out) {
    auto lead = static_cast<unsigned char>(p[0]), trail = static_cast<unsigned char>(p[1]);
    if (lead == 0x82 && trail >= 0x9F && trail <= 0xF1) {
        lead = 0x83;
        // The gap at 0x7F splits the range in two: 82 DD becomes 83 7E, while 82 DE becomes 83 80.
        trail = trail <= 0xDD ? trail - 0x9F + 0x40 : trail - 0xDE + 0x80;
    }
    out[0] = static_cast<char>(lead);
    out[1] = static_cast<char>(trail);
}

size_t ConversionModel::wordSurface(uint32_t word, const char* reading, size_t readingLength,
                                    char* out, size_t outSize) const {
    size_t length = 0;
    const char* text = surface(word, &length);
    // Decided before text is redirected to the reading, since the marker byte can no longer be
    // seen afterwards.
    const bool katakana = length == 1 && text[0] == MODEL_KATAKANA_SURFACE;
    if (length == 0 || katakana) {
        text = reading;
        length = readingLength;
    }
    if (length > outSize) return 0;
    if (katakana) {
        // The reading is taken in two-byte steps from its start; a single byte left at the end is
        // copied as it is.
        for (size_t i = 0; i + 1 < length; i += 2) katakanaOfKana(text + i, out + i);
        if (length % 2) out[length - 1] = text[length - 1];
    } else {
        std::memcpy(out, text, length);
    }
    return length;
}

uint16_t ConversionModel::cost(uint32_t word) const {
    return le16(words_ + uint64_t{word} * WORD_RECORD + 6);
}

uint32_t ConversionModel::backoff(uint32_t word) const {
    // Only the high byte is stored, so a stored 3 comes back as 768 and the result is a multiple
    // of 256.
    return uint32_t{words_[uint64_t{word} * WORD_RECORD + 8]} << MODEL_CONTEXT_BACKOFF_SHIFT;
}

bool ConversionModel::bigramCost(uint32_t previous, uint32_t word, uint32_t* cost) const {
    const uint8_t* record = words_ + uint64_t{previous} * WORD_RECORD;
    uint32_t low = le24(record + 3), high = le24(record + WORD_RECORD + 3);
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        // Next word and cost share the value: 0x5123 is word 5 with stored cost 0x123, returned as
        // 0x1230. The low four bits of a cost are not kept.
        uint32_t value = le32(bigrams_ + uint64_t{middle} * BIGRAM_RECORD);
        uint32_t next = value >> MODEL_BIGRAM_COST_BITS;
        if (next == word) {
            *cost = (value & ((uint32_t{1} << MODEL_BIGRAM_COST_BITS) - 1))
                    << MODEL_BIGRAM_COST_SHIFT;
            return true;
        }
        if (next < word)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

// Bisects the whole trigram table. MODEL_NO_BIGRAM may be passed as context: parse() admits only
// contexts below bigramCount, so it matches nothing. On false, *cost is left untouched.
bool ConversionModel::trigramCost(uint32_t context, uint32_t word, uint32_t* cost) const {
    const uint64_t key = uint64_t{context} << 32 | word;
    uint32_t low = 0, high = trigramCount_;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const uint8_t* record = trigrams_ + uint64_t{middle} * TRIGRAM_RECORD;
        uint32_t value = le32(record + 4);
        uint64_t at = uint64_t{le32(record)} << 32 | (value >> MODEL_BIGRAM_COST_BITS);
        if (at == key) {
            *cost = (value & ((uint32_t{1} << MODEL_BIGRAM_COST_BITS) - 1))
                    << MODEL_BIGRAM_COST_SHIFT;
            return true;
        }
        if (at < key)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

uint32_t ConversionModel::pairCost(uint32_t previous, uint32_t word) const {
    uint32_t cost = 0;
    if (bigramCost(previous, word, &cost)) return cost;
    // The sum is 32 bits wide because it can exceed 65535: the largest backoff, 65280, plus the
    // largest unigram cost makes 130815. The qualified call is needed as the local cost hides the
    // method.
    return uint32_t{backoff(previous)} + this->cost(word);
}

bool formatModelPath(const WCHAR* baseDir, WCHAR* path) {
    int used = 0;
    path[0] = 0;
    auto append = [&](const WCHAR* text, int limit) {
        for (int i = 0; i < limit && text[i] != 0; ++i) {
            // One unit stays reserved for the terminator, so at most MAX_PATH - 1 units of text
            // fit.
            if (used + 1 >= MAX_PATH) return false;
            path[used++] = text[i];
        }
        path[used] = 0;
        return true;
    };
    const WCHAR separator[] = TEXT("\\");
    // The limit stops reading baseDir after BASE_DIR_UNITS units even if no terminator was met.
    // The first part that does not fit ends the chain, and the partial path is emptied below.
    bool fits = append(baseDir, BASE_DIR_UNITS) && append(separator, 1) &&
                append(CONVERSION_MODEL_NAME, MAX_PATH);
    if (!fits) path[0] = 0;
    return fits;
}

const ConversionModel& conversionModel() {
    LoadedModel& l = loaded();
    if (!l.tried) {
        // Set before the attempt, so a missing or refused file is not read again on each call,
        // only after a reload or reset.
        l.tried = true;
        WCHAR path[MAX_PATH];
        if (formatModelPath(settings.baseDir, path)) {
            // As for a bucket: a tool beside a running module must not undo the
            // module's view of a replacement under way.
            if (dictionaryState().bucketRecovery)
                ceRecoverReplacement(path, CE_RECOVER_DROP_LONE_NEW);
            if (!readModelFile(path, l.bytes) || !l.model.parse(l.bytes.data(), l.bytes.size())) {
                l.model.clear();
                l.bytes.clear();
            }
        }
    }
    return l.model;
}

// Drops the model without reading; the next conversionModel() call loads it into the same object.
// References to the model stay valid, but pointers got from surface() do not.
void reloadConversionModel() {
    loaded().model.clear();
    loaded().bytes.clear();
    loaded().tried = false;
    ++loaded().generation;
}

// The number rises when the model is dropped, not when it is loaded, so the load that follows a
// reload keeps the same number.
uint32_t conversionModelGeneration() {
    return loaded().generation;
}

}  // namespace yomibo
