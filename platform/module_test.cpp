/*
 * Loads a real shared library, the sample module, and checks when its DllMain runs, which exports
 * can be found and when a load fails; a last test covers the interlocked counters. The library and
 * the tests share two exported globals: one is read back as a count of DllMain calls by reason,
 * the other tells the library to refuse the attach. Both outlive every load, so the fixture zeroes
 * them before each test.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com.h"

// Read by the sample module's DllMain through the global symbol table.
extern "C" {
// Indexed by the DllMain reason code, 0 to 3.
__attribute__((visibility("default"))) int sampleModuleLog[4];
__attribute__((visibility("default"))) int sampleModuleRefuse;
}

namespace {

std::u16string samplePath() {
    // Each byte becomes one UTF-16 unit, so the path must be plain ASCII.
    std::string path = SAMPLE_MODULE_PATH;
    return std::u16string(path.begin(), path.end());
}

class ModuleLoading : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int& n : sampleModuleLog) n = 0;
        sampleModuleRefuse = 0;
    }
};

TEST_F(ModuleLoading, AttachOnceDetachAtLastFree) {
    HMODULE first = LoadLibraryW(samplePath().c_str());
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryW(samplePath().c_str());
    EXPECT_EQ(first, second);
    EXPECT_EQ(sampleModuleLog[DLL_PROCESS_ATTACH], 1);

    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(first, "SampleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);

    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(sampleModuleLog[DLL_PROCESS_DETACH], 0);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(sampleModuleLog[DLL_PROCESS_DETACH], 1);
    // The previous call gave up the last reference, so the handle no longer names a module.
    EXPECT_FALSE(FreeLibrary(first));
}

TEST_F(ModuleLoading, LoadAgainAfterUnloadAttachesAgain) {
    for (int round = 1; round <= 2; ++round) {
        HMODULE module = LoadLibraryW(samplePath().c_str());
        ASSERT_NE(module, nullptr);
        // The counts run on across rounds: the second load must bring a second attach, not reuse
        // the first.
        EXPECT_EQ(sampleModuleLog[DLL_PROCESS_ATTACH], round);
        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_EQ(sampleModuleLog[DLL_PROCESS_DETACH], round);
    }
}

TEST_F(ModuleLoading, RefusedAttachFailsTheLoad) {
    sampleModuleRefuse = 1;
    EXPECT_EQ(LoadLibraryW(samplePath().c_str()), nullptr);
    // A module that refused its attach is unloaded without a detach call.
    EXPECT_EQ(sampleModuleLog[DLL_PROCESS_DETACH], 0);
}

TEST_F(ModuleLoading, MissingFileFails) {
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/libNothing.so"), nullptr);
    EXPECT_EQ(LoadLibraryW(u""), nullptr);
}

TEST(Interlocked, IncrementAndDecrementReturnNewValue) {
    LONG count = 1;
    EXPECT_EQ(InterlockedIncrement(&count), 2);
    EXPECT_EQ(InterlockedDecrement(&count), 1);
    EXPECT_EQ(InterlockedDecrement(&count), 0);
}

}  // namespace
