/*
 * Feeds the search from a bucket selected by the context or key, reading lines until none is left
 * or the visitor returns false; both scans reuse static buffers, so a visitor must copy text it
 * wants to keep beyond its call.
 */
#include "tests/reference/search_reference.h"

#include <cstring>

#include "dictionary/dict_file.h"

namespace yomibo {

namespace {

char lineContext[DICT_FIELD_SIZE];
char lineWord[DICT_FIELD_SIZE];
char lineReading[DICT_FIELD_SIZE];

bool scanPhraseLines(const char* tail, const char*, DictLineVisit visit, void* context) {
    // False means that no bucket could be selected; a bucket without matching lines still gives
    // true.
    if (!selectPhraseBucket(tail)) return false;
    while (readPhraseLine(lineContext, lineWord, lineReading)) {
        // A line of another context is skipped without ending the scan.
        if (std::strcmp(lineContext, tail) == 0 && !visit(context, lineWord, lineReading)) break;
    }
    return true;
}

bool scanWordLines(const char* key, const char*, DictLineVisit visit, void* context) {
    if (!selectWordBucket(key)) return false;
    while (readWordLine(lineReading, lineWord)) {
        if (!visit(context, lineWord, lineReading)) break;
    }
    return true;
}

}  // namespace

const SearchLineSource SCAN_LINE_SOURCE = {scanPhraseLines, scanWordLines};

}  // namespace yomibo
