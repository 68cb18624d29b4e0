/*
 * Edits dictionary buckets as byte strings: finds lines, moves or adds a word line, cuts lines
 * out, and turns typed romaji into kana. parseBytes splits a bucket into lines with their offsets,
 * and addWord and forgetWord use those offsets to cut and join the original bytes, so lines they
 * do not touch keep their exact form. Each edit is a lambda handed to rewriteFile, which may call
 * it more than once if the file changes meanwhile. Its return value tells whether there is
 * anything to write. kanaOfRomaji stands apart and works through the process's shared composition.
 */
#include "tools/dict/edit.h"

#include <cstring>

#include "common/sjis.h"
#include "composition/composition.h"
#include "composition/cycle.h"
#include "dictionary/dictionary_state_internal.h"
#include "dictionary/learning.h"
#include "dictionary/line_parse.h"

namespace {

// Typed and stored readings both pass through here before they are compared, so two spellings
// match when their normal forms do. The last argument 0 keeps single-byte characters, so English
// readings survive.
std::string normalised(const std::string& wordReading) {
    std::string out(wordReading.size() + 1, '\0');  // never longer than its source
    yomibo::normalizeReading(wordReading.c_str(), out.data(), 0);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Every line of a bucket's bytes that the module's parse returns, in file order,
// past an empty line or one beginning with a space too.
void parseBytes(const std::string& bytes, bool phrase, std::vector<ParsedLine>& lines) {
    lines.clear();
    char context[yomibo::DICT_FIELD_SIZE], lineReading[yomibo::DICT_FIELD_SIZE],
        word[yomibo::DICT_FIELD_SIZE];
    // The arrays follow the field order on disk: a phrase line has its reading third, a word line
    // has it first. A true reading after the word is not captured, but the line's length still
    // covers it.
    char* const phraseFields[] = {context, word, lineReading};
    char* const wordFields[] = {lineReading, word};
    yomibo::ByteSource source{bytes, 0};
    // A line the parse rejects is skipped and the walk goes on from the source's new position, so
    // the end of the bytes is what stops it.
    while (source.position < bytes.size()) {
        int32_t start = 0, length = 0;
        if (!yomibo::parseDictLine(source, phrase ? phraseFields : wordFields, phrase ? 3 : 2,
                                   &start, &length))
            continue;
        lines.push_back(
            ParsedLine{start, length, phrase ? context : "", normalised(lineReading), word});
    }
}

}  // namespace

bool parseBucket(const WCHAR* stem, int b, std::vector<ParsedLine>& lines, std::string* error) {
    lines.clear();
    std::string path, bytes;
    FileStamp stamp;
    if (!bucketHostPath(stem, b, path, error) || !readBucketFile(path, bytes, &stamp, error))
        return false;
    // A missing file is an error here, whereas addWord and forgetWord treat it as an empty bucket.
    if (!stamp.exists) {
        *error = "cannot open " + bucketName(stem, b);
        return false;
    }
    parseBytes(bytes, isPhraseStem(stem), lines);
    return true;
}

bool addWord(const std::string& wordReading, const std::string& word, AddResult* result,
             std::string* error) {
    const std::string key = normalised(wordReading);
    if (key.empty()) {
        *error = "the reading is empty";
        return false;
    }
    if (!yomibo::isLearnableWord(word.c_str(), wordReading.c_str())) {
        *error =
            "registration refuses this word: it must be non-empty, without spaces or control "
            "characters, at most " +
            std::to_string(yomibo::DICT_FIELD_MAX) + " bytes, and its line at most " +
            std::to_string(yomibo::DICT_LINE_MAX) + " bytes in Shift-JIS";
        return false;
    }
    // The normalised key chooses the bucket and is also what the line stores, so a later search
    // for any equivalent spelling finds it.
    const int b = yomibo::bucketOf(key.c_str());
    std::string path;
    if (!bucketHostPath(yomibo::DICT_STEM_WORD, b, path, error)) return false;
    result->bucket = bucketName(yomibo::DICT_STEM_WORD, b);
    result->reading = key;
    char built[yomibo::DICT_LINE_MAX];
    if (!yomibo::buildWordLine(built, key.c_str(), word.c_str())) {
        *error = "the word line does not fit " + std::to_string(yomibo::DICT_LINE_MAX) + " bytes";
        return false;
    }
    // Works from the bytes it is given and sets the outcome anew each time, because rewriteFile
    // may repeat it on newer contents.
    auto edit = [&](std::string& bytes, const FileStamp&) {
        std::vector<ParsedLine> lines;
        parseBytes(bytes, false, lines);
        for (const ParsedLine& line : lines) {
            if (line.reading != key || line.word != word) continue;
            // Offset 0 means the line already leads its bucket; returning false leaves the file
            // untouched while addWord still succeeds.
            if (line.start == 0) {
                result->outcome = ADD_ALREADY_FIRST;
                return false;
            }
            // Moved as the module moves a line: its bytes unchanged, a missing line end supplied.
            std::string moved = bytes.substr(line.start, line.length);
            bytes.erase(line.start, line.length);
            // Only the last line of a file can lack its end. One ending in CR gets just the LF,
            // one with neither gets both; without this the moved line would run into the one after
            // it.
            if (moved.back() != '\n') moved += moved.back() == '\r' ? "\n" : "\r\n";
            bytes.insert(0, moved);
            result->outcome = ADD_MOVED;
            return true;
        }
        bytes.insert(0, built);
        result->outcome = ADD_WRITTEN;
        return true;
    };
    bool changed = false;
    return rewriteFile(path, edit, &changed, error);
}

bool forgetWord(const std::string& wordReading, const std::string& word, bool allReadings,
                std::vector<RemovedLine>& removed, std::string* error) {
    removed.clear();
    if (word.empty()) {
        *error = "the word is empty";
        return false;
    }
    // With allReadings the key stays empty and is not compared, so wordReading may be empty too.
    const std::string key = allReadings ? std::string() : normalised(wordReading);
    if (!allReadings && key.empty()) {
        *error = "the reading is empty";
        return false;
    }
    for (const WCHAR* stem : DICT_STEMS) {
        const bool phrase = isPhraseStem(stem);
        // Phrase buckets are all visited, because the context that chose the bucket is not known
        // here; a word line with a given reading can lie in one bucket only.
        for (int b = 0; b < yomibo::DICT_BUCKETS; ++b) {
            // A word line lies in its reading's bucket; a phrase line in its context's.
            if (!phrase && !allReadings && b != yomibo::bucketOf(key.c_str())) continue;
            std::string path;
            if (!bucketHostPath(stem, b, path, error)) return false;
            std::vector<RemovedLine> here;
            auto edit = [&](std::string& bytes, const FileStamp&) {
                // A repeated edit starts over, otherwise lines from the discarded attempt would be
                // reported as removed.
                here.clear();
                std::vector<ParsedLine> lines;
                parseBytes(bytes, phrase, lines);
                std::string kept;
                int64_t from = 0;
                for (const ParsedLine& line : lines) {
                    if (line.word != word || (!allReadings && line.reading != key)) continue;
                    // Copies the stretch between the previous cut and this line. With three 5-byte
                    // lines and the second matching, bytes 0 to 4 are kept, from becomes 10, and
                    // the append after the loop adds the rest.
                    kept.append(bytes, from, line.start - from);
                    here.push_back(
                        RemovedLine{bucketName(stem, b), bytes.substr(line.start, line.length)});
                    from = line.start + line.length;
                }
                // Without a match nothing is rewritten, so a bucket that has no file does not get
                // one.
                if (here.empty()) return false;
                kept.append(bytes, from, std::string::npos);
                bytes = std::move(kept);
                return true;
            };
            bool changed = false;
            if (!rewriteFile(path, edit, &changed, error)) return false;
            // Reported only once the bucket has been replaced; if a later bucket fails, the list
            // still holds what is already gone.
            if (changed) removed.insert(removed.end(), here.begin(), here.end());
        }
    }
    return true;
}

bool kanaOfRomaji(const std::string& romaji, std::string* sjisKana, std::string* leftOver) {
    yomibo::clear();
    bool fits = true;
    // After the first letter that is refused, no more are added. A zero byte counts as refused.
    for (char c : romaji) fits = fits && c != 0 && yomibo::addLetter(c) != 0;
    // The single-byte characters still shown: letters no entry has converted.
    auto pending = [] {
        char shown[yomibo::COMPOSITION_TEXT_SIZE];
        yomibo::display(shown);
        std::string letters;
        // Steps by whole characters, since the second byte of a Shift-JIS pair can have the value
        // of an ASCII letter.
        for (const char* at = shown; *at != 0; at += yomibo::charLength(at))
            if (yomibo::charLength(at) == 1) letters += *at;
        return letters;
    };
    std::string left = pending();
    // A lone final n could still begin another syllable, so it waits unconverted; a second n
    // settles it. "kan" leaves "n" pending and ends as か followed by ん.
    if (fits && (left == "n" || left == "N")) {
        fits = yomibo::addLetter('n') != 0;
        left = pending();
    }
    char shown[yomibo::COMPOSITION_TEXT_SIZE];
    yomibo::display(shown);
    // The text has been copied to shown by now, so the shared composition can be emptied before
    // either return.
    yomibo::clear();
    *leftOver = fits ? left : std::string();
    if (!fits || !left.empty()) return false;
    *sjisKana = shown;
    return true;
}
