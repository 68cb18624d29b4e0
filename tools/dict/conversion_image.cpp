#include "tools/dict/conversion_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/settings_record.h"
#include "dictionary/conversion_model.h"
#include "tools/dict/device.h"
#include "tools/dict/entry.h"

using yomibo::MODEL_BIGRAM_COST_BITS;
using yomibo::MODEL_BIGRAM_COST_SHIFT;
using yomibo::MODEL_HEADER_SIZE;
using yomibo::MODEL_MAGIC;
using yomibo::MODEL_MAX_WORDS;
using yomibo::MODEL_VERSION;

namespace {

constexpr size_t READING_RECORD = 8;
constexpr size_t WORD_RECORD = 12;
constexpr size_t BIGRAM_RECORD = 4;
// How often a word begins a sentence, for ranking the bigrams after "<s>".
constexpr double SENTENCE_START_PROBABILITY = 0.05;
constexpr uint32_t COST_MASK = (uint32_t{1} << MODEL_BIGRAM_COST_BITS) - 1;

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Entry {
    uint32_t key;  // model key id
    std::string reading;
    std::string surface;
    uint16_t cost;
};

// A surface the module can show: no control byte (a reading or word line never holds one).
bool showable(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace

bool buildConversionImage(const LanguageModel& model, const ConversionImageLimits& limits,
                          std::string& image, ConversionImageFigures* figures) {
    image.clear();
    *figures = ConversionImageFigures();
    const size_t keys = model.keys.size();
    if (model.costs.size() != keys || model.backoffs.size() != keys) return false;
    Recoder recoder("CP932", "UTF-8");
    std::vector<Entry> entries;
    int64_t begin = -1, end = -1;
    for (size_t id = 0; id < keys; ++id) {
        const std::string& key = model.keys[id];
        if (key == "<s>" || key == "</s>") {
            (key == "<s>" ? begin : end) = static_cast<int64_t>(id);
            entries.push_back(Entry{static_cast<uint32_t>(id), std::string(), key, model.costs[id]});
            continue;
        }
        size_t slash = key.find('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 == key.size()) continue;
        Entry e{static_cast<uint32_t>(id), std::string(), std::string(), model.costs[id]};
        if (!recoder.convert(std::string_view(key).substr(0, slash), e.reading) ||
            !recoder.convert(std::string_view(key).substr(slash + 1), e.surface))
            continue;
        e.reading = katakanaToHiragana(e.reading);
        if (!showable(e.reading) || !showable(e.surface)) continue;
        entries.push_back(std::move(e));
    }
    if (begin < 0 || end < 0 || entries.size() <= 2) return false;

    // The likeliest words (the two markers always), then by reading for the lookups.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        bool markerA = a.reading.empty(), markerB = b.reading.empty();
        if (markerA != markerB) return markerA;
        return a.cost != b.cost ? a.cost < b.cost : a.key < b.key;
    });
    size_t kept = std::min<size_t>(entries.size(), std::max<uint32_t>(limits.maxWords, 3));
    kept = std::min<size_t>(kept, MODEL_MAX_WORDS - 1);
    auto fixedBytes = [&](size_t count) {
        uint64_t bytes = MODEL_HEADER_SIZE + (count + 1) * WORD_RECORD;
        std::vector<std::string> readings;
        for (size_t i = 0; i < count; ++i) {
            bytes += entries[i].surface.size();
            readings.push_back(entries[i].reading);
        }
        std::sort(readings.begin(), readings.end());
        readings.erase(std::unique(readings.begin(), readings.end()), readings.end());
        for (const std::string& r : readings) bytes += r.size();
        bytes += (readings.size() + 1) * READING_RECORD;
        return (bytes + 3) & ~uint64_t{3};
    };
    while (kept > 3 && fixedBytes(kept) > limits.maxBytes) kept -= std::max<size_t>(kept / 20, 1);
    if (fixedBytes(kept) > limits.maxBytes) return false;
    entries.resize(kept);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.reading != b.reading) return a.reading < b.reading;
        return a.cost != b.cost ? a.cost < b.cost : a.key < b.key;
    });
    std::vector<int32_t> wordOf(keys, -1);
    for (size_t w = 0; w < entries.size(); ++w) wordOf[entries[w].key] = static_cast<int32_t>(w);

    // Bigrams between kept words, by what they add over the backoff.
    struct Kept {
        double score;
        uint32_t previous, word;
        uint16_t cost;
    };
    std::vector<Kept> pairs;
    pairs.reserve(model.bigrams.size());
    for (const ModelBigram& b : model.bigrams) {
        int32_t previous = wordOf[b.previous], word = wordOf[b.word];
        if (previous < 0 || word < 0) continue;
        // "<s>" stands before every sentence, though the model never predicts it.
        double previousProbability = static_cast<int64_t>(b.previous) == begin
                                         ? SENTENCE_START_PROBABILITY
                                         : modelProbability(model.costs[b.previous]);
        double joint = previousProbability * modelProbability(b.cost);
        double gain = std::fabs(static_cast<double>(model.backoffs[b.previous]) +
                                model.costs[b.word] - b.cost);
        pairs.push_back(Kept{joint * gain, static_cast<uint32_t>(previous),
                             static_cast<uint32_t>(word), b.cost});
    }
    const uint64_t room = (limits.maxBytes - fixedBytes(kept)) / BIGRAM_RECORD;
    if (pairs.size() > room) {
        std::nth_element(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(room),
                         pairs.end(), [](const Kept& a, const Kept& b) { return a.score > b.score; });
        pairs.resize(room);
    }
    std::sort(pairs.begin(), pairs.end(), [](const Kept& a, const Kept& b) {
        return a.previous != b.previous ? a.previous < b.previous : a.word < b.word;
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const Kept& a, const Kept& b) {
                                return a.previous == b.previous && a.word == b.word;
                            }),
                pairs.end());

    // Readings and the pool.
    std::string pool;
    std::vector<std::pair<uint32_t, uint32_t>> readings;  // text offset, first word
    for (size_t w = 0; w < entries.size(); ++w) {
        if (w == 0 || entries[w].reading != entries[w - 1].reading) {
            readings.emplace_back(static_cast<uint32_t>(pool.size()), static_cast<uint32_t>(w));
            pool += entries[w].reading;
        }
    }
    const auto textEnd = static_cast<uint32_t>(pool.size());
    std::vector<uint32_t> surfaceAt(entries.size() + 1);
    for (size_t w = 0; w < entries.size(); ++w) {
        surfaceAt[w] = static_cast<uint32_t>(pool.size());
        pool += entries[w].surface;
    }
    surfaceAt[entries.size()] = static_cast<uint32_t>(pool.size());

    std::string body;
    for (const auto& [text, first] : readings) {
        put32(body, text);
        put32(body, first);
    }
    put32(body, textEnd);
    put32(body, static_cast<uint32_t>(entries.size()));
    size_t bigram = 0;
    for (size_t w = 0; w <= entries.size(); ++w) {
        while (bigram < pairs.size() && pairs[bigram].previous < w) ++bigram;
        put32(body, surfaceAt[w]);
        put16(body, w < entries.size() ? entries[w].cost : 0);
        put16(body, w < entries.size() ? model.backoffs[entries[w].key] : 0);
        put32(body, static_cast<uint32_t>(bigram));
    }
    for (const Kept& p : pairs)
        put32(body, p.word << MODEL_BIGRAM_COST_BITS |
                        std::min<uint32_t>(p.cost >> MODEL_BIGRAM_COST_SHIFT, COST_MASK));
    body += pool;

    image.reserve(MODEL_HEADER_SIZE + body.size());
    put32(image, MODEL_MAGIC);
    put32(image, MODEL_VERSION);
    put32(image, static_cast<uint32_t>(MODEL_HEADER_SIZE + body.size()));
    put32(image, yomibo::modelChecksum(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    put32(image, static_cast<uint32_t>(readings.size()));
    put32(image, static_cast<uint32_t>(entries.size()));
    put32(image, static_cast<uint32_t>(pairs.size()));
    put32(image, static_cast<uint32_t>(pool.size()));
    put32(image, static_cast<uint32_t>(wordOf[begin]));
    put32(image, static_cast<uint32_t>(wordOf[end]));
    image += body;
    figures->words = static_cast<uint32_t>(entries.size());
    figures->readings = static_cast<uint32_t>(readings.size());
    figures->bigrams = static_cast<uint32_t>(pairs.size());
    figures->bytes = static_cast<uint32_t>(image.size());
    return true;
}

bool conversionModelHostPath(std::string& path, std::string* error) {
    WCHAR device[MAX_PATH];
    if (!yomibo::formatModelPath(yomibo::settings.baseDir, device)) {
        *error = "the conversion model's path does not fit";
        return false;
    }
    return deviceToHost(std::u16string(device), path, error);
}
