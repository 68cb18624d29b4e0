/*
 * Checks how dictionary entries become stored fields, with kana and codes spelled out through the
 * test_kana helpers. The first two tests run tables of cases, the second on a copy of the reading
 * because prepareWordFields rewrites it in place. The last one drives a single Recoder through
 * good and bad EUC-JP texts in turn, so it also covers a conversion that follows a failed one.
 */
#include "tools/dict/entry.h"

#include <gtest/gtest.h>

#include "composition/test_kana.h"

using namespace yomibo;

using test_kana::codes;
using test_kana::kana;

namespace {

// 会社
const std::string KAISHA = codes("89EF 8ED0");

TEST(KatakanaToHiragana, KatakanaWithAHiraganaOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {kana("KA I SI XYA"), kana("ka i si xya")},
        {kana("GA XTU KO U") + codes("815B"), kana("ga xtu ko u") + codes("815B")},
        {kana("VU XWA WI WE N"), kana("VU xwa WI WE n")},  // ヴ ヰ ヱ have no hiragana
        {kana("XKE") + "A" + KAISHA, kana("XKE") + "A" + KAISHA},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(katakanaToHiragana(c.in), c.out) << c.in;
}

TEST(PrepareWordFields, NormalisesTheReadingAndRefusesWhatBreaksALine) {
    // The longest field accepted is 127 bytes, so this text passes and one more byte is refused.
    const std::string a127(127, 'a');
    struct Case {
        std::string reading, word;
        int result;
        std::string stored;  // the reading afterwards, when accepted
    } cases[] = {
        {kana("ka i si xya"), KAISHA, ENTRY_OK, kana("ka i si ya")},
        {kana("GA XTU KO U"), "x", ENTRY_OK, kana("ka tu ko u")},
        {kana("VU a") + "k", "x", ENTRY_OK, kana("VU a") + "k"},
        {kana("ka"), "a b", SKIP_SPACE_OR_CONTROL, ""},
        {kana("ka") + "\t", "x", SKIP_SPACE_OR_CONTROL, ""},
        {kana("ka"), "x\r", SKIP_SPACE_OR_CONTROL, ""},
        {kana("ka"), "x\x7F", SKIP_SPACE_OR_CONTROL, ""},
        {"", "x", SKIP_EMPTY, ""},
        {kana("ka"), "", SKIP_EMPTY, ""},
        {kana("ka"), a127, ENTRY_OK, kana("ka")},
        {kana("ka"), a127 + "a", SKIP_TOO_LONG, ""},
        {a127 + "a", "x", SKIP_TOO_LONG, ""},
        // reading, space, word, CR LF and the zero byte: 256 fit, 257 do not.
        {std::string(125, 'r'), a127, ENTRY_OK, std::string(125, 'r')},
        {std::string(126, 'r'), a127, SKIP_TOO_LONG, ""},
    };
    for (Case& c : cases) {
        std::string reading = c.reading;
        EXPECT_EQ(prepareWordFields(reading, c.word), c.result) << c.reading << " " << c.word;
        // A refused row leaves stored empty, and its reading is no result to compare.
        if (c.result == ENTRY_OK) {
            EXPECT_EQ(reading, c.stored);
        }
    }
}

TEST(Recoder, EucJpToCodePage932FailsWholeOnAnyMissingCharacter) {
    Recoder recoder("CP932", "EUC-JP");
    ASSERT_TRUE(recoder.ok());
    std::string out;
    EXPECT_TRUE(recoder.convert("\xA5\xAB\xA4\xA4", out));  // カい
    EXPECT_EQ(out, kana("KA i"));
    EXPECT_TRUE(recoder.convert("\xA1\xC1", out));  // 〜 (wave dash) has a CP932 form
    EXPECT_EQ(out, codes("8160"));
    EXPECT_FALSE(recoder.convert("a\x8F\xAB\xB1", out));  // é: JIS X 0212 only
    // The second character has its lead byte alone, which iconv reports as EINVAL.
    EXPECT_FALSE(recoder.convert("\xA4\xAB\xA4", out));   // cut off
    // Nothing is converted here, so out is empty only because convert clears what the last call
    // left in it.
    EXPECT_TRUE(recoder.convert("", out));
    EXPECT_EQ(out, "");
}

}  // namespace
