// yomibo-quality: the quality benchmark's typist (bench/quality/README.md).
//
//   yomibo-quality type --device DIR --words FILE --learn 0|1 [--typed-first 0|1]
//                       [--narrow-pending 0|1] [--set NAME=NUMBER]... [--observations FILE]
//                       [--module FILE]
//   yomibo-quality summarize FILE
//   yomibo-quality convert --device DIR --bare-device DIR --segments FILE [--typed-first 0|1]
//                          [--narrow-pending 0|1] [--observations FILE] [--module FILE]
//   yomibo-quality conversions FILE [--words FILE]
//
// `type` types the words on the device (the module selected with the romaji
// keyboard, SaveDic as --learn, Predict 1, TypedFirst and NarrowPending as
// given, Convert 0, then each --set, such as Convert=1) and prints the figures
// as one line of JSON; `summarize` counts observations written by another
// typist (the peer's) the same way. `convert` types each segment's whole
// reading, with Convert 0 and 1 and learning off, on the device and on its
// copy without word and phrase lines (--bare-device), and prints the
// conversion figures; `conversions` counts another typist's conversions, with
// the taps per segment when given the word observations of the same text.
// Exit status 0, or 1 with one line on stderr.
#include <CLI/CLI.hpp>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/quality/quality.h"
#include "platform/files.h"
#include "sip/handheld.h"
#include "tools/dict/device_root.h"

namespace {

// Reads the whole file into *text through a string stream. The result is false just when the file
// cannot be opened, and *text is then left as it was, so callers word their own "cannot read"
// message.
bool readFile(const std::string& path, std::string* text) {
    // Binary mode hands the bytes to the parsers as they are stored, with no translation of line
    // ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    // With an empty file this insertion copies nothing and sets the fail bit on buffer, but str()
    // still gives an empty string, so an empty file counts as read and the parser decides what it
    // means.
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

// Prints the one line on stderr and returns the exit status, so that a command can end with
// "return fail(...)".
int fail(const std::string& message) {
    std::cerr << "yomibo-quality: " << message << '\n';
    return 1;
}

// NAME=NUMBER (ASCII name, unsigned number) as a registry option.
bool parseSetting(const std::string& text, quality::ExtraSetting* setting) {
    size_t equals = text.find('=');
    // Refuses an empty name, a missing sign and an empty number: "=1", "Convert" and "Convert="
    // all stop here. The split is at the first sign, so "A=1=2" gets past this test and fails
    // later, at the second sign among the digits.
    if (equals == 0 || equals == std::string::npos || equals + 1 == text.size()) return false;
    // The name is built by appending, so whatever the caller's object held has to go first. After
    // a false return the name may be partly filled and the value is not set.
    setting->name.clear();
    for (size_t i = 0; i < equals; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Spaces, control characters and the bytes of non-ASCII UTF-8 text fall outside this
        // range. What remains can be widened byte by byte to char16_t without decoding.
        if (c < 0x21 || c > 0x7E) return false;
        setting->name += static_cast<char16_t>(c);
    }
    // The sum is kept in 64 bits and tested after each digit, so it cannot wrap before the test
    // sees it: 4294967295 is accepted, while 4294967296 is one above the limit and refused.
    // Leading zeros do no harm, as "007" gives 7.
    uint64_t value = 0;
    for (size_t i = equals + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > 0xFFFFFFFFu) return false;
    }
    setting->value = static_cast<uint32_t>(value);
    return true;
}

// Runs the `type` command. The words are read and parsed before the device is prepared, so a bad
// words file ends the command before the device is touched.
int typeCommand(const std::string& device, const std::string& wordsPath,
                const quality::Switches& switches, const std::string& observationsPath,
                const std::string& modulePath, const std::vector<quality::ExtraSetting>& extra) {
    std::string text, error;
    std::vector<quality::Word> words;
    if (!readFile(wordsPath, &text)) return fail("cannot read " + wordsPath);
    if (!quality::parseWords(text, &words, &error)) return fail(wordsPath + ": " + error);
    if (!prepareDevice(device, &error)) return fail(error);

    std::vector<quality::Observation> observations;
    {
        // The handheld goes before the device root is let go.
        auto handheld = std::make_unique<Handheld>();
        if (!quality::startHandheld(*handheld, device, modulePath, switches, &error, extra))
            return fail(error);
        // The result is kept rather than tested at once, so that the module is unloaded whether or
        // not the typing succeeded.
        bool typed = quality::typeWords(*handheld, words, &observations, &error);
        handheld->unload();
        if (!typed) return fail(error);
    }
    ceSetDeviceRoot(nullptr);
    // The observations are written before the figures are printed, so a failed write leaves
    // nothing on stdout that could pass for a finished run.
    if (!observationsPath.empty()) {
        std::ofstream out(observationsPath, std::ios::binary);
        out << quality::observationsJson(observations);
        // One test covers both opening and writing: a stream that failed to open stays failed
        // through the insertion, and flushing brings out errors still held back by buffering.
        if (!out.flush()) return fail("cannot write " + observationsPath);
    }
    std::cout << quality::figuresJson(quality::summarize(observations)) << '\n';
    return 0;
}

// Counts with the same summarize and figuresJson as `type`, so both typists' figures come out in
// the same form. No device is needed.
int summarizeCommand(const std::string& path) {
    std::string text, error;
    std::vector<quality::Observation> observations;
    if (!readFile(path, &text)) return fail("cannot read " + path);
    if (!quality::parseObservations(text, &observations, &error)) return fail(path + ": " + error);
    std::cout << quality::figuresJson(quality::summarize(observations)) << '\n';
    return 0;
}

// Runs the `convert` command. Unlike typeCommand it starts no handheld itself: typeSegments is
// given both device directories and the module path.
int convertCommand(const std::string& device, const std::string& bareDevice,
                   const std::string& segmentsPath, const quality::Switches& switches,
                   const std::string& observationsPath, const std::string& modulePath) {
    std::string text, error;
    std::vector<quality::Segment> segments;
    if (!readFile(segmentsPath, &text)) return fail("cannot read " + segmentsPath);
    if (!quality::parseSegments(text, &segments, &error)) return fail(segmentsPath + ": " + error);
    // The second device is prepared only if the first succeeded, so error holds the message of the
    // one that failed.
    if (!prepareDevice(device, &error) || !prepareDevice(bareDevice, &error)) return fail(error);
    std::vector<quality::ConversionObservation> observations;
    bool typed = quality::typeSegments(device, bareDevice, modulePath, segments, switches,
                                       &observations, &error);
    // The root is let go before the result is tested, so this happens after a failed typing too.
    ceSetDeviceRoot(nullptr);
    if (!typed) return fail(error);
    if (!observationsPath.empty()) {
        std::ofstream out(observationsPath, std::ios::binary);
        out << quality::conversionsJson(observations);
        if (!out.flush()) return fail("cannot write " + observationsPath);
    }
    quality::ConversionFigures figures;
    // The null pointer stands for no word observations, so these figures are made without the taps
    // per segment.
    if (!quality::summarizeConversions(observations, nullptr, &figures, &error)) return fail(error);
    std::cout << quality::conversionFiguresJson(figures) << '\n';
    return 0;
}

// Works from files alone. The word observations are optional, and an unreadable or malformed file
// of them ends the command rather than being ignored.
int conversionsCommand(const std::string& path, const std::string& wordsPath) {
    std::string text, error;
    std::vector<quality::ConversionObservation> observations;
    if (!readFile(path, &text)) return fail("cannot read " + path);
    if (!quality::parseConversions(text, &observations, &error)) return fail(path + ": " + error);
    std::vector<quality::Observation> words;
    if (!wordsPath.empty()) {
        if (!readFile(wordsPath, &text)) return fail("cannot read " + wordsPath);
        if (!quality::parseObservations(text, &words, &error))
            return fail(wordsPath + ": " + error);
    }
    quality::ConversionFigures figures;
    // The choice rests on whether a path was given, not on whether words is empty: a file that
    // parses to no observations is still passed on as an empty list.
    if (!quality::summarizeConversions(observations, wordsPath.empty() ? nullptr : &words, &figures,
                                       &error))
        return fail(error);
    std::cout << quality::conversionFiguresJson(figures) << '\n';
    return 0;
}

// Shared by `type` and `convert`, so both take these switches with the same range. CLI11 stores
// through the references given here while parsing, so *switches must outlive the parse; an option
// left out keeps its default.
void addSwitches(CLI::App* command, quality::Switches* switches) {
    command->add_option("--typed-first", switches->typedFirst, "TypedFirst (default 0)")
        ->check(CLI::Range(0, 1));
    command->add_option("--narrow-pending", switches->narrowPending, "NarrowPending (default 0)")
        ->check(CLI::Range(0, 1));
}

int run(int argc, char** argv) {
    CLI::App app{"The quality benchmark's typist"};
    // Exactly one subcommand must be given. That lets the subcommands below share variables such
    // as device, summaryPath and switches, and lets the last return of this function go without a
    // test.
    app.require_subcommand(1);
    // modulePath starts with the path set at build time, and --module replaces it.
    std::string device, wordsPath, observationsPath, modulePath = YOMIBO_MODULE_PATH, summaryPath;
    std::string segmentsPath, bareDevice;
    quality::Switches switches;
    auto* type = app.add_subcommand("type", "type the words through the emulated handheld");
    type->add_option("--device", device, "device root")->required();
    type->add_option("--words", wordsPath, "the words, one a line")->required();
    type->add_option("--learn", switches.learn, "SaveDic")->required()->check(CLI::Range(0, 1));
    addSwitches(type, &switches);
    type->add_option("--observations", observationsPath, "where to write each word's observation");
    type->add_option("--module", modulePath, "the input method module to load");
    // Each --set adds to this list, in the order given. The texts are only collected here and are
    // checked after the parse.
    std::vector<std::string> settingTexts;
    type->add_option("--set", settingTexts,
                     "NAME=NUMBER: a further registry option, such as NarrowPending=1");
    auto* summarize = app.add_subcommand("summarize", "count another typist's observations");
    summarize->add_option("observations", summaryPath, "observations, one JSON object a line")
        ->required();
    auto* convert =
        app.add_subcommand("convert", "type each segment's whole reading and take its conversion");
    convert->add_option("--device", device, "device root")->required();
    convert
        ->add_option("--bare-device", bareDevice,
                     "a copy of the device without word and phrase lines")
        ->required();
    convert->add_option("--segments", segmentsPath, "the segments, one a line")->required();
    addSwitches(convert, &switches);
    convert->add_option("--observations", observationsPath,
                        "where to write each segment's observation");
    convert->add_option("--module", modulePath, "the input method module to load");
    auto* conversions = app.add_subcommand("conversions", "count another typist's conversions");
    conversions->add_option("observations", summaryPath, "conversions, one JSON object a line")
        ->required();
    conversions->add_option("--words", wordsPath,
                            "the word-by-word observations of the same text, for the taps");
    // On a parse error or a request for help this macro prints the message and returns from run
    // with CLI11's exit status, so nothing below runs on incomplete options.
    CLI11_PARSE(app, argc, argv);
    if (type->parsed()) {
        // Sized in advance so that each text is parsed into the entry with the same index. All of
        // them are checked before typeCommand starts, so a malformed setting stops the run before
        // any file is read.
        std::vector<quality::ExtraSetting> extra(settingTexts.size());
        for (size_t i = 0; i < settingTexts.size(); ++i) {
            if (!parseSetting(settingTexts[i], &extra[i])) {
                std::cerr << "yomibo-quality: --set wants NAME=NUMBER, not " << settingTexts[i]
                          << '\n';
                return 64;
            }
        }
        return typeCommand(device, wordsPath, switches, observationsPath, modulePath, extra);
    }
    if (convert->parsed())
        return convertCommand(device, bareDevice, segmentsPath, switches, observationsPath,
                              modulePath);
    if (conversions->parsed()) return conversionsCommand(summaryPath, wordsPath);
    // Only `summarize` is left at this point, as one subcommand is required and the other three
    // have returned.
    return summarizeCommand(summaryPath);
}

}  // namespace

// Turns a standard exception, such as one for exhausted memory, into the usual single line and
// status 1 instead of an abnormal end.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
