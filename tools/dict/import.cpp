#include "tools/dict/import.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "platform/files.h"
#include "settings/settings.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/device.h"

namespace fs = std::filesystem;

namespace {

// Progress is reported after about this many source bytes.
constexpr int64_t PROGRESS_STEP = 1 << 16;
constexpr const char* SOURCE_ENCODING = "EUC-JP";
constexpr const char* DEVICE_ENCODING = "CP932";
// Fields of an ipadic row, and the ones taken.
constexpr size_t IPADIC_FIELDS = 13;
constexpr size_t IPADIC_SURFACE = 0;
constexpr size_t IPADIC_COST = 3;
constexpr size_t IPADIC_READING = 11;
// SKK section headers.
constexpr std::string_view SKK_OKURI_ARI = ";; okuri-ari entries.";
constexpr std::string_view SKK_OKURI_NASI = ";; okuri-nasi entries.";

std::string errnoText() {
    return std::strerror(errno);
}

bool readWholeFile(const std::string& path, std::string& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + errnoText();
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

void countSkip(ImportSet& set, SkipReason reason) {
    ++set.tally.read;
    ++set.tally.skipped[reason];
}

// Converts the source texts to Shift-JIS and adds the entry.
void addSourceEntry(ImportSet& set, Recoder& recoder, std::string_view reading,
                    std::string_view word, bool katakanaReading, int64_t cost) {
    std::string sjisReading, sjisWord;
    if (!recoder.convert(reading, sjisReading) || !recoder.convert(word, sjisWord)) {
        countSkip(set, SKIP_NOT_CP932);
        return;
    }
    if (katakanaReading) sjisReading = katakanaToHiragana(sjisReading);
    addEntry(set, std::move(sjisReading), sjisWord, cost);
}

// Calls fn for each line of text (without its LF or a CR before it), with the
// bytes consumed so far.
template <typename Fn>
void forEachLine(const std::string& text, Fn fn) {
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

void readIpadicRow(ImportSet& set, Recoder& recoder, std::string_view row) {
    std::string_view fields[IPADIC_FIELDS];
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t comma = row.find(',', start);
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
    if (count != IPADIC_FIELDS || costText.empty() || parsed.ec != std::errc() ||
        parsed.ptr != costText.data() + costText.size()) {
        countSkip(set, SKIP_MALFORMED);
        return;
    }
    addSourceEntry(set, recoder, fields[IPADIC_READING], fields[IPADIC_SURFACE], true, cost);
}

void readSkkEntry(ImportSet& set, Recoder& recoder, std::string_view line) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= line.size() ||
        line[space + 1] != '/') {
        countSkip(set, SKIP_MALFORMED);
        return;
    }
    std::string_view reading = line.substr(0, space);
    // Candidates stand between slashes; text after the last one is no candidate.
    size_t start = space + 2;
    for (size_t slash; (slash = line.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
        std::string_view candidate = line.substr(start, slash - start);
        size_t note = candidate.find(';');
        if (note != std::string_view::npos) candidate = candidate.substr(0, note);
        addSourceEntry(set, recoder, reading, candidate, false, set.arrivals);
    }
}

}  // namespace

void addEntry(ImportSet& set, std::string reading, const std::string& word, int64_t cost) {
    ++set.tally.read;
    int result = prepareWordFields(reading, word);
    if (result != ENTRY_OK) {
        ++set.tally.skipped[result];
        return;
    }
    int64_t order = set.arrivals++;
    std::vector<ImportLine>& bucket = set.buckets[bucketOf(reading.c_str())];
    std::string pair = reading + ' ' + word;
    auto [found, added] = set.positions.emplace(std::move(pair), bucket.size());
    if (!added) {
        ++set.tally.duplicates;
        ImportLine& kept = bucket[found->second];
        if (cost < kept.cost) {
            kept.cost = cost;
            kept.order = order;
        }
        return;
    }
    bucket.push_back(ImportLine{std::move(reading), word, cost, order});
}

bool readIpadic(const std::string& folder, ImportSet& set, const ProgressFn& progress,
                std::string* error) {
    std::vector<fs::path> files;
    std::error_code failure;
    int64_t total = 0;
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
    if (!seenNasi) {
        *error = "no okuri-nasi section (\"" + std::string(SKK_OKURI_NASI) + "\") in " + file;
        return false;
    }
    return true;
}

namespace {

// The reading and word pairs of a bucket file as the module parses them, and
// where its scan ends; the file must exist.
bool learnedPairs(int b, std::unordered_set<std::string>& pairs, int64_t* scanEnd,
                  std::string* error) {
    if (!wordDict.seekBucket(b, DICT_STEM_WORD)) {
        *error = "cannot open the word dictionary's bucket " + std::to_string(b);
        return false;
    }
    char reading[DICT_FIELD_SIZE];
    char word[DICT_FIELD_SIZE];
    while (readWordLine(reading, word)) pairs.insert(std::string(reading) + ' ' + word);
    *scanEnd = wordDict.lineStart;
    wordDict.closeAll();
    return true;
}

}  // namespace

bool writeWordBuckets(ImportSet& set, const WriteOptions& options, const ProgressFn& progress,
                      std::string* error, std::vector<std::string>* warnings) {
    error->clear();
    std::vector<Replacement> files(DICT_BUCKETS);
    for (int b = 0; b < DICT_BUCKETS; ++b)
        if (!bucketHostPath(DICT_STEM_WORD, b, files[b].path, error)) return false;
    std::string phraseFolder;
    if (!bucketHostPath(DICT_STEM_PHRASE, 0, phraseFolder, error)) return false;
    phraseFolder = fs::path(phraseFolder).parent_path().string();
    std::error_code failure;
    fs::create_directories(phraseFolder, failure);
    if (failure) {
        *error = "cannot create " + phraseFolder + ": " + failure.message();
        return false;
    }

    std::vector<bool> unchanged(DICT_BUCKETS, false);
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        std::string& bytes = files[b].bytes;
        FileStamp stamp;
        std::unordered_set<std::string> pairs;
        if (!readBucketFile(files[b].path, bytes, &stamp, error)) return false;
        if (stamp.exists) {
            int64_t scanEnd = 0;
            if (!learnedPairs(b, pairs, &scanEnd, error)) return false;
            files[b].mode = stamp.mode;
            if (bytes.find_first_not_of("\r\n", static_cast<size_t>(scanEnd)) != std::string::npos)
                warnings->push_back(
                    files[b].path + ": an empty line or one beginning with a space at byte " +
                    std::to_string(scanEnd) + " hides the lines after it from every lookup");
        }
        const size_t oldSize = bytes.size();
        // A last line without its line end would run into the first new line.
        if (!bytes.empty() && bytes.back() != '\n') bytes += bytes.back() == '\r' ? "\n" : "\r\n";

        std::vector<ImportLine>& lines = set.buckets[b];
        std::stable_sort(lines.begin(), lines.end(), [](const ImportLine& a, const ImportLine& c) {
            return a.cost != c.cost ? a.cost < c.cost : a.order < c.order;
        });
        for (const ImportLine& line : lines) {
            if (pairs.count(line.reading + ' ' + line.word) != 0) {
                ++set.tally.present;
                continue;
            }
            bytes += formatWordLine(line.reading, line.word);
            ++set.tally.written;
        }
        // Lines are only added: an existing bucket of the same size is left alone.
        unchanged[b] = stamp.exists && bytes.size() == oldSize;
        if (progress) progress("merging", b + 1, DICT_BUCKETS);
    }
    std::vector<Replacement> changed;
    for (int b = 0; b < DICT_BUCKETS; ++b)
        if (!unchanged[b]) changed.push_back(std::move(files[b]));
    WriteBudget budget{options.failAfterBytes};
    if (progress) progress("writing", 0, 1);
    if (!changed.empty() && !replaceFiles(changed, &budget, error)) return false;
    if (progress) progress("writing", 1, 1);
    return true;
}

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
        line += std::to_string(tally.skipped[r]) + " " + SKIP_REASON_NAMES[r];
    }
    return line + ")";
}
