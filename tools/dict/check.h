// Checking the bucket files of both dictionaries line by line, and repairing
// them: a damaged bucket is replaced whole by its good lines in their order,
// and its rejected lines are appended, byte for byte, to "<bucket>.rejected"
// beside it (word0A.rejected), flushed before the bucket is replaced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/dict/import.h"

// One damaged line: where, and why.
struct LineFault {
    int line = 0;  // 1-based
    std::string reason;
    // Repair keeps the line, with CR LF: its line end alone is wrong, or (mended
    // not empty) its content becomes `mended`.
    bool mendable = false;
    std::string mended;
};

// The faults of a bucket's content: every line that is not well-formed
// Shift-JIS, holds a control byte, has the wrong number of fields (a word line
// 2, or 3 with its true reading) or an empty one, a true reading that does not
// normalise to the reading (mended by dropping it), is longer than DICT_LINE_MAX with CR LF, has a
// field longer than DICT_FIELD_MAX, lacks its CR LF, lies in another bucket than its key's
// (bucketOf of the normalised reading for word lines, of the context for
// phrase lines), or repeats an earlier line (same key, word and normalised
// reading); a line gets its first fault only.
std::vector<LineFault> checkBucket(const WCHAR* stem, int b, std::string_view bytes);

// What repairing a bucket's content keeps (good lines in their order, mended
// ones with CR LF) and rejects (damaged lines as stored, in their order).
void splitRepaired(std::string_view bytes, const std::vector<LineFault>& faults, std::string& kept,
                   std::string& rejected);

// "<bucket path>.rejected".
std::string rejectedPath(const std::string& bucketPath);

struct CheckTally {
    int64_t lines = 0;
    int64_t damaged = 0;
    int64_t repairedBuckets = 0;
    int64_t rejected = 0;           // lines set aside
    bool unfinishedImport = false;  // the mark of an import that did not finish
};

// Checks every bucket of the current device root's dictionaries; each fault
// is reported as "FILE:LINE: reason", and before them the mark of an import
// that did not finish ("FILE: an import ... did not finish ...", bucket_io.h).
// With repair, each damaged bucket is rewritten (rewriteFile) after its
// rejected lines are appended to its side file. False with an error only when
// a file cannot be read or written.
bool checkDictionaries(bool repair, std::vector<std::string>& report, CheckTally* tally,
                       const ProgressFn& progress, std::string* error);
