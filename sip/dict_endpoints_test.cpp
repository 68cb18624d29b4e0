/*
 * Checks parseDictWordRequest on its own, without a server: a table of bodies with the exact
 * reason expected for each, then the length limit from both sides.
 */
#include "sip/dict_endpoints.h"

#include <gtest/gtest.h>

namespace {

TEST(DictRequest, AReadingAndAWordOfOneLineEachOrAOneLineReason) {
    // Control characters are written as JSON escapes in raw strings: a real zero byte would end
    // the C string early, and the parser turns the escapes into the bytes to be refused.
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
        EXPECT_EQ(ok, std::string(c.reason).empty());
        // Compared for accepted bodies too: a success must leave the reason empty.
        EXPECT_EQ(reason, c.reason);
    }
    std::string reading, word, reason;
    // One byte per letter, so this is exactly at the limit; the extra letter in the second body
    // below makes it 385.
    const std::string longest(DICT_REQUEST_TEXT_LIMIT, 'a');
    EXPECT_TRUE(parseDictWordRequest(R"({"reading":")" + longest + R"(","word":"x"})", &reading,
                                     &word, &reason));
    EXPECT_EQ(reading, longest);
    EXPECT_FALSE(parseDictWordRequest(R"({"reading":")" + longest + R"(a","word":"x"})", &reading,
                                      &word, &reason));
    EXPECT_EQ(reason, "\"reading\" is longer than 384 bytes");
}

}  // namespace
