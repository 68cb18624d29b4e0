// Key routing details that a tapped key sequence cannot reach: labels that
// are not on any keyboard, other senders, the whole shift state machine, and
// the softKey setting changing while the panel is up.
#include "panel/routing.h"

#include <gtest/gtest.h>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "panel/panel_test_host.h"
#include "platform/wince.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

using namespace sj;

class RoutingTest : public PanelHost {
  protected:
    void SetUp() override {
        PanelHost::SetUp();
        start(LAYOUT_ROMA);
    }
};

TEST_F(RoutingTest, LabelsMatchExactlyAndWholly) {
    // Differing in case or by an extra character: character keys that type their value.
    command(IDC_KBD_ROMA, "ret", "x");
    command(IDC_KBD_ROMA, "RET ", "y");
    command(IDC_KBD_ROMA, "RE", "z");
    EXPECT_EQ(readingText(), "xyz");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(pending(), "");
}

TEST_F(RoutingTest, EnglishOnlyLabelsAreCharacterKeysOnJapaneseKeyboards) {
    for (const char* label : {"JPN", "SFT", "CAP", "TAB"}) {
        command(IDC_KBD_ROMA, label, "t");
        EXPECT_EQ(readingText(), "t") << label;
        tap("CAN");
    }
    EXPECT_EQ(panel()->shiftState, SHIFT_OFF);
    EXPECT_EQ(shownKeyboard(), IDC_KBD_ROMA);
    EXPECT_TRUE(sent().empty());
}

TEST_F(RoutingTest, OtherSendersAreIgnored) {
    tap("k");
    tap("a");
    tap("RET");
    ASSERT_EQ(pending(), KA);
    for (int id : {0, IDC_CONFIRM, 2007, IDC_CONFIRM | 0x10000}) command(id, "RET", "");
    SendMessageW(panelWindow(), WM_COMMAND, IDC_KBD_ROMA, 0);  // no key at all
    EXPECT_EQ(pending(), KA);
    EXPECT_TRUE(sent().empty());
    command(IDC_KBD_ENGLISH, "RET", "");  // the high word is not part of the id either
    EXPECT_EQ(sent(), std::vector<HostEvent>{sentString(KA)});
}

TEST_F(RoutingTest, CharacterKeysFollowTheSettingAtTapTime) {
    writableSettings().softKey = LAYOUT_KANA;
    tap("k");  // romaji keyboard, but kana mode: added as text, not converted
    tap("a");
    EXPECT_EQ(readingText(), "ka");
    writableSettings().softKey = LAYOUT_ROMA;
    tap("CAN");
    tap("k");
    tap("a");
    EXPECT_EQ(readingText(), KA);
}

TEST_F(RoutingTest, AKanaValueIsAddedWholeWhateverTheSetting) {
    // The kana keyboard can stay up after the options dialog switched the
    // layout to romaji: its keys still type their kana.
    for (int softKey : {LAYOUT_ROMA, LAYOUT_KANA, 0}) {
        SCOPED_TRACE(softKey);
        writableSettings().softKey = softKey;
        command(IDC_KBD_KANA, "ka", KA);
        command(IDC_KBD_KANA, "tsu", "\x82\xc2");
        EXPECT_EQ(readingText(), std::string(KA) + "\x82\xc2");
        tap("CAN");
    }
    EXPECT_TRUE(beeps().empty());
}

TEST_F(RoutingTest, AValueOfBrokenCharactersIsRefused) {
    const char* values[] = {"\x82", "\x82\x20", "a\x82", "\x80", "\xa0", "\xfd", "\x82\xa9\x83"};
    for (int softKey : {LAYOUT_ROMA, LAYOUT_KANA}) {
        writableSettings().softKey = softKey;
        command(IDC_KBD_ROMA, "k", "k");
        for (const char* value : values) {
            SCOPED_TRACE(testing::PrintToString(std::string(value)) + " softKey " +
                         std::to_string(softKey));
            clearBeeps();
            command(IDC_KBD_KANA, "x", value);
            EXPECT_EQ(readingText(), "k");
            EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
        }
        tap("CAN");
    }
    tap("ENG");
    for (const char* value : values) {
        SCOPED_TRACE(testing::PrintToString(std::string(value)) + " English");
        clearBeeps();
        command(IDC_KBD_ENGLISH, "x", value);
        EXPECT_EQ(pending(), "");
        EXPECT_EQ(beeps(), std::vector<UINT>{MB_ICONERROR});
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(RoutingTest, JpnShowsTheKeyboardOfTheSettingAtThatMoment) {
    tap("ENG");
    writableSettings().softKey = LAYOUT_KANA;
    tap("JPN");
    EXPECT_EQ(shownKeyboard(), IDC_KBD_KANA);
    EXPECT_EQ(moduleState().englishMode, 0);
    tap("ENG");
    writableSettings().softKey = 0;
    tap("JPN");
    EXPECT_EQ(shownKeyboard(), IDC_KBD_ROMA);  // any other value: the romaji keyboard
}

class KanaRoutingTest : public PanelHost {
  protected:
    void SetUp() override {
        PanelHost::SetUp();
        start(LAYOUT_KANA);
    }
};

// The kana keyboard's 漢字 key (JPN) types its empty value: with nothing typed it
// changes nothing the user sees, so however often it is tapped it never uses up the
// composition, and a kana typed after it goes in (before, 127 taps filled the
// segments: every kana was refused, and CAN and DEL, the reading empty, went to
// the application).
TEST_F(KanaRoutingTest, AnEmptyKeyNeverFillsTheComposition) {
    ASSERT_EQ(shownKeyboard(), IDC_KBD_KANA);
    for (int i = 0; i < 127; ++i) tap("JPN");
    EXPECT_EQ(readingText(), "");
    tap(A);
    EXPECT_EQ(readingText(), A);
    EXPECT_TRUE(beeps().empty());
    tap("CAN");
    tap("DEL");
    for (int i = 0; i < 200; ++i) tap("JPN");
    tap(A);
    EXPECT_EQ(readingText(), A);
    // Between kana it still closes an empty segment, which the next DEL takes back.
    tap("JPN");
    tap("JPN");
    tap(KA);
    EXPECT_EQ(readingText(), std::string(A) + KA);
    tap("DEL");
    tap("DEL");
    EXPECT_EQ(readingText(), A);
    tap("DEL");
    EXPECT_EQ(readingText(), "");
    EXPECT_TRUE(beeps().empty());
}

// Every transition of the shift state machine, from each state reached by taps.
struct ShiftCase {
    const char* name;
    const char* reach;  // taps from Japanese mode
    uint32_t from;
    const char* input;
    uint32_t to;
    int keyboard;
};

// A case prints as its name, not as the bytes of the record.
void PrintTo(const ShiftCase& c, std::ostream* out) {
    *out << c.name;
}

class ShiftMachineTest : public RoutingTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ShiftMachineTest, Transition) {
    const ShiftCase& c = GetParam();
    std::string taps = c.reach;
    for (size_t start = 0; start < taps.size();) {
        size_t end = taps.find(' ', start);
        if (end == std::string::npos) end = taps.size();
        tap(taps.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(panel()->shiftState, c.from);
    tap(c.input);
    EXPECT_EQ(panel()->shiftState, c.to);
    EXPECT_EQ(shownKeyboard(), c.keyboard);
    EXPECT_EQ(IsWindowVisible(panel()->candidateStrip), FALSE);
}

constexpr int LOWER = IDC_KBD_ENGLISH;
constexpr int UPPER = IDC_KBD_ENGLISH_SHIFT;

INSTANTIATE_TEST_SUITE_P(
    Routing, ShiftMachineTest,
    ::testing::Values(ShiftCase{"OffShift", "ENG", 0, "SFT", 2, UPPER},
                      ShiftCase{"OffCaps", "ENG", 0, "CAP", 3, UPPER},
                      ShiftCase{"OffCharacter", "ENG", 0, "SPC", 0, LOWER},
                      ShiftCase{"CapsShiftedShift", "ENG CAP SFT", 1, "SFT", 3, UPPER},
                      ShiftCase{"CapsShiftedCaps", "ENG CAP SFT", 1, "CAP", 2, UPPER},
                      ShiftCase{"CapsShiftedCharacter", "ENG CAP SFT", 1, "SPC", 3, UPPER},
                      ShiftCase{"OnceShift", "ENG SFT", 2, "SFT", 0, LOWER},
                      ShiftCase{"OnceCaps", "ENG SFT", 2, "CAP", 1, LOWER},
                      ShiftCase{"OnceCharacter", "ENG SFT", 2, "SPC", 0, LOWER},
                      ShiftCase{"CapsShift", "ENG CAP", 3, "SFT", 1, LOWER},
                      ShiftCase{"CapsCaps", "ENG CAP", 3, "CAP", 0, LOWER},
                      ShiftCase{"CapsCharacter", "ENG CAP", 3, "SPC", 3, UPPER},
                      ShiftCase{"JpnAndEngReset", "ENG CAP JPN ENG", 0, "MOD", 0, LOWER}),
    [](const ::testing::TestParamInfo<ShiftCase>& case_) { return case_.param.name; });

}  // namespace

}  // namespace yomibo
