/*
 * Finds the damaged lines of bucket files and, on request, rewrites the buckets without them. One
 * walker cuts the bytes into lines; checkBucket judges them and splitRepaired sorts them into kept
 * and rejected, so their line numbers agree. checkDictionaries does this for both dictionaries: it
 * reports from a first read, and for a repair judges the content again inside rewriteFile.
 */
#include "tools/dict/check.h"

#include <cstring>
#include <unordered_map>

#include "common/sjis.h"
#include "composition/cycle.h"
#include "tools/dict/bucket_io.h"

namespace {

constexpr const char* REJECTED_SUFFIX = ".rejected";

struct StoredLine {
    std::string_view stored;   // as in the file, line end included
    std::string_view content;  // without LF and a CR before it
    bool ended;                // ends with CR LF
};

// Numbers lines from 1; the stored parts joined give back the bytes exactly. "a\r\nb" yields
// "a\r\n", then "b" with ended false. Empty bytes yield no call, and a final LF starts no further
// line.
template <typename Fn>
void forEachStoredLine(std::string_view bytes, Fn fn) {
    int number = 0;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        StoredLine line{bytes.substr(start, end - start), {}, false};
        line.content = line.stored;
        if (line.content.ends_with('\n')) line.content.remove_suffix(1);
        // Taken off even when no LF follows, as in a file cut between the two bytes, so that
        // repair adds one CR LF and not a second CR. Only one goes: in "x\r\r\n" the first CR
        // stays in the content and is reported as a control byte.
        if (line.content.ends_with('\r')) line.content.remove_suffix(1);
        line.ended = line.stored.ends_with("\r\n");
        fn(++number, line);
        start = end;
    }
}

std::string hexByte(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
}

// The buffer has the reading's length plus a NUL, so this relies on normalising never making a
// reading longer.
std::string normalised(const std::string& reading) {
    std::string out(reading.size() + 1, '\0');
    yomibo::normalizeReading(reading.c_str(), out.data(), 0);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The first fault of a line's bytes, "" when there is none; the bucket and
// repeat tests come after it.
std::string byteFault(std::string_view content) {
    // CR LF is counted even where the line lacks it, since repair would supply it: with a maximum
    // of 256, content of 254 bytes passes and 255 does not.
    if (content.size() + 2 > static_cast<size_t>(yomibo::DICT_LINE_MAX))
        return "line of " + std::to_string(content.size() + 2) + " bytes with CR LF, longer than " +
               std::to_string(yomibo::DICT_LINE_MAX);
    // The reader's own rule (SjisRule), told with the place of its first fault.
    auto leadFault = [&](size_t lead) {
        return "not well-formed Shift-JIS at byte " + std::to_string(lead + 1) + " (lead byte " +
               hexByte(static_cast<unsigned char>(content[lead])) + " without a second byte)";
    };
    yomibo::SjisRule rule;
    for (size_t i = 0; i < content.size(); ++i) {
        auto c = static_cast<unsigned char>(content[i]);
        // A missing second byte shows only when the next byte arrives, hence i - 1 above the
        // fault: in 82 A9 82 20 it shows at index 3, and the lone 82 at index 2 is told as byte 3.
        switch (rule.take(c)) {
            case yomibo::SjisFault::LEAD_WITHOUT_TRAIL:
                return leadFault(i - 1);
            case yomibo::SjisFault::UNUSED_BYTE:
                return "not well-formed Shift-JIS at byte " + std::to_string(i + 1) + " (" +
                       hexByte(c) + ", a byte code page 932 leaves unused)";
            case yomibo::SjisFault::NONE:
                break;
        }
        // No trail byte is a control byte: one here stands alone.
        if (yomibo::isControlByte(c))
            return "control byte " + hexByte(c) + " at byte " + std::to_string(i + 1);
    }
    // A lead byte at the very end has no next byte to expose it, so the rule is asked once more.
    if (rule.end() != yomibo::SjisFault::NONE) return leadFault(content.size() - 1);
    return "";
}

}  // namespace

// The tests go from bytes to fields to bucket to repeats, since the later ones rely on the
// earlier, and the first fault ends the line. The two mendable faults come last, so a line that
// repair keeps has passed every test that would reject it.
std::vector<LineFault> checkBucket(const WCHAR* stem, int b, std::string_view bytes) {
    const bool phrase = isPhraseStem(stem);
    const size_t expected = phrase ? 3 : 2;
    std::vector<LineFault> faults;
    std::unordered_map<std::string, int> seen;  // key of a kept line -> its number
    forEachStoredLine(bytes, [&](int number, const StoredLine& line) {
        auto fault = [&](std::string reason, bool mendable = false) {
            faults.push_back(LineFault{number, std::move(reason), mendable, std::string()});
        };
        std::string reason = byteFault(line.content);
        if (!reason.empty()) return fault(reason);
        if (line.content.empty())
            return fault(
                "empty line: the module's scans end here and never reach the lines after it");
        std::vector<std::string> fields;
        for (size_t start = 0;;) {
            // The second byte of a Shift-JIS character is 0x40 or higher, so a space found here is
            // a real one. For the last field space is npos, and substr clips the oversized count.
            size_t space = line.content.find(' ', start);
            fields.emplace_back(line.content.substr(start, space - start));
            if (space == std::string_view::npos) break;
            start = space + 1;
        }
        for (size_t f = 0; f < fields.size(); ++f) {
            if (!fields[f].empty()) continue;
            if (f == 0)
                return fault(
                    "begins with a space: the module's scans end here and never reach "
                    "the lines after it");
            return fault("field " + std::to_string(f + 1) +
                         " is empty (two spaces, or one at the end)");
        }
        // A word line may carry its true reading as a third field.
        const bool withTrueReading = !phrase && fields.size() == expected + 1;
        if (fields.size() != expected && !withTrueReading)
            return fault(std::to_string(fields.size()) + " fields, a " + stemName(stem) +
                         " line has " + std::to_string(expected) +
                         (phrase ? "" : " (or 3, with its true reading)"));
        for (size_t f = 0; f < fields.size(); ++f)
            if (fields[f].size() > static_cast<size_t>(yomibo::DICT_FIELD_MAX))
                return fault("field " + std::to_string(f + 1) + " is " +
                             std::to_string(fields[f].size()) + " bytes, longer than " +
                             std::to_string(yomibo::DICT_FIELD_MAX));
        // The key picks the bucket: a phrase line's context as it stands, a word line's normalised
        // reading. A reading beginning with が normalises to か, so its line belongs in bucket 9 and
        // is a fault in bucket 10.
        const std::string reading = normalised(fields[phrase ? 2 : 0]);
        const std::string& key = phrase ? fields[0] : reading;
        const int home = yomibo::bucketOf(key.c_str());
        if (home != b)
            return fault("belongs in " + bucketName(stem, home) + ", the bucket of its " +
                         (phrase ? "context" : "reading"));
        // Fields hold no spaces, so joining them with spaces keeps different lines apart. A word
        // line's third field is left out: the same reading and word with and without it are
        // repeats.
        std::string identity =
            phrase ? key + ' ' + fields[1] + ' ' + reading : key + ' ' + fields[1];
        // emplace keeps an entry already there, so a third copy also names the first line. Lines
        // rejected above never enter the map, so no line is dropped as the repeat of a rejected
        // one.
        auto [earlier, added] = seen.emplace(std::move(identity), number);
        if (!added) return fault("repeats line " + std::to_string(earlier->second));
        // DICT_SAME_READING stands for the reading itself and is not compared. splitRepaired ends
        // the mended line with CR LF, so a wrong line end on the same line is put right too.
        if (withTrueReading && fields[2] != yomibo::DICT_SAME_READING &&
            normalised(fields[2]) != reading) {
            // The line serves as it is; repair drops the field that misleads the order.
            LineFault mended{number, "field 3, the true reading, does not normalise to the reading",
                             true, std::string(fields[0]) + ' ' + fields[1]};
            faults.push_back(std::move(mended));
            return;
        }
        if (!line.ended)
            fault(line.stored.ends_with('\n') ? "LF without CR at the end of the line"
                                              : "no CR LF at the end of the file's last line",
                  true);
    });
    return faults;
}

void splitRepaired(std::string_view bytes, const std::vector<LineFault>& faults, std::string& kept,
                   std::string& rejected) {
    kept.clear();
    rejected.clear();
    size_t next = 0;
    forEachStoredLine(bytes, [&](int number, const StoredLine& line) {
        const LineFault* fault = nullptr;
        // next moves on only when the numbers match, so the faults must be in line order, at most
        // one a line, and come from checkBucket on these very bytes.
        if (next < faults.size() && faults[next].line == number) fault = &faults[next++];
        if (fault == nullptr) {
            kept += line.stored;
        } else if (fault->mendable) {
            kept += fault->mended.empty() ? line.content : std::string_view(fault->mended);
            kept += "\r\n";
        } else {
            rejected += line.stored;
        }
    });
}

std::string rejectedPath(const std::string& bucketPath) {
    return bucketPath + REJECTED_SUFFIX;
}

bool checkDictionaries(bool repair, std::vector<std::string>& report, CheckTally* tally,
                       const ProgressFn& progress, std::string* error) {
    *tally = CheckTally();
    report.clear();
    // Reported without counting as damage: the buckets are still checked, and the mark stays even
    // with repair.
    if (importUnfinished()) {
        std::string mark;
        if (!importMarkHostPath(mark, error)) return false;
        report.push_back(mark +
                         ": an import into these dictionaries did not finish: some buckets may "
                         "hold its lines, others not; run the import again to finish it");
        tally->unfinishedImport = true;
    }
    int done = 0;
    for (const WCHAR* stem : DICT_STEMS) {
        for (int b = 0; b < yomibo::DICT_BUCKETS; ++b) {
            std::string path, bytes;
            FileStamp stamp;
            if (!bucketHostPath(stem, b, path, error) ||
                !readBucketFile(path, bytes, &stamp, error))
                return false;
            std::vector<LineFault> faults = checkBucket(stem, b, bytes);
            forEachStoredLine(bytes, [&](int, const StoredLine&) { ++tally->lines; });
            for (const LineFault& fault : faults) {
                report.push_back(path + ":" + std::to_string(fault.line) + ": " + fault.reason +
                                 (repair && fault.mendable ? " (CR LF supplied)" : ""));
                ++tally->damaged;
            }
            if (repair && !faults.empty()) {
                std::string rejected;
                int64_t rejectedLines = 0;
                auto edit = [&](std::string& content, const FileStamp&) {
                    // The faults above came from an earlier read. rewriteFile passes the content
                    // it has just read, perhaps several times, so the faults, the split and the
                    // count are made afresh on each call.
                    std::vector<LineFault> now = checkBucket(stem, b, content);
                    rejectedLines = 0;
                    for (const LineFault& fault : now) rejectedLines += fault.mendable ? 0 : 1;
                    std::string kept;
                    splitRepaired(content, now, kept, rejected);
                    // The bucket was put right by another writer meanwhile; false leaves it
                    // unwritten.
                    if (now.empty()) return false;
                    content = std::move(kept);
                    return true;
                };
                // The rejected lines are safe in their side file before the bucket loses them.
                auto setAside = [&](std::string* failure) {
                    // Runs as beforeRename, so a failed append leaves the old bucket in place and
                    // ends the check with the error.
                    return rejected.empty() || appendFlushed(rejectedPath(path), rejected, failure);
                };
                bool changed = false;
                if (!rewriteFile(path, edit, &changed, error, nullptr, setAside)) return false;
                // Counted only once the bucket is really replaced; mended lines are not among the
                // rejected.
                if (changed) {
                    ++tally->repairedBuckets;
                    tally->rejected += rejectedLines;
                }
            }
            if (progress) progress("check", ++done, int64_t{2} * yomibo::DICT_BUCKETS);
        }
    }
    return true;
}
