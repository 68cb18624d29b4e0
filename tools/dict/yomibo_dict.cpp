// yomibo-dict: fills and inspects the dictionaries of a device root.
//
//   yomibo-dict import --from ipadic [--source DIR] --device DIR
//   yomibo-dict import --from skk [--source FILE] --device DIR
//   yomibo-dict stats --device DIR
//   yomibo-dict lookup --device DIR [--limit N] [--english] READING
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/files.h"
#include "tools/dict/device.h"
#include "tools/dict/import.h"

namespace {

constexpr const char* TOOL = "yomibo-dict";
constexpr const char* DEFAULT_IPADIC = "/usr/share/mecab/dic/ipadic";
constexpr const char* DEFAULT_SKK = "/usr/share/skk/SKK-JISYO.L";
constexpr int BAR_WIDTH = 40;

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", TOOL, message.c_str());
    return 1;
}

// A bar on stderr, drawn only when stderr is a terminal and only when the
// shown figure changes.
class ProgressBar {
  public:
    ProgressBar() : shown_(isatty(STDERR_FILENO) != 0) {}
    ~ProgressBar() { clear(); }

    void update(const char* phase, int64_t done, int64_t total) {
        if (!shown_) return;
        int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (phase == phase_ && percent == percent_) return;
        phase_ = phase;
        percent_ = percent;
        int filled = percent * BAR_WIDTH / 100;
        std::fprintf(stderr, "\r%-8s [%s%s] %3d%%", phase, std::string(filled, '#').c_str(),
                     std::string(BAR_WIDTH - filled, ' ').c_str(), percent);
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear() {
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

  private:
    bool shown_;
    bool drawn_ = false;
    std::string phase_;
    int percent_ = -1;
};

bool setRoot(const std::string& device, bool create, std::string* error) {
    if (create) {
        std::error_code failure;
        std::filesystem::create_directories(device, failure);
        if (failure) {
            *error = "cannot create the device root " + device + ": " + failure.message();
            return false;
        }
    }
    if (!ceSetDeviceRoot(device.c_str())) {
        *error = "no device root at " + device;
        return false;
    }
    return true;
}

int runImport(const std::string& from, std::string source, const std::string& device) {
    std::string error;
    ImportSet set;
    ProgressBar bar;
    ProgressFn progress = [&](const char* phase, int64_t done, int64_t total) {
        bar.update(phase, done, total);
    };
    bool ipadic = from == "ipadic";
    if (source.empty()) source = ipadic ? DEFAULT_IPADIC : DEFAULT_SKK;
    if (!setRoot(device, true, &error)) return fail(error);
    bool read =
        ipadic ? readIpadic(source, set, progress, &error) : readSkk(source, set, progress, &error);
    if (!read) {
        bar.clear();
        return fail(error);
    }
    std::vector<std::string> warnings;
    bool written = writeWordBuckets(set, WriteOptions(), progress, &error, &warnings);
    bar.clear();
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "%s: warning: %s\n", TOOL, warning.c_str());
    if (!written) return fail(error + " (the old dictionary files are unchanged)");
    std::printf("%s\n", importSummary(from.c_str(), set.tally).c_str());
    return 0;
}

int runStats(const std::string& device) {
    std::string error;
    if (!setRoot(device, false, &error)) return fail(error);
    BucketFigures word[DICT_BUCKETS];
    BucketFigures phrase[DICT_BUCKETS];
    if (!bucketFigures(DICT_STEM_WORD, word, &error) ||
        !bucketFigures(DICT_STEM_PHRASE, phrase, &error))
        return fail(error);
    auto cell = [](const BucketFigures& f, bool bytes) {
        return f.exists ? std::to_string(bytes ? f.bytes : f.lines) : std::string("-");
    };
    std::printf("%-6s %12s %12s %12s %12s\n", "bucket", "word lines", "word bytes", "phrase lines",
                "phrase bytes");
    BucketFigures wordTotal, phraseTotal;
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        std::printf("%02X     %12s %12s %12s %12s\n", b, cell(word[b], false).c_str(),
                    cell(word[b], true).c_str(), cell(phrase[b], false).c_str(),
                    cell(phrase[b], true).c_str());
        for (auto [total, f] : {std::pair{&wordTotal, &word[b]}, {&phraseTotal, &phrase[b]}}) {
            total->exists |= f->exists;
            total->lines += f->lines;
            total->bytes += f->bytes;
        }
    }
    std::printf("%-6s %12s %12s %12s %12s\n", "total", cell(wordTotal, false).c_str(),
                cell(wordTotal, true).c_str(), cell(phraseTotal, false).c_str(),
                cell(phraseTotal, true).c_str());
    return 0;
}

int runLookup(const std::string& device, const std::string& reading, bool english, int limit) {
    std::string error;
    if (!setRoot(device, false, &error)) return fail(error);
    Recoder toDevice("CP932", "UTF-8");
    Recoder toTerminal("UTF-8", "CP932");
    std::string sjis;
    if (!toDevice.ok() || !toTerminal.ok()) return fail("iconv cannot convert UTF-8 and CP932");
    if (!toDevice.convert(reading, sjis)) return fail("the reading is not writable in CP932");
    std::vector<WordLine> lines;
    if (!lookupWords(sjis, english, lines, &error)) return fail(error);
    int shown = 0;
    for (const WordLine& line : lines) {
        if (limit > 0 && shown == limit) break;
        std::string r, w;
        // Lines the module wrote are CP932; anything else shows its bytes as they are.
        if (!toTerminal.convert(line.reading, r)) r = line.reading;
        if (!toTerminal.convert(line.word, w)) w = line.word;
        std::printf("%s %s\n", r.c_str(), w.c_str());
        ++shown;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Fills and inspects the dictionaries of a Yomibo device root.", TOOL);
    app.require_subcommand(1);

    std::string from, source, device, reading;
    int limit = 0;
    bool english = false;
    CLI::App* import = app.add_subcommand(
        "import", "Add a source dictionary's words to the word dictionary, learned lines first.");
    import->add_option("--from", from, "source dictionary kind")
        ->required()
        ->check(CLI::IsMember({"ipadic", "skk"}));
    import->add_option("--source", source,
                       std::string("ipadic folder (default ") + DEFAULT_IPADIC +
                           ") or SKK file (default " + DEFAULT_SKK + ")");
    import->add_option("--device", device, "device root (host directory)")->required();

    CLI::App* stats =
        app.add_subcommand("stats", "Lines and bytes per bucket of both dictionaries.");
    stats->add_option("--device", device, "device root (host directory)")->required();

    CLI::App* lookup = app.add_subcommand(
        "lookup", "Word lines whose reading begins with READING, as the search meets them.");
    lookup->add_option("--device", device, "device root (host directory)")->required();
    lookup->add_option("--limit", limit, "show at most N lines (0: all)")
        ->check(CLI::NonNegativeNumber);
    lookup->add_flag("--english", english,
                     "form the key as in English mode: single-byte characters stay");
    lookup->add_option("READING", reading, "reading in UTF-8, hiragana or katakana")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s (see --help)\n", TOOL, e.what());
        return 2;
    }
    if (*import) return runImport(from, source, device);
    if (*stats) return runStats(device);
    return runLookup(device, reading, english, limit);
}
