#include "common/module_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/module_state_testing.h"
#include "common/settings_writer.h"

namespace yomibo {

namespace {

int partResets;
void countReset() {
    ++partResets;
}

// Every registered part runs at each reset, after the common state is back.
TEST(ModuleStateTest, ResetRestoresLoadValuesAndRunsEveryRegisteredPart) {
    partResets = 0;
    ASSERT_EQ(registerModuleStateReset(countReset), 1);
    storeReading("x");
    appendContextText("y");
    setEnglishMode(1);
    setLastCommitted(moduleState().reading);
    setModuleInstance(reinterpret_cast<HINSTANCE>(&partResets));
    setModuleFontHeight(3);
    writableSettings().saveDic = 1;
    writableSettings().baseDir[0] = u'X';

    resetModuleState();
    EXPECT_EQ(moduleState().reading[0], 0);
    EXPECT_EQ(moduleState().contextText[0], 0);
    EXPECT_EQ(moduleState().englishMode, 0);
    EXPECT_EQ(moduleState().lastCommitted, nullptr);
    EXPECT_EQ(moduleState().moduleInstance, nullptr);
    EXPECT_EQ(moduleState().moduleFontHeight, 18);
    EXPECT_EQ(std::memcmp(&settings, &SETTINGS_DEFAULTS, sizeof settings), 0);
    EXPECT_EQ(partResets, 1);
    resetModuleState();
    EXPECT_EQ(partResets, 2);
}

// contextText takes each commit whole; when one would not fit, whole characters
// go from the front until it does, and a text of 128 bytes or more is not taken.
TEST(ModuleStateTest, ContextTextMakesRoomFromTheFront) {
    const std::string a = "\x82\xA0";  // one two-byte character
    struct Case {
        std::string before, appended, after;
    } cases[] = {
        {"", "x", "x"},
        {"ab", a, "ab" + a},
        {std::string(126, 'c'), "de", std::string(125, 'c') + "de"},
        {a + std::string(125, 'c'), "d", std::string(125, 'c') + "d"},
        {"ab", std::string(128, 'e'), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.size());
        resetModuleState();
        appendContextText(c.before.c_str());
        appendContextText(c.appended.c_str());
        EXPECT_EQ(std::string(moduleState().contextText), c.after);
    }
    resetModuleState();
    appendContextText((a + a + a + a + "z").c_str());
    trimContextText();
    EXPECT_EQ(std::string(moduleState().contextText), a + a + a + "z");
}

}  // namespace

}  // namespace yomibo
