// Adding and forgetting words in the dictionaries of the current device root,
// by the module's rules: readings normalised with normalizeReading, lines
// found with the module's own line parse (dictionary/line_parse.h), words
// checked with isLearnableWord and written as buildWordLine builds them. Each
// bucket is replaced whole (rewriteFile), so the module or another tool reads
// either the old file or the new one.
#pragma once

#include <string>
#include <vector>

#include "tools/dict/bucket_io.h"

// One line as the module's parse meets it.
struct ParsedLine {
    int64_t start = 0;    // file offset
    int64_t length = 0;   // bytes, its CR LF included
    std::string context;  // phrase lines only
    std::string reading;  // normalised
    std::string word;
};

// Every line of bucket b that the module's parse returns, in file order; an
// empty line or one beginning with a space does not end this walk (it ends
// the module's scans). The file must exist.
bool parseBucket(const WCHAR* stem, int b, std::vector<ParsedLine>& lines, std::string* error);

enum AddOutcome {
    ADD_WRITTEN,  // a new line at the front of its bucket
    ADD_MOVED,    // the line was there and moved to the front
    ADD_ALREADY_FIRST,
};

struct AddResult {
    AddOutcome outcome = ADD_WRITTEN;
    std::string bucket;   // "word09"
    std::string reading;  // normalised, Shift-JIS
};

// A reading typed in romaji (ASCII, Shift-JIS being ASCII there) as the romaji
// keyboard turns it into kana, with the module's conversion table: each letter
// as the composition adds it, case aside, and a final n as n typed twice (ん).
// False when letters are left that the table does not convert (leftOver holds
// them), or when the reading is longer than a composition holds (leftOver
// empty). It uses the composition of this process (cleared before and after).
bool kanaOfRomaji(const std::string& romaji, std::string* sjisKana, std::string* leftOver);

// Registers word under reading (Shift-JIS) as the register-word key does: the
// reading normalised, the word line moved to the front of its bucket or
// written there. False with a one-line error for a reading or word that
// registration refuses (nothing is written), or a file that cannot be written.
bool addWord(const std::string& wordReading, const std::string& word, AddResult* result,
             std::string* error);

struct RemovedLine {
    std::string bucket;  // "word09", "phrase0A"
    std::string bytes;   // the line as stored, CR LF included
};

// Removes the word lines of word under reading (or under any reading with
// allReadings, reading then ignored) and every phrase line whose word and
// reading are these; what was removed goes to `removed` in dictionary and
// bucket order. False with an error for an empty word or reading, or a file
// that cannot be rewritten (buckets rewritten before it stay rewritten).
bool forgetWord(const std::string& wordReading, const std::string& word, bool allReadings,
                std::vector<RemovedLine>& removed, std::string* error);
