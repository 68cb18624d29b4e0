/*
 * Tests the dictionary edits on real files under a temporary device root. The Edit tests write
 * whole buckets, call addWord or forgetWord, and compare the resulting files byte for byte, which
 * also shows that neighbouring lines keep their order and content. The BucketFiles tests cover the
 * file replacement beneath those calls: which leftover files are cleared, what happens when a
 * bucket changes during an edit, and how an edit waits for the dictionary lock. Bucket numbers
 * follow from the readings and contexts used, so changing a fixture's kana can move its line to
 * another file.
 */
#include "tools/dict/edit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "composition/test_kana.h"
#include "platform/files.h"
#include "platform/test_device_root.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/test_fixtures.h"

using namespace yomibo;

using test_kana::kana;

namespace {

using namespace test_fixtures;

// A word line as stored, with its CR LF; comparisons with file contents depend on the exact bytes.
std::string line(const std::string& reading, const std::string& word) {
    return reading + " " + word + "\r\n";
}

// The reading comes last here, unlike in a word line, where it comes first.
std::string phraseLine(const std::string& context, const std::string& word,
                       const std::string& reading) {
    return context + " " + word + " " + reading + "\r\n";
}

// googletest builds a new fixture object for each test, so every TEST_F starts with its own device
// root.
class Edit : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(root.ok()); }
    // Host path of a bucket file, its number written as one hex digit after a 0: "phrase" with 12
    // gives Dic/phrase/phrase0C. b must lie between 0 and 15.
    std::string file(const char* stem, int b) const {
        static const char HEX[] = "0123456789ABCDEF";
        return root.host(std::string("Dic/") + stem + "/" + stem + "0" + HEX[b]);
    }
    TempDeviceRoot root;
};

TEST_F(Edit, AddPutsTheWordLineFirstByTheRegistrationsRules) {
    const std::string kaisha = kana("ka i si ya");
    // Both readings begin with か and so belong to bucket 9, the one file this test looks at.
    const std::string old = line(kaisha, KAISHA2) + line(kana("ka ki"), KAKI);
    struct Case {
        const char* name;
        std::string before;   // bucket 9
        std::string reading;  // as typed
        std::string word;
        AddOutcome outcome;
        std::string after;
    } cases[] = {
        {"missing file", "", kana("KA I SI XYA"), KAISHA, ADD_WRITTEN, line(kaisha, KAISHA)},
        {"written in front", old, kana("ka i si xya"), KAISHA, ADD_WRITTEN,
         line(kaisha, KAISHA) + old},
        {"present: moved, the others in order", old + line(kaisha, KAISHA), kana("ga i si ya"),
         KAISHA, ADD_MOVED, line(kaisha, KAISHA) + old},
        {"present last without CR LF: moved with one", old + kaisha + " " + KAISHA,
         kana("ka i si ya"), KAISHA, ADD_MOVED, line(kaisha, KAISHA) + old},
        {"first already: untouched", old, kana("ka i si ya"), KAISHA2, ADD_ALREADY_FIRST, old},
        {"present with its true reading: moved whole",
         old + kaisha + " " + KAISHA + " " + kana("ka i si xya") + "\r\n", kana("ka i si xya"),
         KAISHA, ADD_MOVED, kaisha + " " + KAISHA + " " + kana("ka i si xya") + "\r\n" + old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the folders as well, so the case with no earlier file also shows that addWord
        // creates the directories it needs.
        std::filesystem::remove_all(root.host("Dic"));
        if (!c.before.empty()) writeFile(file("word", 9), c.before);
        AddResult result;
        std::string error;
        ASSERT_TRUE(addWord(c.reading, c.word, &result, &error)) << error;
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.bucket, "word09");
        // The cases type the reading in katakana, with a voiced first kana or with a small ya; all
        // of them must come out as this one normal form.
        EXPECT_EQ(result.reading, kaisha);
        EXPECT_EQ(readFile(file("word", 9)), c.after);
        // An edit by a tool must not leave the name behind that the module uses for its own
        // rewrite.
        EXPECT_FALSE(std::filesystem::exists(file("word", 9) + ".new"));
    }
}

// The limits are met from just outside: a field may have 127 bytes, so 128 fails. Two fields of
// 127 bytes pass singly, but with the space and CR LF the line comes to 127 + 1 + 127 + 2 = 257
// bytes, one too many.
TEST_F(Edit, AddRefusesWhatRegistrationRefusesAndWritesNothing) {
    const std::string old = line(kana("ka ki"), KAKI);
    struct Case {
        const char* name;
        std::string reading, word;
    } cases[] = {
        {"empty reading", "", KAISHA},
        {"empty word", kana("ka i"), ""},
        {"space in the word", kana("ka i"), KAI + " " + KAI},
        {"control byte in the reading", kana("ka") + "\t", KAI},
        {"word of 128 bytes", kana("ka i"), std::string(128, 'a')},
        {"line over 256 bytes", std::string(127, 'a'), std::string(127, 'b')},
        {"reading of 128 bytes", std::string(128, 'a'), KAI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file("word", 9), old);
        // Readings made of the letter a belong to bucket 0 and the kana ones to bucket 9, so both
        // files are watched for an unwanted write.
        writeFile(file("word", 0), "");
        AddResult result;
        std::string error;
        EXPECT_FALSE(addWord(c.reading, c.word, &result, &error));
        EXPECT_NE(error, "");
        // Callers are promised a one-line message.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(readFile(file("word", 9)), old);
        EXPECT_EQ(readFile(file("word", 0)), "");
    }
}

TEST_F(Edit, ForgetRemovesTheWordAndPhraseLinesOfThePair) {
    const std::string kaisha = kana("ka i si ya");
    const std::string gaisha = kana("ka i si ya");  // がいしゃ normalised
    // Imported lines carry a true reading: forgetting takes them whole.
    const std::string word9 = line(kana("ka ki"), KAKI) + line(kaisha, KAISHA) +
                              line(kaisha, KAISHA2) + gaisha + " " + KAISHA + " " +
                              kana("ga i si xya") + "\r\n" + line(kana("ka"), KAISHA);
    // The word under う, in a different bucket, goes only when all readings are forgotten.
    const std::string word4 = line(kana("u mi"), UMI) + line(kana("u"), KAISHA);
    // Contexts 貝 (bucket 12) and 海 (bucket 3).
    const std::string phrase12 =
        phraseLine(KAI, KAISHA, kaisha) + phraseLine(KAI, UMI, kana("u mi"));
    // Same context and word under two readings: the first line must outlive the forgetting of the
    // full reading.
    const std::string phrase3 =
        phraseLine(UMI, KAISHA, kana("ka")) + phraseLine(UMI, KAISHA, kaisha);
    struct Case {
        const char* name;
        std::string reading;
        std::string word;
        bool all;
        // Phrase buckets come before word buckets, and within a dictionary the numbers ascend, so
        // bucket 3 precedes bucket 12. A bucket is named once for each line removed from it.
        std::vector<std::string> buckets;  // of the removed lines, in order
        std::string word9, word4, phrase12, phrase3;
    } cases[] = {
        {"one reading, typed in katakana",
         kana("GA I SI XYA"),
         KAISHA,
         false,
         {"phrase03", "phrase0C", "word09", "word09"},
         line(kana("ka ki"), KAKI) + line(kaisha, KAISHA2) + line(kana("ka"), KAISHA),
         word4,
         phraseLine(KAI, UMI, kana("u mi")),
         phraseLine(UMI, KAISHA, kana("ka"))},
        {"all readings",
         "",
         KAISHA,
         true,
         {"phrase03", "phrase03", "phrase0C", "word04", "word09", "word09", "word09"},
         line(kana("ka ki"), KAKI) + line(kaisha, KAISHA2),
         line(kana("u mi"), UMI),
         phraseLine(KAI, UMI, kana("u mi")),
         ""},
        {"nothing there", kana("u mi"), KAISHA, false, {}, word9, word4, phrase12, phrase3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the full set of lines again, since the one before it may have cut some
        // out.
        std::filesystem::remove_all(root.host("Dic"));
        writeFile(file("word", 9), word9);
        writeFile(file("word", 4), word4);
        writeFile(file("phrase", 12), phrase12);
        writeFile(file("phrase", 3), phrase3);
        std::vector<RemovedLine> removed;
        std::string error;
        ASSERT_TRUE(forgetWord(c.reading, c.word, c.all, removed, &error)) << error;
        std::vector<std::string> buckets;
        for (const RemovedLine& r : removed) buckets.push_back(r.bucket);
        EXPECT_EQ(buckets, c.buckets);
        if (!removed.empty()) {
            // The last line removed comes from bucket 9. For one reading it is the imported line,
            // whose true reading must be part of the reported bytes; for all readings it is the
            // line under か at the end of the file.
            EXPECT_EQ(removed.back().bytes,
                      c.all ? line(kana("ka"), KAISHA)
                            : gaisha + " " + KAISHA + " " + kana("ga i si xya") + "\r\n");
        }
        // The file contents are checked apart from the report, so a line that was reported but not
        // cut, or cut but not reported, fails the test.
        EXPECT_EQ(readFile(file("word", 9)), c.word9);
        EXPECT_EQ(readFile(file("word", 4)), c.word4);
        EXPECT_EQ(readFile(file("phrase", 12)), c.phrase12);
        EXPECT_EQ(readFile(file("phrase", 3)), c.phrase3);
        // Buckets without a file stay without one.
        EXPECT_FALSE(std::filesystem::exists(file("word", 0)));
    }
    std::vector<RemovedLine> removed;
    std::string error;
    // An empty word is refused even with a reading, and an empty reading is refused as long as
    // allReadings is false.
    EXPECT_FALSE(forgetWord(kana("ka"), "", false, removed, &error));
    EXPECT_FALSE(forgetWord("", KAISHA, false, removed, &error));
}

TEST_F(Edit, ForgetReachesLinesBehindAnEmptyLine) {
    // The module's scans end at the empty line; forgetting still finds what lies behind it.
    const std::string hidden = line(kana("ka i"), KAI);
    writeFile(file("word", 9), line(kana("ka ki"), KAKI) + "\r\n" + hidden);
    std::vector<RemovedLine> removed;
    std::string error;
    ASSERT_TRUE(forgetWord(kana("ka i"), KAI, false, removed, &error)) << error;
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].bytes, hidden);
    // The empty line stays where it was: forgetting cuts out the matching line's bytes and does
    // not tidy up around them.
    EXPECT_EQ(readFile(file("word", 9)), line(kana("ka ki"), KAKI) + "\r\n");
}

TEST(BucketFiles, ATemporaryOfADeadToolIsRemovedTheModulesFilesNever) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    const std::string bucket = root.host("Dic/word/word09");
    writeFile(bucket, line(kana("ka ki"), KAKI));
    // No process has pid 999999999 (above the kernel's limit).
    for (const char* name : {".999999999.tmp", ".new", ".rejected", ".1.tmp"})
        writeFile(bucket + name, "x");
    AddResult result;
    std::string error;
    // The word itself does not matter here; a successful addWord is what makes the tool clear away
    // temporaries in passing.
    ASSERT_TRUE(addWord(kana("ka i"), KAI, &result, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(bucket + ".999999999.tmp"));
    // The tool's own temporary has to be gone too once the bucket is replaced.
    EXPECT_FALSE(std::filesystem::exists(temporaryPath(bucket)));
    EXPECT_TRUE(std::filesystem::exists(bucket + ".new"));       // the module's
    EXPECT_TRUE(std::filesystem::exists(bucket + ".rejected"));  // the user's
    EXPECT_TRUE(std::filesystem::exists(bucket + ".1.tmp"));     // pid 1 runs
}

TEST(BucketFiles, AnEditIsMadeAgainWhenTheFileChangedMeanwhile) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    const std::string path = root.host("Dic/word/word09");
    writeFile(path, "a\r\n");
    int calls = 0;
    auto edit = [&](std::string& bytes, const FileStamp&) {
        // Someone else replaces the file during the first edit.
        if (++calls == 1) {
            // Written under another name and renamed over the bucket, so the path suddenly leads
            // to a different file, as when another program replaces it whole.
            writeFile(path + ".other", "b\r\n");
            std::filesystem::rename(path + ".other", path);
        }
        // The first call turns "a" into "new a", but that result must be dropped; the second call
        // gets "b", and "new b" is what the file ends up with. Two calls in all.
        bytes = "new " + bytes;
        return true;
    };
    bool changed = false;
    std::string error;
    ASSERT_TRUE(rewriteFile(path, edit, &changed, &error)) << error;
    EXPECT_TRUE(changed);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(readFile(path), "new b\r\n");

    // Changes the file during every call, so no attempt can find it as it was read. rewriteFile
    // has to give up with an error instead of trying for ever.
    auto always = [&](std::string& bytes, const FileStamp&) {
        writeFile(path, bytes + "x");
        return true;
    };
    EXPECT_FALSE(rewriteFile(path, always, &changed, &error));
    EXPECT_NE(error.find("keeps changing"), std::string::npos);
    // Giving up must clean up as well: no half-finished temporary may remain beside the bucket.
    EXPECT_FALSE(std::filesystem::exists(temporaryPath(path)));
}

TEST(BucketFiles, AnEditWaitsWhileAnotherWriterHoldsTheLock) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    const std::string bucket = root.host("Dic/word/word09");
    const std::string before = line(kana("ka ki"), KAKI);
    writeFile(bucket, before);
    // The module in the middle of a rewrite: the lock file open without sharing.
    HANDLE held = CreateFileW(u"\\Dic\\dict.lock", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string error;
    {
        // With a short limit the attempt fails while the handle is open, and the reason goes to
        // error. The block ends this object before the waiting edit begins.
        DictionaryLock refused(&error, 50);
        EXPECT_FALSE(refused.held());
        EXPECT_NE(error.find("the dictionaries are busy"), std::string::npos) << error;
    }
    bool added = false;
    // The edit runs in a second thread because it blocks until this one closes the handle. It
    // writes added and error, so neither may be read here before the join.
    std::thread tool([&] {
        AddResult result;
        added = addWord(kana("ka i"), KAI, &result, &error);
    });
    // Gives the thread time to reach the lock; without the pause the check below could pass merely
    // because the edit had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(readFile(bucket), before);  // nothing written while the lock is held
    CloseHandle(held);
    // After the join the edit is complete, and its line must stand in front of the old contents,
    // as in an edit that did not have to wait.
    tool.join();
    EXPECT_TRUE(added) << error;
    EXPECT_EQ(readFile(bucket), line(kana("ka i"), KAI) + before);
}

}  // namespace
