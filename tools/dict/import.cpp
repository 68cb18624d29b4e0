#include "tools/dict/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Beside each bucket file while an import writes it.
constexpr const WCHAR* NEW_FILE_SUFFIX = u".new";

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

struct BucketFiles {
    std::string path;     // host path of the bucket file
    std::string newPath;  // host path of its replacement while it is written
};

bool mapBucket(int b, BucketFiles& files, std::string* error) {
    std::u16string device;
    if (!bucketDevicePath(DICT_STEM_WORD, b, device) || !deviceToHost(device, files.path, error) ||
        !deviceToHost(device + NEW_FILE_SUFFIX, files.newPath, error)) {
        if (error->empty()) *error = "the word dictionary's path does not fit";
        return false;
    }
    return true;
}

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

// Writes the bytes to a new file, flushed to the disk; *budget counts down the
// bytes an injected failure allows (negative: no limit).
bool writeNewFile(const std::string& path, const std::string& bytes, mode_t mode, int64_t* budget,
                  std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = "cannot create " + path + ": " + errnoText();
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 20);
        if (*budget >= 0 && static_cast<int64_t>(chunk) > *budget) {
            errno = EIO;
            ok = false;
            break;
        }
        ssize_t wrote = write(fd, bytes.data() + done, chunk);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(wrote);
        if (*budget >= 0) *budget -= wrote;
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (!ok) *error = "cannot write " + path + ": " + errnoText();
    if (close(fd) != 0 && ok) {
        *error = "cannot write " + path + ": " + errnoText();
        ok = false;
    }
    return ok;
}

void syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool writeWordBuckets(ImportSet& set, const WriteOptions& options, const ProgressFn& progress,
                      std::string* error, std::vector<std::string>* warnings) {
    error->clear();
    BucketFiles files[DICT_BUCKETS];
    for (int b = 0; b < DICT_BUCKETS; ++b)
        if (!mapBucket(b, files[b], error)) return false;
    std::string phraseFolder;
    {
        std::u16string device;
        if (!bucketDevicePath(DICT_STEM_PHRASE, 0, device) ||
            !deviceToHost(device, phraseFolder, error)) {
            if (error->empty()) *error = "the phrase dictionary's path does not fit";
            return false;
        }
        phraseFolder = fs::path(phraseFolder).parent_path().string();
    }
    const std::string wordFolder = fs::path(files[0].path).parent_path().string();
    for (const std::string& folder : {wordFolder, phraseFolder}) {
        std::error_code failure;
        fs::create_directories(folder, failure);
        if (failure) {
            *error = "cannot create " + folder + ": " + failure.message();
            return false;
        }
    }

    // A rewrite cut off before is finished or undone as the module does it: a
    // stale X.new beside X (this tool killed while writing) is removed; an X.new
    // without X is the module's complete new content, cut off before its move.
    for (const BucketFiles& f : files) {
        struct stat st;
        if (lstat(f.newPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (lstat(f.path.c_str(), &st) == 0) {
            unlink(f.newPath.c_str());
        } else if (errno == ENOENT) {
            rename(f.newPath.c_str(), f.path.c_str());
        }
    }
    syncFolder(wordFolder);
    // Buckets created empty here (so that this tool never leaves an X.new
    // without its X), removed again when the import fails.
    std::vector<std::string> created;

    int64_t budget = options.failAfterBytes;
    int written = 0;
    auto discard = [&] {
        for (int b = 0; b < written; ++b) unlink(files[b].newPath.c_str());
        for (const std::string& path : created) unlink(path.c_str());
    };
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        std::string bytes;
        mode_t mode = 0644;
        std::unordered_set<std::string> pairs;
        struct stat st;
        if (lstat(files[b].path.c_str(), &st) == 0) {
            int64_t scanEnd = 0;
            if (!S_ISREG(st.st_mode)) {
                *error = files[b].path + " is not a file";
            } else if (readWholeFile(files[b].path, bytes, error) &&
                       learnedPairs(b, pairs, &scanEnd, error)) {
                mode = st.st_mode & 07777;
                if (bytes.find_first_not_of("\r\n", static_cast<size_t>(scanEnd)) !=
                    std::string::npos)
                    warnings->push_back(files[b].path +
                                        ": an empty line or one beginning with a "
                                        "space at byte " +
                                        std::to_string(scanEnd) +
                                        " hides the lines after it from every lookup");
            }
            if (!error->empty()) {
                discard();
                return false;
            }
        } else if (errno != ENOENT) {
            *error = "cannot read " + files[b].path + ": " + errnoText();
            discard();
            return false;
        }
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
        if (lstat(files[b].path.c_str(), &st) != 0) {
            int fd = open(files[b].path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) {
                *error = "cannot create " + files[b].path + ": " + errnoText();
                discard();
                return false;
            }
            close(fd);
            created.push_back(files[b].path);
            syncFolder(wordFolder);
        }
        if (!writeNewFile(files[b].newPath, bytes, mode, &budget, error)) {
            written = b + 1;  // the failed file may exist in part
            discard();
            return false;
        }
        written = b + 1;
        if (progress) progress("writing", b + 1, DICT_BUCKETS);
    }
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        if (rename(files[b].newPath.c_str(), files[b].path.c_str()) != 0) {
            // Files renamed so far are whole new ones, the others whole old ones.
            *error = "cannot replace " + files[b].path + ": " + errnoText();
            for (int rest = b; rest < DICT_BUCKETS; ++rest) unlink(files[rest].newPath.c_str());
            return false;
        }
    }
    syncFolder(wordFolder);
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
