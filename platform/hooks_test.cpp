// The hook table: empty in a program that links the test library until it
// calls it, so that linking changes nothing. Alone in its program, since any
// earlier test's call would fill it.
#include "platform/internal/hooks.h"

#include <gtest/gtest.h>

#include "platform/test_device_root.h"
#include "platform/test_hooks.h"

namespace {

TEST(Hooks, EmptyUntilTheTestLibraryIsFirstCalled) {
    const ce::Hooks& table = ce::hooks();
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    HANDLE file = CreateFileW(u"\\a", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(table.files.step, nullptr);
    EXPECT_EQ(table.files.fault, nullptr);
    EXPECT_EQ(table.files.wrote, nullptr);
    EXPECT_EQ(table.drawing.patternFill, nullptr);
    EXPECT_EQ(table.allocationFails, nullptr);

    // The first call fills what it needs; the counts start there.
    EXPECT_EQ(ceFileCallCount(CE_FAULT_WRITE), 0u);
    EXPECT_NE(table.files.step, nullptr);
    EXPECT_NE(table.files.fault, nullptr);
    EXPECT_TRUE(WriteFile(file, "y", 1, &written, nullptr));
    EXPECT_EQ(ceFileCallCount(CE_FAULT_WRITE), 1u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(table.drawing.patternFill, nullptr);
    EXPECT_FALSE(ceSetReferenceDrawing(TRUE));
    EXPECT_NE(table.drawing.patternFill, nullptr);
    EXPECT_TRUE(ceSetReferenceDrawing(FALSE));
    EXPECT_EQ(table.drawing.patternFill, nullptr);
}

}  // namespace
