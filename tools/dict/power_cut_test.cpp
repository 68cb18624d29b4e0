// The tool's changes under a power cut: `add` (a new line, and a line moved from
// deep in its bucket), `forget` (word and phrase lines) and `import`, cut at every
// step and once after they returned (platform/test_power_cut.h). Every device the
// model allows, once the module has opened it and a tool has cleared the
// temporaries of dead tools, holds every bucket wholly old or wholly new and nothing
// else; after the return, only the new device.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "composition/test_kana.h"
#include "dictionary/conversion_model.h"
#include "dictionary/dict_file.h"
#include "dictionary/dictionary_state_internal.h"
#include "platform/test_device_root.h"
#include "platform/test_power_cut.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/check.h"
#include "tools/dict/conversion_image.h"
#include "tools/dict/edit.h"
#include "tools/dict/entry.h"
#include "tools/dict/import.h"
#include "tools/dict/test_fixtures.h"

using namespace yomibo;

using test_kana::kana;

namespace {

// The lock files hold no data; the first rewrite or registry read makes them, unflushed.
const std::set<std::string> NO_DATA = {"Dic/dict.lock", "registry.lock"};

using namespace test_fixtures;
using power_cut::Tree;

std::string line(const std::string& reading, const std::string& word) {
    return reading + " " + word + "\r\n";
}

std::string euc(const std::string& sjis) {
    Recoder recoder("EUC-JP", "CP932");
    std::string out;
    EXPECT_TRUE(recoder.convert(sjis, out)) << sjis;
    return out;
}

// An ipadic row from Shift-JIS surface and katakana reading, in EUC-JP.
std::string row(const std::string& surface, int cost, const std::string& reading) {
    return euc(surface) + ",1285,1285," + std::to_string(cost) + ",p,p,*,*,*,*," + euc(surface) +
           "," + euc(reading) + "," + euc(reading) + "\n";
}

struct ToolChange {
    const char* name;
    void (*run)(const std::string& source);
};

void PrintTo(const ToolChange& c, std::ostream* os) {
    *os << c.name;
}

void addNew(const std::string&) {
    AddResult result;
    std::string error;
    EXPECT_TRUE(addWord(kana("ka i"), KAI, &result, &error)) << error;
}

void addDeep(const std::string&) {
    AddResult result;
    std::string error;
    EXPECT_TRUE(addWord(kana("ka ki"), KAKI, &result, &error)) << error;
}

void forget(const std::string&) {
    std::vector<RemovedLine> removed;
    std::string error;
    EXPECT_TRUE(forgetWord(kana("ka i si ya"), KAISHA, false, removed, &error)) << error;
}

void import(const std::string& source) {
    ImportSet set;
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_TRUE(readIpadic(source, set, nullptr, &error) &&
                writeBuckets(set, WriteOptions(), nullptr, &error, &warnings))
        << error;
}

// The import with its conversion model file, replaced with the buckets.
void importWithModel(const std::string& source) {
    ImportSet set;
    LanguageModel model;
    model.keys = {"<s>", "</s>", "うみ/海", "あい/愛"};
    model.costs = {65535, 20000, 30000, 31000};
    model.backoffs = {1000, 0, 2000, 2000};
    model.bigrams = {ModelBigram{2, 0, 25000, 0}};
    ConversionImageFigures figures;
    ASSERT_TRUE(
        buildConversionImage(model, ConversionImageLimits(), set.conversionImage, &figures));
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_TRUE(readIpadic(source, set, nullptr, &error) &&
                writeBuckets(set, WriteOptions(), nullptr, &error, &warnings))
        << error;
}

const ToolChange CHANGES[] = {
    {"add of a new word", addNew},
    {"add of a word deep in its bucket", addDeep},
    {"forget of a word with its phrase line", forget},
    {"import into two buckets", import},
    {"import with the conversion model", importWithModel},
};

// A device whose every bucket exists, with learned lines in two, and an ipadic
// source of two new words.
class ToolDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        std::filesystem::create_directories(root.host("Dic/phrase"));
        std::filesystem::create_directories(root.host("Dic/word"));
        // Every bucket there, as the module leaves a device it has opened.
        writableDictionaryState().bucketRecovery = 1;
        ASSERT_EQ(openDictionaries(), 0);
        closeDictionaries();
        writableDictionaryState().bucketRecovery = 0;
        std::string filler;
        for (int i = 0; filler.size() < 8000; ++i)
            filler += line(kana("ka ku") + std::to_string(i), KAI + std::to_string(i));
        writeFile(root.host("Dic/word/word09"),
                  line(kana("ka i si ya"), KAISHA) + filler + line(kana("ka ki"), KAKI));
        writeFile(root.host("Dic/phrase/phrase0A"),
                  GAKKOU + " " + KAISHA + " " + kana("ka i si ya") + "\r\n");
        source = root.host("source");
        writeFile(source + "/A.csv", row(UMI, 50, kana("U MI")) + row(AI, 10, kana("A I")));
    }
    void TearDown() override { writableDictionaryState().bucketRecovery = 0; }

    // What follows a cut: the module opens the device (finishing or undoing a
    // replacement cut off), and the next tool write clears dead tools' temporaries.
    static void recoverDevice() {
        writableDictionaryState().bucketRecovery = 1;
        EXPECT_EQ(openDictionaries(), 0);
        closeDictionaries();
        writableDictionaryState().bucketRecovery = 0;
        for (const WCHAR* stem : DICT_STEMS)
            for (int b = 0; b < DICT_BUCKETS; ++b) {
                std::string path, error;
                ASSERT_TRUE(bucketHostPath(stem, b, path, &error)) << error;
                removeStaleTemporaries(path);
            }
        // The model file is mended when the module reads it.
        reloadConversionModel();
        conversionModel();
        reloadConversionModel();
        std::string path, error;
        ASSERT_TRUE(conversionModelHostPath(path, &error)) << error;
        removeStaleTemporaries(path);
    }

    // The mark of an unfinished import, taken out of a tree (the operations' trees
    // before and after never hold it); whether it was there.
    static bool takeMark(Tree& tree) {
        return tree.erase(std::string("Dic/") + IMPORT_MARK_NAME) != 0;
    }

    TempDeviceRoot root;
    std::string source;
};

class ToolPowerCut : public ToolDevice, public testing::WithParamInterface<ToolChange> {};

TEST_P(ToolPowerCut, EveryBucketWhollyOldOrWhollyNewAndTheFinishedChangeLasts) {
    const Tree before = power_cut::readTree(root.path(), NO_DATA);
    GetParam().run(source);
    const Tree after = power_cut::readTree(root.path(), NO_DATA);
    ASSERT_NE(before, after);
    power_cut::writeTree(root.path(), before);

    const std::string from = source;
    power_cut::Counts counts = power_cut::everyPowerCut(
        root.path(), [] {}, [&] { GetParam().run(from); }, [] {},
        [&](const std::string& state, bool returned) {
            recoverDevice();
            Tree now = power_cut::readTree(state, NO_DATA);
            // An import cut off between its first move and its last is marked unfinished,
            // and the next import finishes it.
            const bool marked = takeMark(now);
            EXPECT_FALSE(marked && returned) << "the finished import left its mark";
            if (GetParam().run == import || GetParam().run == importWithModel) {
                EXPECT_TRUE(marked || now == before || now == after)
                    << "a part of the import, not marked unfinished";
            }
            power_cut::expectWhollyOldOrNew(now, before, after, returned);
            if (marked) {
                GetParam().run(from);
                EXPECT_TRUE(power_cut::readTree(state, NO_DATA) == after)
                    << "the next import did not finish the one cut off";
            }
        });
    std::printf("%s: %d steps, %zu states (at most %zu at one step)\n", GetParam().name,
                counts.steps, counts.states, counts.mostAtOne);
    EXPECT_GE(counts.steps, 6) << "not through the device's file services";
}

INSTANTIATE_TEST_SUITE_P(Changes, ToolPowerCut, testing::ValuesIn(CHANGES));

// The buckets of a tree as the next open mends them: a bucket moved aside with
// its new file not yet in its place comes back; the tool's temporaries go.
Tree mendedView(const Tree& tree) {
    Tree mended;
    for (const auto& [path, bytes] : tree) {
        if (path.ends_with(".tmp")) continue;
        if (path.ends_with(".old")) {
            const std::string bucket = path.substr(0, path.size() - 4);
            if (tree.count(bucket) == 0) mended[bucket] = bytes;
            continue;
        }
        mended[path] = bytes;
    }
    return mended;
}

// An import killed at any step of its writing (each write, flush, delete and move of
// its buckets' replacement, its mark's included), without the module opening the
// device after: where it holds a part of the import, the mark says so and `check`
// reports it; the next import, from the device as the kill left it, finishes it:
// exactly the device a whole import gives, the mark gone, `check` clean. (Before
// the mark, 93,657 of 338,722 lines looked like a finished import.)
TEST_F(ToolDevice, AnImportKilledAtAnyStepIsMarkedUnfinishedAndTheNextImportFinishesIt) {
    constexpr int STEP_KINDS = CE_FAULT_WRITE | CE_FAULT_FLUSH | CE_FAULT_DELETE | CE_FAULT_MOVE;
    constexpr int KILLED = 77;
    // Four buckets: the two of A.csv, か's large one and み's.
    writeFile(source + "/B.csv",
              row(KAKI_OYSTER, 30, kana("KA KI")) + row(MIGI, 20, kana("MI GI")));
    const Tree before = power_cut::readTree(root.path(), NO_DATA);
    const unsigned long long start = ceFileCallCount(STEP_KINDS);
    import(source);
    const int steps = static_cast<int>(ceFileCallCount(STEP_KINDS) - start);
    const Tree after = power_cut::readTree(root.path(), NO_DATA);
    ASSERT_NE(before, after);
    ASSERT_GE(steps, 16) << "not through the device's file services";
    // What check says of the whole import's device (the fixture's phrase line lies
    // in another bucket than its context's).
    std::vector<std::string> whole;
    CheckTally wholeTally;
    std::string wholeError;
    ASSERT_TRUE(checkDictionaries(false, whole, &wholeTally, nullptr, &wholeError)) << wholeError;
    ASSERT_FALSE(wholeTally.unfinishedImport);
    int parts = 0, marks = 0;
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n) + " of " + std::to_string(steps));
        power_cut::writeTree(root.path(), before);
        const pid_t child = fork();
        if (child == 0) {
            ceInjectFileCrash(STEP_KINDS, n, KILLED);
            import(source);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), KILLED);

        Tree killed = power_cut::readTree(root.path(), NO_DATA);
        const bool marked = takeMark(killed);
        marks += marked ? 1 : 0;
        const Tree mended = mendedView(killed);
        if (mended != before && mended != after) {
            ++parts;
            EXPECT_TRUE(marked) << "a part of the import, not marked unfinished";
        }
        std::vector<std::string> report;
        CheckTally tally;
        std::string error;
        checkDictionaries(false, report, &tally, nullptr, &error);  // may meet a bucket moved aside
        EXPECT_EQ(tally.unfinishedImport, marked);
        EXPECT_EQ(!report.empty() && report[0].find("did not finish") != std::string::npos, marked)
            << (report.empty() ? error : report[0]);

        import(source);
        EXPECT_TRUE(power_cut::readTree(root.path(), NO_DATA) == after)
            << "the next import did not finish the one killed";
        ASSERT_TRUE(checkDictionaries(false, report, &tally, nullptr, &error)) << error;
        EXPECT_EQ(report, whole);
    }
    std::printf("import killed at each of its %d steps: %d left a part of it, %d its mark\n", steps,
                parts, marks);
    EXPECT_GT(parts, 0);
}

}  // namespace
