#include "dictionary/dict_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_record.h"
#include "common/sjis.h"
#include "common/state_reset.h"
#include "composition/cycle.h"
#include "dictionary/bucket_image.h"
#include "dictionary/dictionary_state_internal.h"
#include "dictionary/line_parse.h"
#include "platform/files.h"
#include "platform/files_replace.h"

namespace yomibo {

namespace {
// At load both dictionaries are closed.
[[maybe_unused]] const int dictionariesRegistered =
    registerModuleStateReset([] { closeDictionaries(); });
}  // namespace

namespace {

// What GetFileSize returns when it fails.
constexpr DWORD FILE_SIZE_UNKNOWN = 0xFFFFFFFFu;

// Appends src to path at *used; false when it (with the terminator) would not fit.
bool appendUnits(WCHAR* path, int* used, const WCHAR* src, int srcLimit) {
    for (int i = 0; i < srcLimit && src[i] != 0; ++i) {
        if (*used + 1 >= DICT_PATH_UNITS) return false;
        path[(*used)++] = src[i];
    }
    path[*used] = 0;
    return true;
}

// Appends the backslash before a name, unless the directory already ends with one
// ("\Dic\", a directory the options dialog accepts), which would make a doubled
// separator.
bool appendSeparator(WCHAR* path, int* used) {
    if (*used > 0 && path[*used - 1] == TEXT('\\')) return true;
    return appendUnits(path, used, TEXT("\\"), 1);
}

bool seekTo(HANDLE file, LONG offset, DWORD method) {
    return SetFilePointer(file, offset, nullptr, method) != INVALID_SET_FILE_POINTER;
}

// True only when exactly `count` bytes were read.
bool readExactly(HANDLE file, char* dst, DWORD count) {
    DWORD got = 0;
    return ReadFile(file, dst, count, &got, nullptr) && got == count;
}

// Rewrites read and write the files in pieces of this size.
constexpr DWORD WHOLE_FILE_CHUNK = 64 * 1024;

// The whole content of an open file; false on a failed or short read.
bool readWholeFile(HANDLE file, std::string& content) {
    const DWORD size = GetFileSize(file, nullptr);
    if (size == FILE_SIZE_UNKNOWN || !seekTo(file, 0, FILE_BEGIN)) return false;
    content.resize(size);
    for (DWORD done = 0; done < size;) {
        DWORD chunk = std::min(size - done, WHOLE_FILE_CHUNK);
        if (!readExactly(file, content.data() + done, chunk)) return false;
        done += chunk;
    }
    return true;
}

// Whether the open file holds exactly `expected`, read piece by piece (no second
// copy of a large bucket); *failed when a read fails or falls short.
bool fileHolds(HANDLE file, const std::string& expected, bool* failed) {
    *failed = false;
    const DWORD size = GetFileSize(file, nullptr);
    if (size == FILE_SIZE_UNKNOWN || !seekTo(file, 0, FILE_BEGIN)) {
        *failed = true;
        return false;
    }
    if (size != expected.size()) return false;
    std::vector<char> piece(std::min<DWORD>(size, WHOLE_FILE_CHUNK));
    for (DWORD done = 0; done < size;) {
        DWORD chunk = std::min(size - done, WHOLE_FILE_CHUNK);
        if (!readExactly(file, piece.data(), chunk)) {
            *failed = true;
            return false;
        }
        if (std::memcmp(piece.data(), expected.data() + done, chunk) != 0) return false;
        done += chunk;
    }
    return true;
}

HANDLE openBucketFile(const WCHAR* path, DWORD disposition) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The folder's record.
DictionaryState& dictionary() {
    return writableDictionaryState();
}

// The bucket's handle, opened again on whatever file now has its name.
void reopenBucketAt(DictFileSet& d, int b, const WCHAR* path) {
    HANDLE reopened = openBucketFile(path, OPEN_EXISTING);
    d.files[b] = reopened == INVALID_HANDLE_VALUE ? nullptr : reopened;
}

// Holds the rewrite lock for one rewrite (or, taken false, not at all), with the
// module's wait.
struct RewriteLock {
    bool held;
    explicit RewriteLock(bool take = true) : held(take && lockDictionaries(DICT_LOCK_WAIT_MS)) {
        // Under a batch the first rewrite's lock lasts to the batch's end, so that
        // a commit opens the lock once for its rewrites.
        DictionaryState& state = dictionary();
        if (held && state.rewriteBatchDepth > 0 && !state.batchHoldsLock) {
            ++state.lockDepth;
            state.batchHoldsLock = true;
        }
    }
    RewriteLock(const RewriteLock&) = delete;
    RewriteLock& operator=(const RewriteLock&) = delete;
    ~RewriteLock() {
        if (held) unlockDictionaries();
    }
};

// Under the lock: the selected bucket's handle opened afresh on the file its path
// names now. A handle opened before another program replaced the file still reads
// the old one, and a rewrite from it would undo that program's change.
bool reopenBucket(DictFileSet& d) {
    WCHAR path[DICT_PATH_UNITS];
    if (d.fileStem == nullptr || !formatBucketPath(d.directory, d.fileStem, d.bucket, path))
        return false;
    HANDLE fresh = openBucketFile(path, OPEN_EXISTING);
    if (fresh == INVALID_HANDLE_VALUE) return false;
    CloseHandle(d.files[d.bucket]);
    d.files[d.bucket] = fresh;
    return true;
}

// The line without its line end (LF, CR LF, or a CR or nothing at the end).
std::string_view lineBody(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Offset of the first line of content whose bytes without their line end are
// body, and its length with the line end; false when there is none.
bool findLineBody(const std::string& content, std::string_view body, size_t* start,
                  size_t* length) {
    for (size_t s = 0; s < content.size();) {
        size_t end = content.find('\n', s);
        end = end == std::string::npos ? content.size() : end + 1;
        if (lineBody(std::string_view(content).substr(s, end - s)) == body) {
            *start = s;
            *length = end - s;
            return true;
        }
        s = end;
    }
    return false;
}

// Under the lock, before a move: the line last parsed or found (by its bytes),
// looked for in the bucket's file as it is now (through a new handle). When
// another program rewrote the file since, the move takes the same line where it
// stands now; false when it is gone, or when it cannot be read back where it
// stood although the file reaches there (a read error).
bool findLineAgain(DictFileSet& d) {
    const size_t length = static_cast<size_t>(d.lineLength);
    // The line as the reader holds it: its bytes since bufferStart in the buffer,
    // the ones before in lineHead.
    const size_t before = static_cast<size_t>(std::max(0, d.bufferStart - d.lineStart));
    const int32_t inBuffer = d.lineStart + static_cast<int32_t>(before) - d.bufferStart;
    if (before > length || inBuffer < 0 ||
        static_cast<size_t>(inBuffer) + length - before > static_cast<size_t>(DICT_READ_BUFFER))
        return false;
    std::string line(d.lineHead, before);
    line.append(d.buffer + inBuffer, length - before);
    if (!reopenBucket(d)) return false;
    HANDLE file = d.files[d.bucket];
    std::string here(length, 0);
    DWORD got = 0;
    const bool read = seekTo(file, d.lineStart, FILE_BEGIN) &&
                      ReadFile(file, here.data(), static_cast<DWORD>(length), &got, nullptr);
    if (read && got == length && here == line) return true;
    const DWORD size = GetFileSize(file, nullptr);
    if (!read || (got < length && size != FILE_SIZE_UNKNOWN &&
                  size >= static_cast<DWORD>(d.lineStart) + length))
        return false;
    std::string content;
    size_t now = 0, nowLength = 0;
    if (!readWholeFile(file, content) || !findLineBody(content, lineBody(line), &now, &nowLength) ||
        nowLength > static_cast<size_t>(DICT_LINE_MAX))
        return false;
    d.lineStart = static_cast<int32_t>(now);
    d.lineLength = static_cast<int32_t>(nowLength);
    return true;
}

// Puts content in place of the selected bucket's file, atomically and durably
// (platform/files_replace.h; under a batch its folder flush and the delete of X.old
// wait for the batch's end); the bucket's handle is closed for the moves (an open
// file cannot be moved on the device) and opened again on the new file.
bool replaceBucket(DictFileSet& d, const std::string& content) {
    const int b = d.bucket;
    WCHAR path[DICT_PATH_UNITS];
    WCHAR newPath[MAX_PATH];
    if (d.fileStem == nullptr || !formatBucketPath(d.directory, d.fileStem, b, path) ||
        !ceReplacementPath(path, newPath) ||
        !ceWriteReplacement(newPath, content.data(), content.size()))
        return false;
    CloseHandle(d.files[b]);
    d.files[b] = nullptr;
    BOOL moved = FALSE;
    if (dictionary().rewriteBatchDepth > 0) {
        moved = cePutReplacement(path, newPath);
        if (moved) dictionary().batchedRewrites.emplace_back(path);
    } else {
        // A failed folder flush is not a failed rewrite: the new content is in place.
        ceReplaceFile(path, newPath, &moved);
    }
    reopenBucketAt(d, b, path);
    return moved;
}

// Size and write time of the file at path; false when it is missing or no file.
bool statFile(const WCHAR* path, uint64_t* size, uint64_t* time) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &a) ||
        (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *size = static_cast<uint64_t>(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
    *time = static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32 |
            a.ftLastWriteTime.dwLowDateTime;
    return true;
}

void dropImage(DictFileSet& d, int b) {
    d.images[b].reset();
}

// After the module's own rewrite: the image holds the new content, so the file's
// new size and time are taken as those it was read at.
void stampImage(DictFileSet& d, int b) {
    WCHAR path[DICT_PATH_UNITS];
    BucketImage* img = d.images[b].get();
    if (d.fileStem == nullptr || !formatBucketPath(d.directory, d.fileStem, b, path) ||
        !statFile(path, &img->fileSize, &img->fileTime) || img->fileSize != img->bytes.size())
        dropImage(d, b);
}

// The file reader as the source of parseDictLine.
struct FileSource {
    DictFileSet& d;
    bool next(char* c) { return d.readByte(c); }
    int32_t offset() const { return d.consumed; }
};

bool parseLine(DictFileSet& d, char* const* outputs, int fieldCount, char* extra = nullptr) {
    FileSource source{d};
    return parseDictLine(source, outputs, fieldCount, &d.lineStart, &d.lineLength, extra);
}

// A word line's stored third field as its true reading.
const char* trueReadingOf(const char* stored, const char* reading) {
    return std::strcmp(stored, DICT_SAME_READING) == 0 ? reading : stored;
}

void normalizeInPlace(char* reading) {
    char scratch[DICT_LINE_MAX];  // a normalised reading is never longer than its source
    normalizeReading(reading, scratch, 0);
    std::memcpy(reading, scratch, std::strlen(scratch) + 1);
}

}  // namespace

bool formatBucketPath(const WCHAR* baseDir, const WCHAR* stem, int b, WCHAR* path) {
    static const WCHAR HEX[] = TEXT("0123456789ABCDEF");
    const WCHAR separator[] = TEXT("\\");
    const WCHAR digits[] = {HEX[(b >> 4) & 0xF], HEX[b & 0xF], 0};
    int used = 0;
    path[0] = 0;
    bool fits =
        appendUnits(path, &used, baseDir, BASE_DIR_UNITS) && appendSeparator(path, &used) &&
        appendUnits(path, &used, stem, DICT_PATH_UNITS) && appendUnits(path, &used, separator, 1) &&
        appendUnits(path, &used, stem, DICT_PATH_UNITS) && appendUnits(path, &used, digits, 2);
    if (!fits) path[0] = 0;
    return fits;
}

RewriteBatch::RewriteBatch() {
    ++dictionary().rewriteBatchDepth;
}

RewriteBatch::~RewriteBatch() {
    DictionaryState& state = dictionary();
    if (--state.rewriteBatchDepth > 0) return;
    std::vector<LPCWSTR> paths;
    paths.reserve(state.batchedRewrites.size());
    for (const std::basic_string<WCHAR>& path : state.batchedRewrites)
        paths.push_back(path.c_str());
    ceFinishReplacements(paths.data(), paths.size());
    state.batchedRewrites.clear();
    if (state.batchHoldsLock) {
        state.batchHoldsLock = false;
        unlockDictionaries();
    }
}

DictFileSet::DictFileSet(DictKind setKind) : kind(setKind) {}

DictFileSet::~DictFileSet() {
    closeAll();
}

bool DictFileSet::seekBucket(int b, const WCHAR* stem) {
    atEnd = 0;
    bufferPos = 0;
    bufferFill = 0;
    consumed = 0;
    bufferStart = 0;
    if (b < 0 || b >= DICT_BUCKETS) return false;
    if (files[b] != nullptr) {
        bucket = b;
        fileStem = stem;
        return seekTo(files[b], 0, FILE_BEGIN);
    }
    if (!directoryFixed) {
        static_assert(BASE_DIR_UNITS <= DICT_PATH_UNITS);
        int i = 0;
        for (; i < BASE_DIR_UNITS - 1 && settings.baseDir[i] != 0; ++i)
            directory[i] = settings.baseDir[i];
        directory[i] = 0;
        directoryFixed = true;
    }
    WCHAR path[DICT_PATH_UNITS];
    if (!formatBucketPath(directory, stem, b, path)) return false;
    // Another program's replacement leaves X missing for a moment, beside X.old and
    // X.new: mending or creating X then would undo that program's change, so the
    // module mends and opens under the lock that every writer holds.
    const bool recovery = dictionary().bucketRecovery != 0;
    const RewriteLock lock(recovery);
    if (recovery) ceRecoverReplacement(path, CE_RECOVER_TAKE_LONE_NEW);
    HANDLE file = openBucketFile(path, recovery ? OPEN_ALWAYS : OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return false;
    // A bucket created here is made durable before anything rewrites it, so that a
    // missing X beside X.new always means a rewrite past its flush (ceRecoverReplacement).
    if (GetLastError() != ERROR_ALREADY_EXISTS && recovery) ceFlushFolderOf(path);
    files[b] = file;
    bucket = b;
    fileStem = stem;
    return true;
}

namespace {

// Before a refill: the part of the line being parsed that the buffer holds, so
// that the line can still be told whole after it. Out of line, so that the
// reader's byte step stays small.
[[gnu::noinline]] void keepLineHead(DictFileSet& d) {
    const int32_t held = d.consumed - d.lineStart;
    const int32_t end = d.bufferPos != 0 ? d.bufferPos : DICT_READ_BUFFER;
    if (held > 0 && held <= DICT_LINE_MAX && held <= end)
        std::memcpy(d.lineHead, d.buffer + end - held, static_cast<size_t>(held));
}

}  // namespace

bool DictFileSet::readByte(char* dst) {
    if (atEnd || bucket == -1) return false;
    if (bufferPos == bufferFill) {
        keepLineHead(*this);
        bufferStart = consumed;
        bufferPos = 0;
        bufferFill = 0;
        DWORD got = 0;
        if (!ReadFile(files[bucket], buffer, DICT_READ_BUFFER, &got, nullptr) || got == 0) {
            atEnd = 1;
            return false;
        }
        bufferFill = static_cast<int32_t>(got % DICT_READ_BUFFER);  // a full read stores 0
    }
    *dst = buffer[bufferPos];
    bufferPos = (bufferPos + 1) % DICT_READ_BUFFER;
    ++consumed;
    return true;
}

void DictFileSet::holdLine(int32_t start, const char* bytes, int32_t length) {
    std::memcpy(buffer, bytes, static_cast<size_t>(length));
    bufferStart = start;
    bufferPos = bufferFill = length;
    consumed = start + length;
    lineStart = start;
    lineLength = length;
    atEnd = 1;
}

bool DictFileSet::moveLineToFront() {
    if (lineLength == 0) return false;
    if (lineStart == 0) return true;  // already first
    if (bucket == -1 || lineLength > DICT_LINE_MAX) return false;
    RewriteLock lock;
    if (!lock.held || !findLineAgain(*this)) return false;
    if (lineStart == 0) return true;  // first in the file as it is now
    // The current content: the image's bytes when the file holds exactly them.
    BucketImage* img = images[bucket].get();
    bool failed = false;
    const bool asImage = img != nullptr && fileHolds(files[bucket], img->bytes, &failed);
    if (failed) return false;
    std::string own;
    if (!asImage && !readWholeFile(files[bucket], own)) return false;
    const std::string& content = asImage ? img->bytes : own;
    const size_t start = static_cast<size_t>(lineStart);
    const size_t length = static_cast<size_t>(lineLength);
    if (start + length > content.size()) return false;
    // The line without its line end (LF, CR LF, or a CR or nothing at the end).
    size_t body = length;
    if (content[start + body - 1] == '\n') {
        --body;
    } else if (start + length != content.size()) {
        // Only the file's last line may lack its line end; anything else is a
        // line cut short by a failed read and must not be moved.
        return false;
    }
    if (body > 0 && content[start + body - 1] == '\r') --body;
    // The moved line always ends in CR LF, so that it cannot run into the line
    // after it and a bucket never mixes line ends.
    if (body + 2 > static_cast<size_t>(DICT_LINE_MAX)) return false;
    std::string moved;
    moved.reserve(content.size() + 2);
    moved.append(content, start, body).append("\r\n");
    moved.append(content, 0, start).append(content, start + length, std::string::npos);
    own = std::string();
    if (!replaceBucket(*this, moved)) return false;
    if (!asImage || !img->movedToFrontFrom(static_cast<uint32_t>(lineStart), std::move(moved),
                                           static_cast<uint16_t>(body + 2)))
        dropImage(*this, bucket);
    else
        stampImage(*this, bucket);
    return true;
}

bool DictFileSet::insertLineAtFront(const char* line) {
    if (bucket == -1) return false;
    size_t length = strnlen(line, DICT_LINE_MAX + 1);
    if (length > static_cast<size_t>(DICT_LINE_MAX)) return false;
    RewriteLock lock;
    if (!lock.held || !reopenBucket(*this)) return false;
    BucketImage* img = images[bucket].get();
    bool failed = false;
    const bool asImage = img != nullptr && fileHolds(files[bucket], img->bytes, &failed);
    std::string inserted;
    if (failed || (!asImage && !readWholeFile(files[bucket], inserted))) return false;
    // The file changed since its image was read, where the caller looked for the
    // line: when another program wrote the same line meanwhile, it moves instead.
    size_t found = 0, foundLength = 0;
    if (img != nullptr && !asImage &&
        findLineBody(inserted, lineBody(std::string_view(line, length)), &found, &foundLength)) {
        lineStart = static_cast<int32_t>(found);
        lineLength = static_cast<int32_t>(foundLength);
        if (foundLength > static_cast<size_t>(DICT_LINE_MAX)) return false;
        holdLine(static_cast<int32_t>(found), inserted.data() + found,
                 static_cast<int32_t>(foundLength));
        return moveLineToFront();
    }
    if (asImage) {
        inserted.reserve(length + img->bytes.size());
        inserted.append(line, length).append(img->bytes);
    } else {
        inserted.insert(0, line, length);
    }
    if (!replaceBucket(*this, inserted)) return false;
    if (!asImage || !img->insertedAtFront(std::move(inserted)))
        dropImage(*this, bucket);
    else
        stampImage(*this, bucket);
    return true;
}

void DictFileSet::closeAll() {
    for (HANDLE& file : files) {
        if (file != nullptr) CloseHandle(file);
        file = nullptr;
    }
    for (int b = 0; b < DICT_BUCKETS; ++b) dropImage(*this, b);
    bucket = -1;
    directoryFixed = false;
}

const BucketImage* DictFileSet::image(int b, const WCHAR* stem) {
    if (b < 0 || b >= DICT_BUCKETS) return nullptr;
    WCHAR path[DICT_PATH_UNITS];
    if (!directoryFixed && !seekBucket(b, stem)) return nullptr;
    if (!formatBucketPath(directory, stem, b, path)) return nullptr;
    uint64_t size = 0, time = 0;
    bool known = statFile(path, &size, &time);
    BucketImage* img = images[b].get();
    if (known && img != nullptr && img->fileSize == size && img->fileTime == time) {
        img->advance(dictionary().bucketImageStep);
        return img;
    }
    dropImage(*this, b);
    // Read afresh through a new handle: a file replaced by another program is a
    // new file, which the old handle would not show. The size and time before
    // and after the read must agree, else another writer was busy: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (files[b] != nullptr) CloseHandle(files[b]);
        files[b] = nullptr;
        std::string content;
        uint64_t sizeAfter = 0, timeAfter = 0;
        if (!seekBucket(b, stem) || !readWholeFile(files[b], content) ||
            !statFile(path, &sizeAfter, &timeAfter))
            return nullptr;
        seekTo(files[b], 0, FILE_BEGIN);
        if (known && sizeAfter == size && timeAfter == time && content.size() == size) {
            auto fresh = std::make_unique<BucketImage>();
            // A small bucket is indexed at once; a large one serves this lookup
            // by a scan and is indexed a step at each later one, so that no tap
            // waits for a whole index.
            if (content.size() <= dictionary().bucketImageStep)
                fresh->build(std::move(content), fieldCount());
            else
                fresh->begin(std::move(content), fieldCount());
            fresh->fileSize = size;
            fresh->fileTime = time;
            images[b] = std::move(fresh);
            return images[b].get();
        }
        known = true;
        size = sizeAfter;
        time = timeAfter;
    }
    return nullptr;
}

int bucketOf(const char* key) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
    if (isLeadByte(k[0])) return k[1] & 0x0F;
    return 0;
}

bool selectPhraseBucket(const char* key) {
    return dictionary().phraseDict.seekBucket(bucketOf(key), DICT_STEM_PHRASE);
}

bool selectWordBucket(const char* key) {
    return dictionary().wordDict.seekBucket(bucketOf(key), DICT_STEM_WORD);
}

bool readPhraseLine(char* context, char* word, char* reading) {
    char* const outputs[] = {context, word, reading};
    if (!parseLine(dictionary().phraseDict, outputs, 3)) return false;
    normalizeInPlace(reading);
    return true;
}

bool readWordLine(char* reading, char* word) {
    char* const outputs[] = {reading, word};
    if (!parseLine(dictionary().wordDict, outputs, 2)) return false;
    normalizeInPlace(reading);
    return true;
}

bool readWordLine(char* reading, char* word, char* trueReading) {
    char* const outputs[] = {reading, word};
    if (!parseLine(dictionary().wordDict, outputs, 2, trueReading)) return false;
    normalizeInPlace(reading);
    if (trueReadingOf(trueReading, reading) == reading) std::strcpy(trueReading, reading);
    return true;
}

namespace {

// Joins the fields with spaces and a CR LF into line (DICT_LINE_MAX bytes);
// false when the line and its zero byte would not fit.
bool buildLine(char* line, const char* const* fields, int count) {
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const char* part = fields[i];
        size_t length = strnlen(part, DICT_LINE_MAX);
        size_t separator = i + 1 < count ? 1 : 2;
        if (used + length + separator + 1 > static_cast<size_t>(DICT_LINE_MAX)) return false;
        std::memcpy(line + used, part, length);
        used += length;
        std::memcpy(line + used, i + 1 < count ? " " : "\r\n", separator);
        used += separator;
    }
    line[used] = 0;
    return true;
}

}  // namespace

bool buildPhraseLine(char* line, const char* context, const char* word, const char* reading) {
    const char* const fields[] = {context, word, reading};
    return buildLine(line, fields, 3);
}

bool writePhraseLine(const char* context, const char* word, const char* reading) {
    char line[DICT_LINE_MAX];
    return buildPhraseLine(line, context, word, reading) &&
           dictionary().phraseDict.insertLineAtFront(line);
}

bool buildWordLine(char* line, const char* reading, const char* word) {
    const char* const fields[] = {reading, word};
    return buildLine(line, fields, 2);
}

bool writeWordLine(const char* reading, const char* word) {
    char line[DICT_LINE_MAX];
    return buildWordLine(line, reading, word) && dictionary().wordDict.insertLineAtFront(line);
}

namespace {

// inFirstGroup null: every line in one pass; else the lines of the first
// group, then (unless visit stopped) the others, over the same image: an
// indexed one is visited twice, one not yet indexed once (its lookup scans the
// whole bucket), the second group's lines kept aside until the scan ends.
bool visitLines(const BucketImage* img, const std::string& prefix, DictLineVisit visit,
                void* context, DictLineVisit inFirstGroup = nullptr) {
    if (img == nullptr) return false;
    const bool phrase = img->fieldCount == 3;
    const bool twice = inFirstGroup != nullptr && img->ready();
    std::string later;  // word, reading and true reading of each, zero-terminated
    bool stopped = false;
    for (int group = 0; group < (twice ? 2 : 1) && !stopped; ++group) {
        img->visitPrefixFields(prefix.data(), prefix.size(), [&](char* const* outputs) {
            const DictLine line{outputs[1], phrase ? outputs[2] : outputs[0],
                                phrase ? "" : trueReadingOf(outputs[2], outputs[0])};
            if (inFirstGroup != nullptr && inFirstGroup(context, line) != (group == 0)) {
                if (!twice)
                    for (const char* field : {line.word, line.reading, line.trueReading})
                        later.append(field).push_back(0);
                return true;
            }
            stopped = !visit(context, line);
            return !stopped;
        });
    }
    for (size_t at = 0; !stopped && at < later.size();) {
        const char* word = later.data() + at;
        const char* reading = word + std::strlen(word) + 1;
        const char* trueReading = reading + std::strlen(reading) + 1;
        at = static_cast<size_t>(trueReading - later.data()) + std::strlen(trueReading) + 1;
        stopped = !visit(context, DictLine{word, reading, trueReading});
    }
    return true;
}

}  // namespace

bool visitPhraseLines(const char* tail, const char* readingPrefix, DictLineVisit visit,
                      void* context) {
    std::string prefix = std::string(tail) + '\0' + readingPrefix;
    return visitLines(dictionary().phraseDict.image(bucketOf(tail), DICT_STEM_PHRASE), prefix,
                      visit, context);
}

bool visitWordLines(const char* key, const char* readingPrefix, DictLineVisit visit,
                    void* context) {
    return visitLines(dictionary().wordDict.image(bucketOf(key), DICT_STEM_WORD), readingPrefix,
                      visit, context);
}

bool visitWordLines(const char* key, const char* readingPrefix, DictLineVisit visit, void* context,
                    DictLineVisit inFirstGroup) {
    return visitLines(dictionary().wordDict.image(bucketOf(key), DICT_STEM_WORD), readingPrefix,
                      visit, context, inFirstGroup);
}

namespace {

// Makes the image's first line with the key and word the line last parsed by d.
bool findLine(DictFileSet& d, const BucketImage* img, const std::string& key, int wordField,
              const char* word) {
    d.lineLength = 0;
    uint32_t start = 0;
    uint16_t length = 0;
    if (img == nullptr || !img->findLine(key.data(), key.size(), wordField, word, &start, &length))
        return false;
    if (length > DICT_LINE_MAX) return false;
    d.holdLine(static_cast<int32_t>(start), img->bytes.data() + start, length);
    return true;
}

}  // namespace

bool findPhraseLine(const char* context, const char* word, const char* reading) {
    if (!selectPhraseBucket(context)) return false;
    const BucketImage* img = dictionary().phraseDict.image(bucketOf(context), DICT_STEM_PHRASE);
    return findLine(dictionary().phraseDict, img, std::string(context) + '\0' + reading, 1, word);
}

bool findWordLine(const char* reading, const char* word) {
    if (!selectWordBucket(reading)) return false;
    const BucketImage* img = dictionary().wordDict.image(bucketOf(reading), DICT_STEM_WORD);
    return findLine(dictionary().wordDict, img, reading, 1, word);
}

bool lockDictionaries(DWORD waitMilliseconds) {
    DictionaryState& state = dictionary();
    if (state.lockDepth > 0) {
        ++state.lockDepth;
        return true;
    }
    WCHAR path[DICT_PATH_UNITS];
    int used = 0;
    path[0] = 0;
    // The directory whose files are open, so that a directory chosen meanwhile locks
    // nothing until the next open; before any open (a tool), the settings' own.
    const WCHAR* directory =
        dictionary().wordDict.directoryFixed ? dictionary().wordDict.directory : settings.baseDir;
    if (!appendUnits(path, &used, directory, BASE_DIR_UNITS) || !appendSeparator(path, &used) ||
        !appendUnits(path, &used, DICT_LOCK_NAME, DICT_PATH_UNITS))
        return false;
    const DWORD start = GetTickCount();
    for (;;) {
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            state.lockFile = file;
            state.lockDepth = 1;
            return true;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION || GetTickCount() - start >= waitMilliseconds)
            return false;
        Sleep(DICT_LOCK_RETRY_MS);
    }
}

void unlockDictionaries() {
    DictionaryState& state = dictionary();
    if (state.lockDepth == 0 || --state.lockDepth > 0) return;
    CloseHandle(state.lockFile);
    state.lockFile = nullptr;
}

int openDictionaries() {
    // One lock for the opens of all the buckets rather than one each.
    const RewriteLock lock(dictionary().bucketRecovery != 0);
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        if (!dictionary().phraseDict.seekBucket(b, DICT_STEM_PHRASE) ||
            !dictionary().wordDict.seekBucket(b, DICT_STEM_WORD)) {
            dictionary().phraseDict.closeAll();
            dictionary().wordDict.closeAll();
            return 1;
        }
    }
    return 0;
}

int closeDictionaries() {
    dictionary().phraseDict.closeAll();
    dictionary().wordDict.closeAll();
    return 0;
}

}  // namespace yomibo
