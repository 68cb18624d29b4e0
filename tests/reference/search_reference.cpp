#include "tests/reference/search_reference.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dict_file.h"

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

}  // namespace

const SearchLineSource SCAN_LINE_SOURCE = {scanPhraseLines, scanWordLines};

}  // namespace yomibo
