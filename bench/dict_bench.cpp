// Dictionary scan and rewrite costs: a 10,000-line word bucket tested with the
// matcher, and the two rewrites on files of 10 KB, 100 KB and 1 MB.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dictionary/dict_file.h"
#include "platform/files.h"
#include "prediction/matcher.h"
#include "settings/settings.h"

namespace {

std::string deviceRoot;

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
void writeFixedBucket(long bytes) {
    std::ofstream out(word00(), std::ios::binary);
    char line[64];
    for (long i = 0; i < bytes / FIXED_LINE; ++i) {
        int length = snprintf(line, sizeof line, "k%07ld w%020ld\r\n", i % 10000000, i);
        out.write(line, length);
    }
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
    if (!wordDict.seekBucket(0, DICT_STEM_WORD)) state.SkipWithError("bucket not open");
    for (auto _ : state) {
        if (!wordDict.insertLineAtFront(line.c_str())) state.SkipWithError("insert failed");
        state.PauseTiming();
        std::filesystem::resize_file(word00(), bytes / FIXED_LINE * FIXED_LINE);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_MoveLastLineToFront(benchmark::State& state) {
    const long bytes = state.range(0) / FIXED_LINE * FIXED_LINE;
    writeFixedBucket(bytes);
    if (!wordDict.seekBucket(0, DICT_STEM_WORD)) state.SkipWithError("bucket not open");
    for (auto _ : state) {
        // The reader as left by parsing the last line: the worst case, every
        // byte before it moves. The file stays a run of equal lines.
        wordDict.lineStart = static_cast<int32_t>(bytes - FIXED_LINE);
        wordDict.lineLength = FIXED_LINE;
        if (!wordDict.moveLineToFront()) state.SkipWithError("move failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(BM_ScanWordBucketWithMatcher)->Unit(benchmark::kMicrosecond);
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
    std::u16string(u"\\Dic").copy(settings.baseDir, BASE_DIR_UNITS - 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeDictionaries();
    std::filesystem::remove_all(deviceRoot);
    return 0;
}
