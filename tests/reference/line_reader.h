// The plain line-by-line reader of the bucket files, the oracle the bucket
// images (dictionary/bucket_image.h) and the search are tested against: the
// selected bucket read whole from its file, then its lines parsed one by one
// (dictionary/line_parse.h) in file order.
#pragma once

#include <cstdint>
#include <string>

#include "dictionary/dict_file.h"

namespace yomibo {

// Where the reader of one dictionary stands.
struct LineReader {
    std::string bytes;  // the selected bucket as read at its selection
    size_t position = 0;
    int bucket = -1;         // -1: none selected
    int32_t lineStart = 0;   // offset of the line last parsed, or of the one that ended the scan
    int32_t lineLength = 0;  // its bytes, line end included; 0: no line
    bool atEnd = false;      // the last read met the end of the file
};

LineReader& lineReader(DictKind kind);

// Selects bucket b (0..15) of the dictionary and reads it from its file (opened,
// and mended or created, as the module opens it); false when it cannot be.
bool selectBucket(DictKind kind, int b);
// The buckets of a key (bucketOf).
bool selectPhraseBucket(const char* key);
bool selectWordBucket(const char* key);

// The next line's fields of the selected bucket, each into a DICT_FIELD_SIZE
// buffer; the reading normalised. Lines longer than DICT_LINE_MAX, with a field
// longer than DICT_FIELD_MAX, or not well-formed Shift-JIS are skipped. False at
// the end of the file, with none selected, or at an empty line or one beginning
// with a space (which ends the scan).
bool readPhraseLine(char* context, char* word, char* reading);
bool readWordLine(char* reading, char* word);
// The same with the line's true reading (a DICT_FIELD_SIZE buffer): its third
// field, the reading itself for DICT_SAME_READING, "" when it has none (or one
// over DICT_FIELD_MAX bytes); which lines are returned or skipped is unchanged.
bool readWordLine(char* reading, char* word, char* trueReading);

// The line last parsed, for a move: its bucket, start and length.
LineAt lastLine(DictKind kind);
// Moves the line last parsed to the front of its bucket, as learning moves a
// line it found (DictFileSet::moveToFront, the image taken afresh first, so that
// it holds the bytes the reader read).
bool moveLastLineToFront(DictKind kind);

}  // namespace yomibo
