/*
 * Tests the two functions that need neither a server nor a queue: parseDictWordRequest on raw
 * bodies and dictReading on single readings. Most cases sit in tables where an empty reason means
 * acceptance, so one column gives both the expected result and the exact message.
 */
#include "sip/dict_endpoints.h"

#include <gtest/gtest.h>

#include "sip/text.h"

namespace {

TEST(DictRequest, AReadingAndAWordOfOneLineEachOrAOneLineReason) {
    struct Case {
        const char* body;
        const char* reason;  // "" when accepted
    } cases[] = {
        {R"({"reading":"かいしゃ","word":"会社"})", ""},
        {R"({"reading":"a","word":"b","more":1})", ""},
        {"not json", "the body is not a JSON object"},
        {"[1]", "the body is not a JSON object"},
        {R"({"word":"会社"})", "\"reading\" must be a string"},
        {R"({"reading":"かい","word":3})", "\"word\" must be a string"},
        {R"({"reading":"","word":"x"})", "\"reading\" is empty"},
        {R"({"reading":"a\u0000b","word":"x"})", "\"reading\" holds a control character"},
        {R"({"reading":"a","word":"x\ty"})", "\"word\" holds a control character"},
        {R"({"reading":"a","word":"x\u007f"})", "\"word\" holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string reading, word, reason;
        bool ok = parseDictWordRequest(c.body, &reading, &word, &reason);
        // The reason starts empty for each case and is written only on a refusal, so an accepted
        // body must also leave it untouched.
        EXPECT_EQ(ok, std::string(c.reason).empty());
        EXPECT_EQ(reason, c.reason);
    }
    std::string reading, word, reason;
    // Both sides of the limit: 384 letters are accepted, and the second body adds one more "a" to
    // make 385.
    const std::string longest(DICT_REQUEST_TEXT_LIMIT, 'a');
    EXPECT_TRUE(parseDictWordRequest(R"({"reading":")" + longest + R"(","word":"x"})", &reading,
                                     &word, &reason));
    EXPECT_EQ(reading, longest);
    EXPECT_FALSE(parseDictWordRequest(R"({"reading":")" + longest + R"(a","word":"x"})", &reading,
                                      &word, &reason));
    EXPECT_EQ(reason, "\"reading\" is longer than 384 bytes");
}

TEST(DictRequest, RomajiIsAskedForByABooleanAlone) {
    const struct {
        const char* body;
        bool romaji;
        const char* reason;  // "" when accepted
    } cases[] = {
        {R"({"reading":"kaisha","word":"会社"})", false, ""},
        {R"({"reading":"kaisha","word":"会社","romaji":true})", true, ""},
        {R"({"reading":"kaisha","word":"会社","romaji":false})", false, ""},
        {R"({"reading":"kaisha","word":"会社","romaji":1})", false,
         "\"romaji\" must be true or false"},
        {R"({"reading":"kaisha","word":"会社","romaji":"on"})", false,
         "\"romaji\" must be true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string reading, word, reason;
        // Starts as the opposite of the expected value, so a parser that accepts the body without
        // setting the flag fails the test. This matters most for the body with no "romaji", where
        // false must be written and not just left.
        bool romaji = !c.romaji;
        EXPECT_EQ(parseDictWordRequest(c.body, &reading, &word, &reason, &romaji),
                  std::string(c.reason).empty());
        EXPECT_EQ(reason, c.reason);
        if (reason.empty()) {
            EXPECT_EQ(romaji, c.romaji);
        }
    }
}

// Romaji becomes kana as the romaji keyboard types it, with the module's table;
// what is not romaji is refused, naming the letters left, and nothing else changes.
TEST(DictRequest, ARomajiReadingBecomesTheKanaTheKeyboardTypes) {
    // The letters left over start where the last complete kana ended: "kaishq" gives か and い, then
    // "shq" fits nothing and is named whole. A refused reading must also leave kana empty.
    const struct {
        const char* reading;
        bool romaji;
        const char* kana;    // "" when taken as it is
        const char* reason;  // "" when accepted
    } cases[] = {
        {"kaisha", true, "かいしゃ", ""},
        {"yomibo", true, "よみぼ", ""},
        {"KaiSha", true, "かいしゃ", ""},
        {"kan", true, "かん", ""},  // a final n is ん
        {"kanji", true, "かんじ", ""},
        {"kitte", true, "きって", ""},
        {"ra-men", true, "らーめん", ""},
        {"n", true, "ん", ""},
        {"kaisha", false, "", ""},   // English: the letters stay
        {"かいしゃ", true, "", ""},  // kana: as it is
        {"ab", true, "",
         "the reading ab is not romaji: b is left over (English keeps letters as they are)"},
        {"kaishq", true, "",
         "the reading kaishq is not romaji: shq is left over (English keeps letters as they are)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        std::string sjis, kana, reason;
        EXPECT_EQ(dictReading(c.reading, c.romaji, &sjis, &kana, &reason),
                  std::string(c.reason).empty());
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(kana, c.kana);
        // An accepted reading with no kana was taken as it is, so its bytes must equal the plain
        // conversion of the input. This covers both the letters with romaji off and the reading
        // already in kana.
        if (reason.empty() && kana.empty()) {
            std::string expected;
            ASSERT_TRUE(utf8ToSjis(c.reading, &expected));
            EXPECT_EQ(sjis, expected);
        }
    }
    // More than a composition holds (16 x 8 bytes of kana) is refused whole.
    std::string sjis, kana, reason, longest;
    // Each "kaisha" becomes four kana of two Shift-JIS bytes, so the 16 make 128 bytes. The 96
    // letters are valid romaji throughout, which leaves the length as the only ground for refusal.
    for (int i = 0; i < 16; ++i) longest += "kaisha";
    EXPECT_FALSE(dictReading(longest, true, &sjis, &kana, &reason));
    // The message quotes the reading as typed, not the kana made from it.
    EXPECT_EQ(reason, "the reading " + longest + " is longer than a composition holds");
    // The conversion leaves nothing behind for the next one.
    EXPECT_FALSE(dictReading("kaish", true, &sjis, &kana, &reason));
    // The refused "kaish" ended on an open "sh". If those letters were still pending, this "a"
    // would complete them to しゃ instead of giving あ.
    ASSERT_TRUE(dictReading("a", true, &sjis, &kana, &reason)) << reason;
    EXPECT_EQ(kana, "あ");
}

}  // namespace
