// Editing and commit operations that need more than a key sequence: the
// clipboard, dictionary bytes, a full pending text, a missing callback.
#include "panel/editing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "controls/key_field.h"
#include "panel/panel_test_host.h"
#include "platform/beep.h"
#include "platform/screen.h"
#include "platform/test_hooks.h"
#include "platform/wince.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

using namespace sj;

class EditingTest : public PanelHost {
  protected:
    void SetUp() override {
        PanelHost::SetUp();
        start(LAYOUT_ROMA);
    }

    // Fills pendingText through the clipboard.
    void pasteText(const std::u16string& text) {
        setClipboard(text);
        tap("MOD");
    }

    void typeLetters(const std::string& letters) {
        for (char c : letters) tap(std::string(1, c));
    }
};

std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

TEST_F(EditingTest, PasteReplacesPendingAndReturnSendsIt) {
    typeLetters("ka");
    tap("RET");
    ASSERT_EQ(pending(), KA);
    pasteText(u"\u6F22\u5B57x");  // 漢字x
    EXPECT_EQ(pending(), std::string(KANJI) + "x");
    EXPECT_TRUE(confirmVisible());
    EXPECT_TRUE(sent().empty());
    tap("RET");
    EXPECT_EQ(sent(), std::vector<HostEvent>{sentString(std::string(KANJI) + "x")});
    EXPECT_TRUE(beeps().empty());
}

TEST_F(EditingTest, PasteWithoutTextBeepsAndKeepsPending) {
    typeLetters("ka");
    tap("RET");
    setClipboard(u"");
    tap("MOD");
    EXPECT_EQ(pending(), KA);
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
}

TEST_F(EditingTest, PasteTakesAtMost127UnitsAndStopsAtTheClipboardsEnd) {
    pasteText(std::u16string(200, u'x'));
    EXPECT_EQ(pending(), std::string(127, 'x'));
    setClipboard(u"abc", false);  // no terminator: the data's size ends it
    tap("MOD");
    EXPECT_EQ(pending(), "abc");
    pasteText(std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(pending(), "ab");
}

// A text beginning with a control character sends that key, then the rest.
struct DeliveryCase {
    const char* name;
    std::u16string clipboard;
    std::vector<HostEvent> expected;
};

// A case prints as its name, not as the bytes of the record.
void PrintTo(const DeliveryCase& c, std::ostream* out) {
    *out << c.name;
}

class DeliveryTest : public EditingTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DeliveryTest, NoTextIsLost) {
    pasteText(GetParam().clipboard);
    tap("RET");
    EXPECT_EQ(sent(), GetParam().expected);
    EXPECT_EQ(pending(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Editing, DeliveryTest,
    ::testing::Values(
        DeliveryCase{"LineFeedThenText", u"\nabc", {sentEnter(), sentString("abc")}},
        DeliveryCase{"CrLfIsOneLineBreak", u"\r\nabc", {sentEnter(), sentString("abc")}},
        DeliveryCase{"CarriageReturnAlone", u"\rx", {sentEnter(), sentString("x")}},
        DeliveryCase{"EscapeThenText",
                     u"\x1B"
                     u"x",
                     {sentEscape(), sentString("x")}},
        DeliveryCase{"BackspaceThenText", u"\bq", {sentVirtualKey(VK_BACK), sentString("q")}},
        DeliveryCase{"TwoLineBreaks", u"\n\n", {sentEnter(), sentEnter()}},
        DeliveryCase{"OnlyTheFirstCharacterDecides", u"ab\ncd", {sentString("ab\ncd")}}),
    [](const ::testing::TestParamInfo<DeliveryCase>& case_) { return case_.param.name; });

// 127 kanji pasted: 254 bytes of the 255 that pendingText holds.
class FullPendingTest : public EditingTest {
  protected:
    void SetUp() override {
        EditingTest::SetUp();
        pasteText(std::u16string(127, u'\u6F22'));
        full = repeat(KAN, 127);
        ASSERT_EQ(pending(), full);
        clearBeeps();
    }
    std::string full;
};

TEST_F(FullPendingTest, FlushThatDoesNotFitIsRefusedAndReturnSendsToMakeRoom) {
    typeLetters("ka");
    tap("RET");  // refused flush: the pending text goes instead
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
    EXPECT_EQ(readingText(), KA);
    EXPECT_EQ(sent(), std::vector<HostEvent>{sentString(full)});
    EXPECT_EQ(pending(), "");
    tap("RET");
    EXPECT_EQ(pending(), KA);
}

TEST_F(FullPendingTest, CandidateThatDoesNotFitIsRefused) {
    typeLetters("ka");
    tapCandidate(2);
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
    EXPECT_EQ(pending(), full);
    EXPECT_EQ(readingText(), KA);
    EXPECT_STREQ(moduleState().contextText, "");
    tap("RGT");
    tap("RET");  // the same through a selection
    EXPECT_EQ(pending(), full);
    EXPECT_EQ(ceBeepCount(), 2);
    EXPECT_TRUE(sent().empty());
}

TEST_F(FullPendingTest, SpaceFitsToTheLastByteThenIsRefused) {
    tap("SPC");
    EXPECT_EQ(pending(), full + " ");  // 255 bytes
    EXPECT_TRUE(beeps().empty());
    tap("SPC");  // the full-width space would need one more byte
    EXPECT_EQ(pending(), full + " ");
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
}

TEST_F(FullPendingTest, SpaceAfterCompositionThatDoesNotFitIsRefused) {
    typeLetters("ka");
    tap("SPC");
    EXPECT_EQ(pending(), full);
    EXPECT_EQ(readingText(), KA);
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
}

TEST_F(FullPendingTest, EnglishCharacterThatDoesNotFitIsRefused) {
    typeLetters("ka");
    tap("ENG");
    tap("x");
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(pending(), full);
    EXPECT_EQ(readingText(), KA);
    tap("RET");  // makes room; then the character goes with the composition
    tap("x");
    EXPECT_EQ(sent(),
              (std::vector<HostEvent>{sentString(full), sentString(std::string(KA) + "x")}));
}

TEST_F(EditingTest, KeyTheCompositionRefusesBeeps) {
    for (int i = 0; i < 63; ++i) tap("a");
    ASSERT_EQ(readingText(), repeat(A, 63));  // 126 bytes
    EXPECT_TRUE(beeps().empty());
    tap("a");
    EXPECT_EQ(readingText(), repeat(A, 63));
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
}

TEST_F(EditingTest, RegisteringWritesTheWordAndBeepsInformation) {
    std::string before = bucketBytes("word", bucketOfKey(KI));
    typeLetters("kanji");
    tapCandidate(2);
    ASSERT_EQ(pending(), KANJI);
    typeLetters("ki");
    tap("MOD");
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONINFORMATION});
    EXPECT_EQ(bucketBytes("word", bucketOfKey(KI)),
              std::string(KI) + " " + KANJI + "\r\n" + before);
    EXPECT_EQ(readingText(), "");
    EXPECT_EQ(pending(), KANJI);  // still waiting for RET
    // The strip shows the candidates of the reading just registered, the new word
    // first after the reading, although the key is the one searched last.
    EXPECT_EQ(candidates(), (std::vector<std::string>{KI, KANJI, KI_TREE, KI_SPIRIT, "\x83\x4C"}));
    EXPECT_EQ(selection(), 0);
}

// A search that gave way to waiting input shows part of its page; moving the
// selection forward first runs it again, to its end, whatever waits.
TEST_F(EditingTest, MovingForwardAfterAnInterruptedSearchRepeatsItWhole) {
    tap("k");
    cePendInput(1);  // waiting input at the poll after the first word line of き
    tap("i");
    EXPECT_EQ(candidates(), (std::vector<std::string>{KI, KI_TREE}));
    cePendInput(1);
    tap("RGT");
    cePendInput(0);
    EXPECT_EQ(candidates(), (std::vector<std::string>{KI, KI_TREE, KI_SPIRIT, "\x83\x4C"}));
    EXPECT_EQ(selection(), 1);
    EXPECT_TRUE(sent().empty());
}

// Registrations that would break the word dictionary's line format.
class RefusedRegistrationTest : public EditingTest {
  protected:
    void expectRefused() {
        std::string before = bucketBytes("word", bucketOfKey(readingText().c_str()));
        std::string pendingBefore = pending();
        std::string readingBefore = readingText();
        tap("MOD");
        EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
        EXPECT_EQ(bucketBytes("word", bucketOfKey(readingBefore.c_str())), before);
        EXPECT_EQ(pending(), pendingBefore);
        EXPECT_EQ(readingText(), readingBefore);
    }
};

TEST_F(RefusedRegistrationTest, PendingWithASpace) {
    typeLetters("ka");
    tap("SPC");
    typeLetters("ki");
    expectRefused();
}

TEST_F(RefusedRegistrationTest, PendingWithALineBreak) {
    pasteText(u"a\nb");
    typeLetters("ki");
    expectRefused();
}

TEST_F(RefusedRegistrationTest, PendingWithAControlCharacter) {
    pasteText(u"a\tb");
    typeLetters("ki");
    expectRefused();
}

TEST_F(RefusedRegistrationTest, PendingLongerThan127Bytes) {
    pasteText(std::u16string(64, u'\u6F22'));  // 128 bytes
    typeLetters("ki");
    expectRefused();
}

TEST_F(RefusedRegistrationTest, LineThatWouldNotFit) {
    // 127 bytes of word and 126 of reading: 256 bytes of line with CR LF, no room for the zero.
    pasteText(std::u16string(63, u'\u6F22') + u"a");
    for (int i = 0; i < 63; ++i) tap("a");
    expectRefused();
}

// A registration whose word line cannot be written (its bucket's new file, the
// flush of it or the move into place fails) is refused as one that breaks the
// line format: the error beep, nothing changed, the word still pending, so that
// the key may be tapped again; once the device writes again, it is registered.
TEST_F(RefusedRegistrationTest, WordLineThatCannotBeWritten) {
    const struct {
        const char* name;
        int op;
        const char* letters;  // a reading of its own: a new word line each time
        const char* reading;
    } faults[] = {{"write", CE_FAULT_WRITE, "ki", KI},
                  {"flush", CE_FAULT_FLUSH, "ku", "\x82\xAD"},
                  {"move", CE_FAULT_MOVE, "ke", "\x82\xAF"}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        typeLetters("kanji");
        tapCandidate(2);
        ASSERT_EQ(pending(), KANJI);
        typeLetters(fault.letters);
        ASSERT_EQ(readingText(), fault.reading);
        const std::string before = bucketBytes("word", bucketOfKey(fault.reading));
        clearBeeps();
        ceInjectFileFault(fault.op, 1, -1);
        expectRefused();
        ceClearFileFaults();
        clearBeeps();
        tap("MOD");
        EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONINFORMATION});
        EXPECT_EQ(bucketBytes("word", bucketOfKey(fault.reading)),
                  std::string(fault.reading) + " " + KANJI + "\r\n" + before);
        EXPECT_EQ(readingText(), "");
        tap("CAN");
    }
}

TEST_F(EditingTest, LongestLineThatFitsIsRegistered) {
    pasteText(std::u16string(62, u'\u6F22') + u"a");  // 125 bytes
    for (int i = 0; i < 63; ++i) tap("a");
    tap("MOD");
    EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONINFORMATION});
    EXPECT_EQ(bucketBytes("word", bucketOfKey(A)), repeat(A, 63) + " " + repeat(KAN, 62) + "a\r\n");
}

TEST_F(EditingTest, CommitLearnsWhenLearningIsOn) {
    writableSettings().saveDic = 1;
    const int bucket = bucketOfKey(KA);
    typeLetters("gakkou");
    tapCandidate(2);  // 学校, stored second
    EXPECT_EQ(bucketBytes("word", bucket), std::string(KA) + TSU + KO + U + " " + GAKKOU + "\r\n" +
                                               KA + N + SHI + " " + KANJI + "\r\n");
    typeLetters("ka");
    tapCandidate(1);  // the reading itself is new: written at the front
    EXPECT_EQ(bucketBytes("word", bucket).substr(0, 7), std::string(KA) + " " + KA + "\r\n");
}

TEST_F(EditingTest, ReturnWithASelectionPastTheListCarriesOn) {
    typeLetters("ka");
    SendMessageW(panel()->candidateStrip, KFM_SETSEL, 0, 9);  // the strip has no ninth item
    tap("RET");
    EXPECT_EQ(selection(), 0);
    EXPECT_EQ(pending(), KA);  // flushed as if nothing was selected
    EXPECT_TRUE(sent().empty());
}

TEST_F(EditingTest, CompositionWindowIsHiddenWhileDelivering) {
    callback_.watched = panel()->confirmWindow;
    pasteText(u"\nab");
    ASSERT_TRUE(confirmVisible());
    tap("RET");
    EXPECT_EQ(sent(), (std::vector<HostEvent>{sentEnter(), sentString("ab")}));
    EXPECT_EQ(callback_.watchedVisible, (std::vector<bool>{false, false}));
    EXPECT_FALSE(confirmVisible());  // nothing left to show
}

TEST_F(EditingTest, BrokenCharactersNeverReachTheHost) {
    // However broken text got into pendingText, RET refuses it whole and
    // keeps it; CAN then drops it.
    const char* texts[] = {"\x82", "\x82\xa9\x82", "\x82 \x83\x62", "ab\x82\x0d\x0a",
                           "\x80", "\xa0",         "\x82\xa9\xff",  "\n\x82"};
    for (const char* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        std::strcpy(panel()->pendingText, text);
        clearBeeps();
        tap("RET");
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
        EXPECT_EQ(pending(), text);
        tap("CAN");
        EXPECT_EQ(pending(), "");
    }
    typeLetters("ka");
    tap("RET");
    tap("RET");
    EXPECT_EQ(sent(), std::vector<HostEvent>{sentString(KA)});
}

TEST_F(EditingTest, WithoutCallbackNothingIsDeliveredButPendingEmpties) {
    destroyPanel();
    createPanel(false);
    typeLetters("ka");
    tap("RET");
    tap("RET");
    EXPECT_EQ(pending(), "");
    tap("RET");
    tap("CAN");
    tap("DEL");
    EXPECT_TRUE(sent().empty());
}

}  // namespace

}  // namespace yomibo
