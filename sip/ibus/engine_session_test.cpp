// The engine's keys on the real module without IBus: the keyboards that a
// framework test cannot reach from the computer's keys (the English ones,
// after ENG on the screen), the kana keyboard, and keys no soft key has.
#include "sip/ibus/engine_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "platform/sip.h"
#include "sip/runner.h"
#include "tools/dict/device_root.h"

namespace fs = std::filesystem;

namespace {

EngineKey character(char32_t c) {
    EngineKey key;
    key.character = c;
    return key;
}

EngineKey named(EngineKey::Named name) {
    EngineKey key;
    key.named = name;
    return key;
}

std::u16string commits(const EngineOutcome& outcome) {
    std::u16string text;
    for (const EngineAction& action : outcome.actions)
        if (action.kind == EngineAction::COMMIT) text += action.text;
    return text;
}

class EngineSessionTest : public testing::Test {
  protected:
    void SetUp() override {
        device = fs::temp_directory_path() / ("yomibo-engine-session-" + std::to_string(getpid()));
        fs::remove_all(device);
        std::string error;
        ASSERT_TRUE(prepareDevice(device.string(), &error)) << error;
        handheld = std::make_unique<Handheld>();
        ASSERT_TRUE(handheld->start(device.string())) << handheld->error;
        std::ostringstream unused;
        ScriptRunner runner(*handheld, {}, unused, YOMIBO_MODULE_PATH);
        ASSERT_TRUE(runner.execute(ScriptCommand{0, "reg", "SoftKey dword 2"}));
        session = std::make_unique<EngineSession>(*handheld, YOMIBO_MODULE_PATH);
        ASSERT_TRUE(session->select(&error)) << error;
        ASSERT_EQ(session->keyboardName(), "roma");
    }
    void TearDown() override {
        session.reset();
        handheld.reset();
        ceSetDeviceRoot(nullptr);
        fs::remove_all(device);
    }

    fs::path device;
    std::unique_ptr<Handheld> handheld;
    std::unique_ptr<EngineSession> session;
};

TEST_F(EngineSessionTest, OnTheEnglishKeyboardsTheComputersCharacterIsTyped) {
    // ENG is on the screen only, as on the page.
    ASSERT_TRUE(handheld->tapLabel("ENG"));
    ASSERT_EQ(session->keyboardName(), "english");
    struct Case {
        char32_t typed;
        const char16_t* sent;
        const char* keyboardAfter;  // the one-shot shift ends after the character
    };
    const Case cases[] = {{'A', u"A", "english"},
                          {'b', u"b", "english"},
                          {'!', u"!", "english"},
                          {'1', u"1", "english"},
                          {'~', u"~", "english"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.typed));
        EngineOutcome out = session->press(character(c.typed));
        EXPECT_TRUE(out.consumed);
        EXPECT_EQ(commits(out), c.sent);
        EXPECT_EQ(session->keyboardName(), c.keyboardAfter);
    }
    EngineOutcome space = session->press(named(EngineKey::SPACE));
    EXPECT_EQ(commits(space), u" ");
    // Tab and the arrows are the application's there, whatever is composed.
    for (EngineKey::Named key : {EngineKey::TAB, EngineKey::LEFT, EngineKey::UP}) {
        EngineOutcome out = session->press(named(key));
        EXPECT_FALSE(out.consumed);
        EXPECT_TRUE(out.actions.empty());
    }
    // Caps Lock is CAP: upper case until it is pressed again.
    EXPECT_TRUE(session->press(named(EngineKey::CAPS_LOCK)).consumed);
    EXPECT_EQ(session->keyboardName(), "english-shift");
    EXPECT_EQ(commits(session->press(character('Q'))), u"Q");
    EXPECT_EQ(session->keyboardName(), "english-shift");
}

TEST_F(EngineSessionTest, TheKanaKeyboardTakesNoLetters) {
    std::string error;
    ASSERT_TRUE(session->setLayout(1, &error)) << error;
    EXPECT_EQ(session->keyboardName(), "kana");
    EngineOutcome letter = session->press(character('a'));
    EXPECT_FALSE(letter.consumed);
    EXPECT_TRUE(session->view().preedit.empty());
    EXPECT_FALSE(session->press(named(EngineKey::ENTER)).consumed);
    ASSERT_TRUE(session->setLayout(2, &error)) << error;
    EXPECT_TRUE(session->press(character('a')).consumed);
    EXPECT_EQ(session->view().preedit, u"あ");
}

TEST_F(EngineSessionTest, AKeyNoSoftKeyHasIsTheApplicationsUnlessSomethingIsComposed) {
    // 0 lies under the strip on the romaji keyboard; Page Up has no PRV there
    // and pages (UP) only while something is composed.
    EXPECT_FALSE(session->press(character('0')).consumed);
    EXPECT_FALSE(session->press(named(EngineKey::PAGE_UP)).consumed);
    EXPECT_TRUE(session->press(character('k')).consumed);
    EXPECT_TRUE(session->press(character('0')).consumed);
    EXPECT_TRUE(session->press(named(EngineKey::PAGE_DOWN)).consumed);
    EXPECT_EQ(session->view().preedit, u"k");
    // Deselecting drops the composition; selecting again starts clean.
    session->deselect();
    EXPECT_TRUE(session->view().preedit.empty());
    std::string error;
    ASSERT_TRUE(session->select(&error)) << error;
    EXPECT_TRUE(session->press(character('a')).consumed);
    EXPECT_EQ(session->view().preedit, u"あ");
}

TEST_F(EngineSessionTest, DigitsPickWhileComposingAndAreTheApplicationsAfterACommit) {
    std::ostringstream unused;
    ScriptRunner runner(*handheld, {}, unused, YOMIBO_MODULE_PATH);
    ASSERT_TRUE(runner.execute(ScriptCommand{0, "reg", "SaveDic dword 1"}));
    session->deselect();
    std::string error;
    ASSERT_TRUE(session->select(&error)) << error;
    // き learned after か: the strip offers it once か is sent.
    for (const char* letters : {"ka", "ki", "ka"}) {
        SCOPED_TRACE(letters);
        for (const char* c = letters; *c != 0; ++c) session->press(character(*c));
        EngineOutcome picked = session->press(character('1'));
        EXPECT_TRUE(picked.consumed);
        EXPECT_TRUE(picked.actions.empty());
        EXPECT_TRUE(session->press(named(EngineKey::ENTER)).consumed);
    }
    EngineView offered = session->view();
    EXPECT_EQ(offered.preedit, u"");
    ASSERT_EQ(offered.candidates, std::vector<std::u16string>{u"き"});
    for (char32_t digit : {U'1', U'2', U'9'}) {
        SCOPED_TRACE(static_cast<char>(digit));
        EngineOutcome out = session->press(character(digit));
        EXPECT_FALSE(out.consumed);
        EXPECT_TRUE(out.actions.empty());
        EXPECT_EQ(session->view(), offered);
    }
    // The pointer still takes it; with it pending, a digit picks again.
    EXPECT_TRUE(session->pick(1).consumed);
    EXPECT_EQ(session->view().preedit, u"き");
    ASSERT_FALSE(session->view().candidates.empty());
    std::u16string next = session->view().candidates[0];
    EXPECT_TRUE(session->press(character('1')).consumed);
    EXPECT_EQ(session->view().preedit, u"き" + next);
}

}  // namespace
