#include "common/module_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int partResets;
void countReset() {
    ++partResets;
}

// Every registered part runs at each reset, after the common state is back.
TEST(ModuleStateTest, ResetRestoresLoadValuesAndRunsEveryRegisteredPart) {
    partResets = 0;
    ASSERT_EQ(registerModuleStateReset(countReset), 1);
    std::strcpy(reading, "x");
    std::strcpy(contextText, "y");
    englishMode = 1;
    lastCommitted = reading;
    moduleFontHeight = 3;
    settings.saveDic = 1;
    settings.baseDir[0] = u'X';

    resetModuleState();
    EXPECT_EQ(reading[0], 0);
    EXPECT_EQ(contextText[0], 0);
    EXPECT_EQ(englishMode, 0);
    EXPECT_EQ(lastCommitted, nullptr);
    EXPECT_EQ(moduleInstance, nullptr);
    EXPECT_EQ(moduleFontHeight, 18);
    EXPECT_EQ(std::memcmp(&settings, &SETTINGS_DEFAULTS, sizeof settings), 0);
    EXPECT_EQ(partResets, 1);
    resetModuleState();
    EXPECT_EQ(partResets, 2);
}

}  // namespace
