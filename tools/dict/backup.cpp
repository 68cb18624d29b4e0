/*
 * Turns the dictionary bucket files into one UTF-8 text and back without losing a byte. The text
 * is a header, then a label for each bucket followed by its lines, then an end line with the line
 * count. Bytes that code page 932 and UTF-8 do not carry both ways are written as backslash
 * escapes, which the import turns back into bytes. The import parses and checks the whole text in
 * memory before it takes the lock and replaces the files, so a malformed text changes nothing on
 * the device.
 */
#include "tools/dict/backup.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "tools/dict/bucket_io.h"

namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view NO_LINE_END = "\\z";
constexpr std::string_view END_PREFIX = "[end ";
// Bytes of import text between two progress reports: 262144.
constexpr int64_t PROGRESS_STEP = 1 << 18;

Recoder& toUtf8() {
    static Recoder recoder("UTF-8", "CP932");
    return recoder;
}

Recoder& toSjis() {
    static Recoder recoder("CP932", "UTF-8");
    return recoder;
}

// Five chars hold the backslash, the x, two digits and the terminator: byte 0x0D becomes \x0D.
void appendHex(std::string& out, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
}

// Single bytes that stand for themselves in the text: printable ASCII but the
// backslash, and half-width katakana.
bool isPlainSingleByte(unsigned char c) {
    // The backslash is left out because it begins an escape. Control bytes are left out too, so a
    // stray CR or LF inside a stored line cannot split the exported line.
    return (c >= 0x20 && c <= 0x7E && c != '\\') || (c >= 0xA1 && c <= 0xDF);
}

// Converts one piece to UTF-8; true only when it converts back to the same bytes.
bool roundTrips(std::string_view sjis, std::string& utf8) {
    // Converting without error is not enough: code page 932 has several codes for some characters,
    // and only one of them comes back from Unicode.
    std::string back;
    return toUtf8().convert(sjis, utf8) && toSjis().convert(utf8, back) && back == sjis;
}

// Whether every single byte of the text is plain (two-byte characters are
// judged by their conversion).
bool plainSingleBytes(std::string_view sjis) {
    for (size_t i = 0; i < sjis.size();) {
        auto c = static_cast<unsigned char>(sjis[i]);
        // The second byte is skipped unjudged, as it may be 0x5C, which is then half of a
        // character and not a backslash. A lead byte at the very end has no partner and goes to
        // the single-byte test.
        if (yomibo::isLeadByte(c) && i + 1 < sjis.size()) {
            i += 2;
            continue;
        }
        if (!isPlainSingleByte(c)) return false;
        ++i;
    }
    return true;
}

// Index counts through all buckets of the first stem, then of the next, the same order bucketPaths
// lists them in. With 16 buckets to a stem, index 17 is bucket 1 of the second stem.
std::string bucketLabel(int index) {
    const WCHAR* stem = DICT_STEMS[index / yomibo::DICT_BUCKETS];
    std::string label = "[";
    label += bucketName(stem, index % yomibo::DICT_BUCKETS);
    label += ']';
    return label;
}

bool bucketPaths(std::vector<std::string>& paths, std::string* error) {
    paths.clear();
    for (const WCHAR* stem : DICT_STEMS) {
        for (int b = 0; b < yomibo::DICT_BUCKETS; ++b) {
            std::string path;
            if (!bucketHostPath(stem, b, path, error)) return false;
            paths.push_back(path);
        }
    }
    return true;
}

}  // namespace

// Tries the line as a whole first and goes character by character only when something in it needs
// an escape. Only CR LF counts as a line end: a line stored as "a" and a lone LF comes out as
// a\x0A\z.
std::string exportLineText(std::string_view stored) {
    const bool ended = stored.ends_with(LINE_END);
    std::string_view content = ended ? stored.substr(0, stored.size() - 2) : stored;
    std::string out, utf8;
    if (plainSingleBytes(content) && roundTrips(content, utf8)) {
        out = std::move(utf8);
    } else {
        for (size_t i = 0; i < content.size();) {
            auto c = static_cast<unsigned char>(content[i]);
            if (yomibo::isLeadByte(c) && i + 1 < content.size() &&
                roundTrips(content.substr(i, 2), utf8)) {
                out += utf8;
                i += 2;
            } else if (c == '\\') {
                out += "\\\\";
                ++i;
            } else if (isPlainSingleByte(c) && roundTrips(content.substr(i, 1), utf8)) {
                out += utf8;
                ++i;
            } else {
                // A lead byte whose pair does not convert is escaped alone, and
                // the byte after it is a character of its own.
                appendHex(out, c);
                ++i;
            }
        }
    }
    // An opening bracket at the start of a line marks a label or the end line, so a stored line
    // that begins with one has it escaped.
    if (!out.empty() && out[0] == '[') out = "\\x5B" + out.substr(1);
    if (!ended) out += NO_LINE_END;
    return out;
}

// The inverse of exportLineText. Ordinary text gathers in run and is converted in one go; an
// escape flushes it first, so that the bytes keep their order and an escaped byte never passes
// through the converter.
bool importLineBytes(std::string_view text, std::string& sjis, std::string* reason) {
    sjis.clear();
    bool ended = true;
    std::string run, converted;
    auto flush = [&] {
        if (run.empty()) return true;
        if (!toSjis().convert(run, converted)) {
            *reason = "text not writable in code page 932: " + run;
            return false;
        }
        sjis += converted;
        run.clear();
        return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            run += text[i];
            continue;
        }
        if (!flush()) return false;
        char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        if (kind == '\\') {
            sjis += '\\';
            // Steps over the second character of the escape; the loop's own increment steps over
            // the first.
            ++i;
        } else if (kind == 'z' && i + 2 == text.size()) {
            // Accepted only as the last two characters; it suppresses the CR LF otherwise added
            // below.
            ended = false;
            // An x escape takes exactly two digits, so \x5B12 is the byte 0x5B followed by the
            // text 12. The bound makes sure that the second digit, at i + 3, exists.
            ++i;
        } else if (kind == 'x' && i + 3 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            sjis += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            *reason = "a backslash must be followed by \\, xNN, or z at the end of the line";
            return false;
        }
    }
    if (!flush()) return false;
    if (ended) sjis += LINE_END;
    return true;
}

// Buckets are written in the order of bucketPaths, an empty one as its label alone, because the
// import expects every label in turn. On failure the text may already hold part of the export.
bool exportDictionaries(std::string& text, BackupTally* tally, const ProgressFn& progress,
                        std::string* error) {
    *tally = BackupTally();
    std::vector<std::string> paths;
    if (!bucketPaths(paths, error)) return false;
    text = std::string(EXPORT_HEADER) + "\n";
    for (size_t index = 0; index < paths.size(); ++index) {
        std::string bytes;
        FileStamp stamp;
        if (!readBucketFile(paths[index], bytes, &stamp, error)) return false;
        text += bucketLabel(static_cast<int>(index)) + "\n";
        tally->bytes += static_cast<int64_t>(bytes.size());
        for (size_t start = 0; start < bytes.size();) {
            size_t end = bytes.find('\n', start);
            // Each piece keeps its LF, and the last may have none: "a", CR LF, "b" gives the lines
            // a and b\z.
            end = end == std::string::npos ? bytes.size() : end + 1;
            std::string_view stored = std::string_view(bytes).substr(start, end - start);
            std::string line = exportLineText(stored);
            // Plain lines are the stored text and nothing else.
            if (line.find('\\') != std::string::npos) ++tally->escaped;
            text += line;
            text += '\n';
            ++tally->lines;
            start = end;
        }
        if (progress)
            progress("export", static_cast<int64_t>(index + 1), static_cast<int64_t>(paths.size()));
    }
    text += std::string(END_PREFIX) + std::to_string(tally->lines) + "]\n";
    return true;
}

// Works in two stages: the text is parsed into one Replacement per bucket, then, under the lock,
// the present files are checked and replaced. Without replace, a single bucket that is not empty
// refuses the whole import.
bool importDictionaries(const std::string& text, const std::string& name, bool replace,
                        BackupTally* tally, const ProgressFn& progress, std::string* error) {
    *tally = BackupTally();
    std::vector<std::string> paths;
    if (!bucketPaths(paths, error)) return false;
    std::vector<Replacement> files(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) files[i].path = paths[i];

    int64_t number = 0;
    // Also the number of labels seen, so lines belong to files[next - 1] and 0 means that no
    // bucket has begun.
    int next = 0;  // the bucket whose label comes next
    bool ended = false;
    int64_t reported = 0;
    auto fault = [&](const std::string& reason) {
        *error = name + ":" + std::to_string(number) + ": " + reason;
        return false;
    };
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        size_t after = end == std::string::npos ? text.size() : end + 1;
        std::string_view line = std::string_view(text).substr(
            start, (end == std::string::npos ? text.size() : end) - start);
        start = after;
        ++number;
        // Only a line end can put a CR here: one inside a line is escaped.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (progress && static_cast<int64_t>(start) - reported >= PROGRESS_STEP) {
            reported = static_cast<int64_t>(start);
            progress("import", reported, static_cast<int64_t>(text.size()));
        }
        if (number == 1) {
            if (line != EXPORT_HEADER)
                return fault("not a yomibo-dict export (the first line must be \"" +
                             std::string(EXPORT_HEADER) + "\")");
            continue;
        }
        if (ended) return fault("text after the [end] line");
        if (line.starts_with('[')) {
            // Tested before the labels, since both begin with a bracket. The end line is valid
            // only after the last label, and its count must equal the lines read so far, which
            // reveals a line lost or added on the way.
            if (line.starts_with(END_PREFIX)) {
                if (next != static_cast<int>(files.size()))
                    return fault("[end] before " + bucketLabel(next));
                std::string expected = std::string(END_PREFIX) + std::to_string(tally->lines) + "]";
                if (line != expected)
                    return fault("the export holds " + std::to_string(tally->lines) +
                                 " lines, its end line says otherwise: " + std::string(line));
                ended = true;
                continue;
            }
            // The first test also keeps bucketLabel from being asked for an index past the last
            // bucket.
            if (next == static_cast<int>(files.size()) || line != bucketLabel(next))
                return fault(next == static_cast<int>(files.size())
                                 ? "[end N] expected"
                                 : bucketLabel(next) + " expected");
            ++next;
            continue;
        }
        if (next == 0) return fault(bucketLabel(0) + " expected");
        std::string bytes, reason;
        if (!importLineBytes(line, bytes, &reason)) return fault(reason);
        files[next - 1].bytes += bytes;
        ++tally->lines;
        tally->bytes += static_cast<int64_t>(bytes.size());
    }
    if (number == 0) return fault("empty, not a yomibo-dict export");
    if (!ended) {
        *error = name + ": cut off: no [end N] line";
        return false;
    }

    // The lock object lives until the function returns, so the checks and the replacement fall
    // under one lock.
    DictionaryLock lock(error);
    if (!lock.held()) return false;
    // Asked before the mending and kept, because the refusal below mentions it.
    const bool unfinished = importUnfinished();
    if (unfinished) mendUnfinishedImport();
    // Every file is checked before any is replaced. One that exists passes its mode on to its
    // replacement.
    for (Replacement& file : files) {
        FileStamp stamp;
        if (!stampFile(file.path, &stamp, error)) return false;
        if (stamp.exists) file.mode = stamp.mode;
        if (stamp.size > 0 && !replace) {
            *error = "the device's dictionaries are not empty (" + file.path + ")" +
                     (unfinished ? ", and an import into them did not finish" : "") +
                     "; --replace replaces them";
            return false;
        }
    }
    if (progress) progress("writing", 0, 1);
    // The mark is cleared only once replaceFiles has succeeded; if that fails, clearImportMark
    // does not run.
    if (!replaceFiles(files, nullptr, error, markImportUnfinished) || !clearImportMark(error))
        return false;
    if (progress) progress("writing", 1, 1);
    return true;
}
