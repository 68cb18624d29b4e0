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

#include "dictionary/bucket_store.h"
#include "platform/types.h"

namespace yomibo {

// A line including its CR LF.
constexpr int DICT_LINE_MAX = 256;
// Field outputs of the line parses are 128-byte buffers: 127 bytes and the zero.
constexpr int DICT_FIELD_SIZE = 128;
constexpr int DICT_FIELD_MAX = DICT_FIELD_SIZE - 1;

// The third field of a word line whose true reading is its stored reading.
constexpr const char* DICT_SAME_READING = "=";

constexpr const WCHAR* DICT_STEM_PHRASE = TEXT("phrase");
constexpr const WCHAR* DICT_STEM_WORD = TEXT("word");

struct BucketImage;

// Which dictionary a file set holds: its lines have 3 fields (phrase: context,
// word, reading) or 2 (word: reading, word).
enum DictKind { DICT_PHRASE = 3, DICT_WORD = 2 };

// Where a lookup found a line: its bucket, and its offset and length (line end
// included) in the bucket's image as it was then.
struct LineAt {
    int bucket = -1;
    uint32_t start = 0;
    uint16_t length = 0;
};

// One dictionary: its bucket files (the store) and their in-memory images, the
// only reader of its lines and the only place a line is moved or inserted. A
// rewrite starts from the image, the module's own rewrites keeping it in step;
// a file that changed otherwise (another program) is read again first.
struct DictFileSet {
    explicit DictFileSet(DictKind setKind);
    ~DictFileSet();
    DictFileSet(const DictFileSet&) = delete;
    DictFileSet& operator=(const DictFileSet&) = delete;

    const DictKind kind;
    int fieldCount() const { return kind; }
    BucketStore store;
    // In-memory images of the buckets (bucket_image.h), built when first needed
    // and kept in step with the rewrites; null while not built.
    std::unique_ptr<BucketImage> images[DICT_BUCKETS];

    // The image of bucket b, built or built again when the file (looked at by
    // its path, so that a file replaced by another program counts) differs in
    // size or write time from when it was read. Null when the file cannot be
    // opened or read.
    BucketImage* image(int b);
    // Whether bucket b can be read: it has an image or opens.
    bool available(int b) { return b >= 0 && b < DICT_BUCKETS && (images[b] || store.open(b)); }
    // Under the lock, moves the line a lookup found to offset 0, the bytes before
    // it down; the file keeps its size. The moved line is written with CR LF
    // whatever it ended in (a last line without a line end, or a bare LF: the
    // file grows by the missing bytes). When another program rewrote the file
    // since, the same line (by its bytes) moves where it stands now, and nothing
    // is done when it is gone. Both rewrites are atomic and durable
    // (platform/files_replace.h). False when the move fails: the file is then
    // unchanged.
    bool moveToFront(const LineAt& at);
    // Writes a zero-terminated line (CR LF included, at most DICT_LINE_MAX
    // bytes) at offset 0 of bucket b, which grows by its length. When another
    // program wrote the same line since the image was read, that line moves
    // instead. False with a longer line, or as moveToFront.
    bool insertAtFront(int b, const char* line);
    // Closes the 16 files, drops the images and lets the next open take the
    // directory afresh.
    void closeAll();
};

// The two instances, phraseDict (stem "phrase") and wordDict (stem "word"), and
// the settings bucketRecovery and bucketImageStep are in the folder's record,
// dictionary_state.h.

// Bucket of a key: the low four bits of the second byte when the key starts
// with a two-byte character, else 0 (single-byte first character, empty key).
int bucketOf(const char* key);

// Build "context word reading\r\n" / "reading word\r\n" and insert it at the
// front of its bucket (that of the context, of the reading). False when the
// line with its CR LF and zero byte would not fit DICT_LINE_MAX bytes (nothing
// written), or as DictFileSet::insertAtFront.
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

// Learning's lookups: the first line, in file order, whose fields equal the
// given ones (the reading normalised), for moveToFront. False when there is
// no such line.
bool findPhraseLine(const char* context, const char* word, const char* reading, LineAt* at);
bool findWordLine(const char* reading, const char* word, LineAt* at);

// While one lives (a search), each bucket's file is looked at by its first
// lookup only: the lookups of one search see the files as the first found them,
// with one look at a file rather than one per lookup. Nested ones join the
// outermost.
struct LookupRound {
    LookupRound();
    ~LookupRound();
    LookupRound(const LookupRound&) = delete;
    LookupRound& operator=(const LookupRound&) = delete;
};

// Opens all 32 bucket files; 0 on success, 1 when one fails (then all closed).
// A rewrite cut off by a crash is finished or undone first (ceRecoverReplacement).
int openDictionaries();
// After openDictionaries (at select): reads the buckets' images and indexes them
// whole, the word buckets first, until the budget (by the clock) is spent, so
// that the first lookups after a select read and index as little as the later
// ones; what the budget leaves is done by the lookups, as without it.
void prepareDictionaries(DWORD budgetMilliseconds);
// The select's budget.
constexpr DWORD DICT_PREPARE_BUDGET_MS = 200;
// Closes every file of both dictionaries; returns 0.
int closeDictionaries();

}  // namespace yomibo
