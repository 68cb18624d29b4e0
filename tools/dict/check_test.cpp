/*
 * Tests checking and repair in three ways. Bucket contents in memory show each kind of damage with
 * its line, reason and repair. A temporary device root is checked, repaired and checked again, so
 * that the report, the tallies and the files can be compared. Last, learning, prepareWordFields
 * and checkBucket are given the same fields and must agree on every nonzero byte value.
 */
#include "tools/dict/check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "composition/cycle.h"
#include "composition/test_kana.h"
#include "dictionary/learning.h"
#include "platform/test_device_root.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/entry.h"
#include "tools/dict/test_fixtures.h"

using namespace yomibo;

using test_kana::kana;

namespace {

using namespace test_fixtures;

std::string line(const std::string& reading, const std::string& word) {
    return reading + " " + word + "\r\n";
}

TEST(Check, EachDamageKindIsReportedWithItsLine) {
    const std::string good = line(kana("ka ki"), KAKI);
    // Each size limit trips alone: 2 + 1 + 128 + 2 = 133 bytes is a short line with a field over
    // 127, while 127 + 1 + 127 + 2 = 257 is too long with both fields within bounds. The tab is
    // byte 6, after two bytes of か, a space and two of KAI. The lone 0x8A ends its content, so
    // only rule.end() finds it.
    struct Case {
        const char* name;
        bool phrase;
        std::string damaged;  // stored after one good line, before another
        std::string reason;   // the start of the reported reason
        bool mendable;
    } cases[] = {
        {"lead byte without its second byte", false, kana("ka") + "\x82 " + KAI + "\r\n",
         "not well-formed Shift-JIS at byte 3", false},
        {"lead byte before a space", false, kana("ka") + " \x8A\r\n" + "", "not well-formed",
         false},
        {"control byte", false, kana("ka") + " " + KAI + "\t\r\n", "control byte 0x09 at byte 6",
         false},
        {"CR inside", false, kana("ka") + "\r" + KAI + "\r\n", "control byte 0x0D", false},
        {"a third field that is no true reading of the reading", false,
         kana("ka") + " " + KAI + " " + KAI + "\r\n",
         "field 3, the true reading, does not normalise to the reading", true},
        {"four fields in a word line", false,
         kana("ka") + " " + KAI + " " + kana("ga") + " " + KAI + "\r\n",
         "4 fields, a word line has 2 (or 3, with its true reading)", false},
        {"one field", false, kana("ka") + "\r\n", "1 fields, a word line has 2", false},
        {"two fields in a phrase line", true, KAI + " " + KAKI + "\r\n",
         "2 fields, a phrase line has 3", false},
        {"empty line", false, "\r\n", "empty line", false},
        {"leading space", false, " " + kana("ka") + " " + KAI + "\r\n", "begins with a space",
         false},
        {"two spaces", false, kana("ka") + "  " + KAI + "\r\n", "field 2 is empty", false},
        {"field of 128 bytes", false, kana("ka") + " " + std::string(128, 'a') + "\r\n",
         "field 2 is 128 bytes, longer than 127", false},
        {"line of 257 bytes", false, std::string(127, 'a') + " " + std::string(127, 'b') + "\r\n",
         "line of 257 bytes with CR LF, longer than 256", false},
        {"another reading's bucket", false, line(kana("u mi"), UMI), "belongs in word04", false},
        {"another context's bucket", true, UMI + " " + KAKI + " " + kana("ka ki") + "\r\n",
         "belongs in phrase03", false},
        {"repeat", false, good, "repeats line 1", false},
        {"repeat by its normalised reading", false, line(kana("KA KI"), KAKI), "repeats line 1",
         false},
        {"LF without CR", false, kana("ka") + " " + KAI + "\n", "LF without CR", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Phrase bucket 9: contexts beginning with か; word bucket 9: readings too.
        const std::string first =
            c.phrase ? kana("ka") + " " + KAKI + " " + kana("ka ki") + "\r\n" : good;
        // Must differ from the first and the damaged line in its key, word or reading, or it would
        // be a second fault as a repeat.
        const std::string last = c.phrase ? kana("ka") + " " + KAI + " " + kana("ka i") + "\r\n"
                                          : line(kana("ka i"), KAI);
        const WCHAR* stem = c.phrase ? DICT_STEM_PHRASE : DICT_STEM_WORD;
        const std::string bytes = first + c.damaged + last;
        std::vector<LineFault> faults = checkBucket(stem, 9, bytes);
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].line, 2);
        // Compares the start only, so a case may leave out the rest of its reason.
        EXPECT_EQ(faults[0].reason.substr(0, std::string(c.reason).size()), c.reason)
            << faults[0].reason;
        EXPECT_EQ(faults[0].mendable, c.mendable);
        std::string kept, rejected;
        splitRepaired(bytes, faults, kept, rejected);
        if (c.mendable) {
            // Both mendable cases come out as the same line: one gains the CR before its LF, the
            // other loses its third field.
            EXPECT_EQ(kept, first + kana("ka") + " " + KAI + "\r\n" + last);
            EXPECT_EQ(rejected, "");
        } else {
            EXPECT_EQ(kept, first + last);
            EXPECT_EQ(rejected, c.damaged);
        }
    }
    // The file's last line without its line end.
    std::vector<LineFault> faults = checkBucket(DICT_STEM_WORD, 9, good + kana("ka") + " " + KAI);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].line, 2);
    EXPECT_EQ(faults[0].reason, "no CR LF at the end of the file's last line");
    EXPECT_TRUE(faults[0].mendable);
    EXPECT_TRUE(checkBucket(DICT_STEM_WORD, 9, good + line(kana("ka i"), KAI)).empty());
    // Word lines with their true reading, as the import writes them.
    EXPECT_TRUE(checkBucket(DICT_STEM_WORD, 9,
                            good + kana("ka i") + " " + GAI + " " + kana("ga i") + "\r\n" +
                                kana("ka i") + " " + KAI + " =\r\n")
                    .empty());
    // A phrase line has no fourth field.
    faults = checkBucket(DICT_STEM_PHRASE, 9,
                         kana("ka") + " " + KAKI + " " + kana("ka ki") + " " + kana("ga") + "\r\n");
    // The extra field is let through for word lines only, so this phrase line fails on its count.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].reason, "4 fields, a phrase line has 3");
    // An empty bucket, which is also how a missing file reads, has no lines and so no faults.
    EXPECT_TRUE(checkBucket(DICT_STEM_WORD, 0, "").empty());
    // が is stored as か: the line belongs with the か words, where the search looks.
    faults = checkBucket(DICT_STEM_WORD, 10, line(kana("ga i"), GAI));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].reason, "belongs in word09, the bucket of its reading");
}

TEST(Check, RepairKeepsEveryGoodLineAndSetsTheRestAsideByteForByte) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    const std::string word9 = root.host("Dic/word/word09");
    const std::string phrase3 = root.host("Dic/phrase/phrase03");
    const std::string good1 = line(kana("ka ki"), KAKI), good2 = line(kana("ka i"), KAI),
                      good3 = line(kana("ka i si ya"), KAISHA);
    const std::string bad1 = kana("ka") + "\x82 " + KAI + "\r\n", bad2 = line(kana("u mi"), UMI);
    // The lines of word09: 1 good, 2 with a lone lead byte, 3 good, 4 empty, 5 a repeat of 1, 6
    // good but without its CR LF. Repair keeps 1, 3 and 6 and sets aside 2, 4 and 5.
    writeFile(word9, good1 + bad1 + good2 + "\r\n" + good1 + good3.substr(0, good3.size() - 2));
    writeFile(phrase3, UMI + " " + KAKI + " " + kana("ka ki") + "\r\n");
    writeFile(root.host("Dic/word/word04"), line(kana("u mi"), UMI));
    // A side file from before, which repair must add to and not replace.
    writeFile(word9 + ".rejected", "earlier\r\n");

    std::vector<std::string> report;
    CheckTally tally;
    std::string error;
    ASSERT_TRUE(checkDictionaries(false, report, &tally, nullptr, &error)) << error;
    EXPECT_EQ(report, (std::vector<std::string>{
                          word9 + ":2: not well-formed Shift-JIS at byte 3 (lead byte 0x82 without "
                                  "a second byte)",
                          word9 + ":4: empty line: the module's scans end here and never reach "
                                  "the lines after it",
                          word9 + ":5: repeats line 1",
                          word9 + ":6: no CR LF at the end of the file's last line"}));
    // Six lines in word09 and one each in phrase03 and word04.
    EXPECT_EQ(tally.lines, 8);
    EXPECT_EQ(tally.damaged, 4);
    EXPECT_FALSE(std::filesystem::exists(word9 + ".new"));

    ASSERT_TRUE(checkDictionaries(true, report, &tally, nullptr, &error)) << error;
    EXPECT_EQ(report.back(),
              word9 + ":6: no CR LF at the end of the file's last line (CR LF supplied)");
    EXPECT_EQ(tally.repairedBuckets, 1);
    // Of the four damaged lines the sixth is mended and kept, so three are set aside.
    EXPECT_EQ(tally.rejected, 3);
    EXPECT_EQ(readFile(word9), good1 + good2 + good3);
    EXPECT_EQ(readFile(word9 + ".rejected"), "earlier\r\n" + bad1 + "\r\n" + good1);
    // The line of bad2 is at home in word04, so a repair of word09 must leave this file as it was.
    EXPECT_EQ(readFile(root.host("Dic/word/word04")), bad2);
    // The name holds the process id, so this is the temporary that the repair itself would have
    // left.
    EXPECT_FALSE(std::filesystem::exists(temporaryPath(word9)));

    ASSERT_TRUE(checkDictionaries(false, report, &tally, nullptr, &error)) << error;
    // Repair must leave nothing for a further check to find, or each repair would rewrite the
    // bucket again.
    EXPECT_TRUE(report.empty());
    EXPECT_EQ(tally.damaged, 0);
}

// Learning (the register-word key), `add` and `check` keep one rule for the bytes of a word
// line's fields: a word one of them writes the others take, and what one refuses the others
// refuse. Every byte value, after a character in the word and in the reading.
TEST(Check, LearningAddAndCheckAgreeOnEveryByteOfAField) {
    // Starts at 1 because the fields are passed on as C strings, which a zero byte would end
    // early.
    for (int c = 1; c < 256; ++c) {
        const std::string byte(1, static_cast<char>(c));
        // The byte follows a whole character, so it is judged as the start of a new one: a lead
        // byte here lacks its second byte.
        const struct {
            const char* where;
            std::string reading, word;
        } places[] = {
            {"in the word", kana("ka i"), KAI + byte},
            {"in the reading", kana("ka i") + byte, KAI},
        };
        for (const auto& p : places) {
            SCOPED_TRACE(std::string(p.where) + ": byte " + std::to_string(c));
            const bool learnable = isLearnableWord(p.word.c_str(), p.reading.c_str()) != 0;
            std::string added = p.reading;
            EXPECT_EQ(prepareWordFields(added, p.word) == ENTRY_OK, learnable);
            std::string normal(p.reading.size() + 1, '\0');
            normalizeReading(p.reading.c_str(), normal.data(), 0);
            normal.resize(std::strlen(normal.c_str()));
            // Storing the normalised reading in its own bucket keeps out a wrong-bucket fault, so
            // the verdict hangs on the byte. In the word, 0x20 makes an empty third field and 0x0A
            // splits the line in two; both are faults, so learning must refuse them as well.
            const std::string stored = line(normal, p.word);
            EXPECT_EQ(checkBucket(DICT_STEM_WORD, bucketOf(normal.c_str()), stored).empty(),
                      learnable);
        }
    }
}

}  // namespace
