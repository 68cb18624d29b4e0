// Whole-module benchmarks: the loadable module driven through the emulated
// handheld as its SIP host drives it, on a device whose word dictionary holds
// the imported ipadic. The imported device is made once per build tree
// (YOMIBO_BENCH_DEVICE) and every run works on a fresh copy of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/settings_support.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "sip/handheld.h"
#include "sip/text.h"
#include "tools/dict/device_root.h"

using namespace yomibo;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// Fifty common words as typed on the romaji keyboard (bench/words.txt, which
// the peer comparison types too); a final ん needs "nn", as a lone n waits for
// the next letter.
constexpr const char* WORDS[] = {
#include "bench/words.inc"
};
constexpr int WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
static_assert(WORD_COUNT == 50);

// The word committed before the timed one when a commit follows another.
constexpr const char* PREVIOUS_WORD = "watashi";

constexpr int DICT_BUCKETS_IN_BENCH = 16;
constexpr DWORD LAYOUT_ROMA = 2;

const fs::path CACHED_DEVICE = YOMIBO_BENCH_DEVICE;
const fs::path IMPORT_STAMP = CACHED_DEVICE / "imported";

// Runs a program to its end, its standard output sent to `outPath` unless
// that is null; the exit status, or -1 when it did not run or end.
int runProgram(const std::vector<std::string>& args, const char* outPath = nullptr) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outPath != nullptr)
        posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child;
    int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Imports ipadic into the cached device unless an import newer than the tool
// is there already. False with a reason.
bool importIntoCache(std::string* error) {
    std::error_code failure;
    const fs::path tool = YOMIBO_DICT_TOOL;
    fs::file_time_type built = fs::last_write_time(tool, failure);
    if (failure) {
        *error = "no yomibo-dict at " + tool.string();
        return false;
    }
    if (fs::exists(IMPORT_STAMP, failure) && fs::last_write_time(IMPORT_STAMP, failure) >= built)
        return true;
    fs::remove_all(CACHED_DEVICE, failure);
    if (!prepareDevice(CACHED_DEVICE.string(), error)) return false;
    std::cerr << "importing ipadic into " << CACHED_DEVICE.string() << '\n';
    int status = runProgram(
        {tool.string(), "import", "--from", "ipadic", "--device", CACHED_DEVICE.string()});
    if (status != 0) {
        *error = "yomibo-dict import failed with status " + std::to_string(status);
        return false;
    }
    std::ofstream(IMPORT_STAMP) << "ipadic\n";
    return true;
}

// The cached device, imported on first use; false (and the benchmark skipped)
// when it cannot be made.
bool cacheReady(benchmark::State& state) {
    static std::string error;
    static bool ready = importIntoCache(&error);
    if (!ready) state.SkipWithError(error.c_str());
    return ready;
}

// Puts the dictionary folder of a device copy back as imported; the module
// must have its files closed.
bool restoreDictionaries(const fs::path& root) {
    std::error_code failure;
    fs::copy(CACHED_DEVICE / "Dic", root / "Dic",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, failure);
    return !failure;
}

// A fresh copy of the imported device in a temporary folder, removed at the end.
class DeviceCopy {
  public:
    DeviceCopy() {
        char pattern[] = "/tmp/yomibo-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root = pattern;
        made = restoreDictionaries(root);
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

// The handheld on a device copy, with the romaji keyboard chosen, learning on
// or off and NarrowPending as asked; bringUp loads the module and selects and
// shows it.
class Session {
  public:
    explicit Session(bool learning, bool narrowPending = false, bool convert = false,
                     bool parts = false, bool typedFirst = false) {
        if (!device.made) {
            error = "cannot copy the device";
            return;
        }
        handheld = std::make_unique<Handheld>();
        if (!handheld->start(device.root.string())) {
            error = handheld->error;
            return;
        }
        if (!setSetting(u"SoftKey", LAYOUT_ROMA) || !setSetting(u"SaveDic", learning ? 1 : 0) ||
            (narrowPending && !setSetting(u"NarrowPending", 1)) ||
            (convert && !setSetting(u"Convert", 1)) || (parts && !setSetting(u"ConvertParts", 1)) ||
            (typedFirst && !setSetting(u"TypedFirst", 1))) {
            error = "cannot write the settings";
            return;
        }
        started = true;
    }
    ~Session() {
        handheld.reset();
        ceSetDeviceRoot(nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // LoadLibraryW to Showing, as the host does on start. False with a reason.
    bool bringUp() {
        if (!started) return false;
        if (!handheld->load(YOMIBO_MODULE_PATH)) {
            error = handheld->error;
            return false;
        }
        POINT unused;
        if (handheld->select() && handheld->registerCallback() && handheld->show() &&
            handheld->keyPoint("a", &unused))
            return true;
        error = "selecting the module does not show the romaji keyboard";
        return false;
    }

    // Types a word key by key (untimed).
    bool type(const char* word) {
        for (const char* c = word; *c != 0; ++c)
            if (!handheld->tapLabel(std::string(1, *c))) return false;
        return true;
    }

    DeviceCopy device;
    std::unique_ptr<Handheld> handheld;
    bool started = false;
    std::string error;
};

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The time of one tap; *cpu (when given) gets the processor time this thread
// spent in it, which a loaded machine does not inflate by preemption.
double tapSeconds(Handheld& handheld, POINT at, double* cpu = nullptr) {
    double cpuStart = threadCpuSeconds();
    Clock::time_point start = Clock::now();
    handheld.penDown(at.x, at.y);
    handheld.penUp(at.x, at.y);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (cpu != nullptr) *cpu = threadCpuSeconds() - cpuStart;
    return seconds;
}

// Nearest-rank percentile of sorted samples, p in (0, 1].
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::max<size_t>(rank, 1) - 1];
}

// Counters NAME_median_ms, NAME_p99_ms, NAME_max_ms, NAME_mean_ms and NAMEs
// (the count).
void reportPercentiles(benchmark::State& state, const std::string& name,
                       std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    double total = 0;
    for (double seconds : samples) total += seconds;
    state.counters[name + "_median_ms"] = percentile(samples, 0.50) * 1e3;
    state.counters[name + "_p99_ms"] = percentile(samples, 0.99) * 1e3;
    state.counters[name + "_max_ms"] = samples.empty() ? 0 : samples.back() * 1e3;
    state.counters[name + "_mean_ms"] =
        samples.empty() ? 0 : total / static_cast<double>(samples.size()) * 1e3;
    state.counters[name + "s"] = static_cast<double>(samples.size());
}

bool stripHolds(Handheld& handheld, const std::string& utf8Word) {
    nlohmann::json shown = nlohmann::json::parse(handheld.state());
    for (const auto& item : shown["strip"]["items"])
        if (item == utf8Word) return true;
    return false;
}

// Every letter's key of the words, found once so that only the pen is timed.
bool wordKeys(Handheld& handheld, const std::vector<const char*>& list,
              std::vector<std::vector<POINT>>* words) {
    for (const char* word : list) {
        std::vector<POINT>& keys = words->emplace_back();
        for (const char* c = word; *c != 0; ++c)
            if (!handheld.keyPoint(std::string(1, *c), &keys.emplace_back())) return false;
    }
    return true;
}

// Whole sentences' readings, typed without picking (written for the benchmark,
// no held-out text): each tap converts the whole reading when Convert is on.
const std::vector<const char*> SENTENCES = {
    "kyouhaiitenkidesu",          "watashihagakkouniikimasu",
    "ashitahaamegafurudeshou",    "konohonhatotemoomoshiroi",
    "denshagaekinitsukimashita",  "kaishanokaiginideru",
    "nihongowobenkyoushiteimasu", "tomodachitoeigawomita",
    "shigotogaowattarakaerimasu", "raishuunonichiyoubiniaimashou"};

// Types each word (or sentence) of `list` key by key, each tap (pen down and up on
// a key, with its routing, search and repaint) timed alone, and CAN after each,
// untimed. The first iteration is the cold round: the module has just been
// selected, so its taps include the first use of every bucket the words touch
// (tap_cold_*); the later ones are warm (tap_* counts all rounds). *_cpu_*
// counters give the thread's processor time. With narrowPending the letters
// between the kana narrow each search; with convert the strip offers the whole
// reading's conversion, and with parts its first part and other words too.
void typeAndTime(benchmark::State& state, const std::vector<const char*>& list, bool narrowPending,
                 bool convert, bool parts = false, bool typedFirst = false) {
    if (!cacheReady(state)) return;
    Session session(false, narrowPending, convert, parts, typedFirst);
    if (!session.bringUp()) return state.SkipWithError(session.error.c_str());
    Handheld& handheld = *session.handheld;
    POINT cancel;
    if (!handheld.keyPoint("CAN", &cancel)) return state.SkipWithError("no CAN key");
    std::vector<std::vector<POINT>> words;
    if (!wordKeys(handheld, list, &words)) return state.SkipWithError("a letter has no key");

    std::vector<double> taps, cold, warm, cpu, coldCpu;
    bool first = true;
    for (auto _ : state) {
        double iteration = 0;
        for (const std::vector<POINT>& keys : words) {
            for (POINT key : keys) {
                double processor = 0;
                double seconds = tapSeconds(handheld, key, &processor);
                taps.push_back(seconds);
                cpu.push_back(processor);
                (first ? cold : warm).push_back(seconds);
                if (first) coldCpu.push_back(processor);
                iteration += seconds;
            }
            handheld.penDown(cancel.x, cancel.y);
            handheld.penUp(cancel.x, cancel.y);
        }
        state.SetIterationTime(iteration);
        first = false;
    }
    if (!session.type("kaisha") || !stripHolds(handheld, "会社"))
        return state.SkipWithError("typing kaisha does not offer 会社");
    if (convert) {
        handheld.penDown(cancel.x, cancel.y);
        handheld.penUp(cancel.x, cancel.y);
        if (!session.type("kyouhaiitenkidesu") || !stripHolds(handheld, "今日はいい天気です"))
            return state.SkipWithError("the conversion of kyouhaiitenkidesu is not offered");
    }
    reportPercentiles(state, "tap", taps);
    reportPercentiles(state, "tap_cold", cold);
    reportPercentiles(state, "tap_warm", warm);
    reportPercentiles(state, "tap_cpu", cpu);
    reportPercentiles(state, "tap_cold_cpu", coldCpu);
}

// The fifty words of words.txt.
std::vector<const char*> fiftyWords() {
    return std::vector<const char*>(std::begin(WORDS), std::end(WORDS));
}
void BM_TypeFiftyWords(benchmark::State& state) {
    typeAndTime(state, fiftyWords(), false, false);
}
// Five rounds: 1,430 taps, so that the 99th percentile rests on 15 of them.
BENCHMARK(BM_TypeFiftyWords)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// The same with NarrowPending 1: the letters between the kana narrow each search.
void BM_TypeFiftyWordsNarrowing(benchmark::State& state) {
    typeAndTime(state, fiftyWords(), true, false);
}
BENCHMARK(BM_TypeFiftyWordsNarrowing)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The same with the conversion on.
void BM_TypeFiftyWordsConvert(benchmark::State& state) {
    typeAndTime(state, fiftyWords(), false, true);
}
BENCHMARK(BM_TypeFiftyWordsConvert)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Sentence readings, the conversion off and on: ten sentences, 257 taps a round.
void BM_TypeSentences(benchmark::State& state) {
    typeAndTime(state, SENTENCES, false, false);
}
BENCHMARK(BM_TypeSentences)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
void BM_TypeSentencesConvert(benchmark::State& state) {
    typeAndTime(state, SENTENCES, false, true);
}
BENCHMARK(BM_TypeSentencesConvert)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// The conversion with its parts (ConvertParts 1), words and sentences.
void BM_TypeFiftyWordsConvertParts(benchmark::State& state) {
    typeAndTime(state, fiftyWords(), false, true, true);
}
BENCHMARK(BM_TypeFiftyWordsConvertParts)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
void BM_TypeSentencesConvertParts(benchmark::State& state) {
    typeAndTime(state, SENTENCES, false, true, true);
}
BENCHMARK(BM_TypeSentencesConvertParts)
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// Every switch a served device has (TypedFirst, NarrowPending, Convert,
// ConvertParts), as the page and the IBus engine type: words and sentences.
void BM_TypeFiftyWordsServed(benchmark::State& state) {
    typeAndTime(state, fiftyWords(), true, true, true, true);
}
BENCHMARK(BM_TypeFiftyWordsServed)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
void BM_TypeSentencesServed(benchmark::State& state) {
    typeAndTime(state, SENTENCES, true, true, true, true);
}
BENCHMARK(BM_TypeSentencesServed)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// Syllables whose first kana falls in each of the 16 word buckets (the low four
// bits of its second Shift-JIS byte): あ 0, こ 1, い 2, さ 3, う 4, し 5, え 6,
// す 7, お 8, か 9, れ A, き B, の C, く D, む E, け F.
constexpr const char* BUCKET_SYLLABLES[DICT_BUCKETS_IN_BENCH] = {
    "a", "ko", "i", "sa", "u", "shi", "e", "su", "o", "ka", "re", "ki", "no", "ku", "mu", "ke"};

// One iteration: the module loaded and selected afresh (untimed), then, for
// each of the 16 word buckets in turn, its syllable typed, the tap that
// completes the kana (the bucket's first search, its image not yet read)
// timed, and CAN; then the same syllables once more (second use, the image
// read and indexed a step). first_* and second_* counters.
void BM_FirstUseOfEveryBucket(benchmark::State& state) {
    if (!cacheReady(state)) return;
    Session session(false);
    if (!session.started) return state.SkipWithError(session.error.c_str());
    Handheld& handheld = *session.handheld;
    std::vector<double> firstUse, secondUse, firstCpu;
    for (auto _ : state) {
        handheld.unload();
        if (!session.bringUp()) {
            state.SkipWithError(session.error.c_str());
            break;
        }
        POINT cancel;
        if (!handheld.keyPoint("CAN", &cancel)) {
            state.SkipWithError("no CAN key");
            break;
        }
        double iteration = 0;
        for (int use = 0; use < 2; ++use) {
            for (const char* syllable : BUCKET_SYLLABLES) {
                std::string letters(syllable);
                if (!session.type(letters.substr(0, letters.size() - 1).c_str())) break;
                POINT last;
                if (!handheld.keyPoint(letters.substr(letters.size() - 1), &last)) break;
                double processor = 0;
                double seconds = tapSeconds(handheld, last, &processor);
                (use == 0 ? firstUse : secondUse).push_back(seconds);
                if (use == 0) firstCpu.push_back(processor);
                iteration += seconds;
                handheld.penDown(cancel.x, cancel.y);
                handheld.penUp(cancel.x, cancel.y);
            }
        }
        state.SetIterationTime(iteration);
    }
    reportPercentiles(state, "first", firstUse);
    reportPercentiles(state, "first_cpu", firstCpu);
    reportPercentiles(state, "second", secondUse);
}
BENCHMARK(BM_FirstUseOfEveryBucket)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

uintmax_t phraseBytes(const fs::path& root) {
    uintmax_t bytes = 0;
    std::error_code failure;
    for (const fs::directory_entry& file : fs::directory_iterator(root / "Dic" / "phrase", failure))
        bytes += file.file_size(failure);
    return bytes;
}

// One iteration commits one word of the list, in turn, with learning on.
// Untimed: the dictionaries are put back as imported, the module is loaded
// afresh (so no earlier commit is remembered), PREVIOUS_WORD is committed
// first when after_word is 1, and the word is typed. Timed: pen down and up
// on the word's first dictionary candidate (the strip's second item), which
// moves its word line to the front (after a previous word, also writes the
// phrase line at the front of its bucket) and predicts from the new context.
void BM_CommitWithLearning(benchmark::State& state) {
    if (!cacheReady(state)) return;
    const bool afterWord = state.range(0) != 0;
    Session session(true);
    if (!session.started) return state.SkipWithError(session.error.c_str());
    Handheld& handheld = *session.handheld;
    std::vector<double> picks;
    int next = 0;
    for (auto _ : state) {
        handheld.unload();
        if (!restoreDictionaries(session.device.root)) {
            state.SkipWithError("cannot restore the dictionaries");
            break;
        }
        if (!session.bringUp()) {
            state.SkipWithError(session.error.c_str());
            break;
        }
        POINT candidate;
        if ((afterWord && (!session.type(PREVIOUS_WORD) || !handheld.pick(2))) ||
            !session.type(WORDS[next]) || !handheld.candidatePoint(2, &candidate)) {
            state.SkipWithError("the word gives no dictionary candidate");
            break;
        }
        double seconds = tapSeconds(handheld, candidate);
        state.SetIterationTime(seconds);
        picks.push_back(seconds);
        next = (next + 1) % WORD_COUNT;
    }
    // Learning was on: the last commit after a word left its phrase line.
    if (afterWord && !state.error_occurred() && phraseBytes(session.device.root) == 0)
        state.SkipWithError("the commit wrote no phrase line: is learning on?");
    reportPercentiles(state, "pick", picks);
}
BENCHMARK(BM_CommitWithLearning)
    ->ArgName("after_word")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2 * static_cast<benchmark::IterationCount>(WORD_COUNT))
    ->Unit(benchmark::kMillisecond);

bool moduleMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libComYomibo") != std::string::npos) return true;
    return false;
}

// Timed: LoadLibraryW, DllGetClassObject, CreateInstance and Select (settings
// read, 32 dictionary files opened, panel and controls created). Untimed:
// Deselect, the Releases and FreeLibrary.
void BM_LoadAndSelect(benchmark::State& state) {
    if (!cacheReady(state)) return;
    Session session(false);
    if (!session.started) return state.SkipWithError(session.error.c_str());
    const std::u16string path = utf8ToUtf16(YOMIBO_MODULE_PATH);
    const HWND sip = session.handheld->sipWindow();
    bool unloaded = true;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        HMODULE module = LoadLibraryW(path.c_str());
        auto getClassObject = module != nullptr ? reinterpret_cast<DllGetClassObjectProc>(
                                                      GetProcAddress(module, "DllGetClassObject"))
                                                : nullptr;
        IClassFactory* factory = nullptr;
        IInputMethod* inputMethod = nullptr;
        HRESULT selected = E_FAIL;
        if (getClassObject != nullptr &&
            SUCCEEDED(getClassObject(CLSID_InputMethod, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateInstance(nullptr, IID_IInputMethod,
                                              reinterpret_cast<void**>(&inputMethod))))
            selected = inputMethod->Select(sip);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());

        if (inputMethod != nullptr) {
            if (SUCCEEDED(selected)) inputMethod->Deselect();
            inputMethod->Release();
        }
        if (factory != nullptr) factory->Release();
        if (module != nullptr) FreeLibrary(module);
        session.handheld->refresh();
        unloaded = unloaded && !moduleMapped();
        if (FAILED(selected)) {
            state.SkipWithError("the module does not load and select");
            break;
        }
    }
    // 1 when every FreeLibrary took the module out of memory, so that every
    // load above was a real one.
    state.counters["unloaded"] = unloaded ? 1 : 0;
}
BENCHMARK(BM_LoadAndSelect)->UseManualTime()->Unit(benchmark::kMillisecond);

// The typing script: each word typed, its first dictionary candidate picked
// and sent with RET; then the screen read once.
std::string typingScript() {
    std::string script = "reg SoftKey dword 2; select; register; show";
    for (const char* word : WORDS) script += std::string("; type ") + word + "; pick 2; tap RET";
    return script + "; state";
}

// Peak resident size of yomibo-sip running the typing script on a device copy
// (typing 1), against the same program that only selects and shows (typing 0).
// /usr/bin/time measures it: a child forked from a small process starts with
// a small high-water mark, where one spawned from here would inherit ours.
void BM_SipPeakMemory(benchmark::State& state) {
    if (!cacheReady(state)) return;
    const bool typing = state.range(0) != 0;
    const std::string script =
        typing ? typingScript() : std::string("reg SoftKey dword 2; select; register; show; state");
    long peakKb = 0;
    for (auto _ : state) {
        DeviceCopy device;
        if (!device.made) {
            state.SkipWithError("cannot copy the device");
            break;
        }
        const std::string report = (device.root / "peak").string();
        Clock::time_point start = Clock::now();
        int status = runProgram({"/usr/bin/time", "-f", "%M", "-o", report, YOMIBO_SIP_PATH,
                                 "--device", device.root.string(), "--manual", "-e", script},
                                "/dev/null");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        long kb = 0;
        std::ifstream(report) >> kb;
        if (status != 0 || kb <= 0) {
            state.SkipWithError(
                "yomibo-sip under /usr/bin/time failed (is the time package installed?)");
            break;
        }
        peakKb = std::max(peakKb, kb);
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKb) / 1024;
}
BENCHMARK(BM_SipPeakMemory)
    ->ArgName("typing")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Typing as users do: each of the fifty words typed, its first dictionary
// candidate (the strip's second item) picked, which commits it, then RET; five
// rounds in one session, learning on (learning 1: every pick moves or writes
// its lines and rewrites their buckets) or off (SaveDic 0). Every tap is timed
// alone: the letters give the same counters as BM_TypeFiftyWords (tap_*,
// tap_cold_* for the first round, tap_warm_*, tap_cpu_*, tap_cold_cpu_*; and
// tap_p90_ms, tap_warm_p90_ms), the picks commit_* (commit_cold_* the first
// round), the RETs ret_*. The iteration time is the sum of all three. Finding
// the candidate's point is untimed.
void BM_TypeFiftyWordsCommitting(benchmark::State& state) {
    if (!cacheReady(state)) return;
    const bool learning = state.range(0) != 0;
    Session session(learning);
    if (!session.bringUp()) return state.SkipWithError(session.error.c_str());
    Handheld& handheld = *session.handheld;
    POINT enter;
    if (!handheld.keyPoint("RET", &enter)) return state.SkipWithError("no RET key");
    std::vector<std::vector<POINT>> words;
    if (!wordKeys(handheld, fiftyWords(), &words))
        return state.SkipWithError("a letter has no key");

    const uintmax_t phraseBefore = phraseBytes(session.device.root);
    std::vector<double> taps, cold, warm, cpu, coldCpu, commits, coldCommits, rets;
    bool first = true;
    for (auto _ : state) {
        double iteration = 0;
        for (const std::vector<POINT>& keys : words) {
            for (POINT key : keys) {
                double processor = 0;
                double seconds = tapSeconds(handheld, key, &processor);
                taps.push_back(seconds);
                cpu.push_back(processor);
                (first ? cold : warm).push_back(seconds);
                if (first) coldCpu.push_back(processor);
                iteration += seconds;
            }
            POINT candidate;
            if (!handheld.candidatePoint(2, &candidate)) {
                state.SkipWithError("a word gives no dictionary candidate");
                break;
            }
            double seconds = tapSeconds(handheld, candidate);
            commits.push_back(seconds);
            if (first) coldCommits.push_back(seconds);
            iteration += seconds;
            seconds = tapSeconds(handheld, enter);
            rets.push_back(seconds);
            iteration += seconds;
        }
        if (state.error_occurred()) break;
        state.SetIterationTime(iteration);
        first = false;
    }
    if (state.error_occurred()) return;
    // Learning on wrote new phrase lines; off, it only moved lines that were there.
    if ((phraseBytes(session.device.root) != phraseBefore) != learning)
        return state.SkipWithError(learning ? "the commits wrote no phrase line: is learning on?"
                                            : "learning off, yet the commits wrote phrase lines");
    reportPercentiles(state, "tap", taps);
    reportPercentiles(state, "tap_cold", cold);
    reportPercentiles(state, "tap_warm", warm);
    reportPercentiles(state, "tap_cpu", cpu);
    reportPercentiles(state, "tap_cold_cpu", coldCpu);
    // The 90th percentile too: a commit leaves the taps after it in two groups.
    std::sort(taps.begin(), taps.end());
    std::sort(warm.begin(), warm.end());
    state.counters["tap_p90_ms"] = percentile(taps, 0.90) * 1e3;
    state.counters["tap_warm_p90_ms"] = percentile(warm, 0.90) * 1e3;
    reportPercentiles(state, "commit", commits);
    reportPercentiles(state, "commit_cold", coldCommits);
    reportPercentiles(state, "ret", rets);
}
BENCHMARK(BM_TypeFiftyWordsCommitting)
    ->ArgName("learning")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Calls per system call name in an strace -c summary ("% time seconds
// usecs/call calls errors syscall"; errors may be blank).
std::map<std::string, double> straceCalls(const std::string& path) {
    std::map<std::string, double> calls;
    std::ifstream summary(path);
    for (std::string line; std::getline(summary, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        if (words.size() < 5 || words.back() == "total" ||
            words[0].find_first_not_of("0123456789.") != std::string::npos)
            continue;
        calls[words.back()] = std::stod(words[3]);
    }
    return calls;
}

// yomibo-sip under strace -f -c running a script on a fresh device copy; false
// when it does not run (is strace installed?).
bool countSystemCalls(const std::string& script, std::map<std::string, double>* calls) {
    DeviceCopy device;
    if (!device.made) return false;
    const std::string report = (device.root / "strace").string();
    int status = runProgram({"/usr/bin/strace", "-f", "-c", "-o", report, YOMIBO_SIP_PATH,
                             "--device", device.root.string(), "--manual", "-e", script},
                            "/dev/null");
    if (status != 0) return false;
    *calls = straceCalls(report);
    return !calls->empty();
}

// The system calls of a commit: yomibo-sip types the fifty words under strace,
// once picking each word's first dictionary candidate and RET (learning on, or
// off with learning 0), once with CAN instead; the difference over fifty is one
// commit's (the typing, loading and start cancel out). Counters per commit:
// calls_per_commit, the flushes (fsync_per_commit), moves (renameat2_per_commit),
// deletes (unlinkat_per_commit), openat_per_commit, close_per_commit, and
// other_per_commit: every call besides fsync, renameat2 and unlinkat.
void BM_CommitSystemCalls(benchmark::State& state) {
    if (!cacheReady(state)) return;
    const bool learning = state.range(0) != 0;
    const std::string start = std::string("reg SoftKey dword 2; reg SaveDic dword ") +
                              (learning ? "1" : "0") + "; select; register; show";
    std::string committing = start, cancelling = start;
    for (const char* word : WORDS) {
        committing += std::string("; type ") + word + "; pick 2; tap RET";
        cancelling += std::string("; type ") + word + "; tap CAN";
    }
    std::map<std::string, double> commit, cancel;
    for (auto _ : state) {
        Clock::time_point began = Clock::now();
        if (!countSystemCalls(committing + "; state", &commit) ||
            !countSystemCalls(cancelling + "; state", &cancel)) {
            state.SkipWithError(
                "yomibo-sip under strace failed (is the strace package installed?)");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    }
    if (state.error_occurred()) return;
    auto perCommit = [&](const std::string& name) {
        return (commit[name] - cancel[name]) / WORD_COUNT;
    };
    double total = 0;
    for (const auto& [name, calls] : commit) total += perCommit(name);
    for (const auto& [name, calls] : cancel)
        if (commit.count(name) == 0) total += perCommit(name);
    state.counters["calls_per_commit"] = total;
    for (const char* name : {"fsync", "renameat2", "unlinkat", "openat", "close"})
        state.counters[std::string(name) + "_per_commit"] = perCommit(name);
    state.counters["other_per_commit"] =
        total - perCommit("fsync") - perCommit("renameat2") - perCommit("unlinkat");
}
BENCHMARK(BM_CommitSystemCalls)
    ->ArgName("learning")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The library's main, with the one status of every program for a bad command line.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EX_USAGE;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
