// End-to-end scenarios: key sequences tapped on the panel's keyboards and
// candidate strip, each followed by what the reading, the pending text, the
// candidates, the host and the beeps must show.
#include <sstream>
#include <vector>

#include "panel/panel_test_host.h"
#include "panel/routing.h"
#include "platform/beep.h"
#include "platform/screen.h"
#include "platform/sip.h"
#include "platform/wince.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

using namespace sj;
using Labeled = std::pair<std::string, Step>;
using Texts = std::vector<std::string>;

// Joins Shift-JIS pieces byte by byte, so one expected text can mix named constants, literals and
// plain letters: cat({KA, "k"}) is a finished kana followed by a letter still waiting for its
// vowel.
std::string cat(std::initializer_list<std::string> parts) {
    std::string all;
    for (const std::string& part : parts) all += part;
    return all;
}

// Taps the keys named by space-separated labels.
Labeled keys(const std::string& labels) {
    // The step runs long after this function has returned, so the lambda holds its own copy of
    // labels. The same goes for the strings and vectors captured by the helpers below.
    return {"tap " + labels, [labels](PanelHost& host) {
                // Extraction splits at white space, which means a label containing a space cannot
                // be tapped this way; the space key goes by its label SPC. "k a RET" becomes three
                // taps in that order, with no check between them.
                std::istringstream in(labels);
                std::string label;
                while (in >> label) host.tap(label);
            }};
}
// Taps one key whose label is Shift-JIS text.
Labeled key(const std::string& label) {
    // The description leaves the label out, so a failure trace tells two such taps apart only by
    // their step number.
    return {"tap a kana key", [label](PanelHost& host) { host.tap(label); }};
}
// A key that no keyboard of the scenario has, sent as its key field would.
Labeled sendKey(int controlId, const char* label) {
    // The lambda keeps the label pointer, not a copy of the text. The label must therefore outlive
    // the scenario table, as a string literal does. The key's value is empty, so the label alone
    // has to select the operation.
    return {std::string("send ") + label,
            [controlId, label](PanelHost& host) { host.command(controlId, label, ""); }};
}
// The index counts from 1, in the numbering that selects() uses: after the list {KI, KI_TREE,
// KI_SPIRIT, ...}, candidate(3) puts KI_SPIRIT into the pending text.
Labeled candidate(int index) {
    return {"tap candidate " + std::to_string(index),
            [index](PanelHost& host) { host.tapCandidate(index); }};
}
// The reading holds converted kana plus any letters not yet converted: "k" after the first tap, KA
// once "a" follows. A form key leaves it as it is; confirmReads() checks the converted view.
Labeled reads(const std::string& text) {
    return {"reading", [text](PanelHost& host) { EXPECT_EQ(host.readingText(), text); }};
}
Labeled pends(const std::string& text) {
    return {"pending text", [text](PanelHost& host) {
                // The text is checked twice, in the panel's state and in what the composition
                // window displays, so a change that misses the window's update fails here too.
                EXPECT_EQ(host.pending(), text);
                EXPECT_EQ(host.confirmText(), text);
            }};
}
// Compares the whole visible page, in order, not just the presence of some labels. An empty list
// means the strip offers nothing, as after a lone "k".
Labeled lists(const Texts& labels) {
    return {"candidates", [labels](PanelHost& host) { EXPECT_EQ(host.candidates(), labels); }};
}
// 0 means that nothing is selected and 1 is the first item of the visible page. The number is
// relative to the page, so moving right from 7 on one page gives 1 on the next.
Labeled selects(int index) {
    return {"selection " + std::to_string(index),
            [index](PanelHost& host) { EXPECT_EQ(host.selection(), index); }};
}
// What reached the host since the last check.
Labeled sends(const std::vector<HostEvent>& events) {
    return {"host", [events](PanelHost& host) {
                // Events pile up in the host until this check, so sends({}) asserts that nothing
                // went out in any step since the previous sends().
                EXPECT_EQ(host.sent(), events);
                // The log is emptied even when the comparison fails, so one wrong event is not
                // reported again by the next check.
                host.sent().clear();
            }};
}
Labeled beeps(const std::vector<UINT>& types) {
    return {"beeps", [types](PanelHost& host) {
                // Works like sends(): the beeps gathered since the last check are compared, then
                // dropped. A scenario without this step does not test for beeps.
                EXPECT_EQ(host.beeps(), types);
                host.clearBeeps();
            }};
}
Labeled shows(int keyboardId) {
    return {"keyboard " + std::to_string(keyboardId),
            [keyboardId](PanelHost& host) { EXPECT_EQ(host.shownKeyboard(), keyboardId); }};
}
// Reads the state itself, since the visible keyboard cannot tell all four apart: SHIFT_ONCE and
// SHIFT_CAPS both show the upper-case one.
Labeled shift(uint32_t state) {
    return {"shift state " + std::to_string(state),
            [state](PanelHost& host) { EXPECT_EQ(host.panel()->shiftState, state); }};
}
Labeled confirmShown(bool visible) {
    return {visible ? "composition window shown" : "composition window hidden",
            [visible](PanelHost& host) { EXPECT_EQ(host.confirmVisible(), visible); }};
}
// What the composition window shows in the reading's place.
Labeled confirmReads(const std::string& text) {
    // Differs from reads() after a form key: "k a KAT" leaves the reading at KA while the window
    // shows KATA_KA.
    return {"composition window reading",
            [text](PanelHost& host) { EXPECT_EQ(host.confirmReading(), text); }};
}
Labeled stripShown(bool visible) {
    return {visible ? "strip shown" : "strip hidden", [visible](PanelHost& host) {
                // IsWindowVisible returns a BOOL, for which any nonzero value means visible, so it
                // is reduced to a bool before the comparison.
                EXPECT_EQ(IsWindowVisible(host.panel()->candidateStrip) != 0, visible);
            }};
}

const std::vector<Scenario>& scenarios() {
    // The reading itself comes first and its katakana form last, with the dictionary words between
    // them.
    static const Texts KA_LIST = {KA, KANJI, GAKKOU, KATA_KA};
    // A page has seven items: the reading and six words. The reading is repeated at the head of
    // each page, so item 1 is SA on all three.
    static const Texts SA_PAGE0 = {
        SA,           pagingWord(1), pagingWord(2), pagingWord(3), pagingWord(4), pagingWord(5),
        pagingWord(6)};
    static const Texts SA_PAGE1 = {SA,
                                   pagingWord(7),
                                   pagingWord(8),
                                   pagingWord(9),
                                   pagingWord(10),
                                   pagingWord(11),
                                   pagingWord(12)};
    // Words 1 to 12 fill the first two pages, which leaves only the katakana form. This is the
    // last page: another DWN must leave it unchanged.
    static const Texts SA_PAGE2 = {SA, KATA_SA};
    // Each entry is a name, the layout to start with and the steps. Steps run in order on one
    // panel, so each builds on the state left by those before it. In the second entry RGT selects
    // item 1, the first RET moves it to the pending text, the second sends that text to the host,
    // and only the third, with nothing left to send, becomes an Enter key.
    static const std::vector<Scenario> all = {
        {"RomajiBuildsReadingAndCandidates",
         LAYOUT_ROMA,
         {keys("k"), reads("k"), lists({}), keys("a"), reads(KA), lists(KA_LIST), selects(0),
          confirmShown(true), sends({})}},
        {"ReturnCommitsSelectedThenSendsThenEnters",
         LAYOUT_ROMA,
         {keys("k a RGT"), selects(1), keys("RET"), pends(KA), reads(""), sends({}), keys("RET"),
          pends(""), sends({sentString(KA)}), keys("RET"), sends({sentEnter()}), beeps({})}},
        {"ReturnFlushesThenSendsThenEnters",
         LAYOUT_ROMA,
         {keys("k a RET"), pends(KA), reads(""), sends({}), keys("RET"), sends({sentString(KA)}),
          confirmShown(false), keys("RET"), sends({sentEnter()})}},
        {"CancelClearsSelectionFirst",
         LAYOUT_ROMA,
         {keys("k a RGT"), selects(1), keys("CAN"), selects(0), reads(KA), sends({})}},
        {"CancelDiscardsCompositionKeepsPending",
         LAYOUT_ROMA,
         {keys("k a RET k i"), reads(KI), keys("CAN"), reads(""), pends(KA), sends({})}},
        {"CancelEmptiesPendingThenSendsEscape",
         LAYOUT_ROMA,
         {keys("k a RET CAN"), pends(""), confirmShown(false), sends({}), keys("CAN"),
          sends({sentEscape()})}},
        {"DeleteClearsSelectionThenTakesBackLetters",
         LAYOUT_ROMA,
         {keys("k a k RGT"), selects(1), keys("DEL"), selects(0), reads(cat({KA, "k"})),
          keys("DEL"), reads(KA), keys("DEL"), reads(""), sends({})}},
        {"DeleteRemovesAKanjiWholeThenSendsBackspace",
         LAYOUT_ROMA,
         {keys("k a n j i"), reads(cat({KA, N, JI})), candidate(2), pends(KANJI), keys("DEL"),
          pends(KAN), keys("DEL"), pends(""), sends({}), keys("DEL"),
          sends({sentVirtualKey(VK_BACK)})}},
        {"SpacesTurnHalfIntoFullWidth",
         LAYOUT_ROMA,
         {keys("k a SPC"), pends(cat({KA, " "})), reads(""), keys("SPC"),
          pends(cat({KA, FULL_SPACE})), keys("SPC"), pends(cat({KA, FULL_SPACE, " "})), sends({})}},
        {"PagingForwardAndBack",
         LAYOUT_ROMA,
         {keys("s a"), lists(SA_PAGE0), keys("DWN"), lists(SA_PAGE1), selects(1), keys("DWN"),
          lists(SA_PAGE2), keys("DWN"), lists(SA_PAGE2), keys("UP"), lists(SA_PAGE1), keys("UP"),
          lists(SA_PAGE0), keys("UP"), lists(SA_PAGE0)}},
        {"SelectionWalksAcrossPages",
         LAYOUT_ROMA,
         {keys("s a LFT"), selects(0), keys("RGT RGT RGT RGT RGT RGT RGT"), selects(7), keys("RGT"),
          lists(SA_PAGE1), selects(1), keys("LFT"), lists(SA_PAGE0), selects(7), keys("LFT"),
          selects(6)}},
        {"FirstCandidateLeftRemovesSelection",
         LAYOUT_ROMA,
         {keys("s a RGT"), selects(1), keys("LFT"), selects(0), keys("LFT"), selects(0)}},
        {"ContextPredictionAfterCommit",
         LAYOUT_ROMA,
         {keys("k a n j i"),
          lists({cat({KA, N, JI}), KANJI, cat({KATA_KA, "\x83\x93", "\x83\x57"})}), candidate(2),
          pends(KANJI), reads(""), lists({GAKKOU}), sends({}), candidate(1),
          pends(cat({KANJI, GAKKOU})), sends({})}},
        {"NormalisedReadingFindsStoredForm",
         LAYOUT_ROMA,
         {keys("g a k k o u"), reads(cat({GA, XTSU, KO, U})),
          lists({cat({GA, XTSU, KO, U}), GAKKOU, "\x83\x4B\x83\x62\x83\x52\x83\x45"})}},
        {"VoicingCyclesConvertedKanaOnly",
         LAYOUT_ROMA,
         {keys("k a k"), sendKey(IDC_KBD_ROMA, "ALT"), reads(cat({KATA_KA, "k"})), lists(KA_LIST),
          keys("a"), reads(cat({KATA_KA, KA}))}},
        {"VoicingOnTheKanaKeyboard",
         LAYOUT_KANA,
         {keys("ALT"), reads(""), key(KA), keys("ALT"), reads(KATA_KA), keys("ALT"), reads(GA),
          lists(KA_LIST), keys("RET"), pends(GA)}},
        {"EnglishSendsAtOnceWithShiftMachine",
         LAYOUT_ROMA,
         {keys("ENG"),
          shows(IDC_KBD_ENGLISH),
          stripShown(false),
          confirmShown(false),
          keys("a"),
          sends({sentString("a")}),
          keys("SFT"),
          shift(SHIFT_ONCE),
          shows(IDC_KBD_ENGLISH_SHIFT),
          keys("A"),
          sends({sentString("A")}),
          shift(SHIFT_OFF),
          shows(IDC_KBD_ENGLISH),
          keys("CAP"),
          shift(SHIFT_CAPS),
          shows(IDC_KBD_ENGLISH_SHIFT),
          keys("B C"),
          sends({sentString("B"), sentString("C")}),
          shift(SHIFT_CAPS),
          keys("SFT"),
          shift(SHIFT_CAPS_SHIFTED),
          shows(IDC_KBD_ENGLISH),
          keys("d"),
          sends({sentString("d")}),
          shift(SHIFT_CAPS),
          shows(IDC_KBD_ENGLISH_SHIFT),
          keys("CAP"),
          shift(SHIFT_OFF),
          shows(IDC_KBD_ENGLISH),
          keys("JPN"),
          shows(IDC_KBD_ROMA),
          stripShown(true),
          shift(SHIFT_OFF)}},
        {"ShiftStaysThroughCommonKeys",
         LAYOUT_ROMA,
         {keys("ENG SFT DEL RET"), shift(SHIFT_ONCE), shows(IDC_KBD_ENGLISH_SHIFT),
          sends({sentVirtualKey(VK_BACK), sentEnter()}), keys("UP TAB"), shift(SHIFT_ONCE),
          sends({sentVirtualKey(VK_UP), sentVirtualKey(VK_TAB)}), keys("SPC"),
          sends({sentString(" ")}), shift(SHIFT_OFF)}},
        {"EnglishFlushesCompositionWithFirstCharacter",
         LAYOUT_ROMA,
         {keys("k a ENG"), reads(KA), sends({}), keys("x"), reads(""),
          sends({sentString(cat({KA, "x"}))}), pends("")}},
        {"EnglishCursorKeysAlwaysReachHost",
         LAYOUT_ROMA,
         {keys("k a ENG LFT RGT"), sends({sentVirtualKey(VK_LEFT), sentVirtualKey(VK_RIGHT)}),
          reads(KA)}},
        {"EnglishCommitPutsSpaceBefore",
         LAYOUT_ROMA,
         {keys("k a RGT ENG RET"), pends(cat({" ", KA})), sends({}), keys("RET"),
          sends({sentString(cat({" ", KA}))})}},
        {"JapaneseCursorKeysPassThroughWhenIdle",
         LAYOUT_ROMA,
         {keys("UP DWN LFT RGT"),
          sends({sentVirtualKey(VK_UP), sentVirtualKey(VK_DOWN), sentVirtualKey(VK_LEFT),
                 sentVirtualKey(VK_RIGHT)}),
          keys("k"), keys("RGT"), sends({})}},
        {"KanaKeyboardAddsKana",
         LAYOUT_KANA,
         {shows(IDC_KBD_KANA), key(KA), reads(KA), lists(KA_LIST), key(KI), reads(cat({KA, KI})),
          keys("DEL"), reads(KA), keys("RET"), pends(KA)}},
        {"KanaKeyboardEmptyJpnKeyKeepsReading",
         LAYOUT_KANA,
         {key(KA), keys("NXT"), selects(1), keys("JPN"), reads(KA), selects(0),
          // page 1 found no word, so the reading counts as exhausted
          lists({KA, KATA_KA})}},
        {"KanaKeyboardEnglishAndBack",
         LAYOUT_KANA,
         {keys("ENG"), shows(IDC_KBD_ENGLISH), keys("JPN"), shows(IDC_KBD_KANA)}},
        {"CandidateTapNeverCallsHost",
         LAYOUT_ROMA,
         {keys("k i"), lists({KI, KI_TREE, KI_SPIRIT, "\x83\x4C"}), candidate(3), pends(KI_SPIRIT),
          sends({}), beeps({})}},
        {"FormKeysShowConvertedComposition",
         LAYOUT_ROMA,
         {keys("k a KAT"), reads(KA), confirmReads(KATA_KA), keys("KAT"), confirmReads(KATA_KA),
          keys("RET"), pends(KATA_KA)}},
        // A refresh with no candidate selected shows what RET would confirm;
        // with a selection, the reading the candidates are for.
        {"ConvertedViewStaysThroughSelection",
         LAYOUT_ROMA,
         {keys("k a KAT RGT"), selects(1), confirmReads(KA), keys("LFT"), selects(0),
          confirmReads(KATA_KA), keys("DEL"), reads(""), confirmShown(false), keys("k a ZEN RGT"),
          keys("CAN"), confirmReads("\x82\x8B\x82\x81"), keys("RET"), pends("\x82\x8B\x82\x81")}},
        {"ConvertedViewEndsWhenCompositionChanges",
         LAYOUT_ROMA,
         {keys("k a HAN RGT LFT"), confirmReads("\xB6"), keys("k"), confirmReads(cat({KA, "k"})),
          keys("i RET"), pends(cat({KA, KI}))}},
        {"HankakuAfterZenkakuIsHalfAlphanumeric",
         LAYOUT_ROMA,
         {keys("k a ZEN HAN RET"), pends("ka")}},
        {"HankakuIsHalfKatakana", LAYOUT_ROMA, {keys("k a HAN RET"), pends("\xB6")}},
        {"FormKeysDoNothingWithoutReading", LAYOUT_ROMA, {keys("KAT HAN ZEN k a RET"), pends(KA)}},
    };
    return all;
}

class Scenarios : public PanelHost, public ::testing::WithParamInterface<Scenario> {};

// The screen as it is, against the screen that repainting every window in
// full draws: the panel's controls repaint only what changed, which must leave
// exactly the pixels of a full repaint.
void expectSameAsFullRepaint() {
    // Carries out the repaints that the step left queued; without this the copy below could hold
    // pixels from before the step.
    ceProcessPaint();
    const uint32_t* pixels = ceScreenPixels();
    ASSERT_NE(pixels, nullptr);
    // The cast makes the multiplication run in size_t rather than int.
    const size_t count = static_cast<size_t>(ceScreenWidth()) * ceScreenHeight();
    // A copy is needed because the full repaint below draws over the same screen.
    std::vector<uint32_t> shown(pixels, pixels + count);
    // A null window invalidates every window, and TRUE has backgrounds erased too, so stale pixels
    // cannot survive into the reference picture.
    InvalidateRect(nullptr, nullptr, TRUE);
    ceProcessPaint();
    pixels = ceScreenPixels();
    size_t differing = 0;
    // Each comparison adds 0 or 1. Counting first gives one failure with a total instead of one
    // for each pixel.
    for (size_t i = 0; i < count; ++i) differing += shown[i] != pixels[i];
    EXPECT_EQ(differing, 0u) << "pixels that a full repaint draws otherwise";
}

TEST_P(Scenarios, Run) {
    const Scenario& scenario = GetParam();
    start(scenario.softKey);
    int index = 0;
    for (const auto& [description, step] : scenario.steps) {
        SCOPED_TRACE("step " + std::to_string(++index) + ": " + description);
        step(*this);
        // A fatal assertion only returns from the function it is in, so the loop has to stop
        // itself. Failed EXPECT checks do not end the scenario; later steps still run and report.
        if (HasFatalFailure()) return;
        // Runs after checking steps as well as taps. It leaves the screen fully repainted, so a
        // difference found here comes from the current step and not from an earlier one.
        expectSameAsFullRepaint();
    }
}

INSTANTIATE_TEST_SUITE_P(Panel, Scenarios, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& case_) {
                             // The name becomes part of the test's name, so scenario names must be
                             // unique and made of letters, digits and underscores only.
                             return std::string(case_.param.name);
                         });

}  // namespace

}  // namespace yomibo
