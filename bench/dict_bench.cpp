// Dictionary scan and rewrite costs: a 10,000-line word bucket tested with the
// matcher, and the two rewrites on files of 10 KB, 100 KB and 1 MB; the search
// alone, the commit with learning and the first use of a bucket on the
// imported ipadic cut to 10k, 50k, 150k and all 338k word lines.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sysexits.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "composition/composition.h"
#include "dictionary/bucket_image.h"
#include "dictionary/dict_file.h"
#include "dictionary/dictionary_state_internal.h"
#include "dictionary/learning.h"
#include "platform/files.h"
#include "prediction/candidates.h"
#include "prediction/matcher.h"
#include "prediction/prediction_state.h"
#include "prediction/search.h"
#include "settings/settings.h"
#include "tests/reference/line_reader.h"

using namespace yomibo;

extern char** environ;

namespace {

std::string deviceRoot;
// The benchmarks work the word file set directly.
DictFileSet& wordDict = writableDictionaryState().wordDict;

std::string word00() {
    return deviceRoot + "/Dic/word/word00";
}
std::string word09() {
    return deviceRoot + "/Dic/word/word09";
}

// Hiragana from a small generator, so every run scans the same text.
std::string kana(unsigned& seed) {
    seed = seed * 1103515245u + 12345u;
    char c[3] = {'\x82', static_cast<char>(0x9F + (seed >> 16) % 83), 0};
    return c;
}

// A bucket-9 file of `lines` word lines, each starting with か.
void writeKaBucket(int lines) {
    std::ofstream out(word09(), std::ios::binary);
    unsigned seed = 1;
    for (int i = 0; i < lines; ++i) {
        std::string reading = "\x82\xA9";
        int length = 1 + i % 5;
        for (int j = 0; j < length; ++j) reading += kana(seed);
        out << reading << ' ' << "w" << i << "\r\n";
    }
}

// Fixed-width lines ("k0000123 ...\r\n", FIXED_LINE bytes) filling `bytes`.
constexpr int FIXED_LINE = 32;
// Line i of such a file into line (64 bytes); its length.
int fixedLine(long i, char* line) {
    return snprintf(line, 64, "k%07ld w%020ld\r\n", i % 10000000, i);
}
// A fresh bucket file, opened afresh: no handle or image of an earlier
// benchmark's file stays behind.
void writeFixedBucket(long bytes) {
    closeDictionaries();
    std::ofstream out(word00(), std::ios::binary);
    char line[64];
    for (long i = 0; i < bytes / FIXED_LINE; ++i) out.write(line, fixedLine(i, line));
}

void BM_ScanWordBucketWithMatcher(benchmark::State& state) {
    const int lines = 10000;
    writeKaBucket(lines);
    char key[] = "\x82\xA9\x82\xAB ";  // かき and the prefix space
    char reading[DICT_FIELD_SIZE], word[DICT_FIELD_SIZE];
    long matched = 0;
    for (auto _ : state) {
        compilePattern(key, 0);
        if (!selectWordBucket(key)) state.SkipWithError("bucket not open");
        while (readWordLine(reading, word)) matched += matchPattern(reading);
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(state.iterations() * lines);
}

void BM_InsertLineAtFront(benchmark::State& state) {
    const long bytes = state.range(0);
    writeFixedBucket(bytes);
    const std::string line = std::string("k9999999 ") + std::string(21, 'n') + "\r\n";
    for (auto _ : state) {
        if (!wordDict.insertAtFront(0, line.c_str())) state.SkipWithError("insert failed");
        state.PauseTiming();
        std::filesystem::resize_file(word00(), bytes / FIXED_LINE * FIXED_LINE);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_MoveLastLineToFront(benchmark::State& state) {
    const long bytes = state.range(0) / FIXED_LINE * FIXED_LINE;
    writeFixedBucket(bytes);
    if (wordDict.image(0) == nullptr) state.SkipWithError("bucket not open");
    for (auto _ : state) {
        // The last line: the worst case, every byte before it moves.
        const LineAt last{0, static_cast<uint32_t>(bytes - FIXED_LINE), FIXED_LINE};
        if (!wordDict.moveToFront(last)) state.SkipWithError("move failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// ---- The imported ipadic, cut to its first N word lines ----------------------

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path IPADIC_DEVICE = YOMIBO_BENCH_DEVICE;
constexpr int IPADIC_LINES = 338722;

// The fifty words the module benchmarks type, in romaji.
constexpr const char* WORDS[] = {
    "kaisha",   "gakkou",  "denwa",    "sensei",   "tomodachi", "kazoku",    "shigoto",  "jikann",
    "kyou",     "ashita",  "kinou",    "mainichi", "benkyou",   "ryokou",    "densha",   "kuruma",
    "jitensha", "hikouki", "eki",      "byouinn",  "ginkou",    "toshokann", "daigaku",  "gakusei",
    "kodomo",   "namae",   "tenki",    "yuki",     "sakura",    "yama",      "kawa",     "umi",
    "sora",     "hana",    "inu",      "neko",     "tabemono",  "gohann",    "ocha",     "mizu",
    "sakana",   "yasai",   "shinbunn", "zasshi",   "eiga",      "ongaku",    "shashinn", "kaimono",
    "heya",     "machi",
};

// The imported device of the module benchmarks, imported here when missing.
bool ipadicReady(benchmark::State& state) {
    static bool ready = [] {
        if (fs::exists(IPADIC_DEVICE / "imported")) return true;
        fs::create_directories(IPADIC_DEVICE / "Dic" / "word");
        fs::create_directories(IPADIC_DEVICE / "Dic" / "phrase");
        std::string device = IPADIC_DEVICE.string();
        char* argv[] = {const_cast<char*>(YOMIBO_DICT_TOOL),
                        const_cast<char*>("import"),
                        const_cast<char*>("--from"),
                        const_cast<char*>("ipadic"),
                        const_cast<char*>("--device"),
                        device.data(),
                        nullptr};
        pid_t child;
        int status = 0;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        std::ofstream(IPADIC_DEVICE / "imported") << "ipadic\n";
        return true;
    }();
    if (!ready) state.SkipWithError("cannot import ipadic");
    return ready;
}

// Writes the first share of each imported bucket's lines (lowest cost first,
// so the most common words) into the bench device: about `lines` in all.
void writeIpadicShare(int lines) {
    closeDictionaries();
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        char name[16];
        std::snprintf(name, sizeof name, "word%02X", b);
        std::ifstream in(IPADIC_DEVICE / "Dic" / "word" / name, std::ios::binary);
        std::vector<std::string> all;
        for (std::string l; std::getline(in, l);) all.push_back(l + "\n");
        size_t keep =
            static_cast<size_t>(std::ceil(static_cast<double>(all.size()) * lines / IPADIC_LINES));
        std::ofstream out(deviceRoot + "/Dic/word/" + name, std::ios::binary | std::ios::trunc);
        for (size_t i = 0; i < keep && i < all.size(); ++i) out << all[i];
        std::ofstream(deviceRoot + "/Dic/phrase/" + std::string("phrase") + (name + 4),
                      std::ios::trunc);
    }
}

// Types a word letter by letter as the panel does: the composition's display
// string becomes the reading and a new search runs; f(seconds) gets each search.
template <typename F>
void typeWord(const char* word, F f) {
    clear();
    writableModuleState().reading[0] = 0;
    searchCandidates(SEARCH_NEW, 0);
    for (const char* c = word; *c; ++c) {
        addLetter(*c);
        display(writableModuleState().reading);
        Clock::time_point start = Clock::now();
        searchCandidates(SEARCH_NEW, 0);
        f(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(samples.size())));
    return samples[std::max<size_t>(rank, 1) - 1];
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& samples,
            double scale, const char* unit) {
    state.counters[name + "_median_" + unit] = percentile(samples, 0.5) * scale;
    state.counters[name + "_p99_" + unit] = percentile(samples, 0.99) * scale;
    state.counters[name + "_max_" + unit] = percentile(samples, 1.0) * scale;
    state.counters[name + "s"] = static_cast<double>(samples.size());
}

// The search alone for every letter of the fifty words (1,430 searches per
// iteration), after one untimed round that builds the bucket images.
void BM_SearchWhileTyping(benchmark::State& state) {
    if (!ipadicReady(state)) return;
    writeIpadicShare(static_cast<int>(state.range(0)));
    if (openDictionaries() != 0) return state.SkipWithError("cannot open the dictionaries");
    writableSettings().predict = 1;
    writableModuleState().contextText[0] = 0;
    for (const char* word : WORDS) typeWord(word, [](double) {});
    std::vector<double> samples;
    for (auto _ : state) {
        double total = 0;
        for (const char* word : WORDS)
            typeWord(word, [&](double seconds) {
                samples.push_back(seconds);
                total += seconds;
            });
        state.SetIterationTime(total);
    }
    report(state, "search", samples, 1e6, "us");
    closeDictionaries();
}

// A commit with learning: the first dictionary word of each of the fifty words
// (typed untimed) is learned; its word line moves to the front of its bucket,
// written and flushed as a new file.
void BM_CommitWithLearningAlone(benchmark::State& state) {
    if (!ipadicReady(state)) return;
    writeIpadicShare(static_cast<int>(state.range(0)));
    if (openDictionaries() != 0) return state.SkipWithError("cannot open the dictionaries");
    writableSettings().saveDic = 1;
    std::vector<double> samples;
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        typeWord(WORDS[next++ % 50], [](double) {});
        std::string word = predictionState().candidateList.candidateItems[1].label;
        std::string wordReading = predictionState().candidateList.candidateItems[1].value;
        state.ResumeTiming();
        Clock::time_point start = Clock::now();
        learnWord(nullptr, word.c_str(), wordReading.c_str(), 0);
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    report(state, "commit", samples, 1e3, "ms");
    writableSettings().saveDic = 0;
    closeDictionaries();
}

// Every word bucket read and indexed in full, by as many lookups as it takes.
void BM_BuildAllWordImages(benchmark::State& state) {
    if (!ipadicReady(state)) return;
    writeIpadicShare(static_cast<int>(state.range(0)));
    size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        closeDictionaries();
        if (openDictionaries() != 0) return state.SkipWithError("cannot open the dictionaries");
        state.ResumeTiming();
        lines = 0;
        for (int b = 0; b < DICT_BUCKETS; ++b) {
            // A large bucket is indexed a step per lookup: look it up until it is.
            const BucketImage* img = wordDict.image(b);
            while (img != nullptr && !img->ready()) img = wordDict.image(b);
            if (img == nullptr) return state.SkipWithError("cannot read a bucket");
            lines += img->lines.size();
        }
    }
    state.counters["lines"] = static_cast<double>(lines);
    closeDictionaries();
}

BENCHMARK(BM_ScanWordBucketWithMatcher)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchWhileTyping)
    ->UseManualTime()
    ->Iterations(5)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(150000)
    ->Arg(IPADIC_LINES)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitWithLearningAlone)
    ->Iterations(100)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(150000)
    ->Arg(IPADIC_LINES)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAllWordImages)
    ->Iterations(3)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(150000)
    ->Arg(IPADIC_LINES)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertLineAtFront)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveLastLineToFront)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/yomibo-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    deviceRoot = pattern;
    std::filesystem::create_directories(deviceRoot + "/Dic/word");
    std::filesystem::create_directories(deviceRoot + "/Dic/phrase");
    ceSetDeviceRoot(deviceRoot.c_str());
    std::u16string(u"\\Dic").copy(writableSettings().baseDir, BASE_DIR_UNITS - 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EX_USAGE;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeDictionaries();
    std::filesystem::remove_all(deviceRoot);
    return 0;
}
