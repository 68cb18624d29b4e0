// The tool's changes under a power cut: `add` (a new line, and a line moved from
// deep in its bucket), `forget` (word and phrase lines) and `import`, cut at every
// step and once after they returned (platform/test_power_cut.h). Every device the
// model allows, once the module has opened it and a tool has cleared the
// temporaries of dead tools, holds every bucket wholly old or wholly new and nothing
// else; after the return, only the new device.
#include <gtest/gtest.h>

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

class ToolPowerCut : public ::testing::TestWithParam<ToolChange> {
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

    TempDeviceRoot root;
    std::string source;
};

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
            power_cut::expectWhollyOldOrNew(power_cut::readTree(state, NO_DATA), before, after,
                                            returned);
        });
    std::printf("%s: %d steps, %zu states (at most %zu at one step)\n", GetParam().name,
                counts.steps, counts.states, counts.mostAtOne);
    EXPECT_GE(counts.steps, 6) << "not through the device's file services";
}

INSTANTIATE_TEST_SUITE_P(Changes, ToolPowerCut, testing::ValuesIn(CHANGES));

}  // namespace
