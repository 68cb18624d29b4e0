#include "tools/dict/device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/settings_writer.h"
#include "composition/test_kana.h"
#include "dictionary/dictionary_state_internal.h"
#include "platform/test_device_root.h"
#include "prediction/search.h"
#include "settings/settings.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/edit.h"
#include "tools/dict/test_fixtures.h"

using namespace yomibo;

using test_kana::kana;

namespace {

using namespace test_fixtures;

std::vector<std::string> words(const std::vector<WordLine>& lines) {
    std::vector<std::string> out;
    for (const WordLine& line : lines) out.push_back(line.word);
    return out;
}

// The stored readings are deliberately unsorted, so the expected list shows file order. The line
// for KAKI shares only its first character with the key and must drop out, while the one stored
// under "ga i" matches because its reading is normalised too.
TEST(Lookup, LinesWhoseNormalisedReadingBeginsWithTheKeyInFileOrder) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    writeFile(root.host("Dic/word/word09"),
              kana("ka i si ya") + " " + KAISHA + "\r\n" + kana("ka ki") + " " + KAKI + "\r\n" +
                  kana("ka i ka ra") + " " + KAIGARA + "\r\n" + kana("ka i") + " " + KAI + "\r\n" +
                  kana("ga i") + " " + GAI + "\r\n");
    std::vector<WordLine> lines;
    std::string error;
    // Katakana and voiced input meet the stored readings in their normal form.
    for (const std::string& reading : {kana("KA I"), kana("ga i")}) {
        ASSERT_TRUE(lookupWords(reading, false, lines, &error)) << error;
        EXPECT_EQ(words(lines), (std::vector<std::string>{KAISHA, KAIGARA, KAI, GAI}));
    }
    // The small ya becomes a full one and the trailing single byte "s" is dropped, which leaves
    // the key "ka i si ya" and one matching line.
    ASSERT_TRUE(lookupWords(kana("ka i si xya") + "s", false, lines, &error)) << error;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].reading, kana("ka i si ya"));
    // Eight two-byte characters are more than the matcher's 14 positions.
    ASSERT_TRUE(lookupWords(kana("ka i si ya ka i si ya"), false, lines, &error));
    EXPECT_TRUE(lines.empty());
    // A bucket without a file has no lines, and no file is made for it.
    ASSERT_TRUE(lookupWords(kana("u"), false, lines, &error));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(std::filesystem::exists(root.host("Dic/word/word04")));

    // English mode keeps them, as the search does.
    writeFile(root.host("Dic/word/word00"), "ad AD\r\nadd ADD\r\nb B\r\n");
    // Both "ad" and "add" begin with the key, so this is a prefix match and not a comparison of
    // whole readings.
    ASSERT_TRUE(lookupWords("ad", true, lines, &error)) << error;
    EXPECT_EQ(words(lines), (std::vector<std::string>{"AD", "ADD"}));

    EXPECT_FALSE(lookupWords("", false, lines, &error));
    EXPECT_FALSE(lookupWords("ad", false, lines, &error));  // Japanese mode drops single bytes
    // One byte over the limit, in English mode so that the single bytes are kept and the length is
    // what gets refused.
    EXPECT_FALSE(lookupWords(std::string(SEARCH_MAX_KEY_BYTES + 1, 'a'), true, lines, &error));
}

// A tool reads a bucket beside a running module whose rewrite of it is under way
// (X.new beside X): the read must leave X.new alone, whatever the program's own
// setting, which it leaves as it found it. The module's own opening, for contrast,
// takes X.new for a leftover and removes it.
TEST(BesideTheModule, AToolsReadLeavesTheModulesRewriteAndItsSetting) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    const std::string bucket = root.host("Dic/word/word09");
    const std::string line = kana("ka i si ya") + " " + KAISHA + "\r\n";
    const int32_t before = writableDictionaryState().bucketRecovery;
    writableDictionaryState().bucketRecovery = 1;  // as a program with the module's opening
    struct Read {
        const char* name;
        std::function<bool(std::string*)> read;
    };
    const Read READS[] = {
        {"lookup",
         [](std::string* error) {
             std::vector<WordLine> lines;
             return lookupWords(kana("ka i"), false, lines, error) && lines.size() == 1;
         }},
        {"parse for an edit",
         [](std::string* error) {
             std::vector<ParsedLine> lines;
             return parseBucket(DICT_STEM_WORD, 9, lines, error) && lines.size() == 1;
         }},
    };
    for (const Read& r : READS) {
        SCOPED_TRACE(r.name);
        writeFile(bucket, line);
        writeFile(bucket + ".new", line + line);
        std::string error;
        EXPECT_TRUE(r.read(&error)) << error;
        EXPECT_TRUE(std::filesystem::exists(bucket + ".new"));
        EXPECT_EQ(writableDictionaryState().bucketRecovery, 1);
    }
    ASSERT_TRUE(writableDictionaryState().wordDict.store.open(9));
    writableDictionaryState().wordDict.closeAll();
    EXPECT_FALSE(std::filesystem::exists(bucket + ".new")) << "the fixture shows no fault";
    writableDictionaryState().bucketRecovery = before;
}

TEST(FormatWordLine, TheLineTheModuleWrites) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    std::filesystem::create_directories(root.host("Dic/word"));
    writeFile(root.host("Dic/word/word09"), "");  // a tool never creates a bucket by opening it
    const std::string reading = kana("ka i si ya");
    ASSERT_TRUE(writeWordLine(reading.c_str(), KAISHA.c_str()));
    writableDictionaryState().wordDict.closeAll();
    EXPECT_EQ(readFile(root.host("Dic/word/word09")), formatWordLine(reading, KAISHA));
}

TEST(BucketFigures, LinesAndBytesOfEachFile) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    // Two lines of three characters plus CR LF: 2 * 5 = 10 bytes. The next file lacks the final CR
    // LF and has 8, yet still counts two lines.
    writeFile(root.host("Dic/word/word09"), "a b\r\nc d\r\n");
    writeFile(root.host("Dic/word/word0A"), "a b\r\nc d");  // last line without its end
    writeFile(root.host("Dic/word/word00"), "");
    BucketFigures figures[DICT_BUCKETS];
    std::string error;
    ASSERT_TRUE(bucketFigures(DICT_STEM_WORD, figures, &error)) << error;
    EXPECT_TRUE(figures[0].exists);
    EXPECT_EQ(figures[0].lines, 0);
    EXPECT_EQ(figures[9].lines, 2);
    EXPECT_EQ(figures[9].bytes, 10);
    EXPECT_EQ(figures[10].lines, 2);
    EXPECT_EQ(figures[10].bytes, 8);
    EXPECT_FALSE(figures[1].exists);
    // The array is reused on purpose: figures[0].exists was true for the word dictionary and has
    // to be reset for the phrase one.
    ASSERT_TRUE(bucketFigures(DICT_STEM_PHRASE, figures, &error)) << error;
    EXPECT_FALSE(figures[0].exists);
}

TEST(UseDevice, TheDictionariesAreWhereTheDevicesSettingsPutThem) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    std::string error, path;
    // The options dialog chose another directory and saved it.
    std::u16string chosen = u"\\Other\\Dic";
    // The extra element is the string's terminating zero, which baseDir needs as a plain character
    // array.
    std::copy(chosen.begin(), chosen.end() + 1, writableSettings().baseDir);
    ASSERT_EQ(saveSettings(), 0);
    // Back to the defaults in memory, so that the chosen directory can only come from the settings
    // saved on the device.
    writableSettings() = SETTINGS_DEFAULTS;
    ASSERT_TRUE(useDevice(root.path(), false, &error)) << error;
    ASSERT_TRUE(bucketHostPath(DICT_STEM_WORD, 10, path, &error)) << error;
    // Bucket 10 is named with the hex digit A. The root is made canonical because the expected
    // host path has its symbolic links resolved.
    EXPECT_EQ(path, std::filesystem::canonical(root.path()).string() + "/Other/Dic/word/word0A");
    writableSettings() = SETTINGS_DEFAULTS;

    EXPECT_FALSE(useDevice(root.host("missing"), false, &error));
    EXPECT_EQ(error, "no device root at " + root.host("missing"));
    // Made when asked to, as yomibo-sip makes a new device.
    ASSERT_TRUE(useDevice(root.host("new"), true, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(root.host("new/Dic/word")));
    EXPECT_TRUE(std::filesystem::is_directory(root.host("new/Dic/phrase")));
}

}  // namespace
