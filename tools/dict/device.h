// The device's dictionary files seen from the host: bucket paths mapped as the
// platform maps them, figures per bucket, and a word lookup as the candidate
// search makes it. The device root must be set (ceSetDeviceRoot).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/dict_file.h"

// The search's key buffer holds the key, its space and the zero byte in 100 bytes.
constexpr size_t LOOKUP_KEY_MAX = 98;

// Device path of bucket b of the dictionary `stem` under settings.baseDir.
bool bucketDevicePath(const WCHAR* stem, int b, std::u16string& path);
// Host path of a device path; false with a one-line error when the platform refuses it.
bool deviceToHost(const std::u16string& device, std::string& host, std::string* error);

// "reading SP word CR LF": a word line as the dictionary writes it.
std::string formatWordLine(const std::string& reading, const std::string& word);

struct BucketFigures {
    bool exists = false;
    int64_t lines = 0;  // line ends, and a last line without one
    int64_t bytes = 0;
};

// Figures of the 16 bucket files of the dictionary `stem`; a missing file has
// exists false. False with an error when a file cannot be read.
bool bucketFigures(const WCHAR* stem, BucketFigures (&figures)[DICT_BUCKETS], std::string* error);

struct WordLine {
    std::string reading;  // normalised, as parsed
    std::string word;
};

// The word lines whose reading begins with the normalised reading (Shift-JIS),
// in file order: the key's bucket read with readWordLine, each reading tested
// with matchPattern against the key and a space. A missing bucket file gives
// no lines and is not created. False with an error for an empty key, a key over
// LOOKUP_KEY_MAX bytes, or a bucket file that cannot be opened.
bool lookupWords(const std::string& reading, std::vector<WordLine>& lines, std::string* error);
