// Importing a source dictionary into the device's word dictionary: entries are
// gathered per bucket, ordered (lowest cost first), and merged behind the lines
// the device already holds; the 16 bucket files are then replaced together.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dictionary/dict_file.h"
#include "tools/dict/entry.h"

struct ImportTally {
    int64_t read = 0;        // entries met in the source
    int64_t written = 0;     // lines added to the bucket files
    int64_t duplicates = 0;  // repeats of a reading and word pair in the source
    int64_t present = 0;     // pairs the device held already
    int64_t skipped[SKIP_REASON_COUNT] = {};
};

// One line to import; `order` breaks ties of cost by arrival.
struct ImportLine {
    std::string reading;  // Shift-JIS, normalised
    std::string word;     // Shift-JIS
    int64_t cost;
    int64_t order;
};

struct ImportSet {
    std::vector<ImportLine> buckets[DICT_BUCKETS];
    // "reading word" -> position in its bucket, for the duplicates.
    std::unordered_map<std::string, size_t> positions;
    int64_t arrivals = 0;
    ImportTally tally;
};

// Progress of a phase: done of total units (bytes read, buckets written).
using ProgressFn = std::function<void(const char* phase, int64_t done, int64_t total)>;

// Counts one source entry and adds it when it gives a line. The reading and
// word are Shift-JIS; a repeated pair keeps the lower cost (the first on a tie).
void addEntry(ImportSet& set, std::string reading, const std::string& word, int64_t cost);

// Every *.csv file of a mecab-ipadic folder (EUC-JP rows: surface, left id,
// right id, cost, 6 parts of speech, conjugation type and form, base form,
// reading in katakana, pronunciation), in file name order. False with a
// one-line error when the folder or a file cannot be read.
bool readIpadic(const std::string& folder, ImportSet& set, const ProgressFn& progress,
                std::string* error);

// The okuri-nasi section of an SKK dictionary (EUC-JP lines "reading /word/word;note/"),
// candidates in their order, annotations dropped; cost is the arrival order.
bool readSkk(const std::string& file, ImportSet& set, const ProgressFn& progress,
             std::string* error);

struct WriteOptions {
    // For tests: the write that would take the bytes written past this count fails.
    int64_t failAfterBytes = -1;
};

// Merges the set into the word bucket files of the current device root
// (ceSetDeviceRoot) under settings.baseDir: each file keeps its lines first, in
// their order, and gets the set's new lines behind them, lowest cost first.
// The word and phrase folders are created when missing. Every file that changes
// (or is missing) is written beside the old one first, and they are put in place
// only when every one is complete, so a failure leaves the old files whole; a
// bucket the set adds nothing to is not written. Warnings (lines that
// lookups can never reach) go to warnings.
bool writeWordBuckets(ImportSet& set, const WriteOptions& options, const ProgressFn& progress,
                      std::string* error, std::vector<std::string>* warnings);

// The summary line: entries read, lines written, pairs merged, skipped by reason.
std::string importSummary(const char* source, const ImportTally& tally);
