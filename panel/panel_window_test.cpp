// The panel window: its class, the controls it builds, showing and hiding,
// destruction, and a new panel over the module state an old one left.
#include "panel/panel_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "kctrl/kctrl.h"
#include "panel/panel_test_host.h"
#include "panel/panel_test_support.h"
#include "platform/clipboard.h"
#include "platform/screen.h"
#include "platform/test_hooks.h"
#include "platform/wince.h"
#include "prediction/candidates.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

using namespace sj;

using PanelWindowTest = PanelHost;

struct InitialKeyboardCase {
    int softKey;
    int shown;  // control id, 0 for none
};

// A case prints as what it sets, not as the bytes of the record.
void PrintTo(const InitialKeyboardCase& c, std::ostream* out) {
    *out << "SoftKey " << c.softKey << ", shown " << c.shown;
}

// Runs the host fixture once per softKey value. The panel is created inside the test body by
// start(), because the setting has to be known before the panel chooses its keyboard.
class InitialKeyboardTest : public PanelHost,
                            public ::testing::WithParamInterface<InitialKeyboardCase> {};

TEST_P(InitialKeyboardTest, SoftKeyChoosesTheKeyboard) {
    // Set to 1 before start(), so the 0 expected below shows that starting a panel leaves English
    // mode even when the module state still has it on.
    writableModuleState().englishMode = 1;  // left over from an earlier panel
    start(GetParam().softKey);
    EXPECT_EQ(shownKeyboard(), GetParam().shown);
    EXPECT_EQ(moduleState().englishMode, 0);
    EXPECT_TRUE(IsWindowVisible(panel()->candidateStrip));
    EXPECT_FALSE(confirmVisible());
    EXPECT_EQ(panel()->shiftState, 0u);
    EXPECT_EQ(panel()->outputForm, 0u);
    EXPECT_EQ(pending(), "");
    // The record's pointer is checked as well as what is visible, since the two could disagree.
    // With softKey 0 or 3 no keyboard is current, so the null pointer is mapped to 0 instead of
    // being passed to GetDlgCtrlID.
    HWND current = panel()->currentKeyboard;
    EXPECT_EQ(current != nullptr ? GetDlgCtrlID(current) : 0, GetParam().shown);
}

// The values 1 and 2 choose a keyboard; 0 and 3 lie just outside that range on either side and
// must show none.
INSTANTIATE_TEST_SUITE_P(Panel, InitialKeyboardTest,
                         ::testing::Values(InitialKeyboardCase{0, 0},
                                           InitialKeyboardCase{1, IDC_KBD_KANA},
                                           InitialKeyboardCase{2, IDC_KBD_ROMA},
                                           InitialKeyboardCase{3, 0}),
                         [](const ::testing::TestParamInfo<InitialKeyboardCase>& case_) {
                             // GoogleTest needs unique suffixes of letters, digits and
                             // underscores, so the softKey value alone tells the cases apart, as
                             // in SoftKey2.
                             return "SoftKey" + std::to_string(case_.param.softKey);
                         });

TEST_F(PanelWindowTest, ClassAndChildren) {
    start();
    WNDCLASSW wc{};
    // Asserted rather than expected: wc starts zeroed, so after a failed lookup the checks for a
    // style and class extra of 0 would pass without meaning anything.
    ASSERT_TRUE(GetClassInfoW(moduleState().moduleInstance, PANEL_CLASS_NAME, &wc));
    EXPECT_EQ(wc.style, 0u);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 4);
    EXPECT_EQ(wc.hbrBackground, GetStockObject(WHITE_BRUSH));

    InputPanel* p = panel();
    EXPECT_EQ(p->panelWindow, panelWindow());
    EXPECT_EQ(p->parentWindow, sipWindow());
    EXPECT_EQ(p->callback, &callback_);
    const struct {
        HWND window;
        int id;
    } children[] = {{p->candidateStrip, IDC_CANDIDATES},
                    {p->romajiKeyboard, IDC_KBD_ROMA},
                    {p->kanaKeyboard, IDC_KBD_KANA},
                    {p->englishKeyboard, IDC_KBD_ENGLISH},
                    {p->englishShiftKeyboard, IDC_KBD_ENGLISH_SHIFT}};
    for (const auto& child : children) {
        EXPECT_EQ(GetParent(child.window), panelWindow());
        EXPECT_EQ(GetDlgCtrlID(child.window), child.id);
    }
    // GetWindowRect gives screen coordinates, so the strip's place is checked as a distance from
    // the keyboard's left edge, which holds wherever the SIP window lies. The strip runs from 19
    // to 19 + 202 = 221 of the keyboard's 240 pixels, leaving 19 free on each side.
    RECT strip{};
    GetWindowRect(p->candidateStrip, &strip);
    RECT keyboard{};
    GetWindowRect(p->romajiKeyboard, &keyboard);
    EXPECT_EQ(strip.left - keyboard.left, 19);
    EXPECT_EQ(strip.right - strip.left, 202);
    EXPECT_EQ(strip.bottom - strip.top, 16);
    EXPECT_EQ(keyboard.right - keyboard.left, 240);
    EXPECT_EQ(keyboard.bottom - keyboard.top, 80);
}

TEST_F(PanelWindowTest, CompositionWindowSitsAboveTheSipWindow) {
    start();
    HWND confirm = panel()->confirmWindow;
    EXPECT_EQ(GetParent(confirm), sipWindow());  // owned, not a child of the panel
    // The view's record is reached through the window's own extra bytes at offset 0, and the null
    // check has to come before controlId is read.
    auto* view = reinterpret_cast<ConfirmView*>(GetWindowLongW(confirm, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->controlId, IDC_CONFIRM);
    RECT sip{};
    GetWindowRect(sipWindow(), &sip);
    RECT rect{};
    GetWindowRect(confirm, &rect);
    // The height follows the font and the bottom edge rests on the SIP window's top. With a font
    // height of 12 and a SIP window at 172, for example, the height is 14 and the window covers
    // 158 up to 172.
    EXPECT_EQ(panelLayout().confirmWindowHeight, GetFontH() + 2);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, sip.top - panelLayout().confirmWindowHeight);
    EXPECT_EQ(rect.right - rect.left, 223);
    EXPECT_EQ(rect.bottom - rect.top, panelLayout().confirmWindowHeight);
}

TEST_F(PanelWindowTest, TheStripCoversTheMiddleOfTheKeyboardsTopRow) {
    start();
    // "1" lies under the strip, which is empty: the tap reaches nothing.
    tap("1");
    EXPECT_EQ(readingText(), "");
    // The reading か fills the strip, so the same pen position that did nothing before now hits a
    // candidate. The key "1" itself is never reached in either case.
    tap("k");
    tap("a");
    tap("1");  // now over the first candidate: pen-down and up there commit it
    EXPECT_EQ(pending(), KA);
}

TEST_F(PanelWindowTest, ShowAndHide) {
    start();
    tap("k");
    tap("a");
    // Without this precondition the hidden check after PNM_SHOW 0 would pass even if the
    // composition window had never appeared.
    ASSERT_TRUE(confirmVisible());
    SendMessageW(panelWindow(), PNM_SHOW, 0, 0);
    EXPECT_FALSE(IsWindowVisible(panelWindow()));
    EXPECT_FALSE(confirmVisible());
    EXPECT_FALSE(IsWindowVisible(panel()->candidateStrip));
    SendMessageW(panelWindow(), PNM_SHOW, 1, 0);
    EXPECT_TRUE(IsWindowVisible(panelWindow()));
    EXPECT_TRUE(IsWindowVisible(panel()->candidateStrip));
    EXPECT_TRUE(confirmVisible());  // it holds a reading

    // Cancelling empties the composition before the second round, which shows that PNM_SHOW 1
    // decides by what there is to show and does not simply bring back every window.
    tap("CAN");
    SendMessageW(panelWindow(), PNM_SHOW, 0, 0);
    SendMessageW(panelWindow(), PNM_SHOW, 1, 0);
    EXPECT_FALSE(confirmVisible());  // nothing to show
}

TEST_F(PanelWindowTest, ShowingWithAnEnglishKeyboardKeepsStripAndCompositionHidden) {
    start();
    tap("k");
    tap("a");
    // The same two keys without ENG bring the composition window back in ShowAndHide; here the
    // English keyboard must keep both it and the strip hidden.
    tap("ENG");
    SendMessageW(panelWindow(), PNM_SHOW, 0, 0);
    SendMessageW(panelWindow(), PNM_SHOW, 1, 0);
    EXPECT_TRUE(IsWindowVisible(panelWindow()));
    EXPECT_FALSE(IsWindowVisible(panel()->candidateStrip));
    EXPECT_FALSE(confirmVisible());
}

TEST_F(PanelWindowTest, DestroyingRemovesTheCompositionWindow) {
    start();
    tap("k");
    tap("a");
    // Both handles are taken while the panel still exists, because its record must not be read
    // after destroyPanel(). The composition window is not a child of the panel, so it does not go
    // with the panel's children and has to be destroyed explicitly.
    HWND confirm = panel()->confirmWindow;
    HWND strip = panel()->candidateStrip;
    destroyPanel();
    EXPECT_FALSE(IsWindow(confirm));
    EXPECT_FALSE(IsWindow(strip));
    EXPECT_TRUE(IsWindow(sipWindow()));
    auto windows = ceWindowsInZOrder();
    EXPECT_EQ(windows, std::vector<HWND>{sipWindow()});
}

TEST_F(PanelWindowTest, CreationFailsWithoutState) {
    start();
    destroyPanel();
    auto before = ceWindowsInZOrder();
    // Makes the allocation of the panel's state fail, so creation must be refused. The hook is
    // switched off right after the call, before anything else can allocate under it.
    ceFailLocalAlloc(1);
    HWND failed = CreateWindowExW(0, PANEL_CLASS_NAME, u"Yomibo", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                  0, 0, panelLayout().panelWidth, panelLayout().panelHeight,
                                  sipWindow(), nullptr, moduleState().moduleInstance, nullptr);
    ceFailLocalAlloc(0);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(ceWindowsInZOrder(), before);  // no control was built
}

TEST_F(PanelWindowTest, MessagesWithoutStateGetDefaultHandling) {
    start();
    // The SIP window has no InputPanel: the panel's procedure must not act on it.
    KeyItem key{0, 0, 1, 1, "RET", ""};
    EXPECT_EQ(
        panelWindowProc(sipWindow(), WM_COMMAND, IDC_KBD_ROMA, reinterpret_cast<LPARAM>(&key)), 0);
    EXPECT_EQ(panelWindowProc(sipWindow(), PNM_SHOW, 0, 0), 0);
    EXPECT_TRUE(IsWindowVisible(sipWindow()));
    EXPECT_TRUE(sent().empty());
}

TEST_F(PanelWindowTest, ReselectingKeepsTheModuleState) {
    start();
    tap("k");
    tap("a");
    tap("n");
    tap("j");
    tap("i");
    // The keys typed give かんじ, which finds 漢字 because the dictionary stores readings normalised,
    // here as かんし. The commit leaves a context, and the か typed next leaves an unfinished reading,
    // so both kinds of state are present when the panel goes.
    tapCandidate(2);  // 漢字: context and learning chain
    tap("k");
    tap("a");
    std::vector<std::string> shown = candidates();
    destroyPanel();
    createPanel();
    // Reading, candidates, context and last commit outlive the panel because they are module
    // state. The selection, the pending text and the composition window's visibility start afresh
    // with the new panel.
    EXPECT_EQ(readingText(), KA);
    EXPECT_EQ(candidates(), shown);
    EXPECT_EQ(selection(), 1);  // a new strip starts with its first item selected
    EXPECT_FALSE(confirmVisible());
    EXPECT_EQ(pending(), "");
    EXPECT_STREQ(moduleState().contextText, KANJI);
    EXPECT_NE(moduleState().lastCommitted, nullptr);
    tap("k");
    tap("i");
    EXPECT_EQ(readingText(), std::string(KA) + KI);  // typing goes on
    EXPECT_TRUE(confirmVisible());
}

// The screen as the panel draws it from scratch, with the GDI's row-at-a-time
// fast paths or their per-pixel reference.
std::vector<uint32_t> drawnPanel(PanelHost& host, bool reference) {
    BOOL before = ceSetReferenceDrawing(reference ? TRUE : FALSE);
    // The panel is rebuilt after the drawing mode is set, so its windows are painted in that mode.
    // The candidates typed earlier survive in the module state and are drawn again.
    host.destroyPanel();
    host.createPanel();
    const uint32_t* pixels = ceScreenPixels();
    // The pixels are copied because the next call paints the same screen again, and the two
    // pictures are compared afterwards.
    std::vector<uint32_t> screen(pixels, pixels + static_cast<size_t>(ceScreenWidth()) *
                                                      static_cast<size_t>(ceScreenHeight()));
    ceSetReferenceDrawing(before);
    return screen;
}

struct DrawnPanelCase {
    const char* name;
    int softKey;
    std::vector<const char*> typed;  // labels tapped before the pictures
};

void PrintTo(const DrawnPanelCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawnPanelTest : public PanelHost, public ::testing::WithParamInterface<DrawnPanelCase> {};

TEST_P(DrawnPanelTest, FastDrawingMatchesTheReference) {
    start(GetParam().softKey);
    for (const char* label : GetParam().typed) tap(label);
    std::vector<uint32_t> fast = drawnPanel(*this, false);
    std::vector<uint32_t> reference = drawnPanel(*this, true);
    ASSERT_FALSE(fast.empty());
    // The loop below indexes both pictures by the size of the first, so equal sizes must be
    // certain before it runs.
    ASSERT_EQ(fast.size(), reference.size());
    // Differing pixels are counted, so a mismatch is reported as one number instead of two printed
    // screens of 240 x 320 = 76800 values.
    size_t differ = 0;
    for (size_t i = 0; i < fast.size(); ++i) differ += fast[i] != reference[i];
    EXPECT_EQ(differ, 0u);
}

// Each name becomes part of the test's name and must stay unique and alphanumeric. Labels are
// Shift-JIS as in the key tables, so the last case taps か on the kana keyboard.
INSTANTIATE_TEST_SUITE_P(
    Panel, DrawnPanelTest,
    ::testing::Values(DrawnPanelCase{"RomajiNothingTyped", 2, {}},
                      DrawnPanelCase{"RomajiCandidatesAndComposition", 2, {"k", "a", "n"}},
                      DrawnPanelCase{"Kana", 1, {}},
                      DrawnPanelCase{"KanaCandidates", 1, {"\x82\xA9"}}),
    [](const ::testing::TestParamInfo<DrawnPanelCase>& case_) { return case_.param.name; });

}  // namespace

}  // namespace yomibo
