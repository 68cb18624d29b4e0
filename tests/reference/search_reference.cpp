#include "tests/reference/search_reference.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "composition/conversion.h"
#include "composition/cycle.h"
#include "dictionary/dict_file.h"
#include "tests/reference/line_reader.h"

namespace yomibo {

namespace {

char lineContext[DICT_FIELD_SIZE];
char lineWord[DICT_FIELD_SIZE];
char lineReading[DICT_FIELD_SIZE];
char lineTrueReading[DICT_FIELD_SIZE];

bool scanPhraseLines(const char* tail, const char*, DictLineVisit visit, void* context) {
    if (!selectPhraseBucket(tail)) return false;
    while (readPhraseLine(lineContext, lineWord, lineReading)) {
        if (std::strcmp(lineContext, tail) == 0 &&
            !visit(context, DictLine{lineWord, lineReading, ""}))
            break;
    }
    return true;
}

// The typed-first order the plain way: one scan, the lines of the second group
// kept aside and handed over after it.
bool scanWordLines(const char* key, const char*, DictLineVisit visit, void* context,
                   DictLineVisit inFirstGroup) {
    if (!selectWordBucket(key)) return false;
    std::vector<std::array<std::string, 3>> later;
    while (readWordLine(lineReading, lineWord, lineTrueReading)) {
        const DictLine line{lineWord, lineReading, lineTrueReading};
        if (inFirstGroup != nullptr && !inFirstGroup(context, line)) {
            later.push_back({lineWord, lineReading, lineTrueReading});
            continue;
        }
        if (!visit(context, line)) return true;
    }
    for (const auto& kept : later)
        if (!visit(context, DictLine{kept[0].c_str(), kept[1].c_str(), kept[2].c_str()})) break;
    return true;
}

// A field or a kana normalised (a text too long for a field stays as it is).
std::string normalised(const std::string& text) {
    char out[2 * DICT_FIELD_SIZE];
    if (text.size() >= sizeof out) return text;
    normalizeReading(text.c_str(), out, 0);
    return out;
}

// Every kana the letters can give first, as the composition would: ん after a
// lone n; the value of every romaji key that begins with the letters and is
// longer; after any other lone letter, typed twice, っ before each of those
// values or before っ again. Looked up afresh for each line, with no list kept.
bool plainFollowsLetters(const char* letters, const char* key, const char* reading,
                         const char* trueReading) {
    std::string typed = letters;
    if (typed.empty()) return true;
    for (char c : typed)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    std::vector<std::string> kana;
    kana.reserve(48);
    char first = typed[0];
    bool lone =
        typed.size() == 1 && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
    bool n = first == 'N' || first == 'n';
    const std::string tsu = "\x82\xC1";
    if (lone && n) kana.emplace_back("\x82\xF1");
    if (lone && !n) kana.push_back(tsu + tsu);
    for (const char* entry = romajiTable; *entry; entry += std::strlen(entry) + 1) {
        const char* tab = std::strchr(entry, '\t');
        if (tab != nullptr && static_cast<size_t>(tab - entry) > typed.size() &&
            compareNoCase(entry, typed.c_str(), static_cast<int>(typed.size())) == 0) {
            kana.emplace_back(tab + 1);
            if (lone && !n) kana.push_back(tsu + (tab + 1));
        }
    }
    bool exact = trueReading[0] != 0;
    std::string rest;
    if (exact) {
        size_t at = 0;
        std::string whole = trueReading;
        for (const char* k = key; *k; k += charLength(k))
            at += at < whole.size() ? charLength(whole.c_str() + at) : 0;
        rest = whole.substr(at);
    } else {
        std::string whole = reading;
        if (whole.size() < std::strlen(key)) return false;
        rest = normalised(whole.substr(std::strlen(key)));
    }
    for (const std::string& k : kana) {
        std::string wanted = exact ? k : normalised(k);
        if (rest.compare(0, wanted.size(), wanted) == 0) return true;
    }
    return false;
}

}  // namespace

const SearchLineSource SCAN_LINE_SOURCE = {scanPhraseLines, scanWordLines, plainFollowsLetters};

}  // namespace yomibo
