/*
 * Checks clipboard ownership and the local heap's bookkeeping through the public calls alone. The
 * clipboard tests share one process-wide clipboard, so their fixture empties and closes it after
 * each test. The heap tests use LocalSize and LocalFree to tell live blocks from dead or foreign
 * addresses, and the last one makes chosen allocations fail.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/test_hooks.h"

namespace {

// Counts the terminator: "abc" takes (3 + 1) * 2 = 8 bytes. The caller owns the block until
// SetClipboardData accepts it.
HLOCAL unicodeBlock(const char16_t* text) {
    size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR);
    HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
    std::memcpy(block, text, bytes);
    return block;
}

class ClipboardTest : public ::testing::Test {
  protected:
    // A test may end with the clipboard open or closed, so the first close ignores its result.
    // Reopening is needed because EmptyClipboard fails on a closed clipboard.
    void TearDown() override {
        CloseClipboard();
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
    }
};

TEST_F(ClipboardTest, DataRoundTripsWhileOpen) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HLOCAL block = unicodeBlock(u"abc");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    ASSERT_TRUE(CloseClipboard());

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    // The same handle comes back: the clipboard keeps the block itself, not a copy.
    ASSERT_EQ(data, block);
    EXPECT_EQ(LocalSize(data), 8u);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(LocalLock(data))), u"abc");
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, RefusesWhatNeedsItOpen) {
    EXPECT_FALSE(CloseClipboard());
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    HLOCAL block = unicodeBlock(u"x");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    EXPECT_EQ(LocalFree(block), nullptr);  // still the caller's

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));  // already open
}

TEST_F(ClipboardTest, ReplacingAndEmptyingFreeTheOldData) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    HLOCAL first = unicodeBlock(u"one");
    // Both blocks exist before the first is freed, so their addresses differ and the size lookup
    // for first cannot find second.
    HLOCAL second = unicodeBlock(u"two");
    SetClipboardData(CF_UNICODETEXT, first);
    SetClipboardData(CF_UNICODETEXT, second);
    EXPECT_EQ(LocalSize(first), 0u);  // freed by the clipboard
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), second);
    EmptyClipboard();
    EXPECT_EQ(LocalSize(second), 0u);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
}

TEST(LocalHeapTest, BlocksKnowTheirSize) {
    HLOCAL zeroed = LocalAlloc(LPTR, 6);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(LocalSize(zeroed), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<char*>(zeroed)[i], 0);
    HLOCAL empty = LocalAlloc(LMEM_FIXED, 0);
    ASSERT_NE(empty, nullptr);
    // A dead block also reports 0, so the successful LocalFree at the end is what shows this one
    // was live.
    EXPECT_EQ(LocalSize(empty), 0u);

    int notABlock = 0;
    EXPECT_EQ(LocalSize(&notABlock), 0u);
    EXPECT_EQ(LocalFree(&notABlock), &notABlock);
    EXPECT_EQ(LocalLock(&notABlock), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    EXPECT_EQ(LocalFree(zeroed), nullptr);
    EXPECT_EQ(LocalFree(zeroed), zeroed);  // a second free is refused
    EXPECT_EQ(LocalFree(empty), nullptr);
}

TEST(LocalHeapTest, InjectedFailureHitsTheNthAllocation) {
    // The countdown fires once: allocation 1 succeeds, 2 fails and 3 succeeds again.
    ceFailLocalAlloc(2);
    HLOCAL first = LocalAlloc(LMEM_FIXED, 4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HLOCAL third = LocalAlloc(LMEM_FIXED, 4);
    EXPECT_NE(third, nullptr);
    LocalFree(first);
    LocalFree(third);

    ceFailLocalAlloc(1);
    ceFailLocalAlloc(0);  // cancelled
    HLOCAL fine = LocalAlloc(LMEM_FIXED, 4);
    EXPECT_NE(fine, nullptr);
    LocalFree(fine);
}

}  // namespace
