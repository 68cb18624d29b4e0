// A learning commit cut off at any of its file calls: for every step N (each
// write, flush, delete and move of its rewrites), a child process stops dead at
// step N, and the device opened again holds every bucket exactly as before the
// commit or exactly as after it, with no X.new or X.old left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/settings_writer.h"
#include "dictionary/test_dict_fixture.h"
#include "platform/test_hooks.h"

namespace yomibo {

namespace {

const std::string GAKU = "\x8A\x77", KOU = "\x8D\x5A", KAN = "\x8A\xBF", JI = "\x8E\x9A";
const std::string KA = "\x82\xA9", KI = "\x82\xAB", KU = "\x82\xAD", GO = "\x8C\xEA",
                  TSU = "\x82\xC2", TE = "\x82\xC4";

constexpr int STEP_KINDS = CE_FAULT_WRITE | CE_FAULT_FLUSH | CE_FAULT_DELETE | CE_FAULT_MOVE;
constexpr int CRASH_EXIT = 77;
const char* const STEMS[] = {"phrase", "word"};

std::string line(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
    return text + "\r\n";
}

struct Commit {
    const char* name;
    std::string previous, word, reading;
};

void PrintTo(const Commit& c, std::ostream* os) {
    *os << c.name;
}

// Both a move of lines found deep in a large bucket and the writing of new lines.
const Commit COMMITS[] = {
    {"moves the phrase and the word line", GAKU + KOU, KAN + JI, KA + KI},
    {"writes a phrase and a word line", GAKU + KOU, TE + TSU, TE + TSU},
};

using Device = std::vector<std::string>;  // phrase00..0F, then word00..0F

class CrashTest : public DictFixture, public testing::WithParamInterface<Commit> {
  protected:
    void writeDevice() {
        std::string filler;  // large enough for several 64 KB pieces
        for (int i = 0; filler.size() < 150000; ++i)
            filler += line({KA + KU + std::to_string(i), GO + std::to_string(i)});
        writeBucket("word", 9, filler + line({KA + KI, KAN + JI}) + filler);
        writeBucket("phrase", 7,
                    line({GAKU + KOU, GO, KA + KU}) + line({GAKU + KOU, KAN + JI, KA + KI}));
    }

    void commit() {
        const Commit& c = GetParam();
        writableSettings().saveDic = 1;
        std::snprintf(learnedWord, LEARN_WORD_SIZE, "%s", c.previous.c_str());
        learnWord(learnedWord, c.word.c_str(), c.reading.c_str(), 0);
    }

    Device device() const {
        Device all;
        for (const char* stem : STEMS)
            for (int b = 0; b < DICT_BUCKETS; ++b) all.push_back(bucketBytes(stem, b));
        return all;
    }

    void restore(const Device& d) {
        for (int s = 0; s < 2; ++s)
            for (int b = 0; b < DICT_BUCKETS; ++b) {
                std::filesystem::remove(bucketPath(STEMS[s], b) + ".new");
                std::filesystem::remove(bucketPath(STEMS[s], b) + ".old");
                writeBucket(STEMS[s], b, d[s * DICT_BUCKETS + b]);
            }
    }
};

TEST_P(CrashTest, EveryBucketWhollyOldOrWhollyNewAfterACrashAtAnyStep) {
    writeDevice();
    openAll();
    const Device before = device();
    const unsigned long long start = ceFileCallCount(STEP_KINDS);
    commit();
    const int steps = static_cast<int>(ceFileCallCount(STEP_KINDS) - start);
    closeDictionaries();
    const Device after = device();
    ASSERT_NE(before, after);
    // Two rewrites, each at least: a write, the flush, the two moves, the delete.
    ASSERT_GE(steps, 8);

    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("crash at step " + std::to_string(n) + " of " + std::to_string(steps));
        restore(before);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (openDictionaries() != 0) _exit(1);
            ceInjectFileCrash(STEP_KINDS, n, CRASH_EXIT);
            commit();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), CRASH_EXIT);

        // Opening finishes or undoes the cut-off rewrite.
        ASSERT_EQ(openDictionaries(), 0);
        closeDictionaries();
        const Device now = device();
        int changed = 0;
        for (size_t i = 0; i < now.size(); ++i) {
            SCOPED_TRACE(std::string(STEMS[i / DICT_BUCKETS]) + " bucket " +
                         std::to_string(i % DICT_BUCKETS));
            EXPECT_TRUE(now[i] == before[i] || now[i] == after[i]) << now[i].size() << " bytes";
            changed += now[i] != before[i];
            const std::string path =
                bucketPath(STEMS[i / DICT_BUCKETS], static_cast<int>(i % DICT_BUCKETS));
            EXPECT_FALSE(std::filesystem::exists(path + ".new"));
            EXPECT_FALSE(std::filesystem::exists(path + ".old"));
        }
        if (n == 1) {
            EXPECT_EQ(changed, 0) << "nothing written before the first step";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commits, CrashTest, testing::ValuesIn(COMMITS));

}  // namespace

}  // namespace yomibo
