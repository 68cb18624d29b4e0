/*
 * Reads a dictionary bucket whole into memory and hands out its lines one at a time. A select call
 * must succeed before the first read. It fills the reader kept for that dictionary, and each read
 * then moves that reader's position on and records where the line lay. That record is what lets a
 * line just read be moved to the front of its bucket.
 */
#include "tests/reference/line_reader.h"

#include <cstring>

#include "composition/cycle.h"
#include "dictionary/dictionary_state_internal.h"
#include "dictionary/line_parse.h"
#include "platform/files.h"

namespace yomibo {

namespace {

DictFileSet& setOf(DictKind kind) {
    DictionaryState& state = writableDictionaryState();
    return kind == DICT_PHRASE ? state.phraseDict : state.wordDict;
}

// Rewinds first, since the handle is the store's own and its pointer may stand anywhere. A short
// read counts as failure; an empty file succeeds without a ReadFile.
bool readOpenFile(HANDLE file, std::string& bytes) {
    const DWORD size = GetFileSize(file, nullptr);
    if (size == 0xFFFFFFFFu ||
        SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    bytes.resize(size);
    DWORD got = 0;
    return size == 0 || (ReadFile(file, bytes.data(), size, &got, nullptr) && got == size);
}

bool parseLine(DictKind kind, char* const* outputs, char* extra = nullptr) {
    LineReader& r = lineReader(kind);
    if (r.bucket < 0) return false;
    ByteSource source{r.bytes, r.position};
    const bool got = parseDictLine(source, outputs, kind, &r.lineStart, &r.lineLength, extra);
    r.position = source.position;
    // Both tests are needed: reading the last line also leaves the position at the end, yet that
    // read succeeded.
    r.atEnd = r.position >= r.bytes.size() && !got;
    return got;
}

void normalizeInPlace(char* reading) {
    char scratch[DICT_LINE_MAX];  // a normalised reading is never longer than its source
    normalizeReading(reading, scratch, 0);
    std::memcpy(reading, scratch, std::strlen(scratch) + 1);
}

}  // namespace

// The readers keep their state between calls, so a phrase scan and a word scan can interleave, but
// a new selection restarts any scan of the same kind.
LineReader& lineReader(DictKind kind) {
    static LineReader phrase, word;
    return kind == DICT_PHRASE ? phrase : word;
}

bool selectBucket(DictKind kind, int b) {
    DictFileSet& set = setOf(kind);
    LineReader& r = lineReader(kind);
    r.position = 0;
    r.lineStart = r.lineLength = 0;
    r.atEnd = false;
    if (!set.store.open(b) || !readOpenFile(set.store.files[b], r.bytes)) return false;
    r.bucket = b;
    return true;
}

bool selectPhraseBucket(const char* key) {
    return selectBucket(DICT_PHRASE, bucketOf(key));
}

bool selectWordBucket(const char* key) {
    return selectBucket(DICT_WORD, bucketOf(key));
}

bool readPhraseLine(char* context, char* word, char* reading) {
    char* const outputs[] = {context, word, reading};
    if (!parseLine(DICT_PHRASE, outputs)) return false;
    normalizeInPlace(reading);
    return true;
}

bool readWordLine(char* reading, char* word) {
    char* const outputs[] = {reading, word};
    if (!parseLine(DICT_WORD, outputs)) return false;
    normalizeInPlace(reading);
    return true;
}

bool readWordLine(char* reading, char* word, char* trueReading) {
    char* const outputs[] = {reading, word};
    if (!parseLine(DICT_WORD, outputs, trueReading)) return false;
    normalizeInPlace(reading);
    // Runs after the normalising, so the copied true reading is the normalised one.
    if (std::strcmp(trueReading, DICT_SAME_READING) == 0) std::strcpy(trueReading, reading);
    return true;
}

LineAt lastLine(DictKind kind) {
    const LineReader& r = lineReader(kind);
    return LineAt{r.bucket, static_cast<uint32_t>(r.lineStart),
                  static_cast<uint16_t>(r.lineLength)};
}

bool moveLastLineToFront(DictKind kind) {
    const LineAt at = lastLine(kind);
    // The bucket test comes first so that -1 never reaches image().
    return at.bucket >= 0 && setOf(kind).image(at.bucket) != nullptr && setOf(kind).moveToFront(at);
}

}  // namespace yomibo
