// yomibo-quality: the quality benchmark's typist (bench/quality/README.md).
//
//   yomibo-quality type --device DIR --words FILE --learn 0|1 [--observations FILE] [--module FILE]
//                       [--set NAME=NUMBER]...
//   yomibo-quality summarize FILE
//
// `type` types the words on the device (the module selected with the romaji
// keyboard, SaveDic as --learn, Predict 1, and each --set, such as
// NarrowPending=1) and prints the figures as one line
// of JSON; `summarize` counts observations written by another typist (the
// peer's) the same way. Exit status 0, or 1 with one line on stderr.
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

bool readFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

int fail(const std::string& message) {
    std::cerr << "yomibo-quality: " << message << '\n';
    return 1;
}

// NAME=NUMBER (ASCII name, unsigned number) as a registry option.
bool parseSetting(const std::string& text, quality::ExtraSetting* setting) {
    size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos || equals + 1 == text.size()) return false;
    setting->name.clear();
    for (size_t i = 0; i < equals; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x21 || c > 0x7E) return false;
        setting->name += static_cast<char16_t>(c);
    }
    uint64_t value = 0;
    for (size_t i = equals + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > 0xFFFFFFFFu) return false;
    }
    setting->value = static_cast<uint32_t>(value);
    return true;
}

int typeCommand(const std::string& device, const std::string& wordsPath, int learn,
                const std::string& observationsPath, const std::string& modulePath,
                const std::vector<quality::ExtraSetting>& extra) {
    std::string text, error;
    std::vector<quality::Word> words;
    if (!readFile(wordsPath, &text)) return fail("cannot read " + wordsPath);
    if (!quality::parseWords(text, &words, &error)) return fail(wordsPath + ": " + error);
    if (!prepareDevice(device, &error)) return fail(error);

    std::vector<quality::Observation> observations;
    {
        // The handheld goes before the device root is let go.
        auto handheld = std::make_unique<Handheld>();
        if (!quality::startHandheld(*handheld, device, modulePath, learn, &error, extra))
            return fail(error);
        bool typed = quality::typeWords(*handheld, words, &observations, &error);
        handheld->unload();
        if (!typed) return fail(error);
    }
    ceSetDeviceRoot(nullptr);
    if (!observationsPath.empty()) {
        std::ofstream out(observationsPath, std::ios::binary);
        out << quality::observationsJson(observations);
        if (!out.flush()) return fail("cannot write " + observationsPath);
    }
    std::cout << quality::figuresJson(quality::summarize(observations)) << '\n';
    return 0;
}

int summarizeCommand(const std::string& path) {
    std::string text, error;
    std::vector<quality::Observation> observations;
    if (!readFile(path, &text)) return fail("cannot read " + path);
    if (!quality::parseObservations(text, &observations, &error)) return fail(path + ": " + error);
    std::cout << quality::figuresJson(quality::summarize(observations)) << '\n';
    return 0;
}

int run(int argc, char** argv) {
    CLI::App app{"The quality benchmark's typist"};
    app.require_subcommand(1);
    std::string device, wordsPath, observationsPath, modulePath = YOMIBO_MODULE_PATH, summaryPath;
    int learn = 0;
    auto* type = app.add_subcommand("type", "type the words through the emulated handheld");
    type->add_option("--device", device, "device root")->required();
    type->add_option("--words", wordsPath, "the words, one a line")->required();
    type->add_option("--learn", learn, "SaveDic")->required()->check(CLI::Range(0, 1));
    type->add_option("--observations", observationsPath, "where to write each word's observation");
    type->add_option("--module", modulePath, "the input method module to load");
    std::vector<std::string> settingTexts;
    type->add_option("--set", settingTexts,
                     "NAME=NUMBER: a further registry option, such as NarrowPending=1");
    auto* summarize = app.add_subcommand("summarize", "count another typist's observations");
    summarize->add_option("observations", summaryPath, "observations, one JSON object a line")
        ->required();
    CLI11_PARSE(app, argc, argv);
    if (type->parsed()) {
        std::vector<quality::ExtraSetting> extra(settingTexts.size());
        for (size_t i = 0; i < settingTexts.size(); ++i) {
            if (!parseSetting(settingTexts[i], &extra[i])) {
                std::cerr << "yomibo-quality: --set wants NAME=NUMBER, not " << settingTexts[i]
                          << '\n';
                return 64;
            }
        }
        return typeCommand(device, wordsPath, learn, observationsPath, modulePath, extra);
    }
    return summarizeCommand(summaryPath);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
