/*
 * Connects a host tool to the dictionaries of an emulated device: selects the device, maps bucket
 * files to host paths, formats dictionary lines, counts what the buckets hold and looks words up.
 * useDevice comes first, because the device root and settings it loads are shared state that the
 * path functions depend on. A bucket then goes from stem and number to a device path
 * (bucketDevicePath) and on to a host path (deviceToHost). bucketFigures reads that host file
 * itself, while lookupWords just tests that it is there and leaves the reading to the search's own
 * pass.
 */
#include "tools/dict/device.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "composition/cycle.h"
#include "dictionary/dictionary_state_internal.h"
#include "platform/files.h"
#include "prediction/search.h"
#include "settings/settings.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/device_root.h"

bool useDevice(std::string root, bool create, std::string* error) {
    if (root.empty()) root = defaultDeviceRoot();
    if (create) {
        if (!prepareDevice(root, error)) return false;
    } else {
        struct stat st;
        if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = "no device root at " + root;
            return false;
        }
    }
    if (!ceSetDeviceRoot(root.c_str())) {
        *error = "no device root at " + root;
        return false;
    }
    // Read after the root is set, since the settings come from that device and decide baseDir;
    // loaded earlier, the bucket paths would not follow this device's choice.
    yomibo::loadSettings();
    return true;
}

bool bucketDevicePath(const WCHAR* stem, int b, std::u16string& path) {
    WCHAR units[yomibo::DICT_PATH_UNITS];
    if (!yomibo::formatBucketPath(yomibo::settings.baseDir, stem, b, units)) return false;
    path = units;
    return true;
}

bool deviceToHost(const std::u16string& device, std::string& host, std::string* error) {
    char buffer[PATH_MAX];
    if (!ceDevicePathToHost(device.c_str(), buffer, sizeof buffer)) {
        *error = "the platform refuses a dictionary path under the device root (error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    host = buffer;
    return true;
}

std::string formatWordLine(const std::string& wordReading, const std::string& word) {
    char line[yomibo::DICT_LINE_MAX];
    // Entries are checked against the line limit before they get here.
    return yomibo::buildWordLine(line, wordReading.c_str(), word.c_str()) ? line : "";
}

std::string formatImportedWordLine(const std::string& wordReading, const std::string& word,
                                   const std::string& trueReading) {
    std::string line = formatWordLine(wordReading, word);
    // A line that could not be built arrives here as an empty string. Returning now also keeps
    // line.size() - 2 below from wrapping round.
    if (trueReading.empty() || line.size() < 2) return line;
    const std::string third = trueReading == wordReading ? yomibo::DICT_SAME_READING : trueReading;
    // With its CR LF and the zero byte, within a line of the dictionary.
    if (line.size() + 1 + third.size() + 1 > static_cast<size_t>(yomibo::DICT_LINE_MAX) ||
        third.size() > static_cast<size_t>(yomibo::DICT_FIELD_MAX))
        return line;
    // The third field goes in front of the CR LF: "a b" with its line end is 5 bytes, so " c" is
    // inserted at offset 3 and gives "a b c" with the same line end.
    line.insert(line.size() - 2, " " + third);
    return line;
}

std::string formatPhraseLine(const std::string& context, const std::string& word,
                             const std::string& wordReading) {
    char line[yomibo::DICT_LINE_MAX];
    return yomibo::buildPhraseLine(line, context.c_str(), word.c_str(), wordReading.c_str()) ? line
                                                                                             : "";
}

bool bucketFigures(const WCHAR* stem, BucketFigures (&figures)[yomibo::DICT_BUCKETS],
                   std::string* error) {
    for (int b = 0; b < yomibo::DICT_BUCKETS; ++b) {
        // Clears what an earlier call left in the array, so one array can serve several stems in
        // turn.
        figures[b] = BucketFigures();
        std::u16string device;
        std::string host;
        if (!bucketDevicePath(stem, b, device)) {
            *error = "the dictionary path does not fit";
            return false;
        }
        if (!deviceToHost(device, host, error)) return false;
        struct stat st;
        // lstat does not follow a symbolic link, so a link in a bucket's place fails the
        // regular-file test below instead of being counted.
        if (lstat(host.c_str(), &st) != 0) continue;
        std::ifstream in(host, std::ios::binary);
        if (!S_ISREG(st.st_mode) || !in) {
            *error = "cannot read " + host;
            return false;
        }
        figures[b].exists = true;
        char chunk[1 << 16];
        // Starting as a line end makes an empty file count 0 lines.
        char last = '\n';
        // The last, short chunk makes read fail, yet gcount still tells how many bytes arrived;
        // without the second test they would be lost.
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            std::streamsize got = in.gcount();
            for (std::streamsize i = 0; i < got; ++i) figures[b].lines += chunk[i] == '\n';
            figures[b].bytes += got;
            last = chunk[got - 1];
        }
        if (in.bad()) {
            *error = "cannot read " + host;
            return false;
        }
        // "a b", CR LF, "c d" has one line end and finishes in 'd', so it counts as 2 lines.
        if (last != '\n') ++figures[b].lines;
    }
    return true;
}

bool lookupWords(const std::string& typed, bool english, std::vector<WordLine>& lines,
                 std::string* error) {
    lines.clear();
    std::string key(typed.size() + 1, '\0');
    yomibo::normalizeReading(typed.c_str(), key.data(), english ? 0 : 1);
    // Cuts the buffer at the first zero byte, since normalising may shorten the reading; outside
    // English mode "ad" shrinks to nothing and is refused next.
    key.resize(std::strlen(key.c_str()));
    if (key.empty()) {
        *error = english ? "the reading is empty" : "the reading has no kana (see --english)";
        return false;
    }
    if (key.size() > static_cast<size_t>(yomibo::SEARCH_MAX_KEY_BYTES)) {
        *error = "the reading is longer than the search's key (" +
                 std::to_string(yomibo::SEARCH_MAX_KEY_BYTES) + " bytes)";
        return false;
    }
    std::u16string device;
    std::string host;
    // The bucket follows from the normalised key, not from the typed text, so katakana or voiced
    // input reaches the file where the stored readings lie.
    if (!bucketDevicePath(yomibo::DICT_STEM_WORD, yomibo::bucketOf(key.c_str()), device) ||
        !deviceToHost(device, host, error))
        return false;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return true;  // nothing learned or imported there yet
    // The search's own word pass finds them, so a lookup shows what typing the key offers.
    yomibo::DictLineVisit collect = [](void* found, const yomibo::DictLine& line) {
        static_cast<std::vector<WordLine>*>(found)->push_back(
            WordLine{line.reading, line.word, line.trueReading});
        return true;
    };
    bool read;
    {
        // Lives just for this block: the read leaves a rewrite in progress (the .new file) alone,
        // and the program's own recovery setting is back afterwards.
        const OpenBesideTheModule beside;
        read = yomibo::visitSearchedWordLines(key.c_str(), collect, &lines);
        // Closes the dictionary files the visit opened while the guard above still holds.
        yomibo::writableDictionaryState().wordDict.closeAll();
    }
    if (!read) {
        *error = "cannot open " + host;
        return false;
    }
    return true;
}
