#include "dictionary/dict_file.h"

#include <algorithm>
#include <cstring>

#include "common/settings_record.h"
#include "common/sjis.h"
#include "common/state_reset.h"
#include "composition/cycle.h"
#include "platform/files.h"

DictFileSet phraseDict;
DictFileSet wordDict;
char carryBuffer[DICT_LINE_MAX];
char chunkBuffer[DICT_CHUNK];

namespace {
// At load both dictionaries are closed.
[[maybe_unused]] const int dictionariesRegistered = registerModuleStateReset([] { closeDictionaries(); });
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

bool seekTo(HANDLE file, LONG offset, DWORD method) {
    return SetFilePointer(file, offset, nullptr, method) != INVALID_SET_FILE_POINTER;
}

// True only when exactly `count` bytes were read.
bool readExactly(HANDLE file, char* dst, DWORD count) {
    DWORD got = 0;
    return ReadFile(file, dst, count, &got, nullptr) && got == count;
}

// True only when all `count` bytes were written.
bool writeAll(HANDLE file, const char* src, DWORD count) {
    DWORD written = 0;
    return WriteFile(file, src, count, &written, nullptr) && written == count;
}

// Parses the next line of d into up to three outputs (fieldCount of them),
// skipping lines that are over-long or have an over-long field. outputs[0]
// empty ends the scan.
bool parseLine(DictFileSet& d, char* const* outputs, int fieldCount) {
    for (;;) {
        d.lineStart = d.consumed;
        for (int i = 0; i < fieldCount; ++i) outputs[i][0] = 0;
        int field = 0;
        int length = 0;
        bool overLong = false;
        char c;
        while (d.readByte(&c)) {
            if (c == '\n') break;
            if (c == '\r') continue;
            if (c == ' ') {
                if (field < fieldCount) outputs[field][length] = 0;
                ++field;
                length = 0;
                continue;
            }
            if (field >= fieldCount) continue;
            if (length < DICT_FIELD_MAX) {
                outputs[field][length++] = c;
            } else {
                overLong = true;
            }
        }
        if (field < fieldCount) outputs[field][length] = 0;
        if (outputs[0][0] == 0) {
            d.lineLength = 0;
            return false;
        }
        d.lineLength = d.consumed - d.lineStart;
        if (overLong || d.lineLength > DICT_LINE_MAX) continue;  // skipped whole
        return true;
    }
}

void normalizeInPlace(char* reading) {
    char scratch[DICT_LINE_MAX];  // a normalised reading is never longer than its source
    normalizeReading(reading, scratch, 0);
    std::memcpy(reading, scratch, std::strlen(scratch) + 1);
}

}  // namespace

bool formatBucketPath(const WCHAR* baseDir, const WCHAR* stem, int b, WCHAR* path) {
    static const WCHAR HEX[] = u"0123456789ABCDEF";
    const WCHAR separator[] = u"\\";
    const WCHAR digits[] = {HEX[(b >> 4) & 0xF], HEX[b & 0xF], 0};
    int used = 0;
    path[0] = 0;
    bool fits =
        appendUnits(path, &used, baseDir, BASE_DIR_UNITS) &&
        appendUnits(path, &used, separator, 1) && appendUnits(path, &used, stem, DICT_PATH_UNITS) &&
        appendUnits(path, &used, separator, 1) && appendUnits(path, &used, stem, DICT_PATH_UNITS) &&
        appendUnits(path, &used, digits, 2);
    if (!fits) path[0] = 0;
    return fits;
}

bool DictFileSet::seekBucket(int b, const WCHAR* stem) {
    atEnd = 0;
    bufferPos = 0;
    bufferFill = 0;
    consumed = 0;
    if (b < 0 || b >= DICT_BUCKETS) return false;
    if (files[b] != nullptr) {
        bucket = b;
        return seekTo(files[b], 0, FILE_BEGIN);
    }
    WCHAR path[DICT_PATH_UNITS];
    if (!formatBucketPath(settings.baseDir, stem, b, path)) return false;
    HANDLE file =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    files[b] = file;
    bucket = b;
    return true;
}

bool DictFileSet::readByte(char* dst) {
    if (atEnd || bucket == -1) return false;
    if (bufferPos == bufferFill) {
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

bool DictFileSet::moveLineToFront() {
    if (lineLength == 0) return false;
    if (lineStart == 0) return true;  // already first
    if (bucket == -1 || lineLength > DICT_LINE_MAX) return false;
    HANDLE file = files[bucket];
    if (!seekTo(file, lineStart, FILE_BEGIN) || !readExactly(file, carryBuffer, lineLength))
        return false;
    int carry = lineLength;
    if (carryBuffer[carry - 1] != '\n') {
        // Only the file's last line may lack its line end; anything else is a
        // line cut short by a failed read and must not be moved.
        if (GetFileSize(file, nullptr) != static_cast<DWORD>(lineStart + lineLength)) return false;
        const char* missing = carryBuffer[carry - 1] == '\r' ? "\n" : "\r\n";
        int extra = static_cast<int>(std::strlen(missing));
        if (carry + extra > DICT_LINE_MAX) return false;
        std::memcpy(carryBuffer + carry, missing, extra);
        carry += extra;
    }
    if (!seekTo(file, 0, FILE_BEGIN)) return false;
    int remaining = lineStart;
    while (remaining != 0) {
        int chunk = std::min(remaining, DICT_CHUNK);
        remaining -= chunk;
        if (!readExactly(file, chunkBuffer, chunk)) return false;
        int take = std::min(chunk, DICT_LINE_MAX - carry);
        std::memcpy(carryBuffer + carry, chunkBuffer, take);
        carry += take;
        int rest = chunk - take;
        std::memmove(chunkBuffer, chunkBuffer + take, rest);
        if (!seekTo(file, -chunk, FILE_CURRENT) || !writeAll(file, carryBuffer, carry))
            return false;
        std::memcpy(carryBuffer, chunkBuffer, rest);
        carry = rest;
    }
    return carry == 0 || writeAll(file, carryBuffer, carry);
}

bool DictFileSet::insertLineAtFront(const char* line) {
    if (bucket == -1) return false;
    size_t length = strnlen(line, DICT_LINE_MAX + 1);
    if (length > static_cast<size_t>(DICT_LINE_MAX)) return false;
    HANDLE file = files[bucket];
    // The original bytes from p on are never overwritten before they are read,
    // so a read at p must deliver everything up to the old end: less is a fault.
    const DWORD size = GetFileSize(file, nullptr);
    if (size == FILE_SIZE_UNKNOWN) return false;
    std::memcpy(carryBuffer, line, length);
    int carry = static_cast<int>(length);
    DWORD p = 0;
    for (;;) {
        if (!seekTo(file, static_cast<LONG>(p), FILE_BEGIN)) return false;
        DWORD expected = p < size ? std::min<DWORD>(size - p, DICT_CHUNK) : 0;
        DWORD got = 0;
        if (!ReadFile(file, chunkBuffer, DICT_CHUNK, &got, nullptr) || got != expected)
            return false;
        if (got == 0) break;
        int take = std::min(static_cast<int>(got), DICT_LINE_MAX - carry);
        std::memcpy(carryBuffer + carry, chunkBuffer, take);
        carry += take;
        int rest = static_cast<int>(got) - take;
        std::memmove(chunkBuffer, chunkBuffer + take, rest);
        if (!seekTo(file, static_cast<LONG>(p), FILE_BEGIN) || !writeAll(file, carryBuffer, carry))
            return false;
        p += carry;
        std::memcpy(carryBuffer, chunkBuffer, rest);
        carry = rest;
    }
    return carry == 0 || writeAll(file, carryBuffer, carry);
}

void DictFileSet::closeAll() {
    for (HANDLE& file : files) {
        if (file != nullptr) CloseHandle(file);
        file = nullptr;
    }
    bucket = -1;
}

int bucketOf(const char* key) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
    if (isLeadByte(k[0])) return k[1] & 0x0F;
    return 0;
}

bool selectPhraseBucket(const char* key) {
    return phraseDict.seekBucket(bucketOf(key), DICT_STEM_PHRASE);
}

bool selectWordBucket(const char* key) {
    return wordDict.seekBucket(bucketOf(key), DICT_STEM_WORD);
}

bool readPhraseLine(char* context, char* word, char* reading) {
    char* const outputs[] = {context, word, reading};
    if (!parseLine(phraseDict, outputs, 3)) return false;
    normalizeInPlace(reading);
    return true;
}

bool readWordLine(char* reading, char* word) {
    char* const outputs[] = {reading, word};
    if (!parseLine(wordDict, outputs, 2)) return false;
    normalizeInPlace(reading);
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

bool writePhraseLine(const char* context, const char* word, const char* reading) {
    char line[DICT_LINE_MAX];
    const char* const fields[] = {context, word, reading};
    return buildLine(line, fields, 3) && phraseDict.insertLineAtFront(line);
}

bool buildWordLine(char* line, const char* reading, const char* word) {
    const char* const fields[] = {reading, word};
    return buildLine(line, fields, 2);
}

bool writeWordLine(const char* reading, const char* word) {
    char line[DICT_LINE_MAX];
    return buildWordLine(line, reading, word) && wordDict.insertLineAtFront(line);
}

int openDictionaries() {
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        if (!phraseDict.seekBucket(b, DICT_STEM_PHRASE) ||
            !wordDict.seekBucket(b, DICT_STEM_WORD)) {
            phraseDict.closeAll();
            wordDict.closeAll();
            return 1;
        }
    }
    return 0;
}

int closeDictionaries() {
    phraseDict.closeAll();
    wordDict.closeAll();
    return 0;
}
