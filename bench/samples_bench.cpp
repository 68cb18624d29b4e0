// Per-key samples for the comparison with a peer input method
// (bench/peer/compare.py): each tap of the fifty words through the loaded
// module, and the candidate search alone for the same readings, in the
// module's internals linked here. Works on a copy of the device given with
// --device=DIR (a whole import or one cut smaller) and, with --samples=FILE,
// writes every sample as JSON for the comparison's table and pictures.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sysexits.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "bench/settings_support.h"
#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "composition/composition.h"
#include "dictionary/dict_file.h"
#include "platform/files.h"
#include "platform/wince.h"
#include "prediction/candidates.h"
#include "prediction/search.h"
#include "public/yomibo_public.h"
#include "settings/settings.h"
#include "sip/handheld.h"

using namespace yomibo;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* WORDS[] = {
#include "bench/words.inc"
};

// Rounds timed after one untimed warm-up round: 1,430 taps.
constexpr int ROUNDS = 5;

fs::path sourceDevice;    // --device
std::string samplesPath;  // --samples

// The samples of one benchmark: the keys of the first word after load (cold;
// its first key meets no dictionary, a lone letter being no key to search),
// then every timed key of the rounds.
struct Samples {
    bool ran = false;
    std::vector<double> cold;
    std::vector<double> keys;
};
Samples taps, searches;

// A fresh copy of the source device in a temporary folder, removed at the end.
class DeviceCopy {
  public:
    DeviceCopy() {
        char pattern[] = "/tmp/yomibo-samples-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root = pattern;
        std::error_code failure;
        fs::copy(sourceDevice / "Dic", root / "Dic", fs::copy_options::recursive, failure);
        made = !failure;
    }
    ~DeviceCopy() {
        std::error_code failure;
        if (!root.empty()) fs::remove_all(root, failure);
    }
    DeviceCopy(const DeviceCopy&) = delete;
    DeviceCopy& operator=(const DeviceCopy&) = delete;

    fs::path root;
    bool made = false;
};

double tapSeconds(Handheld& handheld, POINT at) {
    Clock::time_point start = Clock::now();
    handheld.penDown(at.x, at.y);
    handheld.penUp(at.x, at.y);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nearest-rank percentile of sorted samples, p in (0, 1].
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::max<size_t>(rank, 1) - 1];
}

// Counters in microseconds: NAME_first_us (the first key after load),
// NAME_first_word_us (the first word's keys), NAME_p50_us ... NAME_max_us.
void report(benchmark::State& state, const std::string& name, const Samples& samples) {
    std::vector<double> sorted = samples.keys;
    std::sort(sorted.begin(), sorted.end());
    double firstWord = 0;
    for (double seconds : samples.cold) firstWord += seconds;
    state.counters[name + "_first_us"] = samples.cold.empty() ? 0 : samples.cold.front() * 1e6;
    state.counters[name + "_first_word_us"] = firstWord * 1e6;
    state.counters[name + "_p50_us"] = percentile(sorted, 0.50) * 1e6;
    state.counters[name + "_p90_us"] = percentile(sorted, 0.90) * 1e6;
    state.counters[name + "_p99_us"] = percentile(sorted, 0.99) * 1e6;
    state.counters[name + "_max_us"] = sorted.empty() ? 0 : sorted.back() * 1e6;
    state.counters[name + "s"] = static_cast<double>(sorted.size());
}

// Each tap (pen down and up on a key, its routing, search and repaint) through
// the loaded module, as in yomibo_bench_module's BM_TypeFiftyWords: one round
// per iteration, the first right after load and Select, so that the samples
// hold the first use of every bucket the words touch (a cold round) as well as
// the warm rounds; its first word is also the cold one. CAN discards the
// composition between words, untimed.
void BM_TapSamples(benchmark::State& state) {
    DeviceCopy device;
    if (!device.made) return state.SkipWithError("cannot copy the device");
    // The handheld goes before the device root is let go, as in a session.
    struct Session {
        Handheld handheld;
        ~Session() {
            handheld.unload();
            ceSetDeviceRoot(nullptr);
        }
    };
    auto session = std::make_unique<Session>();
    Handheld& handheld = session->handheld;
    if (!handheld.start(device.root.string())) return state.SkipWithError(handheld.error.c_str());
    POINT unused, cancel;
    if (!setSetting(u"SoftKey", LAYOUT_ROMA) || !setSetting(u"SaveDic", 0) ||
        !handheld.load(YOMIBO_MODULE_PATH) || !handheld.select() || !handheld.registerCallback() ||
        !handheld.show() || !handheld.keyPoint("a", &unused) || !handheld.keyPoint("CAN", &cancel))
        return state.SkipWithError("the module does not show the romaji keyboard");
    std::vector<std::vector<POINT>> words;
    for (const char* word : WORDS) {
        std::vector<POINT>& keys = words.emplace_back();
        for (const char* c = word; *c != 0; ++c)
            if (!handheld.keyPoint(std::string(1, *c), &keys.emplace_back()))
                return state.SkipWithError("a letter has no key");
    }
    auto round = [&](std::vector<double>* into) {
        double total = 0;
        for (const std::vector<POINT>& keys : words) {
            for (POINT key : keys) {
                double seconds = tapSeconds(handheld, key);
                total += seconds;
                if (into != nullptr) into->push_back(seconds);
            }
            handheld.penDown(cancel.x, cancel.y);
            handheld.penUp(cancel.x, cancel.y);
        }
        return total;
    };
    taps = Samples{};
    for (auto _ : state) {
        const size_t before = taps.keys.size();
        state.SetIterationTime(round(&taps.keys));
        if (before == 0)
            taps.cold.assign(taps.keys.begin(), taps.keys.begin() + static_cast<std::ptrdiff_t>(
                                                                        std::strlen(WORDS[0])));
    }
    taps.ran = true;
    report(state, "tap", taps);
}
BENCHMARK(BM_TapSamples)
    ->UseManualTime()
    ->Iterations(ROUNDS + 1)  // the cold round and the warm ones
    ->Unit(benchmark::kMillisecond);

double searchSeconds() {
    Clock::time_point start = Clock::now();
    searchCandidates(SEARCH_NEW, 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The candidate search alone, on the readings the taps above produce: each
// letter goes through the composition and into the reading untimed, then
// searchCandidates is timed, as a romaji key does it. Between words the
// composition is cleared and searched again untimed, as CAN does. The first
// word's searches after the dictionaries are opened are the cold ones.
void BM_SearchAlone(benchmark::State& state) {
    DeviceCopy device;
    if (!device.made) return state.SkipWithError("cannot copy the device");
    ceSetDeviceRoot(device.root.c_str());
    writableSettings() = SETTINGS_DEFAULTS;
    writableSettings().softKey = LAYOUT_ROMA;
    writableModuleState().reading[0] = 0;
    writableModuleState().contextText[0] = 0;
    writableModuleState().englishMode = 0;
    resetCandidates();
    if (openDictionaries() != 0) {
        ceSetDeviceRoot(nullptr);
        return state.SkipWithError("cannot open the dictionaries");
    }
    auto type = [](char letter) {
        addLetter(letter);
        display(writableModuleState().reading);
        return searchSeconds();
    };
    auto discard = [] {
        clear();
        display(writableModuleState().reading);
        searchCandidates(SEARCH_NEW, 0);
    };
    auto round = [&](std::vector<double>* into) {
        double total = 0;
        for (const char* word : WORDS) {
            for (const char* c = word; *c != 0; ++c) {
                double seconds = type(*c);
                total += seconds;
                if (into != nullptr) into->push_back(seconds);
            }
            discard();
        }
        return total;
    };
    searches = Samples{};
    for (const char* c = WORDS[0]; *c != 0; ++c) searches.cold.push_back(type(*c));
    discard();
    round(nullptr);
    for (auto _ : state) state.SetIterationTime(round(&searches.keys));
    searches.ran = true;
    report(state, "search", searches);
    closeDictionaries();
    ceSetDeviceRoot(nullptr);
}
BENCHMARK(BM_SearchAlone)->UseManualTime()->Iterations(ROUNDS)->Unit(benchmark::kMillisecond);

nlohmann::json toJson(const Samples& samples) {
    return {{"first_word_s", samples.cold}, {"keys_s", samples.keys}};
}

// Takes --device=DIR and --samples=FILE out of the arguments; the rest go to
// the benchmark library. False with a reason.
bool takeOptions(int* argc, char** argv, std::string* error) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--device=", 0) == 0) {
            sourceDevice = arg.substr(9);
        } else if (arg.rfind("--samples=", 0) == 0) {
            samplesPath = arg.substr(10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    std::error_code failure;
    if (sourceDevice.empty()) {
        *error = "--device=DIR is required (a device root holding Dic/word)";
        return false;
    }
    if (!fs::is_directory(sourceDevice / "Dic" / "word", failure)) {
        *error = "no dictionary folder Dic/word under " + sourceDevice.string();
        return false;
    }
    return true;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
    std::string error;
    if (!takeOptions(&argc, argv, &error)) {
        std::cerr << "yomibo_bench_samples: " << error << '\n';
        return EX_USAGE;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EX_USAGE;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (samplesPath.empty()) return 0;
    nlohmann::json out = {{"device", sourceDevice.string()}};
    if (taps.ran) out["tap"] = toJson(taps);
    if (searches.ran) out["search"] = toJson(searches);
    // Beside, then renamed over: a reader never sees half a file.
    const std::string partial = samplesPath + ".new";
    {
        std::ofstream file(partial);
        file << out.dump() << '\n';
        if (!file.flush()) {
            std::cerr << "yomibo_bench_samples: cannot write " << partial << '\n';
            return 1;
        }
    }
    std::error_code failure;
    fs::rename(partial, samplesPath, failure);
    if (failure) {
        std::cerr << "yomibo_bench_samples: cannot write " << samplesPath << ": "
                  << failure.message() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

// Anything thrown past the program's own error handling is one line too.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yomibo_bench_samples: %s\n", e.what());
        return 1;
    }
}
