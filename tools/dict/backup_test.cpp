/*
 * Checks the dictionary export and import, from a single line up to a whole device. The line test
 * sends stored bytes through exportLineText and importLineBytes and wants the same bytes back. The
 * fixture tests put bucket files into a temporary device root, export them, and import the text on
 * a second root or, damaged in one place, on the first. Errors are compared by how they begin, and
 * the bucket is read again after a refusal.
 */
#include "tools/dict/backup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "composition/test_kana.h"
#include "platform/test_device_root.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/test_fixtures.h"

using namespace yomibo;

using test_kana::codes;
using test_kana::kana;

namespace {

using namespace test_fixtures;

TEST(ExportLine, EveryStoredLineComesBackByteForByte) {
    struct Case {
        const char* name;
        std::string stored;
        std::string text;  // "" when only the round trip is checked
    } cases[] = {
        {"plain", kana("ka i si ya") + " " + KAISHA + "\r\n", ""},
        {"ASCII", "ad AD\r\n", "ad AD"},
        {"empty line", "\r\n", ""},
        {"backslash", "a\\b c\r\n", "a\\\\b c"},
        {"yen-sign trail byte kept whole", codes("835C") + " x\r\n", ""},  // ソ
        {"half-width katakana", codes("B1") + " x\r\n", ""},
        {"control bytes", "a\tb\rc\r\n", "a\\x09b\\x0Dc"},
        {"LF only", "a b\n", "a b\\x0A\\z"},
        {"no line end", "a b", "a b\\z"},
        {"CR only at the end", "a b\r", "a b\\x0D\\z"},
        {"lead byte before a space", "a\x82 b\r\n", "a\\x82 b"},
        {"lead byte at the end", "a \x82\r\n", "a \\x82"},
        {"bytes that are no character", "\x80\xA0\xFD\xFE\xFF\r\n", "\\x80\\xA0\\xFD\\xFE\\xFF"},
        // NEC-selected IBM extension: iconv gives it back as the IBM code FA5C.
        {"a character with two codes", codes("ED40") + " x\r\n", "\\xED@ x"},
        {"opening bracket", "[word00] x\r\n", "\\x5Bword00] x"},
        {"user-defined character", codes("F040") + " x\r\n", ""},
    };
    // Escapes work byte by byte, not by character: for ED40 the lead byte becomes \xED while the
    // trail byte 0x40 stays the plain @ it is in ASCII. On the way back the two join again to ED
    // 40.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = exportLineText(c.stored);
        if (!std::string(c.text).empty()) {
            EXPECT_EQ(text, c.text);
        }
        // A line break left in the text would split one stored line into two export lines.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        std::string back, reason;
        ASSERT_TRUE(importLineBytes(text, back, &reason)) << reason;
        EXPECT_EQ(back, c.stored);
    }
    // In turn: a backslash with nothing after it, an unknown escape letter, \x with one hex digit,
    // \x with digits that are not hex, and \z before the end of the text.
    for (const char* bad : {"a\\", "a\\q", "a\\x4", "a\\xZZ", "a\\zb"}) {
        SCOPED_TRACE(bad);
        std::string back, reason;
        EXPECT_FALSE(importLineBytes(bad, back, &reason));
        EXPECT_NE(reason, "");
    }
    std::string back, reason;
    EXPECT_FALSE(importLineBytes("\xF0\x9F\x98\x80", back, &reason));  // an emoji
    EXPECT_NE(reason.find("code page 932"), std::string::npos);
}

class Backup : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(root.ok()); }
    // The folder is the name without its two hex digits: word09 lies at Dic/word/word09.
    std::string file(const std::string& name) const {
        return root.host("Dic/" + name.substr(0, name.size() - 2) + "/" + name);
    }
    TempDeviceRoot root;
};

TEST_F(Backup, AnExportRestoredOnAnotherDeviceGivesTheSameBuckets) {
    // Four stored lines, the last without CR LF, so with the phrase line the tally is 5. Two need
    // an escape: the stray lead byte 0x82 and the open end, which becomes \z.
    const std::string word9 = kana("ka i") + " " + KAI + "\r\n" + "a\x82 b\r\n" + "\r\n" + "x y";
    const std::string phrase12 = KAI + " " + KAKI + " " + kana("ka ki") + "\r\n";
    writeFile(file("word09"), word9);
    writeFile(file("phrase0C"), phrase12);
    std::string text, error;
    BackupTally tally;
    ASSERT_TRUE(exportDictionaries(text, &tally, nullptr, &error)) << error;
    EXPECT_EQ(tally.lines, 5);
    EXPECT_EQ(tally.escaped, 2);
    EXPECT_TRUE(text.starts_with("yomibo-dict export 1\n[phrase00]\n[phrase01]\n"));
    EXPECT_TRUE(text.ends_with("[word0F]\n[end 5]\n"));
    EXPECT_NE(text.find("[word09]\n" + exportLineText(kana("ka i") + " " + KAI + "\r\n") +
                        "\na\\x82 b\n\nx y\\z\n[word0A]\n"),
              std::string::npos);

    TempDeviceRoot other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(importDictionaries(text, "backup.txt", false, &tally, nullptr, &error)) << error;
    EXPECT_EQ(readFile(other.host("Dic/word/word09")), word9);
    EXPECT_EQ(readFile(other.host("Dic/phrase/phrase0C")), phrase12);
    EXPECT_EQ(readFile(other.host("Dic/word/word00")), "");
    // An export file whose lines a text editor ended with CR LF.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(importDictionaries(crlf, "backup.txt", true, &tally, nullptr, &error)) << error;
    EXPECT_EQ(readFile(other.host("Dic/word/word09")), word9);
}

TEST_F(Backup, ABadOrCutOffExportIsRefusedAndChangesNothing) {
    std::string text, error;
    BackupTally tally;
    writeFile(file("word09"), kana("ka i") + " " + KAI + "\r\n");
    ASSERT_TRUE(exportDictionaries(text, &tally, nullptr, &error)) << error;
    const std::string mine = kana("ka ki") + " " + KAKI + "\r\n";
    // The bucket now differs from the export, so an import that replaced it before refusing would
    // show in the comparison with mine.
    writeFile(file("word09"), mine);
    // Changes the first match alone; from has to occur in the text, since replace throws
    // std::out_of_range at npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    struct Case {
        const char* name;
        std::string text;
        bool replace;
        std::string error;
    } cases[] = {
        {"no header", text.substr(text.find('\n') + 1), true,
         "backup.txt:1: not a yomibo-dict export"},
        {"another version", replaced("export 1", "export 2"), true, "backup.txt:1: not a"},
        {"cut off", text.substr(0, text.find("[word0A]")), true,
         "backup.txt: cut off: no [end N] line"},
        {"a bucket missing", replaced("[word03]\n", ""), true, "backup.txt:21: [word03] expected"},
        {"lines miscounted", replaced("[end 1]", "[end 2]"), true,
         "backup.txt:35: the export holds 1"},
        {"text after the end", text + "more\n", true, "backup.txt:36: text after the [end] line"},
        {"a bad escape", replaced("[word09]\n", "[word09]\n\\q\n"), true,
         "backup.txt:28: a backslash must"},
        {"empty", "", true, "backup.txt:0: empty"},
        {"a device that holds lines, without --replace", text, false,
         "the device's dictionaries are not empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(importDictionaries(c.text, "backup.txt", c.replace, &tally, nullptr, &error));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(readFile(file("word09")), mine);
        // The temporary's name holds the process id; this test runs in the same process, so
        // temporaryPath gives the name replaceFiles would use here.
        EXPECT_FALSE(std::filesystem::exists(temporaryPath(file("word09"))));
    }
}

}  // namespace
