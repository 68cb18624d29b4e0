/*
 * Wraps the dictionary library for a host: each call on the dictionaries reloads the settings,
 * runs the library function and turns its Shift-JIS results into text for display. Output lists
 * are cleared and refilled only after the library call has succeeded, so a failure leaves the
 * caller's list as it was.
 */
#include "tools/dict/care.h"

#include "common/sjis.h"
#include "settings/settings.h"
#include "tools/dict/backup.h"
#include "tools/dict/device.h"
#include "tools/dict/edit.h"

namespace {

std::string shownField(const std::string& sjis) {
    return exportLineText(sjis + "\r\n");
}

}  // namespace

namespace dictcare {

// The leading :: on the inner call is needed: unqualified, the name would find this four-argument
// function itself and not compile.
bool kanaOfRomaji(const std::string& romaji, std::string* sjisKana, std::string* shownKana,
                  std::string* leftOver) {
    // The composition is this library's own copy, never the loaded module's.
    if (!::kanaOfRomaji(romaji, sjisKana, leftOver)) return false;
    *shownKana = shownField(*sjisKana);
    return true;
}

bool lookup(const std::string& sjisReading, std::vector<ShownLine>* lines, std::string* reason) {
    yomibo::loadSettings();  // the dictionary directory the module uses
    // One lead byte anywhere makes the whole reading Japanese.
    bool english = true;
    for (unsigned char c : sjisReading) english = english && !yomibo::isLeadByte(c);
    std::vector<WordLine> found;
    if (!lookupWords(sjisReading, english, found, reason)) return false;
    lines->clear();
    for (const WordLine& line : found)
        lines->push_back({shownField(line.reading), shownField(line.word)});
    return true;
}

bool add(const std::string& sjisReading, const std::string& sjisWord, Added* added,
         std::string* reason) {
    yomibo::loadSettings();
    AddResult result;
    if (!addWord(sjisReading, sjisWord, &result, reason)) return false;
    // Indexed by result.outcome, so the texts must stay in the order of its values, from 0.
    // Static, so the pointer handed out outlives the call.
    static const char* const OUTCOMES[] = {"added", "moved", "first"};
    *added = {OUTCOMES[result.outcome], result.bucket, shownField(result.reading)};
    return true;
}

bool forget(const std::string& sjisReading, const std::string& sjisWord,
            std::vector<Removed>* removed, std::string* reason) {
    yomibo::loadSettings();
    std::vector<RemovedLine> lines;
    if (!forgetWord(sjisReading, sjisWord, false, lines, reason)) return false;
    removed->clear();
    for (const RemovedLine& line : lines)
        removed->push_back({line.bucket, exportLineText(line.bytes)});
    return true;
}

}  // namespace dictcare
