/*
 * Reads ipadic or SKK sources into an in-memory ImportSet, ranks the entries and merges them into
 * the bucket files. Entries go through addSourceEntry to addEntry, which folds duplicates and
 * files each line under the bucket of its reading. A language model is optional; to count, it must
 * be set in set.model before the readers run, because addEntry looks the probabilities up.
 * addPhraseSeeds follows the readers, as it takes only next words the set already holds.
 * writeBuckets comes last: it reorders the set's lines and hands all changed files to one
 * replacement under one lock.
 */
#include "tools/dict/import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "common/sjis.h"
#include "composition/cycle.h"
#include "dictionary/dictionary_state_internal.h"
#include "dictionary/learning.h"
#include "dictionary/line_parse.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/conversion_image.h"
#include "tools/dict/device.h"

namespace fs = std::filesystem;

namespace {

// Progress is reported after about this many source bytes.
constexpr int64_t PROGRESS_STEP = 1 << 16;
constexpr const char* SOURCE_ENCODING = "EUC-JP";
constexpr const char* DEVICE_ENCODING = "CP932";
// Fields of an ipadic row, and the ones taken.
constexpr size_t IPADIC_FIELDS = 13;
// Zero-based columns of a row as readIpadicRow splits it; the highest one used must stay below
// IPADIC_FIELDS.
constexpr size_t IPADIC_SURFACE = 0;
constexpr size_t IPADIC_COST = 3;
constexpr size_t IPADIC_POS = 4;  // part of speech, then its three subclasses
constexpr size_t IPADIC_POS_SUBCLASS = 5;
constexpr size_t IPADIC_POS_SUBCLASS2 = 6;
constexpr size_t IPADIC_CONJUGATION_TYPE = 8;
constexpr size_t IPADIC_BASE_FORM = 10;
constexpr size_t IPADIC_READING = 11;
// "*": a word that does not conjugate.
constexpr std::string_view IPADIC_NONE = "*";
// Parts of speech (EUC-JP): 名詞 (noun), 固有名詞 (proper noun), 縮約 (contraction).
constexpr std::string_view IPADIC_NOUN = "\xCC\xBE\xBB\xEC";
// These texts are compared with raw row fields, before any conversion, so they have to be in the
// bytes of SOURCE_ENCODING. Written as UTF-8 they would match nothing.
constexpr std::string_view IPADIC_PROPER = "\xB8\xC7\xCD\xAD\xCC\xBE\xBB\xEC";
constexpr std::string_view IPADIC_CONTRACTION = "\xBD\xCC\xCC\xF3";
constexpr std::string_view IPADIC_ORGANISATION = "\xC1\xC8\xBF\xA5";  // 組織
// How much likelier (in powers of ten) a word must be to stand before one whose
// reading is a character shorter: the lines of a bucket serve every key that
// begins their reading, and a word with a long reading is seldom meant while
// only its first characters are typed.
constexpr double LENGTH_WEIGHT = 1.0;
// SKK section headers.
constexpr std::string_view SKK_OKURI_ARI = ";; okuri-ari entries.";
constexpr std::string_view SKK_OKURI_NASI = ";; okuri-nasi entries.";

// Whether a two-byte Shift-JIS character is a kanji (or 々, the repeat mark).
bool isKanji(unsigned char lead, unsigned char trail) {
    // Joins the two bytes so that ranges can be compared as numbers: lead 0x88 and trail 0x9F give
    // 0x889F, the first kanji of the lower range.
    const unsigned code = static_cast<unsigned>(lead) << 8 | trail;
    // The two ranges leave out leads 0xA0 to 0xDF, where Shift-JIS has its single-byte half-width
    // katakana.
    return (code >= 0x889F && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEAA4) ||
           code == 0x8158;
}

// The small hiragana but っ (which ends 使っ, 行っ: real words as text is cut).
bool isSmallKana(unsigned char lead, unsigned char trail) {
    // Hiragana all have the lead byte 0x82, so the trail byte alone decides below; 0xC1, which is
    // っ, falls to the default.
    if (lead != 0x82) return false;
    switch (trail) {
        case 0x9F:
        case 0xA1:
        case 0xA3:
        case 0xA5:
        case 0xA7:  // ぁぃぅぇぉ
        case 0xE1:
        case 0xE3:
        case 0xE5:
        case 0xEC:  // ゃゅょゎ
            return true;
        default:
            return false;
    }
}

}  // namespace

// True when the text holds a kanji anywhere and ends in a small kana. 書きゃ passes, as its last
// character is 0x82E1; 書く does not. 急きょ passes as well, which is why readIpadicRow asks about most
// nouns not at all.
bool isContractedSurface(const std::string& sjis) {
    bool kanji = false;
    unsigned char lastLead = 0, lastTrail = 0;
    for (size_t i = 0; i < sjis.size();) {
        auto lead = static_cast<unsigned char>(sjis[i]);
        if (!yomibo::isLeadByte(lead) || i + 1 >= sjis.size()) {
            // A single byte clears the remembered character, so a text that ends in one is never
            // taken for a contraction.
            lastLead = 0;
            ++i;
            continue;
        }
        auto trail = static_cast<unsigned char>(sjis[i + 1]);
        kanji = kanji || isKanji(lead, trail);
        lastLead = lead;
        lastTrail = trail;
        i += 2;
    }
    return kanji && isSmallKana(lastLead, lastTrail);
}

namespace {

// For entries that end before addEntry, which counts its own reads. Both counters move together so
// that an entry appears once in read and once under its reason.
void countSkip(ImportSet& set, SkipReason reason) {
    ++set.tally.read;
    ++set.tally.skipped[reason];
}

// The text without its last character (Shift-JIS).
std::string withoutLastCharacter(const std::string& sjis) {
    // Holds the start of the character last stepped on. Walking from the front is needed because a
    // trail byte can have the value of a lead byte, so the end cannot be split by looking
    // backwards. An empty or one-character text gives an empty result.
    size_t last = 0;
    for (size_t i = 0; i < sjis.size();
         i += yomibo::isLeadByte(static_cast<unsigned char>(sjis[i])) ? 2 : 1)
        last = i;
    return sjis.substr(0, last);
}

// Characters of a Shift-JIS text.
int characterCount(const std::string& sjis) {
    int count = 0;
    for (size_t i = 0; i < sjis.size();
         i += yomibo::isLeadByte(static_cast<unsigned char>(sjis[i])) ? 2 : 1)
        ++count;
    return count;
}

// Converts the source texts to Shift-JIS and adds the entry; a form of a word
// that conjugates brings its stem (the base form without its last character,
// the ending that conjugates) and its own ending after the stem.
void addSourceEntry(ImportSet& set, Recoder& recoder, std::string_view reading,
                    std::string_view word, bool katakanaReading, int64_t cost,
                    std::string_view baseForm = std::string_view(),
                    ProperKind proper = NOT_PROPER) {
    // Reading and word must both convert; if either fails the entry is counted once and dropped.
    std::string sjisReading, sjisWord;
    if (!recoder.convert(reading, sjisReading) || !recoder.convert(word, sjisWord)) {
        countSkip(set, SKIP_NOT_CP932);
        return;
    }
    if (katakanaReading) sjisReading = katakanaToHiragana(sjisReading);
    std::string stemReading, stemWord, ending, sjisBase;
    // Compared in the source encoding, where both texts still have the same form.
    bool base = word == baseForm;
    // The stem serves the model lookup in addEntry and nothing else, so without a model the work
    // is left out and the stem stays empty.
    if (!baseForm.empty() && set.model && recoder.convert(baseForm, sjisBase)) {
        // The stem: the base form without its last character; the ending, the
        // rest of this form, is kana and reads as it is written.
        stemWord = withoutLastCharacter(sjisBase);
        // For 書い with the base form 書く the stem is 書 and the ending い; the reading かい then loses い
        // and leaves か as the stem's reading.
        ending = sjisWord.starts_with(stemWord) ? sjisWord.substr(stemWord.size()) : std::string();
        // The split holds only if word and reading end in the same kana. し from する fails, since it
        // does not begin with す. An ending with katakana or kanji in it cannot be cut off the
        // hiragana reading by its bytes either.
        if (!stemWord.empty() && sjisWord.starts_with(stemWord) &&
            sjisReading.size() >= ending.size() && sjisReading.ends_with(ending) &&
            katakanaToHiragana(ending) == ending) {
            stemReading = sjisReading.substr(0, sjisReading.size() - ending.size());
        } else {
            // An empty stem word tells addEntry to look up the whole word alone.
            stemWord.clear();
        }
    }
    addEntry(set, std::move(sjisReading), sjisWord, cost, stemReading, stemWord, base, ending,
             proper);
}

// Calls fn for each line of text (without its LF or a CR before it), with the
// bytes consumed so far.
template <typename Fn>
void forEachLine(const std::string& text, Fn fn) {
    // For "a\r\nb" fn gets "a" with 3 bytes consumed, then "b" with 4. A last line without LF is
    // still passed on, and blank lines arrive as empty views, which the callers have to skip.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end > start && text[end - 1] == '\r') --end;
        fn(std::string_view(text).substr(start, end - start), static_cast<int64_t>(next));
        start = next;
    }
}

// Splits one row at its commas and adds its surface form with its reading and cost. The fields are
// views into row, so they are valid only as long as the caller's text.
void readIpadicRow(ImportSet& set, Recoder& recoder, std::string_view row) {
    std::string_view fields[IPADIC_FIELDS];
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t comma = row.find(',', start);
        // Tested before storing, so a fourteenth field is never written past the array. A row with
        // fewer fields leaves count below 13, and both cases end as malformed.
        if (count == IPADIC_FIELDS) {
            count = IPADIC_FIELDS + 1;  // too many fields: a quoted comma, or another format
            break;
        }
        fields[count++] =
            row.substr(start, comma == std::string_view::npos ? row.npos : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    int64_t cost = 0;
    std::string_view costText = count == IPADIC_FIELDS ? fields[IPADIC_COST] : std::string_view();
    auto parsed = std::from_chars(costText.data(), costText.data() + costText.size(), cost);
    // The parse must use up the whole field: "120" and "-5" are accepted, "12x" stops early and
    // makes the row malformed. A number too large for int64_t sets ec and fails too.
    if (count != IPADIC_FIELDS || costText.empty() || parsed.ec != std::errc() ||
        parsed.ptr != costText.data() + costText.size()) {
        countSkip(set, SKIP_MALFORMED);
        return;
    }
    bool conjugates = fields[IPADIC_CONJUGATION_TYPE] != IPADIC_NONE;
    const bool noun = fields[IPADIC_POS] == IPADIC_NOUN;
    // Contracted forms (会しゃ for 会せば, 書きゃ, 美しゅぅ; the pronouns 私ゃ, 私しゃ)
    // let MeCab cut speech; nobody types one as a word. Nouns written half in kana
    // (急きょ, 島しょ) stay.
    std::string sjisSurface;
    // A surface that does not convert is not settled here: the condition is false, and
    // addSourceEntry meets the same failure and counts the skip.
    if ((!noun || fields[IPADIC_POS_SUBCLASS2] == IPADIC_CONTRACTION) &&
        recoder.convert(fields[IPADIC_SURFACE], sjisSurface) && isContractedSurface(sjisSurface)) {
        // Contractions count as read but under no skip reason; importSummary names them
        // separately.
        ++set.tally.read;
        ++set.tally.fragments;
        return;
    }
    ProperKind proper = NOT_PROPER;
    if (noun && fields[IPADIC_POS_SUBCLASS] == IPADIC_PROPER)
        proper = fields[IPADIC_POS_SUBCLASS2] == IPADIC_ORGANISATION ? ORGANISATION : PROPER_NOUN;
    // Words that do not conjugate pass an empty base form, which turns the stem lookup off. The
    // reading column is katakana, so it is converted to hiragana on the way.
    addSourceEntry(set, recoder, fields[IPADIC_READING], fields[IPADIC_SURFACE], true, cost,
                   conjugates ? fields[IPADIC_BASE_FORM] : std::string_view(), proper);
}

void readSkkEntry(ImportSet& set, Recoder& recoder, std::string_view line) {
    // A line such as "あい /愛;note/藍/" gives the reading あい with the candidates 愛 and 藍. The reading
    // must not be empty and the first slash must follow the space directly, or the whole line
    // counts as one malformed entry.
    size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= line.size() ||
        line[space + 1] != '/') {
        countSkip(set, SKIP_MALFORMED);
        return;
    }
    std::string_view reading = line.substr(0, space);
    // Candidates stand between slashes; text after the last one is no candidate.
    size_t start = space + 2;
    // Each candidate ends at a slash, so one without a closing slash is neither added nor counted.
    // Two slashes in a row give an empty candidate, which addEntry skips as an empty field.
    for (size_t slash; (slash = line.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
        std::string_view candidate = line.substr(start, slash - start);
        size_t note = candidate.find(';');
        if (note != std::string_view::npos) candidate = candidate.substr(0, note);
        // SKK has no costs, so the arrival number takes their place: with arrivals at 10, 愛 gets
        // cost 10 and 藍 gets 11. Candidates listed earlier thus stay cheaper, and an earlier line
        // for the same pair wins over a later one.
        addSourceEntry(set, recoder, reading, candidate, false, set.arrivals);
    }
}

}  // namespace

// Expects the reading as prepareWordFields leaves it, because the index was built from such
// readings. The result 0 means the model does not know the pair, and addEntry and orderWordLines
// rely on that meaning.
double ModelWords::probability(const std::string& wordReading, const std::string& word) const {
    // Keeps its memory from call to call; thread_local gives each thread a key of its own.
    thread_local std::string key;
    key.assign(wordReading).append(1, ' ').append(word);
    auto found = index.find(key);
    return found == index.end() ? 0 : pairs[found->second].probability;
}

// Probability of a conjugated form, taken as that of the stem times that of the ending right after
// it. A stem at 0.001 whose ending follows with 0.2 gives 0.0002. It is 0 when the model lacks
// either part or has never seen the two together.
double ModelWords::formProbability(const std::string& stemReading, const std::string& stemWord,
                                   const std::string& endingReading,
                                   const std::string& ending) const {
    thread_local std::string key;
    key.assign(stemReading).append(1, ' ').append(stemWord);
    auto stem = index.find(key);
    key.assign(endingReading).append(1, ' ').append(ending);
    auto after = index.find(key);
    if (stem == index.end() || after == index.end()) return 0;
    // The key packs the previous word's id in the high half and the next word's in the low half,
    // as modelWords does when it fills following. A pair that pools several ids is looked up by
    // the one in keyOf alone.
    auto found = following.find(static_cast<uint64_t>(keyOf[stem->second]) << 32 |
                                static_cast<uint32_t>(keyOf[after->second]));
    return found == following.end()
               ? 0
               : pairs[stem->second].probability * modelProbability(found->second);
}

// Rebuilds words from the model's keys, which have the form reading/word. Keys that come out as
// the same reading and word share one ModelPair. pairOf and wordOf go by model id, while pairs and
// keyOf go by pair index.
void modelWords(const LanguageModel& model, ModelWords& words) {
    words = ModelWords();
    words.keys = static_cast<int64_t>(model.keys.size());
    // The -1, and the empty text in wordOf, stay for ids that yield no word line; addPhraseSeeds
    // tests for both.
    words.pairOf.assign(model.keys.size(), -1);
    words.wordOf.assign(model.keys.size(), std::string());
    Recoder recoder(DEVICE_ENCODING, "UTF-8");
    for (size_t id = 0; id < model.keys.size(); ++id) {
        const std::string& key = model.keys[id];
        size_t slash = key.find('/');
        // A slash at either end leaves the reading or the word empty, so these keys count as
        // having no reading as well.
        if (slash == std::string::npos || slash == 0 || slash + 1 == key.size()) {
            ++words.noReading;
            continue;
        }
        std::string keyReading, word;
        if (!recoder.convert(std::string_view(key).substr(0, slash), keyReading) ||
            !recoder.convert(std::string_view(key).substr(slash + 1), word)) {
            ++words.skipped[SKIP_NOT_CP932];
            continue;
        }
        // Same steps in the same order as for a source entry, so that both arrive at equal index
        // keys.
        keyReading = katakanaToHiragana(keyReading);
        int result = prepareWordFields(keyReading, word);
        if (result != ENTRY_OK) {
            ++words.skipped[result];
            continue;
        }
        // Copied here because word is moved into the new pair further down.
        words.wordOf[id] = word;
        // The value offered is the index the pair will have once it is pushed; if the key is
        // already there, found points at the earlier index instead.
        auto [found, added] =
            words.index.emplace(std::string(keyReading).append(1, ' ').append(word),
                                static_cast<int32_t>(words.pairs.size()));
        if (added) {
            words.pairs.push_back(ModelPair{std::move(keyReading), std::move(word), 0});
            // keyOf grows in step with pairs, so one index serves both.
            words.keyOf.push_back(static_cast<int32_t>(id));
        } else if (model.costs[id] < model.costs[words.keyOf[found->second]]) {
            // The id with the lowest cost stands for the pair in bigram lookups.
            words.keyOf[found->second] = static_cast<int32_t>(id);
        }
        // Probabilities of ids that share a pair are added up: 0.002 and 0.001 make 0.003. This
        // also runs for a new pair, which starts at 0.
        words.pairs[found->second].probability += modelProbability(model.costs[id]);
        words.pairOf[id] = found->second;
    }
    // Sized beforehand so the map need not rehash while it fills; of two bigrams with the same ids
    // the first is kept.
    words.following.reserve(model.bigrams.size());
    for (const ModelBigram& bigram : model.bigrams)
        words.following.emplace(static_cast<uint64_t>(bigram.previous) << 32 | bigram.word,
                                bigram.cost);
}

// Checks and normalises one entry, gives it a probability and adds it to its bucket, or folds it
// into the line already there. All entries have to be in before writeBuckets runs, because that
// reorders the buckets and positions no longer matches them.
void addEntry(ImportSet& set, std::string wordReading, const std::string& word, int64_t cost,
              const std::string& stemReading, const std::string& stemWord, bool baseForm,
              const std::string& ending, ProperKind proper) {
    ++set.tally.read;
    // Taken before prepareWordFields changes the reading in place; formatImportedWordLine gets it
    // beside the normalised one.
    std::string trueReading = wordReading;
    int result = prepareWordFields(wordReading, word);
    if (result != ENTRY_OK) {
        ++set.tally.skipped[result];
        return;
    }
    double probability = 0;
    if (set.model) {
        probability = set.model->probability(wordReading, word);
        std::string stem = stemReading;
        // The stem needs the same normalising as the model's readings, or the lookup would miss. A
        // stem that fails the checks leaves the whole word's probability as it is, and no skip is
        // counted.
        if (!stem.empty() && !stemWord.empty() && prepareWordFields(stem, stemWord) == ENTRY_OK) {
            double form = 0;
            std::string endingReading = ending;
            // The base form is rated by its stem alone, so 書く gets the probability of 書; any other
            // form with an ending is rated by stem and ending together.
            if (baseForm || ending.empty())
                form = set.model->probability(stem, stemWord);
            else if (prepareWordFields(endingReading, ending) == ENTRY_OK)
                form = set.model->formProbability(stem, stemWord, endingReading, ending);
            // A form the model knows both whole and in parts takes the larger value, not the sum.
            probability = std::max(probability, form);
        }
    }
    // Taken before the duplicate test, so duplicates use up a number too and no two lines end up
    // with the same order.
    int64_t order = set.arrivals++;
    std::vector<ImportLine>& bucket = set.buckets[yomibo::bucketOf(wordReading.c_str())];
    // The fields cannot contain a space after the checks above, so the joined text stands for
    // exactly one pair.
    std::string pair = wordReading + ' ' + word;
    // The position counts within the bucket. That is enough, as the bucket follows from the
    // reading and equal pairs land in the same one.
    auto [found, added] = set.positions.emplace(std::move(pair), bucket.size());
    if (!added) {
        ++set.tally.duplicates;
        ImportLine& kept = bucket[found->second];
        // The cheaper entry passes on its cost, its place in the order and its original reading
        // together; at equal cost the earlier one stays.
        if (cost < kept.cost) {
            kept.cost = cost;
            kept.order = order;
            kept.trueReading = std::move(trueReading);
        }
        kept.probability = std::max(kept.probability, probability);
        // The smaller ProperKind value wins, whichever entry came first and whichever was cheaper.
        kept.proper = std::min(kept.proper, proper);
        return;
    }
    bucket.push_back(ImportLine{std::move(wordReading), word, cost, order, probability,
                                std::move(trueReading), proper});
}

// Lists the .csv files and adds up their sizes first, so that progress has a fixed total, then
// reads them one by one. Rows that fail are only tallied; the result is false for folder, file or
// converter errors, and entries from files already read then remain in set.
bool readIpadic(const std::string& folder, ImportSet& set, const ProgressFn& progress,
                std::string* error) {
    std::vector<fs::path> files;
    std::error_code failure;
    int64_t total = 0;
    // Both opening the folder and stepping through it report into failure, which ends the loop and
    // is examined after it.
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (it->path().extension() != ".csv" || !it->is_regular_file()) continue;
        files.push_back(it->path());
        total += static_cast<int64_t>(it->file_size());
    }
    if (failure) {
        *error = "cannot read the ipadic folder " + folder + ": " + failure.message();
        return false;
    }
    if (files.empty()) {
        *error = "no .csv files in " + folder;
        return false;
    }
    // A folder lists its files in no fixed order. Sorting makes arrival numbers, and with them the
    // order among equal costs, the same from run to run.
    std::sort(files.begin(), files.end());
    Recoder recoder(DEVICE_ENCODING, SOURCE_ENCODING);
    if (!recoder.ok()) {
        *error = "iconv cannot convert EUC-JP to CP932";
        return false;
    }
    int64_t done = 0;
    for (const fs::path& file : files) {
        std::string text;
        if (!readWholeFile(file.string(), text, error)) return false;
        // Starts again for each file because consumed does; done carries the bytes of the files
        // before it.
        int64_t reported = 0;
        forEachLine(text, [&](std::string_view row, int64_t consumed) {
            if (!row.empty()) readIpadicRow(set, recoder, row);
            if (progress && consumed - reported >= PROGRESS_STEP) {
                reported = consumed;
                progress("reading", done + consumed, total);
            }
        });
        done += static_cast<int64_t>(text.size());
        if (progress) progress("reading", done, total);
    }
    return true;
}

// Takes entries from the okuri-nasi section alone; lines ahead of its header or under an okuri-ari
// header are passed over.
bool readSkk(const std::string& file, ImportSet& set, const ProgressFn& progress,
             std::string* error) {
    std::string text;
    if (!readWholeFile(file, text, error)) return false;
    Recoder recoder(DEVICE_ENCODING, SOURCE_ENCODING);
    if (!recoder.ok()) {
        *error = "iconv cannot convert EUC-JP to CP932";
        return false;
    }
    const int64_t total = static_cast<int64_t>(text.size());
    bool seenNasi = false;
    bool inNasi = false;
    int64_t reported = 0;
    forEachLine(text, [&](std::string_view line, int64_t consumed) {
        // The headers begin with semicolons themselves, so they must be recognised before the test
        // that drops comment lines.
        if (line.starts_with(SKK_OKURI_NASI)) {
            seenNasi = inNasi = true;
        } else if (line.starts_with(SKK_OKURI_ARI)) {
            inNasi = false;
        } else if (inNasi && !line.empty() && line[0] != ';') {
            readSkkEntry(set, recoder, line);
        }
        if (progress && consumed - reported >= PROGRESS_STEP) {
            reported = consumed;
            progress("reading", consumed, total);
        }
    });
    if (progress) progress("reading", total, total);
    // seenNasi stays set after an okuri-ari header has cleared inNasi. When it is still false no
    // line was ever passed on, so set is unchanged by this failure.
    if (!seenNasi) {
        *error = "no okuri-nasi section (\"" + std::string(SKK_OKURI_NASI) + "\") in " + file;
        return false;
    }
    return true;
}

namespace {

// Whether a reading holds kana (hiragana, or the long vowel mark of katakana
// words): punctuation and symbols have none.
bool hasKana(const std::string& reading) {
    // Stops one byte before the end, since kana take two bytes. Readings come here already in
    // hiragana, so the katakana row is not tested.
    for (size_t i = 0; i + 1 < reading.size();) {
        auto lead = static_cast<unsigned char>(reading[i]);
        if (!yomibo::isLeadByte(lead)) {
            ++i;
            continue;
        }
        auto trail = static_cast<unsigned char>(reading[i + 1]);
        // The first range runs from ぁ at 0x829F to ん at 0x82F1; 0x815B is the long vowel mark.
        if ((lead == 0x82 && trail >= 0x9F && trail <= 0xF1) || (lead == 0x81 && trail == 0x5B))
            return true;
        i += 2;
    }
    return false;
}

// context is an index into contexts and pair one into words.pairs, both local to a run of
// addPhraseSeeds.
struct SeedCandidate {
    int32_t context;
    int32_t pair;
    double probability;  // of the pair after the context
};

}  // namespace

// Turns the model's bigrams into phrase lines. Bigrams are pooled by the context learnablePhrase
// gives and by next pair, then turned into conditional probabilities, cut down per context and
// given out while buckets have room. It needs set.positions filled by the readers; on an empty set
// no pair is usable and nothing is added.
void addPhraseSeeds(const LanguageModel& model, const ModelWords& words, ImportSet& set,
                    const PhraseLimits& limits) {
    // Next words: pairs the word dictionary gets, with kana in their reading.
    std::vector<char> usable(words.pairs.size(), 0);
    for (size_t i = 0; i < words.pairs.size(); ++i) {
        const ModelPair& pair = words.pairs[i];
        // The pair's reading is normalised already, so this key matches the ones addEntry stored.
        usable[i] = static_cast<char>(
            hasKana(pair.reading) &&
            set.positions.count(std::string(pair.reading).append(1, ' ').append(pair.word)) != 0);
    }
    std::unordered_map<std::string, int32_t> contextIndex;
    std::vector<std::string> contexts;
    std::vector<double> contextWeight;  // the frequency of the previous words pooled in it
    // Saves the lookup by text for later bigrams of the same previous word, and marks that its
    // weight has been counted.
    std::vector<int32_t> contextOf(model.keys.size(), -1);  // by previous word, once known
    // (context, pair) and P(previous, next), summed per key once sorted.
    std::vector<std::pair<uint64_t, double>> mass;
    mass.reserve(model.bigrams.size());
    char context[yomibo::READING_SIZE], normalReading[yomibo::READING_SIZE];
    for (const ModelBigram& bigram : model.bigrams) {
        int32_t pair = words.pairOf[bigram.word];
        const std::string& previous = words.wordOf[bigram.previous];
        // A negative pair must be ruled out before it is used as an index into usable.
        if (pair < 0 || !usable[pair] || previous.empty()) continue;
        const ModelPair& next = words.pairs[pair];
        if (!yomibo::learnablePhrase(previous.c_str(), next.word.c_str(), next.reading.c_str(),
                                     context, normalReading))
            continue;
        double previousProbability = modelProbability(model.costs[bigram.previous]);
        int32_t& c = contextOf[bigram.previous];
        // The weight is added once per previous word, not per bigram. A word with five followers
        // would otherwise count five times in the divisor and its probabilities would come out too
        // small.
        if (c < 0) {
            auto [found, added] =
                contextIndex.emplace(context, static_cast<int32_t>(contexts.size()));
            if (added) {
                contexts.emplace_back(context);
                contextWeight.push_back(0);
            }
            c = found->second;
            contextWeight[c] += previousProbability;
        }
        // With the context in the high half, sorting by key brings equal context and pair
        // together: context 2 and pair 5 give 0x0000000200000005.
        uint64_t key = (static_cast<uint64_t>(c) << 32) | static_cast<uint32_t>(pair);
        mass.emplace_back(key, previousProbability * modelProbability(bigram.cost));
    }
    std::sort(mass.begin(), mass.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    // Each context's likeliest next words.
    std::vector<SeedCandidate> candidates;
    for (size_t i = 0; i < mass.size();) {
        uint64_t key = mass[i].first;
        double joint = 0;
        // Suppose two previous words of 0.02 and 0.01 share a context and are followed by the same
        // pair with 0.1 and 0.4. The joint sum is 0.002 + 0.004 = 0.006, the weight 0.03 and the
        // conditional probability 0.2.
        for (; i < mass.size() && mass[i].first == key; ++i) joint += mass[i].second;
        auto c = static_cast<int32_t>(key >> 32);
        double conditional = joint / contextWeight[c];
        if (conditional >= limits.minProbability)
            candidates.push_back(
                SeedCandidate{c, static_cast<int32_t>(key & 0xFFFFFFFFu), conditional});
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](const SeedCandidate& a, const SeedCandidate& b) {
                  // The candidates of a context must end up side by side for the loop below. Equal
                  // weights are therefore told apart by the context's text, which is unique, and
                  // the pair index settles the last ties.
                  if (a.context != b.context) {
                      if (contextWeight[a.context] != contextWeight[b.context])
                          return contextWeight[a.context] > contextWeight[b.context];
                      return contexts[a.context] < contexts[b.context];
                  }
                  if (a.probability != b.probability) return a.probability > b.probability;
                  return a.pair < b.pair;
              });
    // Contexts by frequency, while their bucket has room for all their lines.
    int64_t room[yomibo::DICT_BUCKETS];
    // The limit covers the bytes of new seeds alone; what a bucket file already holds is not
    // deducted.
    std::fill(std::begin(room), std::end(room), limits.bucketBytes);
    int64_t order = 0;
    for (size_t first = 0; first < candidates.size();) {
        size_t last = first;
        while (last < candidates.size() && candidates[last].context == candidates[first].context)
            ++last;
        // A negative perContext is raised to 0 first, as the cast to size_t would turn it into a
        // huge count.
        size_t kept = std::min(last - first, static_cast<size_t>(std::max(limits.perContext, 0)));
        const std::string& text = contexts[candidates[first].context];
        int b = yomibo::bucketOf(text.c_str());
        int64_t bytes = 0;
        for (size_t i = first; i < first + kept; ++i) {
            const ModelPair& pair = words.pairs[candidates[i].pair];
            // Texts of 4, 4 and 6 bytes count as 18.
            bytes += static_cast<int64_t>(text.size() + pair.word.size() + pair.reading.size() + 4);
        }
        // A context goes in whole or not at all. One that does not fit takes no room, so a shorter
        // context later in the order may still find its place.
        if (bytes <= room[b]) {
            room[b] -= bytes;
            for (size_t i = first; i < first + kept; ++i) {
                const ModelPair& pair = words.pairs[candidates[i].pair];
                set.phrases[b].push_back(
                    PhraseSeed{text, pair.word, pair.reading, candidates[i].probability, order++});
            }
        }
        // Moves on by last, not by kept, so the candidates beyond perContext are passed over.
        first = last;
    }
}

namespace {

// The lines of a bucket's bytes as the module parses them ("reading word", or
// "context word reading"), and where its scan ends.
void learnedLines(const std::string& bytes, bool phrase, std::unordered_set<std::string>& lines,
                  int64_t* scanEnd) {
    // The parser writes its fields into these buffers again for each line, so they have to be
    // copied into the set before the next call.
    char first[yomibo::DICT_FIELD_SIZE];
    char second[yomibo::DICT_FIELD_SIZE];
    char third[yomibo::DICT_FIELD_SIZE];
    char* const outputs[] = {first, second, third};
    yomibo::ByteSource source{bytes, 0};
    int32_t start = 0, length = 0;
    while (yomibo::parseDictLine(source, outputs, phrase ? 3 : 2, &start, &length)) {
        std::string reading(std::strlen(outputs[phrase ? 2 : 0]) + 1, '\0');
        // Lines in the file may hold a reading that is not normalised; without this step the same
        // entry would be added a second time.
        yomibo::normalizeReading(outputs[phrase ? 2 : 0], reading.data(), 0);
        reading.resize(std::strlen(reading.c_str()));
        // The field order must equal that of the keys writeBuckets looks up: reading and word, or
        // context, word and reading.
        lines.insert(phrase ? std::string(first) + ' ' + second + ' ' + reading
                            : reading + ' ' + second);
    }
    *scanEnd = start;
}

// What a merge started from: whether the bucket existed, and its size as read.
struct MergeBase {
    // A new bucket has no size to compare, so existence is kept apart from a size of 0.
    bool existed = false;
    size_t size = 0;
};

// Reads bucket b of stem into file (its path set) with the lines the module
// parses from it; a last line without its line end gets one.
bool readForMerge(const WCHAR* stem, int b, Replacement& file,
                  std::unordered_set<std::string>& lines, MergeBase* base, std::string* error,
                  std::vector<std::string>* warnings) {
    std::string& bytes = file.bytes;
    FileStamp stamp;
    if (!readBucketFile(file.path, bytes, &stamp, error)) return false;
    base->existed = stamp.exists;
    // Recorded before a missing line end is added below, so that this repair alone already makes
    // the bucket count as changed.
    base->size = bytes.size();
    if (stamp.exists) {
        int64_t scanEnd = 0;
        learnedLines(bytes, isPhraseStem(stem), lines, &scanEnd);
        // Carries the mode of the file read over to its replacement.
        file.mode = stamp.mode;
        // Line ends alone after the scan's end hide nothing and give no warning; any other byte
        // there does. The import goes on in either case.
        if (bytes.find_first_not_of("\r\n", static_cast<size_t>(scanEnd)) != std::string::npos)
            warnings->push_back(
                file.path + ": an empty line or one beginning with a space at byte " +
                std::to_string(scanEnd) + " hides the lines after it from every lookup");
    }
    // A last line without its line end would run into the first new line.
    if (!bytes.empty() && bytes.back() != '\n') bytes += bytes.back() == '\r' ? "\n" : "\r\n";
    return true;
}

// Known lines first, by their score; the others by cost; ties by arrival. With
// a model, a proper noun it does not know goes behind the unknown common words
// of its own reading, which it would otherwise stand before; returns how many
// did so.
int64_t orderWordLines(std::vector<ImportLine>& lines, bool model) {
    // Sorts lines in place. The score of a known line is log10 of its probability less one for
    // each character of the reading after the first: 0.01 with three characters gives -2 - 2 = -4,
    // the same as 0.0001 with one character.
    std::vector<double> score(lines.size());
    std::vector<size_t> order(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        order[i] = i;
        if (lines[i].probability > 0)
            score[i] = std::log10(lines[i].probability) -
                       LENGTH_WEIGHT * (characterCount(lines[i].reading) - 1);
    }
    // Indices are sorted instead of lines so that score still fits. An unknown line's score
    // remains 0 but is never compared, as known and unknown lines are separated first. The order
    // numbers are unique, which leaves no undecided ties for an unstable sort.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t c) {
        const ImportLine& x = lines[a];
        const ImportLine& y = lines[c];
        bool knownX = x.probability > 0, knownY = y.probability > 0;
        if (knownX != knownY) return knownX;
        if (knownX && score[a] != score[c]) return score[a] > score[c];
        return x.cost != y.cost ? x.cost < y.cost : x.order < y.order;
    });
    std::vector<ImportLine> sorted;
    sorted.reserve(lines.size());
    for (size_t i : order) sorted.push_back(std::move(lines[i]));
    lines = std::move(sorted);
    if (!model) return 0;
    // The places of each reading's unknown lines stay; the common words take the first.
    std::unordered_map<std::string, std::vector<size_t>> places;
    // Only readings with an unknown proper noun need regrouping, so only these get an entry.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].probability == 0 && lines[i].proper != NOT_PROPER)
            places.try_emplace(lines[i].reading);
    // A second pass gathers the positions of all unknown lines of those readings, common words
    // among them, in rising order.
    for (size_t i = 0; i < lines.size(); ++i) {
        auto found = lines[i].probability == 0 ? places.find(lines[i].reading) : places.end();
        if (found != places.end()) found->second.push_back(i);
    }
    int64_t moved = 0;
    std::vector<ImportLine> group;
    // The map's order does not matter, because no line belongs to two readings.
    for (const auto& [reading, at] : places) {
        group.clear();
        for (size_t i : at) group.push_back(std::move(lines[i]));
        bool commonLater = false;
        // Walks from the back to count the proper nouns that have a common word somewhere after
        // them. For proper, common, proper that is one: the first moves back, the last was behind
        // already.
        for (size_t k = group.size(); k-- > 0;) {
            if (group[k].proper == NOT_PROPER)
                commonLater = true;
            else if (commonLater)
                ++moved;
        }
        // Stable, so the order by cost and arrival survives within the common words and within the
        // proper nouns.
        std::stable_partition(group.begin(), group.end(),
                              [](const ImportLine& line) { return line.proper == NOT_PROPER; });
        // The group returns to the very positions it came from, so lines of other readings keep
        // their places.
        for (size_t k = 0; k < at.size(); ++k) lines[at[k]] = std::move(group[k]);
    }
    return moved;
}

}  // namespace

// Builds the new contents of every bucket in memory and replaces files only after all of them were
// read, so a read error leaves the buckets as they stood when merging began. set is changed on the
// way: its lines are reordered and its tally grows.
bool writeBuckets(ImportSet& set, const WriteOptions& options, const ProgressFn& progress,
                  std::string* error, std::vector<std::string>* warnings) {
    error->clear();
    // What is read and merged here is what replaces the buckets: no other writer between.
    DictionaryLock lock(error);
    if (!lock.held()) return false;
    // An import stopped before: its buckets cut off between their moves made whole.
    if (importUnfinished()) mendUnfinishedImport();
    bool seeds = false;
    for (const auto& bucket : set.phrases) seeds |= !bucket.empty();
    // Word buckets take the first DICT_BUCKETS places and phrase buckets, when there are seeds,
    // the places after them; bucket b of the phrases is at DICT_BUCKETS + b.
    std::vector<Replacement> files(static_cast<size_t>(yomibo::DICT_BUCKETS) * (seeds ? 2 : 1));
    for (int b = 0; b < yomibo::DICT_BUCKETS; ++b) {
        if (!bucketHostPath(yomibo::DICT_STEM_WORD, b, files[b].path, error)) return false;
        if (seeds && !bucketHostPath(yomibo::DICT_STEM_PHRASE, b,
                                     files[yomibo::DICT_BUCKETS + b].path, error))
            return false;
    }
    std::string phraseFolder;
    if (!bucketHostPath(yomibo::DICT_STEM_PHRASE, 0, phraseFolder, error)) return false;
    phraseFolder = fs::path(phraseFolder).parent_path().string();
    std::error_code failure;
    // Runs without seeds as well, so the phrase folder exists after an import of words alone. A
    // folder already there is no error.
    fs::create_directories(phraseFolder, failure);
    if (failure) {
        *error = "cannot create " + phraseFolder + ": " + failure.message();
        return false;
    }

    std::vector<bool> unchanged(files.size(), false);
    for (int b = 0; b < yomibo::DICT_BUCKETS; ++b) {
        std::unordered_set<std::string> pairs;
        MergeBase wordBase;
        if (!readForMerge(yomibo::DICT_STEM_WORD, b, files[b], pairs, &wordBase, error, warnings))
            return false;
        std::vector<ImportLine>& lines = set.buckets[b];
        set.tally.properLast += orderWordLines(lines, set.model != nullptr);
        for (const ImportLine& line : lines) {
            // Without a model nothing is known about frequency, so names of organisations are kept
            // then.
            if (set.model != nullptr && line.proper == ORGANISATION && line.probability == 0) {
                ++set.tally.properLeftOut;
                continue;
            }
            // The set is not extended with new lines here; addEntry has already made each pair
            // unique within the import.
            if (pairs.count(line.reading + ' ' + line.word) != 0) {
                ++set.tally.present;
                continue;
            }
            // New lines go to the end, so lines already in the bucket stay ahead of everything
            // imported.
            files[b].bytes += formatImportedWordLine(line.reading, line.word, line.trueReading);
            // The tally counts lines as they are merged, before the files are replaced; after a
            // failed write it still includes them.
            ++set.tally.written;
            if (line.probability > 0) ++set.tally.known;
        }
        if (seeds) {
            Replacement& file = files[yomibo::DICT_BUCKETS + b];
            std::unordered_set<std::string> phrases;
            MergeBase phraseBase;
            if (!readForMerge(yomibo::DICT_STEM_PHRASE, b, file, phrases, &phraseBase, error,
                              warnings))
                return false;
            std::vector<PhraseSeed>& seedLines = set.phrases[b];
            // Seeds arrive context by context. Here they are ranked by probability across all
            // contexts of the bucket, with the order of arrival for ties.
            std::stable_sort(
                seedLines.begin(), seedLines.end(), [](const PhraseSeed& x, const PhraseSeed& y) {
                    return x.probability != y.probability ? x.probability > y.probability
                                                          : x.order < y.order;
                });
            for (const PhraseSeed& seed : seedLines) {
                // insert tests and records in one step, so a seed equal to an earlier one of this
                // run counts as present too.
                if (!phrases.insert(seed.context + ' ' + seed.word + ' ' + seed.reading).second) {
                    ++set.tally.phrasesPresent;
                    continue;
                }
                file.bytes += formatPhraseLine(seed.context, seed.word, seed.reading);
                ++set.tally.phrases;
            }
            // A bucket that did not exist is never unchanged, so it is written even when no line
            // was added.
            unchanged[yomibo::DICT_BUCKETS + b] =
                phraseBase.existed && file.bytes.size() == phraseBase.size;
        }
        // Lines are only added: an existing bucket of the same size is left alone.
        unchanged[b] = wordBase.existed && files[b].bytes.size() == wordBase.size;
        if (progress) progress("merging", b + 1, yomibo::DICT_BUCKETS);
    }
    std::vector<Replacement> changed;
    // The contents are moved out, so files must not be read after this loop.
    for (size_t f = 0; f < files.size(); ++f)
        if (!unchanged[f]) changed.push_back(std::move(files[f]));
    if (!set.conversionImage.empty()) {
        Replacement model;
        if (!conversionModelHostPath(model.path, error)) return false;
        std::string old;
        FileStamp stamp;
        if (!readBucketFile(model.path, old, &stamp, error)) return false;
        // The image is replaced as a whole and may change without changing its size, so the bytes
        // themselves are compared.
        if (!stamp.exists || old != set.conversionImage) {
            model.bytes = set.conversionImage;
            changed.push_back(std::move(model));
        }
    }
    WriteBudget budget{options.failAfterBytes};
    if (progress) progress("writing", 0, 1);
    // The mark stands from before the first move to after the last, so that an import
    // stopped between them is known for what it is; an import stopped before finds
    // every line it wrote in place and finishes here.
    if (!changed.empty() && !replaceFiles(changed, &budget, error, markImportUnfinished))
        return false;
    // Reached even when no file changed, which removes a mark left by an import that stopped after
    // its last move.
    if (!clearImportMark(error)) return false;
    if (progress) progress("writing", 1, 1);
    return true;
}

// After a full run read equals skipped, duplicates, contracted forms and lines kept, and the lines
// kept split into written, present and organisations left out. For example, 100 = 5 + 10 + 2 + 83,
// with 83 = 60 + 20 + 3. The organisations are named in modelSummary.
std::string importSummary(const char* source, const ImportTally& tally) {
    int64_t skipped = 0;
    for (int64_t count : tally.skipped) skipped += count;
    std::string line = std::string(source) + ": " + std::to_string(tally.read) + " entries read, " +
                       std::to_string(tally.written) + " lines written, " +
                       std::to_string(tally.duplicates) + " duplicates, " +
                       std::to_string(tally.present) + " already present, " +
                       std::to_string(skipped) + " skipped (";
    for (int r = 0; r < SKIP_REASON_COUNT; ++r) {
        if (r > 0) line += ", ";
        // r indexes both the counts and the names, so the names must follow the order of
        // SkipReason.
        line += std::to_string(tally.skipped[r]) + " " + SKIP_REASON_NAMES[r];
    }
    line += ")";
    if (tally.fragments > 0)
        line += ", " + std::to_string(tally.fragments) + " contracted forms left out";
    return line;
}

// Words read can exceed the word lines, skips and missing readings together, because several model
// keys may share one line.
std::string modelSummary(const ModelWords& words, const ImportTally& tally) {
    int64_t skipped = 0;
    for (int64_t count : words.skipped) skipped += count;
    std::string line = "model: " + std::to_string(words.keys) + " words read, " +
                       std::to_string(words.pairs.size()) + " word lines, " +
                       std::to_string(words.noReading) + " without a reading, " +
                       std::to_string(skipped) + " skipped (";
    for (int r = 0; r < SKIP_REASON_COUNT; ++r) {
        if (r > 0) line += ", ";
        line += std::to_string(words.skipped[r]) + " " + SKIP_REASON_NAMES[r];
    }
    line += "); " + std::to_string(tally.known) + " lines written by their frequency, ";
    // Proper nouns get a mention only if the model changed their treatment in this run.
    if (tally.properLast > 0 || tally.properLeftOut > 0)
        line += std::to_string(tally.properLast) +
                " proper nouns it never saw put behind the common words of their reading and " +
                std::to_string(tally.properLeftOut) + " names of organisations left out, ";
    return line + std::to_string(tally.phrases) + " phrase lines written, " +
           std::to_string(tally.phrasesPresent) + " already present";
}
