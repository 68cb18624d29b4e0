// Learning under a power cut: at every step of a commit or a registration, and once
// after it returned, the power goes (platform/test_power_cut.h), and every device the
// model allows, once opened again, holds every bucket wholly old or wholly new, no
// X.new or X.old, and nothing else changed; after the return, only the new device.
// The opening that recovers is itself cut at every step and must come to the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/settings_writer.h"
#include "dictionary/test_dict_fixture.h"
#include "platform/test_power_cut.h"

namespace yomibo {

namespace {

// The lock files hold no data; the first rewrite or registry read makes them, unflushed.
const std::set<std::string> NO_DATA = {"Dic/dict.lock", "registry.lock"};

using power_cut::Tree;

const std::string GAKU = "\x8A\x77", KOU = "\x8D\x5A", KAN = "\x8A\xBF", JI = "\x8E\x9A";
const std::string KA = "\x82\xA9", KI = "\x82\xAB", KU = "\x82\xAD", GO = "\x8C\xEA",
                  TSU = "\x82\xC2", TE = "\x82\xC4";

std::string line(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
    return text + "\r\n";
}

struct Learning {
    const char* name;
    std::string previous, word, reading;
    int registerMode;
};

void PrintTo(const Learning& l, std::ostream* os) {
    *os << l.name;
}

const Learning LEARNINGS[] = {
    {"a commit that moves the phrase and the word line", GAKU + KOU, KAN + JI, KA + KI, 0},
    {"a commit that writes a phrase and a word line", GAKU + KOU, TE + TSU, TE + TSU, 0},
    {"a registration of a new word", GAKU + KOU, GO + TE, TE + TSU + KU, 1},
};

class PowerCut : public DictFixture, public testing::WithParamInterface<Learning> {
  protected:
    void SetUp() override {
        DictFixture::SetUp();
        std::string filler;
        for (int i = 0; filler.size() < 20000; ++i)
            filler += line({KA + KU + std::to_string(i), GO + std::to_string(i)});
        writeBucket("word", 9, filler + line({KA + KI, KAN + JI}) + filler);
        writeBucket("word", 3, line({TE + TSU, GO}));
        writeBucket("phrase", 7,
                    line({GAKU + KOU, GO, KA + KU}) + line({GAKU + KOU, KAN + JI, KA + KI}));
        root =
            std::filesystem::path(bucketPath("word", 0)).parent_path().parent_path().parent_path();
        openAll();  // every bucket file exists from here on
        closeDictionaries();
    }

    void learn() {
        const Learning& l = GetParam();
        writableSettings().saveDic = 1;
        std::snprintf(learnedWord, LEARN_WORD_SIZE, "%s", l.previous.c_str());
        learnWord(learnedWord, l.word.c_str(), l.reading.c_str(), l.registerMode);
    }

    static void recoverDevice() {
        ASSERT_EQ(openDictionaries(), 0);
        closeDictionaries();
    }

    static bool hasLeftovers(const Tree& tree) {
        for (const auto& entry : tree) {
            const std::string& path = entry.first;
            if (path.ends_with(".new") || path.ends_with(".old")) return true;
        }
        return false;
    }

    std::string root;
};

TEST_P(PowerCut, EveryBucketWhollyOldOrWhollyNewAndTheFinishedCommitLasts) {
    const Tree before = power_cut::readTree(root, NO_DATA);
    openAll();
    learn();
    EXPECT_FALSE(hasLeftovers(power_cut::readTree(root, NO_DATA)))
        << "X.new or X.old left by the commit";
    closeDictionaries();
    const Tree after = power_cut::readTree(root, NO_DATA);
    ASSERT_NE(before, after);
    power_cut::writeTree(root, before);

    std::set<Tree> leftovers;  // states that the opening must mend, for the test below
    power_cut::Counts counts = power_cut::everyPowerCut(
        root, [] { ASSERT_EQ(openDictionaries(), 0); }, [&] { learn(); },
        [] { closeDictionaries(); },
        [&](const std::string& state, bool returned) {
            Tree cut = power_cut::readTree(state, NO_DATA);
            if (hasLeftovers(cut)) leftovers.insert(cut);
            recoverDevice();
            power_cut::expectWhollyOldOrNew(power_cut::readTree(state, NO_DATA), before, after,
                                            returned);
        });
    std::printf("%s: %d steps, %zu states (at most %zu at one step), %zu to mend\n",
                GetParam().name, counts.steps, counts.states, counts.mostAtOne, leftovers.size());
    // Each rewrite: the new file's write and flush, two moves, the folder flush, the delete.
    EXPECT_GE(counts.steps, GetParam().registerMode ? 6 : 12);
    EXPECT_FALSE(leftovers.empty());

    // The opening that mends a cut-off rewrite, itself cut at every step: opened once
    // more, the device is as the uncut opening leaves it.
    for (const Tree& cut : leftovers) {
        power_cut::writeTree(root, cut);
        recoverDevice();
        const Tree mended = power_cut::readTree(root, NO_DATA);
        power_cut::expectWhollyOldOrNew(mended, before, after, false);
        power_cut::writeTree(root, cut);
        power_cut::everyPowerCut(
            root, [] {}, [] { recoverDevice(); }, [] {},
            [&](const std::string& state, bool returned) {
                recoverDevice();
                EXPECT_TRUE(power_cut::readTree(state, NO_DATA) == mended);
            });
    }
}

INSTANTIATE_TEST_SUITE_P(Learnings, PowerCut, testing::ValuesIn(LEARNINGS));

}  // namespace

}  // namespace yomibo
