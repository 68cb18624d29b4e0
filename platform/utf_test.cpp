/*
 * Checks both conversions on well-formed text and on broken sequences.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsAcrossAllLengths) {
    // One character for each UTF-8 length from one to four bytes; the last is a surrogate pair in
    // UTF-16.
    const std::u16string text = u"a\u00e9\u4f1a\U0001F600";
    const std::string utf8 = "a\xc3\xa9\xe4\xbc\x9a\xf0\x9f\x98\x80";
    EXPECT_EQ(ceUtf16ToUtf8(text.c_str()), utf8);
    EXPECT_EQ(ceUtf8ToUtf16(utf8), text);
}

TEST(Utf, MalformedInputBecomesReplacement) {
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(ceUtf16ToUtf8(lone),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(ceUtf8ToUtf16("\xe4\xbc"), u"\ufffd\ufffd");  // cut-off sequence
    // Split because a is a hex digit and would extend the escape.
    EXPECT_EQ(ceUtf8ToUtf16("\xff"
                            "a"),
              u"\ufffda");
}

}  // namespace
