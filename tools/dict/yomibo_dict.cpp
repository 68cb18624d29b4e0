// yomibo-dict: fills, inspects, mends and backs up the dictionaries of a
// device root (--device, else yomibo-sip's default device).
//
//   yomibo-dict import --from ipadic|skk [--source PATH] [--model DIR | --no-model]
//   yomibo-dict import --from export [--replace] FILE
//   yomibo-dict export [FILE]
//   yomibo-dict stats
//   yomibo-dict lookup [--limit N] [--english | --romaji] READING
//   yomibo-dict add [--romaji] READING WORD
//   yomibo-dict forget READING WORD | forget --all-readings WORD
//   yomibo-dict check [--repair]
#include <sysexits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/dict/backup.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/check.h"
#include "tools/dict/conversion_image.h"
#include "tools/dict/device.h"
#include "tools/dict/device_root.h"
#include "tools/dict/edit.h"
#include "tools/dict/import.h"
#include "tools/dict/model.h"

namespace {

constexpr const char* TOOL = "yomibo-dict";
// A folder, whereas DEFAULT_SKK below is a single file. runImport falls back on one of the two
// when --source is not given.
constexpr const char* DEFAULT_IPADIC = "/usr/share/mecab/dic/ipadic";
constexpr const char* DEFAULT_SKK = "/usr/share/skk/SKK-JISYO.L";
// libkkc-data's word 3-gram model, of which the import reads the 1- and 2-grams.
constexpr const char* DEFAULT_MODEL = YOMIBO_DEFAULT_MODEL;
// Cells between the brackets of the progress bar, so one cell stands for 2.5 percent.
constexpr int BAR_WIDTH = 40;
constexpr const char* ROMAJI_HELP =
    "a READING of ASCII letters is romaji: turned into kana as the romaji keyboard types it "
    "(kaisha: かいしゃ), refused when letters are left over";

// Returns 1 so that a command can end with "return fail(...)". runCheck adds 1 to it, because
// there 1 already means that damage was found.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", TOOL, message.c_str());
    return 1;
}

// A bar on stderr, drawn only when stderr is a terminal and only when the
// shown figure changes.
class ProgressBar {
  public:
    // Asked once, at construction: with stderr sent to a file or a pipe, update() does nothing and
    // no control characters get into the log.
    ProgressBar() : shown_(isatty(STDERR_FILENO) != 0) {}
    // Covers the ways out that do not call clear() themselves, such as an exception on its way to
    // the handler in main.
    ~ProgressBar() { clear(); }

    // done is expected to lie between 0 and total; the padding computed below, BAR_WIDTH - filled,
    // must not fall below 0.
    void update(const char* phase, int64_t done, int64_t total) {
        if (!shown_) return;
        // Multiplied before the division, in 64 bits, so the fraction is not lost: 150 of 400
        // gives 15000 / 400 = 37. A total of 0 counts as finished instead of dividing by zero.
        int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        // phase_ is a std::string, so this compares the text and not the pointer. A phase that
        // reports thousands of steps is thus drawn about a hundred times at most while its
        // percentage climbs.
        if (phase == phase_ && percent == percent_) return;
        phase_ = phase;
        percent_ = percent;
        // Rounded down: 37 percent gives 37 * 40 / 100 = 14 marks and 26 spaces, and the bar is
        // full at 100 percent only.
        int filled = percent * BAR_WIDTH / 100;
        // The carriage return, with no newline at the end, makes each drawing overwrite the one
        // before it on the same terminal line.
        std::fprintf(stderr, "\r%-8s [%s%s] %3d%%", phase, std::string(filled, '#').c_str(),
                     std::string(BAR_WIDTH - filled, ' ').c_str(), percent);
        std::fflush(stderr);
        drawn_ = true;
    }
    // Wipes the line and leaves the cursor at its start, so call it before printing anything else.
    // It may be called repeatedly: drawn_ makes a second call do nothing. The last phase and
    // percentage are kept, so an update with the same figures does not bring the bar back.
    void clear() {
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

  private:
    bool shown_;
    bool drawn_ = false;
    std::string phase_;
    // Starts below the range of real percentages, so the first update is drawn even at 0 percent.
    int percent_ = -1;
};

// UTF-8 from the command line to Shift-JIS; false with the error set.
bool toDevice(const std::string& text, const char* what, std::string& sjis, std::string* error) {
    // The target encoding comes first and the source second, as in iconv_open; runLookup's Recoder
    // goes the other way, for output.
    Recoder recoder("CP932", "UTF-8");
    if (!recoder.ok()) {
        *error = "iconv cannot convert UTF-8 to CP932";
        return false;
    }
    if (!recoder.convert(text, sjis)) {
        *error = std::string("the ") + what + " is not writable in CP932";
        return false;
    }
    return true;
}

// A stored line for the terminal: its export text (UTF-8, odd bytes escaped).
std::string shown(const std::string& stored) {
    return exportLineText(stored);
}

// Takes the whole input into memory, from stdin when file is "-". An empty input is no error here:
// text becomes empty and the result is true.
bool readInput(const std::string& file, std::string& text, std::string* error) {
    std::ostringstream all;
    if (file == "-") {
        all << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            *error = "cannot read " + file + ": " + std::strerror(errno);
            return false;
        }
        all << in.rdbuf();
        if (in.bad()) {
            *error = "cannot read " + file;
            return false;
        }
    }
    // On an rvalue stream, str() hands over the buffer instead of copying it, which spares a
    // second copy of a large export.
    text = std::move(all).str();
    return true;
}

// The input is read in full before the device is chosen, so a mistyped FILE is reported without
// the device being touched. useDevice gets true here, in runImport and in runAdd; the other
// commands pass false, among them forget and check, which can write too.
int runRestore(const std::string& file, bool replace, const std::string& device) {
    std::string error, text;
    // The parser cannot demand FILE, since the ipadic and skk imports share the same subcommand
    // and do not take it.
    if (file.empty()) return fail("import --from export needs the export's FILE (- for stdin)");
    if (!readInput(file, text, &error)) return fail(error);
    if (!useDevice(device, true, &error)) return fail(error);
    ProgressBar bar;
    // Holds bar by reference, so bar has to be declared before it and outlive the call that
    // reports progress.
    ProgressFn progress = [&](const char* phase, int64_t done, int64_t total) {
        bar.update(phase, done, total);
    };
    BackupTally tally;
    bool done =
        importDictionaries(text, file == "-" ? "stdin" : file, replace, &tally, progress, &error);
    // Must come before fail(): the destructor would run only after the message had been printed
    // behind the bar.
    bar.clear();
    if (!done) return fail(error);
    std::printf("export: %lld lines restored into 32 buckets (%lld bytes)\n",
                static_cast<long long>(tally.lines), static_cast<long long>(tally.bytes));
    return 0;
}

// The export is built completely in memory before a byte is written, so a failure while reading
// the dictionaries leaves stdout empty and an existing FILE as it was.
int runExport(const std::string& file, const std::string& device) {
    std::string error, text;
    if (!useDevice(device, false, &error)) return fail(error);
    ProgressBar bar;
    ProgressFn progress = [&](const char* phase, int64_t done, int64_t total) {
        bar.update(phase, done, total);
    };
    BackupTally tally;
    bool done = exportDictionaries(text, &tally, progress, &error);
    bar.clear();
    if (!done) return fail(error);
    if (file.empty() || file == "-") {
        // Both checks are needed: stdio buffers the output, so a full disk or a closed pipe may
        // show only at the flush. An empty export passes, as 0 bytes written equals its size.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0)
            return fail("cannot write the export to stdout");
    } else {
        // The backup itself is written whole or not at all, readable by its owner only.
        if (!replaceFiles({Replacement{file, text, 0600}}, nullptr, &error)) return fail(error);
    }
    // Goes to stderr because stdout may be carrying the export itself.
    std::fprintf(stderr, "%s: %lld lines exported (%lld with escapes)\n", TOOL,
                 static_cast<long long>(tally.lines), static_cast<long long>(tally.escaped));
    return 0;
}

// Collects everything in set first (the source's words, phrase seeds, the conversion image) and
// hands it to writeBuckets in one go at the end. An empty modelFolder means no language model;
// source is taken by value so that the default can be filled in.
int runImport(const std::string& from, std::string source, const std::string& device,
              const std::string& modelFolder) {
    std::string error;
    ImportSet set;
    LanguageModel model;
    ModelWords words;
    if (!modelFolder.empty()) {
        // A model that cannot be read does not stop the import. set.model is then not set, and the
        // later steps test that pointer to decide whether there is a model to work with.
        if (readLanguageModel(modelFolder, model, &error)) {
            modelWords(model, words);
            // A pointer to the local words, not a copy: words must stay alive and in place until
            // writeBuckets and the summaries are done with set.
            set.model = &words;
        } else {
            std::fprintf(stderr, "%s: no frequencies: %s; the words keep the source's order\n",
                         TOOL, error.c_str());
        }
    }
    ProgressBar bar;
    ProgressFn progress = [&](const char* phase, int64_t done, int64_t total) {
        bar.update(phase, done, total);
    };
    bool ipadic = from == "ipadic";
    // run() has already sent "export" to runRestore and the parser admits no other kind, so
    // whatever is not ipadic here is skk.
    if (source.empty()) source = ipadic ? DEFAULT_IPADIC : DEFAULT_SKK;
    // Chosen before the source is read, so an unusable device is reported without waiting for a
    // large dictionary to load.
    if (!useDevice(device, true, &error)) return fail(error);
    bool read =
        ipadic ? readIpadic(source, set, progress, &error) : readSkk(source, set, progress, &error);
    if (!read) {
        bar.clear();
        return fail(error);
    }
    // Has to follow the reading of the source, since it works on the set that the source has
    // filled; the same holds for katakanaWordsUnknownToModel below.
    if (set.model) addPhraseSeeds(model, words, set);
    ConversionImageFigures conversion;
    // Without a model the first operand ends the test, so neither the build nor the message
    // happens. A build that fails is only reported, and the buckets are still written.
    if (set.model && !buildConversionImage(model, ConversionImageLimits(), set.conversionImage,
                                           &conversion, katakanaWordsUnknownToModel(set)))
        std::fprintf(stderr, "%s: no conversion model: the language model has no words for it\n",
                     TOOL);
    std::vector<std::string> warnings;
    bool written = writeBuckets(set, WriteOptions(), progress, &error, &warnings);
    bar.clear();
    // Printed before the result is looked at, so the warnings of a failed write are seen as well.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "%s: warning: %s\n", TOOL, warning.c_str());
    if (!written) return fail(error + " (the old dictionary files are unchanged)");
    std::printf("%s\n", importSummary(from.c_str(), set.tally).c_str());
    if (set.model) std::printf("%s\n", modelSummary(words, set.tally).c_str());
    if (!set.conversionImage.empty())
        std::printf(
            "conversion model: %u words (%u katakana words the language model lacks), %u "
            "readings, %u bigrams, %u trigrams, %u bytes\n",
            conversion.words, conversion.extraWords, conversion.readings, conversion.bigrams,
            conversion.trigrams, conversion.bytes);
    return 0;
}

// Reads the figures of both dictionaries before printing, so an error gives a message and no half
// table.
int runStats(const std::string& device) {
    std::string error;
    if (!useDevice(device, false, &error)) return fail(error);
    BucketFigures word[yomibo::DICT_BUCKETS];
    BucketFigures phrase[yomibo::DICT_BUCKETS];
    if (!bucketFigures(yomibo::DICT_STEM_WORD, word, &error) ||
        !bucketFigures(yomibo::DICT_STEM_PHRASE, phrase, &error))
        return fail(error);
    // A missing bucket file shows as "-", which tells it apart from an existing empty one, shown
    // as 0.
    auto cell = [](const BucketFigures& f, bool bytes) {
        return f.exists ? std::to_string(bytes ? f.bytes : f.lines) : std::string("-");
    };
    std::printf("%-6s %12s %12s %12s %12s\n", "bucket", "word lines", "word bytes", "phrase lines",
                "phrase bytes");
    BucketFigures wordTotal, phraseTotal;
    for (int b = 0; b < yomibo::DICT_BUCKETS; ++b) {
        // The bucket number is in two hexadecimal digits, as in the file names: bucket 10 is 0A,
        // as in phrase0A. The digits and the five spaces fill the same seven columns as "%-6s " in
        // the heading.
        std::printf("%02X     %12s %12s %12s %12s\n", b, cell(word[b], false).c_str(),
                    cell(word[b], true).c_str(), cell(phrase[b], false).c_str(),
                    cell(phrase[b], true).c_str());
        // Runs twice per bucket, once for words and once for phrases. The pairs hold pointers so
        // that the sums reach wordTotal and phraseTotal; one existing bucket is enough to turn the
        // total from "-" into a number.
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

// With --romaji, a reading of ASCII alone is turned into kana as the romaji
// keyboard types it (as the handheld's dictionary pane does); others stay.
bool romajiReading(const std::string& reading, std::string& sjis, std::string* error) {
    // A reading with any non-ASCII byte returns true with sjis untouched, so the caller must have
    // put the toDevice conversion there beforehand. The unsigned type matters: as a signed char, a
    // UTF-8 byte would be negative and never reach 0x80.
    for (unsigned char c : reading)
        if (c >= 0x80) return true;
    std::string kana, leftOver;
    if (kanaOfRomaji(reading, &kana, &leftOver)) {
        sjis = kana;
        return true;
    }
    *error = leftOver.empty()
                 ? "the reading " + reading + " is longer than a composition holds"
                 : "the reading " + reading + " is not romaji: " + leftOver + " is left over";
    return false;
}

// Finding no line is not an error here: nothing is printed and the exit status is 0, unlike
// forget, which fails when nothing matches.
int runLookup(const std::string& device, const std::string& reading, bool english, bool romaji,
              int limit) {
    std::string error;
    if (!useDevice(device, false, &error)) return fail(error);
    Recoder toTerminal("UTF-8", "CP932");
    std::string sjis;
    if (!toTerminal.ok()) return fail("iconv cannot convert CP932 to UTF-8");
    if (!toDevice(reading, "reading", sjis, &error)) return fail(error);
    // Comes after toDevice because it replaces sjis only for a reading it turns into kana.
    if (romaji && !romajiReading(reading, sjis, &error)) return fail(error);
    std::vector<WordLine> lines;
    if (!lookupWords(sjis, english, lines, &error)) return fail(error);
    // Inside this function the count hides the function shown().
    int shown = 0;
    for (const WordLine& line : lines) {
        // lookupWords has already gathered all its lines, so the limit shortens the printing and
        // not the search. With a limit of 2 the loop stops on meeting the third line; 0 never
        // stops it.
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

// Both arguments are converted and checked before the device is chosen, so text that CP932 cannot
// hold is refused without touching a dictionary.
int runAdd(const std::string& device, const std::string& reading, const std::string& word,
           bool romaji) {
    std::string error, sjisReading, sjisWord;
    if (!toDevice(reading, "reading", sjisReading, &error) ||
        !toDevice(word, "word", sjisWord, &error))
        return fail(error);
    if (romaji && !romajiReading(reading, sjisReading, &error)) return fail(error);
    if (!useDevice(device, true, &error)) return fail(error);
    AddResult result;
    if (!addWord(sjisReading, sjisWord, &result, &error)) return fail(error);
    // Built with the reading that addWord reports back rather than the one typed, so the message
    // names the line as addWord handled it.
    std::string line = shown(result.reading + " " + sjisWord + "\r\n");
    // All three outcomes exit with 0: adding a word that is already first in its bucket counts as
    // success.
    if (result.outcome == ADD_WRITTEN)
        std::printf("added %s at the front of %s\n", line.c_str(), result.bucket.c_str());
    else if (result.outcome == ADD_MOVED)
        std::printf("moved %s to the front of %s\n", line.c_str(), result.bucket.c_str());
    else
        std::printf("%s is first in %s already\n", line.c_str(), result.bucket.c_str());
    return 0;
}

int runForget(const std::string& device, const std::vector<std::string>& words, bool allReadings) {
    std::string error, sjisReading, sjisWord;
    // The parser gathers the positional words into one list and cannot tell the two forms apart,
    // so their number is checked here: one with --all-readings, otherwise two.
    if (words.size() != (allReadings ? 1u : 2u))
        return fail(allReadings ? "forget --all-readings takes the WORD alone"
                                : "forget takes READING and WORD (or --all-readings WORD)");
    if (!allReadings && !toDevice(words[0], "reading", sjisReading, &error)) return fail(error);
    // The word is the last argument in both forms. With --all-readings sjisReading stays empty.
    if (!toDevice(words.back(), "word", sjisWord, &error)) return fail(error);
    if (!useDevice(device, false, &error)) return fail(error);
    std::vector<RemovedLine> removed;
    bool done = forgetWord(sjisReading, sjisWord, allReadings, removed, &error);
    // Listed before the result is tested, so that after a failure partway the user still sees the
    // lines that forgetWord had recorded as removed.
    for (const RemovedLine& line : removed)
        std::printf("forgot %s: %s\n", line.bucket.c_str(), shown(line.bytes).c_str());
    if (!done) return fail(error);
    if (removed.empty()) {
        // Uses the arguments as typed, in UTF-8; the converted ones are Shift-JIS and would be
        // unreadable on the terminal.
        std::string what = allReadings ? words.back() : words[0] + " " + words[1];
        return fail("nothing to forget: no line holds " + what);
    }
    return 0;
}

// The exit status has three values that scripts can tell apart: 0 for no damage, 1 for damage or
// an unfinished import, 2 when the check itself could not be carried out, which is fail()'s 1 plus
// 1.
int runCheck(const std::string& device, bool repair) {
    std::string error;
    if (!useDevice(device, false, &error)) return fail(error) + 1;
    ProgressBar bar;
    ProgressFn progress = [&](const char* phase, int64_t done, int64_t total) {
        bar.update(phase, done, total);
    };
    std::vector<std::string> report;
    CheckTally tally;
    bool done = checkDictionaries(repair, report, &tally, progress, &error);
    bar.clear();
    // Whatever was found before an error is still printed; the error follows on stderr.
    for (const std::string& line : report) std::printf("%s\n", line.c_str());
    if (!done) return fail(error) + 1;
    std::printf("%lld lines checked, %lld damaged", static_cast<long long>(tally.lines),
                static_cast<long long>(tally.damaged));
    if (repair)
        std::printf("; %lld buckets repaired, %lld lines set aside in their .rejected files",
                    static_cast<long long>(tally.repairedBuckets),
                    static_cast<long long>(tally.rejected));
    std::printf("\n");
    // The repair flag plays no part, so damage counted in a --repair run gives 1 too. An
    // unfinished import gives 1 even when no line is damaged.
    return tally.damaged > 0 || tally.unfinishedImport ? 1 : 0;
}

}  // namespace

namespace {

// Declares the commands, parses, then calls the one run function that matches. The parser writes
// into the local variables below by reference, so they have to outlive app.parse.
int run(int argc, char** argv) {
    CLI::App app("Fills, inspects, mends and backs up the dictionaries of a Yomibo device root.",
                 TOOL);
    // Exactly one command per call. The dispatch at the end relies on it when it reaches lookup
    // without a test.
    app.require_subcommand(1);

    // Shared between the commands, as only one of them runs: source is --source for import but the
    // WORD of add, and reading serves both lookup and add.
    std::string from, source, device, reading, file, model = DEFAULT_MODEL;
    std::vector<std::string> words;
    int limit = 0;
    bool english = false, romaji = false, replace = false, allReadings = false, repair = false,
         noModel = false;
    const std::string deviceHelp =
        "device root (host directory); default yomibo-sip's, " + defaultDeviceRoot();
    // Adds the option to each command and not to the program, so it is written after the command's
    // name: yomibo-dict stats --device DIR.
    auto addDevice = [&](CLI::App* command) {
        command->add_option("--device", device, deviceHelp);
    };

    CLI::App* import = app.add_subcommand(
        "import",
        "Add a source dictionary's words to the word dictionary, learned lines first; or, with "
        "--from export, restore both dictionaries from an export, byte for byte.");
    import->add_option("--from", from, "source kind")
        ->required()
        ->check(CLI::IsMember({"ipadic", "skk", "export"}));
    import->add_option("--source", source,
                       std::string("ipadic folder (default ") + DEFAULT_IPADIC +
                           ") or SKK file (default " + DEFAULT_SKK + ")");
    // Kept in a variable so that --no-model can exclude it; giving both is then a usage error from
    // the parser.
    CLI::Option* modelOption = import->add_option(
        "--model", model,
        std::string("language model folder (libkkc sorted3) whose frequencies order the words "
                    "and give the starting phrase lines; default ") +
            DEFAULT_MODEL);
    import->add_flag("--no-model", noModel, "keep the source's order and add no phrase lines")
        ->excludes(modelOption);
    import->add_flag("--replace", replace,
                     "with --from export: replace dictionaries that already hold lines");
    import->add_option("FILE", file, "with --from export: the export (- for stdin)");
    addDevice(import);

    // The variable cannot be called export, which is a reserved word in C++.
    CLI::App* exporter = app.add_subcommand(
        "export",
        "Write both dictionaries as UTF-8 text (format: tools/dict/README.md), to FILE or stdout.");
    exporter->add_option("FILE", file, "where to write (replaced whole); default stdout");
    addDevice(exporter);

    CLI::App* stats =
        app.add_subcommand("stats", "Lines and bytes per bucket of both dictionaries.");
    addDevice(stats);

    CLI::App* lookup = app.add_subcommand(
        "lookup", "Word lines whose reading begins with READING, as the search meets them.");
    addDevice(lookup);
    lookup->add_option("--limit", limit, "show at most N lines (0: all)")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // At most nine digits, so the largest value, 999999999, fits a 32-bit int. "-1",
                // an empty text and the ten-digit 1000000000 are all refused.
                bool digits = !text.empty() && text.size() <= 9 &&
                              text.find_first_not_of("0123456789") == std::string::npos;
                // For CLI11 an empty string from a validator means that the value is accepted; any
                // other text is the error message.
                return digits ? std::string() : "must be a whole number from 0 to 999999999";
            },
            "N"));
    CLI::Option* lookupEnglish = lookup->add_flag(
        "--english", english, "form the key as in English mode: single-byte characters stay");
    lookup->add_flag("--romaji", romaji, ROMAJI_HELP)->excludes(lookupEnglish);
    lookup->add_option("READING", reading, "reading in UTF-8, hiragana or katakana")->required();

    CLI::App* add = app.add_subcommand(
        "add",
        "Register WORD under READING as the register-word key does: its word line goes "
        "to the front of its bucket.");
    addDevice(add);
    add->add_flag("--romaji", romaji, ROMAJI_HELP);
    add->add_option("READING", reading, "reading in UTF-8, hiragana or katakana")->required();
    add->add_option("WORD", source, "the word in UTF-8")->required();

    CLI::App* forget = app.add_subcommand(
        "forget",
        "Remove WORD's word line under READING and every phrase line with this word "
        "and reading; prints what it removed, exit 1 when nothing was there.");
    addDevice(forget);
    forget->add_flag("--all-readings", allReadings,
                     "forget WORD under any reading (give WORD alone)");
    forget->add_option("READING WORD", words, "reading and word in UTF-8")->required();

    CLI::App* check = app.add_subcommand(
        "check",
        "Report each damaged line of both dictionaries as FILE:LINE: reason; exit 0 when clean, "
        "1 when damage was found, 2 when a file could not be read or written.");
    addDevice(check);
    check->add_flag("--repair", repair,
                    "rewrite each damaged bucket with its good lines in their order (a missing "
                    "CR LF supplied); the rejected lines are appended, byte for byte, to "
                    "<bucket>.rejected beside it (e.g. word0A.rejected)");

    // A first word that names no command is named back, with the commands there are.
    if (argc > 1 && argv[1][0] != '-') {
        // Looked at before the parser runs, so that the message can list the commands. Arguments
        // starting with "-", such as --help, are left to the parser; an empty first argument
        // counts as an unknown command.
        std::string name = argv[1];
        std::string known;
        bool found = false;
        // With an empty filter get_subcommands returns all the declared commands; without an
        // argument it would return those already parsed, and there are none yet.
        for (const CLI::App* command : app.get_subcommands({})) {
            found = found || command->get_name() == name;
            known += (known.empty() ? "" : ", ") + command->get_name();
        }
        if (!found) {
            std::fprintf(stderr, "%s: unknown command %s (commands: %s; see --help)\n", TOOL,
                         name.c_str(), known.c_str());
            return EX_USAGE;
        }
    }
    try {
        // CLI11 reports a request for help by throwing, too. Both help types derive from
        // ParseError, so their handlers have to stand first; otherwise --help would end as a usage
        // error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s (see --help)\n", TOOL, e.what());
        return EX_USAGE;
    }
    // A CLI::App converts to true when its command was given on the command line.
    if (*import) {
        if (from == "export") {
            // From here to the call of runImport, combinations are refused that the parser has no
            // rule for, since they depend on the value of --from.
            if (!source.empty()) return fail("import --from export takes FILE, not --source");
            // Compares the text of the folder, so naming the default folder explicitly with
            // --model counts as not having given it.
            if (noModel || model != DEFAULT_MODEL)
                return fail("import --from export restores lines as they are: no --model");
            return runRestore(file, replace, device);
        }
        if (!file.empty()) return fail("import --from " + from + " takes --source, not FILE");
        if (replace) return fail("--replace goes with --from export only");
        // --no-model becomes an empty folder name, which runImport takes as the sign to skip the
        // language model.
        return runImport(from, source, device, noModel ? std::string() : model);
    }
    if (*exporter) return runExport(file, device);
    if (*stats) return runStats(device);
    if (*add) return runAdd(device, reading, source, romaji);
    if (*forget) return runForget(device, words, allReadings);
    if (*check) return runCheck(device, repair);
    return runLookup(device, reading, english, romaji, limit);
}

}  // namespace

// Anything thrown past the program's own error handling is one line too.
int main(int argc, char** argv) {
    // Catching here also unwinds the stack, so a ProgressBar still on the screen is wiped before
    // the message is printed.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yomibo-dict: %s\n", e.what());
        return 1;
    }
}
