// The phrase and word dictionaries: 16 bucket files each, plain Shift-JIS
// lines ended by CR LF, most recently used first.
//
//   phrase line: context SP word SP reading CR LF   (bucket chosen by context)
//   word line:   reading SP word CR LF              (bucket chosen by reading)
//         or:    reading SP word SP trueReading CR LF
//
// Bucket b of a dictionary is the file "<baseDir>\<stem>\<stem><b as %02X>",
// e.g. \Dic\word\word0A (a baseDir ending with its backslash, "\Dic\" or the root,
// gets no second one). Readings are stored and returned normalised. The
// import gives a word line its true reading, the kana as the word is read
// (voicing and small kana kept), which normalises to the stored reading;
// DICT_SAME_READING there says the stored reading is the true one itself.
// Learned and registered lines, and those of older imports, have none; the
// module's line parse (two fields) reads past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/types.h"

namespace yomibo {

constexpr int DICT_BUCKETS = 16;
// Bytes asked for per read while scanning a bucket file.
constexpr int DICT_READ_BUFFER = 2048;
// A line including its CR LF.
constexpr int DICT_LINE_MAX = 256;
// Field outputs of the line parses are 128-byte buffers: 127 bytes and the zero.
constexpr int DICT_FIELD_SIZE = 128;
constexpr int DICT_FIELD_MAX = DICT_FIELD_SIZE - 1;
// A bucket path with its terminator, in UTF-16 units; a longer one fails the open.
constexpr int DICT_PATH_UNITS = 260;

// The third field of a word line whose true reading is its stored reading.
constexpr const char* DICT_SAME_READING = "=";

constexpr const WCHAR* DICT_STEM_PHRASE = TEXT("phrase");
constexpr const WCHAR* DICT_STEM_WORD = TEXT("word");

struct BucketImage;

// Which dictionary a file set holds: its lines have 3 fields (phrase: context,
// word, reading) or 2 (word: reading, word).
enum DictKind { DICT_PHRASE = 3, DICT_WORD = 2 };

// One dictionary's open bucket files, their in-memory images, and the line
// last parsed or found. The module reads only through the images (the search's
// visitPhraseLines/visitWordLines, learning's findPhraseLine/findWordLine); the
// buffered line reader (readPhraseLine/readWordLine) is the plain scan they are
// tested against, and yomibo-dict's. Either lookup leaves the line in the
// reader, as the reader leaves a line it parsed: lineStart, lineLength and the
// bytes in `buffer` (holdLine), which a rewrite takes the line from.
struct DictFileSet {
    explicit DictFileSet(DictKind setKind);
    // Closes the files at module unload, so no handle outlives the module.
    ~DictFileSet();
    DictFileSet(const DictFileSet&) = delete;
    DictFileSet& operator=(const DictFileSet&) = delete;

    const DictKind kind;
    int fieldCount() const { return kind; }

    int32_t atEnd = 0;                   // the last read met the end of file or failed
    HANDLE files[DICT_BUCKETS] = {};     // null while not open
    char buffer[DICT_READ_BUFFER] = {};  // read buffer of the line reader
    int32_t lineStart = 0;               // file offset of the line last parsed
    int32_t lineLength = 0;              // its bytes, CR LF included; 0: no line
    int32_t bufferFill = 0;              // bytes of the last read, modulo DICT_READ_BUFFER
    int32_t bufferPos = 0;               // next byte to deliver, modulo DICT_READ_BUFFER
    int32_t consumed = 0;                // bytes delivered since the seek = file offset
    int32_t bucket = -1;                 // bucket the reader stands in; -1: none
    const WCHAR* fileStem = nullptr;     // stem of the last seek, for rewrites
    // File offset of buffer[0]. The line last parsed lies in `buffer` from
    // there, but for its first bytes when a refill came in the middle of it:
    // those the refill keeps in lineHead.
    int32_t bufferStart = 0;
    char lineHead[DICT_LINE_MAX] = {};
    // The base directory in force when the first file was opened: every path
    // of the set is formed from it until closeAll, so that a directory changed
    // in the settings acts at the next open, not under the files held open.
    WCHAR directory[DICT_PATH_UNITS] = {};
    bool directoryFixed = false;
    // In-memory images of the buckets (bucket_image.h), built when first needed
    // and kept in step with the rewrites; null while not built.
    std::unique_ptr<BucketImage> images[DICT_BUCKETS];

    // Positions the reader at the first byte of bucket b (0..15), opening the
    // file "directory\stem\stemXX" (created empty when missing) if needed;
    // the first open after closeAll fixes `directory` from settings.baseDir.
    // False when the file cannot be opened or its path does not fit
    // DICT_PATH_UNITS; `bucket` then keeps its former value.
    bool seekBucket(int b, const WCHAR* stem);
    // The next byte of the selected file; false at its end, after a read error
    // (until the next seek) or with no bucket selected.
    bool readByte(char* dst);
    // Makes the line of `length` bytes (at most DICT_LINE_MAX) at file offset
    // `start` the line last parsed, as if the reader had just read it, and ends
    // the reading until the next seek. For lookups that find a line elsewhere
    // (a bucket image), so that a rewrite follows either lookup alike.
    void holdLine(int32_t start, const char* bytes, int32_t length);
    // Moves the line last parsed to offset 0, the bytes before it down; the
    // file keeps its size. The moved line is written with CR LF whatever it
    // ended in (a last line without a line end, or a bare LF: the file grows by
    // the missing bytes). Must follow that line's parse directly.
    // Both rewrites are atomic and durable (platform/files_replace.h); the
    // bucket's handle is reopened on the new file. False when
    // nothing was parsed, no bucket is selected, or a read, write, flush or
    // move fails or falls short: the file is then unchanged.
    bool moveLineToFront();
    // Writes a zero-terminated line (CR LF included, at most DICT_LINE_MAX
    // bytes) at offset 0 of the selected file, which grows by its length.
    // False with no bucket selected, a longer line, or as moveLineToFront.
    bool insertLineAtFront(const char* line);
    // Closes the 16 files, drops the images, deselects the bucket and lets the
    // next open take the directory afresh.
    void closeAll();
    // The image of bucket b, built or built again when the file (looked at by
    // its path, so that a file replaced by another program counts) differs in
    // size or write time from when it was read; the handle is then opened
    // afresh. Null when the file cannot be opened or read.
    const BucketImage* image(int b, const WCHAR* stem);
};

// The two instances, phraseDict (stem "phrase") and wordDict (stem "word"), and
// the settings bucketRecovery and bucketImageStep are in the folder's record,
// dictionary_state.h.

// The lock every writer of the dictionaries holds around a rewrite, from reading
// the bucket to putting its new content in place, so that the module's learning
// and a tool working beside it never interleave (the module's opens of the
// buckets, which mend a cut-off rewrite, hold it too): the file "<baseDir>\dict.lock"
// held open without sharing (created when missing, never removed). A holder may
// take it again (counted). False when another writer keeps it for longer than
// waitMilliseconds (by the clock, tried every DICT_LOCK_RETRY_MS), or it cannot be opened.
// Under it a rewrite reads the bucket through a new handle, so that it starts
// from the file as it is now, even one another program put in place meanwhile:
// a move then takes the same line where it stands now (and does nothing when
// the line is gone), an insert of a line that was written meanwhile moves it.
constexpr const WCHAR* DICT_LOCK_NAME = TEXT("dict.lock");
// The module's wait: far longer than any other writer's rewrite of a bucket.
constexpr DWORD DICT_LOCK_WAIT_MS = 2000;
constexpr DWORD DICT_LOCK_RETRY_MS = 5;
bool lockDictionaries(DWORD waitMilliseconds);
void unlockDictionaries();

// Formats the path of bucket b of the dictionary `stem` under baseDir into
// path (DICT_PATH_UNITS units). False, with path empty, when it does not fit.
bool formatBucketPath(const WCHAR* baseDir, const WCHAR* stem, int b, WCHAR* path);

// While a batch lives (a commit's phrase and word rewrite), the bucket rewrites
// put their new files in place at once but leave the folder flushes and the
// deletes of X.old to the end of the outermost batch, which does them once per
// folder: every rewrite is whole at any instant, and all are durable when the
// batch ends.
struct RewriteBatch {
    RewriteBatch();
    ~RewriteBatch();
    RewriteBatch(const RewriteBatch&) = delete;
    RewriteBatch& operator=(const RewriteBatch&) = delete;
};

// Bucket of a key: the low four bits of the second byte when the key starts
// with a two-byte character, else 0 (single-byte first character, empty key).
int bucketOf(const char* key);

bool selectPhraseBucket(const char* key);
bool selectWordBucket(const char* key);

// The buffered line reader, straight from the file: the next line's fields of
// the selected bucket, each into a DICT_FIELD_SIZE buffer; the reading normalised. Lines longer
// than DICT_LINE_MAX, with a field longer than DICT_FIELD_MAX, or not well-formed Shift-JIS
// (SjisRule: a lead byte not followed by a trail byte before the LF, or a lone unused byte) are
// skipped. False at the end of the file, after a read error, or at an empty line or one beginning
// with a space (which ends the scan).
bool readPhraseLine(char* context, char* word, char* reading);
bool readWordLine(char* reading, char* word);
// The same with the line's true reading (a DICT_FIELD_SIZE buffer): its third
// field, the reading itself for DICT_SAME_READING, "" when it has none (or one
// over DICT_FIELD_MAX bytes); which lines are returned or skipped is unchanged.
bool readWordLine(char* reading, char* word, char* trueReading);

// Build "context word reading\r\n" / "reading word\r\n" and insert it at the
// front of the bucket selected last. False when the line with its CR LF and
// zero byte would not fit DICT_LINE_MAX bytes (nothing written), or as
// insertLineAtFront.
bool writePhraseLine(const char* context, const char* word, const char* reading);
bool writeWordLine(const char* reading, const char* word);
// The word line writeWordLine would write (reading, space, word, CR LF) into a
// DICT_LINE_MAX buffer; false when it would not fit.
bool buildWordLine(char* line, const char* reading, const char* word);
// The same for the phrase line of writePhraseLine.
bool buildPhraseLine(char* line, const char* context, const char* word, const char* reading);

// One line as the candidate search meets it.
struct DictLine {
    const char* word;
    const char* reading;  // normalised
    // The true reading of a word line (the kana as read, voicing and small
    // kana kept; DICT_SAME_READING resolved to `reading`); "" when the line
    // has none (every phrase line, learned and registered word lines).
    const char* trueReading;
};

// The candidate search's view of the dictionaries, through the bucket images:
// visit(context, line) for each line, in file order, until it returns false.
// False when the bucket cannot be read.
// Phrase lines of the bucket of `tail` whose context is tail and whose reading
// begins with readingPrefix; word lines of the bucket of `key` whose reading
// begins with readingPrefix ("" for every line).
using DictLineVisit = bool (*)(void* context, const DictLine& line);
bool visitPhraseLines(const char* tail, const char* readingPrefix, DictLineVisit visit,
                      void* context);
bool visitWordLines(const char* key, const char* readingPrefix, DictLineVisit visit, void* context);
// The same word lines in two groups, from one lookup of the bucket's image:
// first those for which inFirstGroup(context, line) holds, then the others,
// each group in file order, until visit returns false.
bool visitWordLines(const char* key, const char* readingPrefix, DictLineVisit visit, void* context,
                    DictLineVisit inFirstGroup);

// Learning's lookups: find, as a scan of the bucket with readPhraseLine /
// readWordLine would, the first line whose fields equal the given ones (the
// reading normalised) and make it the line last parsed, so that
// moveLineToFront moves it. The bucket of the key is selected either way, so
// that a writer can follow. False when there is no such line.
bool findPhraseLine(const char* context, const char* word, const char* reading);
bool findWordLine(const char* reading, const char* word);

// Opens all 32 bucket files; 0 on success, 1 when one fails (then all closed).
// A rewrite cut off by a crash is finished or undone first (ceRecoverReplacement).
int openDictionaries();
// Closes every file of both dictionaries; returns 0.
int closeDictionaries();

}  // namespace yomibo
