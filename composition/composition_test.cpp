#include "composition/composition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "composition/composition_state.h"
#include "composition/test_kana.h"

namespace yomibo {

namespace {

using test_kana::codes;
using test_kana::kana;

class CompositionTest : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }

    // Types each letter; returns how many were accepted.
    static int type(const std::string& letters) {
        // A refused letter does not stop the loop; the letters after it are still tried, so the
        // count can fall short of the length.
        int accepted = 0;
        for (char c : letters) accepted += addLetter(c) ? 1 : 0;
        return accepted;
    }
    static std::string shown() {
        char dst[COMPOSITION_TEXT_SIZE];
        display(dst);
        return dst;
    }
    static std::string form(int f) {
        // Must be the larger size: full width turns 127 typed bytes into 254 plus the NUL, which
        // the 128-byte display buffer could not hold.
        char dst[COMPOSITION_OUTPUT_SIZE];
        output(f, dst);
        return dst;
    }
    // Segment ends as (typedEnd, kanaEnd) pairs, segment 1 first.
    static std::vector<std::pair<int, int>> segments() {
        // Ends are cumulative offsets, not lengths: "kyakka" gives (3,4), (4,6), (6,8), so its
        // second segment covers one letter and two kana bytes.
        std::vector<std::pair<int, int>> out;
        for (int i = 1; i <= compositionState().composition.segmentCount; ++i)
            out.emplace_back(compositionState().composition.typedEnd[i],
                             compositionState().composition.kanaEnd[i]);
        return out;
    }
    static bool unchangedSince(const Composition& before) {
        // Compares stale bytes behind the terminators and unused segment ends too. That holds
        // after a refused addition because addLetter and addKana restore the whole record, not
        // just the visible text. The struct is four 128-byte arrays and a 4-byte count, so no
        // padding disturbs the comparison.
        return std::memcmp(&before, &compositionState().composition, sizeof before) == 0;
    }
};

using Segments = std::vector<std::pair<int, int>>;

TEST_F(CompositionTest, WorkedExampleKyakka) {
    struct Step {
        char key;  // 0 for backspace
        const char* typed;
        std::string kanaText;
        Segments segments;
        std::string display;
    };
    const std::string kya = kana("ki xya");
    const Step steps[] = {
        {'k', "k", "", {}, "k"},
        {'y', "ky", "", {}, "ky"},
        {'a', "kya", kya, {{3, 4}}, kya},
        {'k', "kyak", kya, {{3, 4}}, kya + "k"},
        {'k', "kyakk", kana("ki xya xtu"), {{3, 4}, {4, 6}}, kana("ki xya xtu") + "k"},
        {'a', "kyakka", kana("ki xya xtu ka"), {{3, 4}, {4, 6}, {6, 8}}, kana("ki xya xtu ka")},
        {0, "kyak", kana("ki xya xtu"), {{3, 4}, {4, 6}}, kana("ki xya xtu")},
    };
    // The steps build on one another, so their order matters. The second k closes っ over the first
    // k alone, moving the typed end from 3 to 4, and stays pending until the a completes it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        if (step.key != 0)
            EXPECT_TRUE(addLetter(step.key));
        else
            EXPECT_TRUE(backspace());
        EXPECT_STREQ(compositionState().composition.typed, step.typed);
        EXPECT_EQ(std::string(compositionState().composition.kana), step.kanaText);
        EXPECT_EQ(segments(), step.segments);
        EXPECT_EQ(shown(), step.display);
    }
    // After the backspace the last k of "kyak" belongs to the closed っ segment. The kana forms
    // therefore show no trailing k, while the alphanumeric forms, built from typed, still do.
    EXPECT_EQ(form(FORM_DEFAULT), kana("ki xya xtu"));
    EXPECT_EQ(form(FORM_HIRAGANA), kana("ki xya xtu"));
    EXPECT_EQ(form(FORM_KATAKANA), kana("KI XYA XTU"));
    EXPECT_EQ(form(FORM_HALF_KATAKANA), codes("B7 AC AF"));
    EXPECT_EQ(form(FORM_FULL_ALNUM), codes("828B 8299 8281 828B"));
    EXPECT_EQ(form(FORM_HALF_ALNUM), "kyak");
}

TEST_F(CompositionTest, RulesAndTheirConsequences) {
    struct Case {
        const char* letters;
        std::string display;
        int segmentCount;
    };
    // The n and double-letter rules run before the table lookup and look at the first two pending
    // letters. In "n'" the n rule closes ん over one letter, so the sign is looked up alone and
    // makes a second segment.
    const Case cases[] = {
        {"n", "n", 0},                         // a lone N waits
        {"nn", kana("n"), 1},                  // NN consumes both
        {"nk", kana("n") + "k", 1},            // ん for the N alone, K looked up alone
        {"n'", kana("n") + codes("8166"), 2},  // ん then ’
        {"na", kana("na"), 1},
        {"nya", kana("ni xya"), 1},
        {"nna", kana("n a"), 2},
        {"nnn", kana("n") + "n", 1},
        {"kka", kana("xtu ka"), 2},  // doubled letter: っ, second letter pending
        {"tta", kana("xtu ta"), 2},
        {"Kk", kana("xtu") + "k", 1},  // compared folded
        {"Ka", kana("ka"), 1},
        {"shi", kana("si"), 1},
        {"ltu", kana("xtu"), 1},
        {"vu", kana("VU"), 1},
        {"wo", kana("wo"), 1},
        {"a1-", kana("a") + codes("8250 815B"), 3},  // vowels, digits, signs at once
        {"mbu", "mbu", 0},                           // no rule or key starts MB: stuck
        {"kta", "kta", 0},
        {"lta", "lta", 0},
        {"ka ", kana("ka") + " ", 1},  // the space has no entry
    };
    // SetUp runs once for the whole test, so each case has to empty the composition itself.
    for (const Case& c : cases) {
        clear();
        type(c.letters);
        EXPECT_EQ(shown(), c.display) << c.letters;
        EXPECT_EQ(compositionState().composition.segmentCount, c.segmentCount) << c.letters;
    }
}

TEST_F(CompositionTest, CaseIsKeptInTypedForms) {
    // The lookup folds case but typed keeps the letters as entered, so only the alphanumeric forms
    // show the capital: K is 8260 + 10 = 826A.
    type("Ka");
    EXPECT_EQ(form(FORM_HIRAGANA), kana("ka"));
    EXPECT_EQ(form(FORM_HALF_ALNUM), "Ka");
    EXPECT_EQ(form(FORM_FULL_ALNUM), codes("826A 8281"));
}

TEST_F(CompositionTest, PendingLettersPassThroughKanaForms) {
    // The trailing k has no entry in either kana table, whose keys are two-byte characters, so
    // convertString copies it unchanged.
    type("kak");
    EXPECT_EQ(form(FORM_KATAKANA), kana("KA") + "k");
    EXPECT_EQ(form(FORM_HALF_KATAKANA), codes("B6") + "k");
}

TEST_F(CompositionTest, EmptyCompositionAndUnknownForms) {
    for (int f = FORM_DEFAULT; f <= FORM_HALF_ALNUM; ++f) EXPECT_EQ(form(f), "") << f;
    EXPECT_FALSE(backspace());
    // With text present, an empty result can only come from the unknown form number, not from an
    // empty composition.
    type("ka");
    EXPECT_EQ(form(6), "");
    EXPECT_EQ(form(-1), "");
}

TEST_F(CompositionTest, BackspaceTakesLettersThenWholeSegments) {
    // After the first backspace the remaining t is covered by the っ segment and is not pending, so
    // the next one removes letter and kana together.
    type("tta");
    EXPECT_TRUE(backspace());
    EXPECT_EQ(shown(), kana("xtu"));
    EXPECT_STREQ(compositionState().composition.typed, "t");
    EXPECT_TRUE(backspace());
    EXPECT_EQ(shown(), "");
    EXPECT_STREQ(compositionState().composition.typed, "");

    // No segment was ever closed here, so each backspace takes a single letter.
    type("mbu");
    for (const char* left : {"mb", "m", ""}) {
        EXPECT_TRUE(backspace());
        EXPECT_EQ(shown(), left);
    }
    EXPECT_FALSE(backspace());
}

// Dropping the kana a committed part stood for keeps the rest as typed: cut at
// a segment's end, backspace then takes back whole syllables with their
// letters; inside a segment (きゃ cut after き), the kana left are segments of a
// character each. The pending letters stay pending; too long a cut changes nothing.
TEST_F(CompositionTest, DropLeadingKanaKeepsTheRestAsTyped) {
    type("kanjigakkouk");
    EXPECT_TRUE(dropLeadingKana(kana("ka n zi").size()));
    EXPECT_EQ(shown(), kana("ga xtu ko u") + "k");
    EXPECT_STREQ(compositionState().composition.typed, "gakkouk");
    EXPECT_EQ(segments(), (Segments{{2, 2}, {3, 4}, {5, 6}, {6, 8}}));
    for (const std::string& left : {kana("ga xtu ko u"), kana("ga xtu ko"), kana("ga xtu")}) {
        EXPECT_TRUE(backspace());
        EXPECT_EQ(shown(), left);
    }

    clear();
    type("kyaku");
    EXPECT_TRUE(dropLeadingKana(kana("ki").size()));
    EXPECT_EQ(shown(), kana("xya ku"));
    EXPECT_EQ(segments(), (Segments{{2, 2}, {4, 4}}));
    EXPECT_TRUE(backspace());
    EXPECT_EQ(shown(), kana("xya"));

    clear();
    type("kat");
    const Composition before = compositionState().composition;
    EXPECT_FALSE(dropLeadingKana(kana("ka ka").size()));
    EXPECT_TRUE(unchangedSince(before));
    EXPECT_TRUE(dropLeadingKana(kana("ka").size()));
    EXPECT_EQ(shown(), "t");
}

TEST_F(CompositionTest, AddKanaClosesPendingLettersFirst) {
    type("k");
    EXPECT_TRUE(addKana(kana("ka").c_str()));
    EXPECT_EQ(std::string(compositionState().composition.kana), std::string("k") + kana("ka"));
    // addKana appends its text to typed as well as kana, so both ends advance by the same two
    // bytes.
    EXPECT_EQ(segments(), (Segments{{1, 1}, {3, 3}}));
    EXPECT_EQ(form(FORM_HALF_ALNUM), std::string("k") + kana("ka"));
    EXPECT_EQ(form(FORM_FULL_ALNUM), codes("828B") + kana("ka"));
    // The k is now a closed segment rather than a pending letter, which is why the count stays 1
    // until the second backspace.
    backspace();
    EXPECT_EQ(shown(), "k");
    EXPECT_EQ(compositionState().composition.segmentCount, 1);
    backspace();
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(compositionState().composition.segmentCount, 0);
}

TEST_F(CompositionTest, EmptyKanaIsAnEmptySegment) {
    type("a");
    EXPECT_TRUE(addKana(""));
    // An empty segment repeats the previous ends; backspace then lowers the count without cutting
    // any text.
    EXPECT_EQ(segments(), (Segments{{1, 2}, {1, 2}}));
    EXPECT_TRUE(backspace());
    EXPECT_EQ(compositionState().composition.segmentCount, 1);
    EXPECT_EQ(shown(), kana("a"));
}

TEST_F(CompositionTest, EndsInEmptySegmentOnlyAfterAnEmptyKanaWithNothingPending) {
    EXPECT_FALSE(endsInEmptySegment());  // no segment at all
    EXPECT_TRUE(addKana(""));
    EXPECT_TRUE(endsInEmptySegment());
    type("k");
    EXPECT_FALSE(endsInEmptySegment());  // a letter pending
    type("a");
    EXPECT_FALSE(endsInEmptySegment());  // か closed
    EXPECT_TRUE(addKana(""));
    EXPECT_TRUE(endsInEmptySegment());
    EXPECT_TRUE(backspace());
    EXPECT_FALSE(endsInEmptySegment());
}

TEST_F(CompositionTest, SetKanaReplacesTheConvertedText) {
    type("kak");
    EXPECT_TRUE(setKana(kana("KA").c_str()));
    EXPECT_EQ(shown(), kana("KA") + "k");
    EXPECT_STREQ(compositionState().composition.typed, "kak");
    // The ends stay valid only because the new text has the same length as the old one.
    EXPECT_EQ(segments(), (Segments{{2, 2}}));
    // The buffer itself may be passed back.
    EXPECT_TRUE(setKana(compositionState().composition.kana));
    EXPECT_EQ(shown(), kana("KA") + "k");
}

// An addition whose result would not fit is refused and changes nothing.
TEST_F(CompositionTest, RefusesWhatWouldNotFit) {
    const std::string full(COMPOSITION_TEXT_SIZE - 1, 'b');

    // typed: 127 stuck letters fill it.
    type(std::string("m") + full.substr(1));
    ASSERT_EQ(std::strlen(compositionState().composition.typed), 127u);
    Composition before = compositionState().composition;
    EXPECT_FALSE(addLetter('b'));
    EXPECT_FALSE(addKana(kana("a").c_str()));
    EXPECT_TRUE(unchangedSince(before));
    EXPECT_FALSE(appendTyped('x'));

    // kana: 63 times A gives 126 bytes; one more would make 128.
    clear();
    EXPECT_EQ(type(std::string(63, 'a')), 63);
    before = compositionState().composition;
    EXPECT_FALSE(addLetter('a'));
    EXPECT_TRUE(unchangedSince(before));
    // One pending letter still fits the display (127 bytes); a second does not,
    // and a doubled letter's っ does not fit kana.
    EXPECT_TRUE(addLetter('k'));
    before = compositionState().composition;
    EXPECT_FALSE(addLetter('y'));
    EXPECT_FALSE(addLetter('k'));
    EXPECT_FALSE(addKana(kana("a").c_str()));
    EXPECT_TRUE(unchangedSince(before));
    EXPECT_EQ(shown().size(), 127u);

    // Segments: 127 at most.
    clear();
    // Empty texts use no bytes, so only the segment count can cause the refusals below.
    for (int i = 0; i < COMPOSITION_MAX_SEGMENTS; ++i) ASSERT_TRUE(addKana(""));
    before = compositionState().composition;
    EXPECT_FALSE(addKana(""));
    EXPECT_FALSE(addLetter('a'));
    EXPECT_TRUE(unchangedSince(before));

    // addKana: text too long for typed, or pending letters plus text too long.
    clear();
    const std::string longKana(128, '\x82');
    EXPECT_FALSE(addKana(longKana.c_str()));
    type("mb");
    before = compositionState().composition;
    EXPECT_FALSE(addKana(full.substr(1).c_str()));  // 2 + 126 bytes
    EXPECT_TRUE(unchangedSince(before));
    EXPECT_TRUE(addKana(full.substr(2).c_str()));  // 2 + 125 bytes
    EXPECT_EQ(shown().size(), 127u);

    // setKana: neither kana nor the display may pass 127 bytes.
    clear();
    type("mb");
    // 127 bytes fit kana by themselves, but with the two pending letters the display would need
    // 129.
    EXPECT_FALSE(setKana(full.c_str()));
    EXPECT_TRUE(setKana(full.substr(2).c_str()));
    EXPECT_EQ(shown().size(), 127u);
}

TEST_F(CompositionTest, FullWidthOfAFullTypedTextFitsTheOutput) {
    type(std::string("m") + std::string(126, 'b'));
    std::string wide = form(FORM_FULL_ALNUM);
    EXPECT_EQ(wide.size(), 254u);
    EXPECT_EQ(wide.substr(0, 4), codes("828D 8282"));
}

}  // namespace

}  // namespace yomibo
