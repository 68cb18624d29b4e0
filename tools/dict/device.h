// The device's dictionary files seen from the host: bucket paths mapped as the
// platform maps them, figures per bucket, and a word lookup as the candidate
// search makes it. The device root must be set (ceSetDeviceRoot).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/dict_file.h"

// Makes `root` the device root (empty: yomibo-sip's default device) and reads
// its settings, so that the dictionaries are found where the module looks
// (settings.baseDir). With create, a missing root is made as yomibo-sip makes
// it; without, it is an error. False with a one-line error.
bool useDevice(std::string root, bool create, std::string* error);

// Device path of bucket b of the dictionary `stem` under settings.baseDir.
bool bucketDevicePath(const WCHAR* stem, int b, std::u16string& path);
// Host path of a device path; false with a one-line error when the platform refuses it.
bool deviceToHost(const std::u16string& device, std::string& host, std::string* error);

// "reading SP word CR LF": a word line as the dictionary writes it.
std::string formatWordLine(const std::string& wordReading, const std::string& word);
// "reading SP word SP trueReading CR LF": a word line as the import writes it,
// with its true reading (DICT_SAME_READING when it is the reading itself); the
// two-field line when trueReading is empty or the line would not fit.
std::string formatImportedWordLine(const std::string& wordReading, const std::string& word,
                                   const std::string& trueReading);
// "context SP word SP reading CR LF": a phrase line as the dictionary writes it.
std::string formatPhraseLine(const std::string& context, const std::string& word,
                             const std::string& wordReading);

struct BucketFigures {
    bool exists = false;
    int64_t lines = 0;  // line ends, and a last line without one
    int64_t bytes = 0;
};

// Figures of the 16 bucket files of the dictionary `stem`; a missing file has
// exists false. False with an error when a file cannot be read.
bool bucketFigures(const WCHAR* stem, BucketFigures (&figures)[yomibo::DICT_BUCKETS],
                   std::string* error);

struct WordLine {
    std::string reading;  // normalised, as parsed
    std::string word;
    std::string trueReading;  // "" when the line has none (DictLine::trueReading)
};

// The word lines whose reading begins with the key formed from the typed
// reading (Shift-JIS) as the search forms it (normalised; single bytes dropped
// unless english), in file order, as the search's word pass meets them
// (visitSearchedWordLines: the key's bucket, each reading tested with the
// matcher against the key and a space). A missing
// bucket file gives no lines and is not created. False with an error for an
// empty key, a key over SEARCH_MAX_KEY_BYTES, or a bucket file that cannot be opened.
bool lookupWords(const std::string& typed, bool english, std::vector<WordLine>& lines,
                 std::string* error);
