// Both dictionaries of a device as one UTF-8 text, and back, byte for byte.
//
//   yomibo-dict export 1          the header: the format and its version
//   [phrase00]                    then each bucket, phrase00..phrase0F, word00..word0F
//   <one line per stored line>    in file order, its CR LF left out
//   [end 1234]                    the number of stored lines: a cut-off copy is refused
//
// A stored line's text is converted to UTF-8, except what would not come back
// the same: a backslash stands as \\, a control byte (CR and LF inside a line
// included) or any byte that is no character of code page 932 (or one of its
// characters with two codes) as \xNN, and a "[" opening a line as \x5B. A line
// stored without its CR LF ends in \z.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/dict/import.h"

constexpr std::string_view EXPORT_HEADER = "yomibo-dict export 1";

// The export text of a stored line, its CR LF included when it has one (the
// text leaves it out; a line without one gets \z).
std::string exportLineText(std::string_view stored);
// The stored line of an export line's text (escapes resolved, literal text
// converted to code page 932, CR LF added unless it ends in \z); false with a
// reason when it holds a bad escape or a character code page 932 lacks.
bool importLineBytes(std::string_view text, std::string& sjis, std::string* reason);

struct BackupTally {
    int64_t lines = 0;
    int64_t escaped = 0;  // lines that needed an escape
    int64_t bytes = 0;    // of the buckets
};

// The export text of both dictionaries of the current device root; a missing
// bucket file is an empty section.
bool exportDictionaries(std::string& text, BackupTally* tally, const ProgressFn& progress,
                        std::string* error);

// Replaces the 32 bucket files by the export's (all written first, then
// renamed); `name` names the text in errors (FILE:LINE: reason). Refused when
// the device's dictionaries hold any line and replace is false.
bool importDictionaries(const std::string& text, const std::string& name, bool replace,
                        BackupTally* tally, const ProgressFn& progress, std::string* error);
