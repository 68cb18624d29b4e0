/*
 * Builds the byte image of the conversion model from a language model, and picks out the katakana
 * words worth adding to it. The data goes one way: model keys become entries, the entries are cut
 * and sorted into their final word indices, bigrams and then trigrams are chosen for the bytes
 * left, the backoffs are recomputed over what stayed, and everything is written out little-endian
 * with a checksum. Each stage relies on the order the stage before left behind, so entries, pairs
 * and triples must not be reordered or cut once a later step holds indices into them.
 */
#include "tools/dict/conversion_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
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

constexpr size_t READING_RECORD = yomibo::MODEL_READING_RECORD;
constexpr size_t WORD_RECORD = yomibo::MODEL_WORD_RECORD;
// Word and cost share four bytes; the bigram's backoff byte is stored apart, so sizing counts
// BIGRAM_RECORD + 1.
constexpr size_t BIGRAM_RECORD = 4;
// Four bytes for the context bigram's index, four for word and cost.
constexpr size_t TRIGRAM_RECORD = 8;
// How often a word begins a sentence, for ranking the bigrams after "<s>".
constexpr double SENTENCE_START_PROBABILITY = 1.0;
constexpr uint32_t COST_MASK = (uint32_t{1} << MODEL_BIGRAM_COST_BITS) - 1;

// Low byte first: 0x1234 is written as 34 12.
void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// The top byte of v is dropped without notice, so pool offsets and indices written this way must
// stay below 2^24.
void put24(std::string& out, uint32_t v) {
    for (int i = 0; i < 3; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The key of a word the language model lacks.
constexpr uint32_t NO_KEY = 0xFFFFFFFFu;

// An empty reading marks "<s>" and "</s>"; other entries are refused without one, and the sorts
// below rely on that.
struct Entry {
    uint32_t key;  // model key id, or NO_KEY
    std::string reading;
    std::string surface;
    uint16_t cost;
};

// The katakana spelling of a Shift-JIS hiragana reading, as the module spells it.
std::string katakanaOf(const std::string& reading) {
    // Works on two-byte characters, and the output is as long as the input. An odd last byte is
    // copied as it is.
    std::string out(reading.size(), '\0');
    size_t i = 0;
    for (; i + 1 < reading.size(); i += 2) yomibo::katakanaOfKana(&reading[i], &out[i]);
    if (i < reading.size()) out[i] = reading[i];
    return out;
}

// A surface the module can show: no control byte (a reading or word line never holds one).
bool showable(const std::string& text) {
    if (text.empty()) return false;
    // The cast matters: where char is signed, a Shift-JIS lead byte such as 0x83 would be negative
    // and count as a control byte.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace

namespace {

// Katakana and the long vowel mark alone, two bytes each (ァ..ヶ, ー).
bool isKatakanaText(const std::string& sjis) {
    if (sjis.empty() || sjis.size() % 2) return false;
    for (size_t i = 0; i < sjis.size(); i += 2) {
        auto lead = static_cast<unsigned char>(sjis[i]),
             trail = static_cast<unsigned char>(sjis[i + 1]);
        // ア is 83 41, for example. 0x7F lies inside the range but is no trail byte in Shift-JIS.
        bool katakana = lead == 0x83 && trail >= 0x40 && trail <= 0x96 && trail != 0x7F;
        if (!katakana && !(lead == 0x81 && trail == 0x5B)) return false;
    }
    return true;
}

}  // namespace

std::vector<ConversionExtraWord> katakanaWordsUnknownToModel(const ImportSet& set) {
    std::vector<ConversionExtraWord> out;
    for (const std::vector<ImportLine>& bucket : set.buckets)
        for (const ImportLine& line : bucket) {
            // A line with a probability above zero counts as known to the model and is passed
            // over.
            if (line.probability > 0 || !isKatakanaText(line.word)) continue;
            std::string reading = katakanaToHiragana(line.trueReading);
            // Written as its reading: a word read otherwise is a name's spelling.
            if (katakanaOf(reading) != line.word || !showable(reading)) continue;
            out.push_back(ConversionExtraWord{std::move(reading), line.word});
        }
    // std::unique drops only neighbours, so repeats from different buckets have to be brought
    // together first. The order also makes the result independent of the buckets' order.
    std::sort(out.begin(), out.end(),
              [](const ConversionExtraWord& a, const ConversionExtraWord& b) {
                  return a.reading != b.reading ? a.reading < b.reading : a.surface < b.surface;
              });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const ConversionExtraWord& a, const ConversionExtraWord& b) {
                              return a.reading == b.reading && a.surface == b.surface;
                          }),
              out.end());
    return out;
}

// figures must not be null. Both outputs are reset at the start, and image is filled only after
// the last check that can fail, so a false return leaves it empty.
bool buildConversionImage(const LanguageModel& model, const ConversionImageLimits& limits,
                          std::string& image, ConversionImageFigures* figures,
                          const std::vector<ConversionExtraWord>& extra) {
    image.clear();
    *figures = ConversionImageFigures();
    const size_t keys = model.keys.size();
    // The three arrays are parallel, indexed by key id; unequal lengths would make the lookups
    // below run past an end.
    if (model.costs.size() != keys || model.backoffs.size() != keys) return false;
    Recoder recoder("CP932", "UTF-8");
    std::vector<Entry> entries;
    int64_t begin = -1, end = -1;
    for (size_t id = 0; id < keys; ++id) {
        const std::string& key = model.keys[id];
        // The markers have no slash and would fail the reading test, so they are taken here with
        // the key itself as their surface.
        if (key == "<s>" || key == "</s>") {
            (key == "<s>" ? begin : end) = static_cast<int64_t>(id);
            entries.push_back(
                Entry{static_cast<uint32_t>(id), std::string(), key, model.costs[id]});
            continue;
        }
        // A key is reading/surface, split at the first slash: きょう/今日 gives きょう and 今日. Keys
        // without a slash or with an empty side are skipped.
        size_t slash = key.find('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 == key.size()) continue;
        Entry e{static_cast<uint32_t>(id), std::string(), std::string(), model.costs[id]};
        if (!recoder.convert(std::string_view(key).substr(0, slash), e.reading) ||
            !recoder.convert(std::string_view(key).substr(slash + 1), e.surface))
            continue;
        // Folded to hiragana so that a word listed with a katakana reading is grouped with the
        // others of that sound.
        e.reading = katakanaToHiragana(e.reading);
        if (!showable(e.reading) || !showable(e.surface)) continue;
        entries.push_back(std::move(e));
    }
    // Both markers and at least one real word are needed.
    if (begin < 0 || end < 0 || entries.size() <= 2) return false;
    // The extra words the model lacks, kept apart from the cut by likelihood.
    std::vector<Entry> extras;
    {
        // emplace does two jobs: it fails for a pair the model has, and it records each accepted
        // extra so that a repeat in the list fails too. It stands last in the condition so that
        // refused words are not recorded.
        std::unordered_map<std::string, bool> known;
        for (const Entry& e : entries) known.emplace(e.reading + ' ' + e.surface, true);
        for (const ConversionExtraWord& w : extra) {
            if (w.reading.empty() || !showable(w.reading) || !showable(w.surface) ||
                !known.emplace(w.reading + ' ' + w.surface, true).second)
                continue;
            extras.push_back(Entry{NO_KEY, w.reading, w.surface, limits.extraWordCost});
        }
    }

    // The likeliest words (the two markers always), then by reading for the lookups.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        bool markerA = a.reading.empty(), markerB = b.reading.empty();
        if (markerA != markerB) return markerA;
        return a.cost != b.cost ? a.cost < b.cost : a.key < b.key;
    });
    // Three is the least that makes sense: the two markers and one word.
    size_t kept = std::min<size_t>(entries.size(), std::max<uint32_t>(limits.maxWords, 3));
    // Capping the extras at half the index range leaves the other half, less one, to the model's
    // words and keeps the next subtraction from wrapping.
    if (extras.size() > MODEL_MAX_WORDS / 2) extras.resize(MODEL_MAX_WORDS / 2);
    kept = std::min<size_t>(kept, MODEL_MAX_WORDS - 1 - extras.size());
    // Predicts the bytes of all but the n-grams for the first count entries plus the extras. The
    // sum is rounded up to a multiple of 4 (101 becomes 104) while the file itself is not padded,
    // so the estimate is never too small for the parts it counts.
    auto fixedBytes = [&](size_t count) {
        uint64_t bytes = MODEL_HEADER_SIZE + (count + extras.size() + 1) * WORD_RECORD;
        std::vector<std::string> readings;
        for (size_t i = 0; i < count + extras.size(); ++i) {
            const Entry& e = i < count ? entries[i] : extras[i - count];
            // These three cases must match the way the pool is written further down, or the size
            // limit no longer holds.
            bytes += e.surface == e.reading               ? 0
                     : e.surface == katakanaOf(e.reading) ? 1
                                                          : e.surface.size();
            readings.push_back(e.reading);
        }
        // Words of one reading share its text and its record, so each reading is counted once.
        std::sort(readings.begin(), readings.end());
        readings.erase(std::unique(readings.begin(), readings.end()), readings.end());
        for (const std::string& r : readings) bytes += r.size();
        bytes += (readings.size() + 1) * READING_RECORD;
        return (bytes + 3) & ~uint64_t{3};
    };
    while (kept > 3 && fixedBytes(kept) > limits.maxBytes) kept -= std::max<size_t>(kept / 20, 1);
    // The loop has dropped a twentieth of the words at a time, at least one (85000 becomes 80750),
    // and stops at three even when they do not fit.
    const uint64_t wordBytes = fixedBytes(kept);
    // Also keeps the subtraction for roomBytes below from wrapping.
    if (wordBytes > limits.maxBytes) return false;
    entries.resize(kept);
    entries.insert(entries.end(), extras.begin(), extras.end());
    // This order fixes the word indices used everywhere after. The empty readings of the markers
    // sort to the front, and words of one reading stand together, cheapest first. NO_KEY is the
    // largest id, so an extra follows a model word of equal reading and cost.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.reading != b.reading) return a.reading < b.reading;
        return a.cost != b.cost ? a.cost < b.cost : a.key < b.key;
    });
    // From model key id to word index; -1 for a key that was skipped or cut.
    std::vector<int32_t> wordOf(keys, -1);
    for (size_t w = 0; w < entries.size(); ++w)
        if (entries[w].key != NO_KEY) wordOf[entries[w].key] = static_cast<int32_t>(w);

    // Bigrams between kept words, by what they add over the backoff.
    struct Kept {
        // Probability of the pair times its distance from the backoff cost; used only for the cut.
        double score;
        // Word indices in the sorted entries, not model key ids.
        uint32_t previous, word;
        uint16_t cost, backoff;
        uint32_t source;  // index among the model's bigrams
    };
    auto startProbability = [&](uint32_t key) {
        // "<s>" stands before every sentence, though the model never predicts it.
        return static_cast<int64_t>(key) == begin ? SENTENCE_START_PROBABILITY
                                                  : modelProbability(model.costs[key]);
    };
    std::vector<Kept> pairs;
    pairs.reserve(model.bigrams.size());
    for (size_t i = 0; i < model.bigrams.size(); ++i) {
        // A pair with either word cut is dropped, since no index could stand for it.
        const ModelBigram& b = model.bigrams[i];
        int32_t previous = wordOf[b.previous], word = wordOf[b.word];
        if (previous < 0 || word < 0) continue;
        double joint = startProbability(b.previous) * modelProbability(b.cost);
        // What the lookup would cost without the bigram, less what it costs with it: backoff 2800
        // plus unigram 14000 minus bigram 9150 gives 7650. The absolute value keeps pairs that are
        // dearer than their backoff in the running as well.
        double gain = std::fabs(static_cast<double>(model.backoffs[b.previous]) +
                                model.costs[b.word] - b.cost);
        pairs.push_back(Kept{joint * gain, static_cast<uint32_t>(previous),
                             static_cast<uint32_t>(word), b.cost, b.backoff,
                             static_cast<uint32_t>(i)});
    }
    const uint64_t roomBytes = limits.maxBytes - wordBytes;
    // With 1000000 bytes left and a share of 0.6, trigrams get 600000 and bigrams 400000, which is
    // 80000 of them at 5 bytes. The share must lie between 0 and 1 or the next subtraction wraps.
    // A model without trigrams gives all the room to bigrams.
    const auto trigramBytes = static_cast<uint64_t>(
        static_cast<double>(roomBytes) * (model.trigrams.empty() ? 0 : limits.trigramShare));
    const uint64_t room = (roomBytes - trigramBytes) / (BIGRAM_RECORD + 1);
    auto byScore = [](const auto& a, const auto& b) { return a.score > b.score; };
    if (pairs.size() > room) {
        // Only the best pairs are needed, not their order, so a partition is enough; indexPairs
        // sorts them anyway.
        std::nth_element(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(room),
                         pairs.end(), byScore);
        pairs.resize(room);
    }
    // From model bigram index to position in pairs, or MODEL_NO_BIGRAM when it was cut.
    std::vector<uint32_t> keptBigram(model.bigrams.size(), yomibo::MODEL_NO_BIGRAM);
    // Must run again whenever pairs grows, because new pairs shift the positions of the old ones.
    // The search by lower_bound and the bigram ranges in the word table both need this order.
    auto indexPairs = [&] {
        std::sort(pairs.begin(), pairs.end(), [](const Kept& a, const Kept& b) {
            return a.previous != b.previous ? a.previous < b.previous : a.word < b.word;
        });
        for (size_t i = 0; i < pairs.size(); ++i)
            keptBigram[pairs[i].source] = static_cast<uint32_t>(i);
    };
    indexPairs();
    // Every bigram of two kept words, by the pair: a trigram needs the bigram of
    // its last two words too (the lattice looks trigrams up along bigrams).
    std::unordered_map<uint64_t, uint32_t> modelPair;
    modelPair.reserve(model.bigrams.size());
    // Cut bigrams are included on purpose, since a trigram may bring one back. The key holds the
    // previous word in the high 32 bits and the word in the low 32.
    for (size_t i = 0; i < model.bigrams.size(); ++i) {
        const ModelBigram& b = model.bigrams[i];
        if (wordOf[b.previous] >= 0 && wordOf[b.word] >= 0)
            modelPair.emplace(uint64_t(static_cast<uint32_t>(wordOf[b.previous])) << 32 |
                                  static_cast<uint32_t>(wordOf[b.word]),
                              static_cast<uint32_t>(i));
    }

    // Trigrams after a kept bigram, by what they add over the backoff; each takes
    // the bigram of its last two words along when that was not kept.
    struct Triple {
        double score;
        uint32_t context;  // model bigram index, then the file's
        uint32_t word;
        uint16_t cost;
        uint32_t last;  // model bigram index of the last two words
    };
    std::vector<Triple> triples;
    for (const ModelTrigram& t : model.trigrams) {
        // Only bigrams that survived the cut by score can be a context. One brought back later by
        // a trigram gets no trigrams of its own, as this loop is over by then.
        uint32_t context = keptBigram[t.context];
        int32_t word = wordOf[t.word];
        if (context == yomibo::MODEL_NO_BIGRAM || word < 0) continue;
        auto last =
            modelPair.find(uint64_t{pairs[context].word} << 32 | static_cast<uint32_t>(word));
        if (last == modelPair.end()) continue;
        const ModelBigram& c = model.bigrams[t.context];
        // The cost without it: the context's backoff, then the bigram of the last two.
        double joint =
            startProbability(c.previous) * modelProbability(c.cost) * modelProbability(t.cost);
        // With a context backoff of 3000, a last bigram of 38000 and a trigram of 17000, the gain
        // is 3000 + 38000 - 17000 = 24000.
        double gain =
            std::fabs(static_cast<double>(c.backoff) + model.bigrams[last->second].cost - t.cost);
        triples.push_back(
            Triple{joint * gain, t.context, static_cast<uint32_t>(word), t.cost, last->second});
    }
    // Best first, so that the budget is spent greedily.
    std::sort(triples.begin(), triples.end(), byScore);
    uint64_t tripleBudget = trigramBytes;
    size_t taken = 0;
    for (const Triple& t : triples) {
        const bool lastKept = keptBigram[t.last] != yomibo::MODEL_NO_BIGRAM;
        // 8 bytes when the last bigram is there already, 13 when it has to be added.
        const uint64_t need = TRIGRAM_RECORD + (lastKept ? 0 : BIGRAM_RECORD + 1);
        // Goes on instead of stopping: a later trigram that needs 8 bytes may fit where one of 13
        // did not.
        if (need > tripleBudget) continue;
        tripleBudget -= need;
        // Compacts in place; taken never passes the element being read, so nothing unread is
        // overwritten.
        triples[taken++] = t;
        if (!lastKept) {
            const ModelBigram& b = model.bigrams[t.last];
            // Any value but MODEL_NO_BIGRAM will do; it makes the next trigram with the same last
            // pair pay 8 bytes and not add the pair twice.
            keptBigram[t.last] = 0;  // kept; indexed below
            pairs.push_back(Kept{0, static_cast<uint32_t>(wordOf[b.previous]),
                                 static_cast<uint32_t>(wordOf[b.word]), b.cost, b.backoff, t.last});
        }
    }
    triples.resize(taken);
    // The added pairs moved the positions, so contexts may be translated only after this call.
    indexPairs();
    for (Triple& t : triples) t.context = keptBigram[t.context];
    std::sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
        return a.context != b.context ? a.context < b.context : a.word < b.word;
    });
    // A repeat would count its probability twice in the context's mass below.
    triples.erase(std::unique(triples.begin(), triples.end(),
                              [](const Triple& a, const Triple& b) {
                                  return a.context == b.context && a.word == b.word;
                              }),
                  triples.end());

    // Backoffs renormalised over what is kept: the mass of the pruned n-grams goes
    // to the backoff, so that a history keeps its probabilities summing to one.
    auto backoffCost = [](double keptMass, double lower) {
        // Mass left over by the kept n-grams, divided by the mass the lower order leaves for the
        // same words: 0.5 kept against 0.2 lower gives 0.5 / 0.8 = 0.625, about 0.2 decades. The
        // bounds prevent a logarithm of zero and a division by zero.
        double weight = (1.0 - std::min(keptMass, 0.9999)) / std::max(1.0 - lower, 1e-4);
        double cost = -std::log10(weight) * MODEL_COST_UNITS_PER_DECADE;
        // A weight above 1 would give a negative cost, which the unsigned field cannot hold, so it
        // becomes 0.
        return static_cast<uint16_t>(std::clamp(cost, 0.0, 65535.0));
    };
    // Per history: the kept bigrams' probabilities, and the unigram probabilities of those same
    // words.
    std::vector<double> pairMass(entries.size(), 0), lowerMass(entries.size(), 0);
    for (const Kept& p : pairs) {
        pairMass[p.previous] += modelProbability(p.cost);
        lowerMass[p.previous] += modelProbability(entries[p.word].cost);
    }
    // A word with no kept bigram simply has the source's backoff, and an extra word has 0.
    std::vector<uint16_t> wordBackoff(entries.size());
    for (size_t w = 0; w < entries.size(); ++w)
        // Never below the source's own: the mass of the pruned bigrams, put back
        // into the backoff, would make every word the history never met likelier
        // after it than the source has it.
        wordBackoff[w] =
            std::max(pairMass[w] > 0 ? backoffCost(pairMass[w], lowerMass[w]) : uint16_t{0},
                     entries[w].key != NO_KEY ? model.backoffs[entries[w].key] : uint16_t{0});
    // The same two sums one order higher: trigrams of a context against the bigrams they would
    // back off to.
    std::vector<double> contextMass(pairs.size(), 0), contextLower(pairs.size(), 0);
    for (const Triple& t : triples) {
        contextMass[t.context] += modelProbability(t.cost);
        // The search cannot miss: each kept trigram either found its last bigram kept or added it.
        // Removing pairs after that step would break this dereference.
        auto found = std::lower_bound(pairs.begin(), pairs.end(),
                                      std::pair<uint32_t, uint32_t>{pairs[t.context].word, t.word},
                                      [](const Kept& k, const std::pair<uint32_t, uint32_t>& key) {
                                          return k.previous != key.first ? k.previous < key.first
                                                                         : k.word < key.second;
                                      });
        contextLower[t.context] += modelProbability(found->cost);
    }
    // Replaces the source's backoff, which was needed only for scoring; a bigram without kept
    // trigrams gets 0.
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i].backoff = contextMass[i] > 0 ? backoffCost(contextMass[i], contextLower[i]) : 0;

    // Readings and the pool.
    std::string pool;
    std::vector<std::pair<uint32_t, uint32_t>> readings;  // text offset, first word
    // Sorted entries make a change of reading the start of a new group. The markers form the first
    // group, with a text of no length.
    for (size_t w = 0; w < entries.size(); ++w) {
        if (w == 0 || entries[w].reading != entries[w - 1].reading) {
            readings.emplace_back(static_cast<uint32_t>(pool.size()), static_cast<uint32_t>(w));
            pool += entries[w].reading;
        }
    }
    // A reading's length is the distance to the next offset, so the last one needs this end.
    const auto textEnd = static_cast<uint32_t>(pool.size());
    std::vector<uint32_t> surfaceAt(entries.size() + 1);
    for (size_t w = 0; w < entries.size(); ++w) {
        surfaceAt[w] = static_cast<uint32_t>(pool.size());
        // A surface of no length means the reading itself, and a single marker byte means its
        // katakana: プログラム takes 1 byte instead of 10.
        const std::string& surface = entries[w].surface;
        // A word written as its reading, or as its katakana, needs no surface of its own.
        if (surface == entries[w].reading) continue;
        if (surface == katakanaOf(entries[w].reading))
            pool += yomibo::MODEL_KATAKANA_SURFACE;
        else
            pool += surface;
    }
    surfaceAt[entries.size()] = static_cast<uint32_t>(pool.size());

    // The sections carry no offsets of their own. Their order here (readings, words, bigrams,
    // trigrams, bigram backoffs, pool) and their record sizes are the layout, together with the
    // counts in the header.
    std::string body;
    for (const auto& [text, first] : readings) {
        put24(body, text);
        put24(body, first);
    }
    // A closing record, so that the last reading has an end for its text and its words like the
    // others.
    put24(body, textEnd);
    put24(body, static_cast<uint32_t>(entries.size()));
    size_t bigram = 0;
    // One record more than there are words: a word's surface and bigrams end where the next
    // record's begin. The cursor only moves forward because pairs is sorted by previous word, and
    // a word without bigrams gets the same start as its successor.
    for (size_t w = 0; w <= entries.size(); ++w) {
        while (bigram < pairs.size() && pairs[bigram].previous < w) ++bigram;
        put24(body, surfaceAt[w]);
        put24(body, static_cast<uint32_t>(bigram));
        put16(body, w < entries.size() ? entries[w].cost : 0);
        body += static_cast<char>(
            w < entries.size() ? wordBackoff[w] >> yomibo::MODEL_CONTEXT_BACKOFF_SHIFT : 0);
    }
    // The word goes above the cost bits. Capping at COST_MASK keeps a high cost from spilling into
    // the word index.
    for (const Kept& p : pairs)
        put32(body, p.word << MODEL_BIGRAM_COST_BITS |
                        std::min<uint32_t>(p.cost >> MODEL_BIGRAM_COST_SHIFT, COST_MASK));
    for (const Triple& t : triples) {
        put32(body, t.context);
        put32(body, t.word << MODEL_BIGRAM_COST_BITS |
                        std::min<uint32_t>(t.cost >> MODEL_BIGRAM_COST_SHIFT, COST_MASK));
    }
    for (const Kept& p : pairs)
        body += static_cast<char>(p.backoff >> yomibo::MODEL_CONTEXT_BACKOFF_SHIFT);
    body += pool;

    image.reserve(MODEL_HEADER_SIZE + body.size());
    // Eleven fields of four bytes, which must add up to MODEL_HEADER_SIZE because the total size
    // is reckoned with that constant.
    put32(image, MODEL_MAGIC);
    put32(image, MODEL_VERSION);
    put32(image, static_cast<uint32_t>(MODEL_HEADER_SIZE + body.size()));
    put32(image, 0);  // the checksum, once the rest is there
    put32(image, static_cast<uint32_t>(readings.size()));
    put32(image, static_cast<uint32_t>(entries.size()));
    put32(image, static_cast<uint32_t>(pairs.size()));
    put32(image, static_cast<uint32_t>(triples.size()));
    put32(image, static_cast<uint32_t>(pool.size()));
    // Both lookups are valid because the cut never removes the markers.
    put32(image, static_cast<uint32_t>(wordOf[begin]));
    put32(image, static_cast<uint32_t>(wordOf[end]));
    image += body;
    const uint32_t checksum = yomibo::modelChecksum(
        reinterpret_cast<const uint8_t*>(image.data()) + yomibo::MODEL_CHECKSUMMED_FROM,
        image.size() - yomibo::MODEL_CHECKSUMMED_FROM);
    // Offset 12 is the field left at zero above, after magic, version and size; the bytes go in
    // low first, like put32.
    for (int i = 0; i < 4; ++i) image[12 + i] = static_cast<char>((checksum >> (8 * i)) & 0xFF);
    // The word count includes the two markers and the extras.
    figures->words = static_cast<uint32_t>(entries.size());
    figures->readings = static_cast<uint32_t>(readings.size());
    figures->bigrams = static_cast<uint32_t>(pairs.size());
    figures->trigrams = static_cast<uint32_t>(triples.size());
    figures->extraWords = static_cast<uint32_t>(extras.size());
    figures->bytes = static_cast<uint32_t>(image.size());
    return true;
}

// Builds the device path in a fixed buffer first, then maps it to the host; each of the two steps
// can fail.
bool conversionModelHostPath(std::string& path, std::string* error) {
    WCHAR device[MAX_PATH];
    if (!yomibo::formatModelPath(yomibo::settings.baseDir, device)) {
        *error = "the conversion model's path does not fit";
        return false;
    }
    return deviceToHost(std::u16string(device), path, error);
}
