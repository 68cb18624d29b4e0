#include "tools/dict/care.h"

#include "common/sjis.h"
#include "composition/composition.h"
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

bool kanaOfRomaji(const std::string& romaji, std::string* sjisKana, std::string* shownKana,
                  std::string* leftOver) {
    // The composition is this library's own copy, never the loaded module's.
    yomibo::clear();
    bool fits = true;
    for (char c : romaji) fits = fits && c != 0 && yomibo::addLetter(c) != 0;
    // The single-byte characters still shown: letters no entry has converted.
    auto pending = [] {
        char shown[yomibo::COMPOSITION_TEXT_SIZE];
        yomibo::display(shown);
        std::string letters;
        for (const char* at = shown; *at != 0; at += yomibo::charLength(at))
            if (yomibo::charLength(at) == 1) letters += *at;
        return letters;
    };
    std::string left = pending();
    if (fits && (left == "n" || left == "N")) {
        fits = yomibo::addLetter('n') != 0;
        left = pending();
    }
    char shown[yomibo::COMPOSITION_TEXT_SIZE];
    yomibo::display(shown);
    yomibo::clear();
    *leftOver = fits ? left : std::string();
    if (!fits || !left.empty()) return false;
    *sjisKana = shown;
    *shownKana = shownField(*sjisKana);
    return true;
}

bool lookup(const std::string& sjisReading, std::vector<ShownLine>* lines, std::string* reason) {
    yomibo::loadSettings();  // the dictionary directory the module uses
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
