/*
 * Checks that beeps come back in order and that the count outruns the log; each test clears first
 * because the log is shared by the whole process.
 */
#include "platform/beep.h"

#include <gtest/gtest.h>

namespace {

TEST(BeepTest, RecordsEveryBeepInOrderUntilCleared) {
    ceClearBeeps();
    EXPECT_EQ(ceBeepCount(), 0);
    MessageBeep(MB_ICONERROR);
    MessageBeep(MB_ICONINFORMATION);
    ASSERT_EQ(ceBeepCount(), 2);
    EXPECT_EQ(ceBeepType(0), 0x10u);
    EXPECT_EQ(ceBeepType(1), 0x40u);
    EXPECT_EQ(ceBeepType(2), 0xFFFFFFFFu);
    EXPECT_EQ(ceBeepType(-1), 0xFFFFFFFFu);
    ceClearBeeps();
    EXPECT_EQ(ceBeepCount(), 0);
}

TEST(BeepTest, KeepsCountingPastTheLog) {
    ceClearBeeps();
    // With 1024 slots this makes 1029 beeps: index 1023 is the last one kept, and 1024 is counted
    // but reads as 0xFFFFFFFF.
    for (int i = 0; i < CE_BEEP_LOG_SIZE + 5; ++i) MessageBeep(MB_OK);
    EXPECT_EQ(ceBeepCount(), CE_BEEP_LOG_SIZE + 5);
    EXPECT_EQ(ceBeepType(CE_BEEP_LOG_SIZE - 1), MB_OK);
    EXPECT_EQ(ceBeepType(CE_BEEP_LOG_SIZE), 0xFFFFFFFFu);
    ceClearBeeps();
}

}  // namespace
