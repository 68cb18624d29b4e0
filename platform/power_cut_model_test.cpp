// The power-cut model itself: what a cut may leave after a few file calls, as
// sets of whole devices (each file as path=bytes), and the folder handles that
// make entries durable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/files.h"
#include "platform/test_device_root.h"
#include "platform/test_hooks.h"
#include "platform/test_power_cut.h"

namespace {

using Devices = std::set<std::string>;

// Creates or empties the file, writes the bytes and closes it. True only if every step succeeded;
// the result doesn't say which one failed.
bool writeFile(LPCWSTR path, const std::string& bytes, bool flush) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The flush stands left of &&, so it runs even after a failed write; the close below is
    // ordered the same way, so the handle is never left open.
    if (flush) ok = FlushFileBuffers(file) && ok;
    return CloseHandle(file) && ok;
}

// Flushing the root folder's handle is what makes names created, moved or deleted in it durable;
// flushing a file alone leaves its name open to loss.
bool flushRoot() {
    HANDLE folder = CreateFileW(u"\\", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    bool ok = FlushFileBuffers(folder);
    return CloseHandle(folder) && ok;
}

// One line of text per device, so that whole devices compare as strings: a holding "old" and an
// empty b give "a=old b=", and a device without files gives "(nothing)".
std::string describe(const power_cut::Tree& tree) {
    std::string text;
    for (const auto& [path, bytes] : tree) text += (text.empty() ? "" : " ") + path + "=" + bytes;
    return text.empty() ? "(nothing)" : text;
}

// Every device a cut right after `calls` may leave (the root holds `a`="old",
// durable, before them).
Devices devicesAfter(const std::function<void()>& calls) {
    TempDeviceRoot root;
    EXPECT_TRUE(root.ok());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the fork, and the model, armed later, never sees this write.
    std::ofstream(root.host("a"), std::ios::binary) << "old";
    // Beside the root, not inside it, so that the saved states don't become part of the device.
    const std::string states = root.path() + ".states";
    std::filesystem::create_directories(states);
    // The cut ends the process that suffers it, so the calls run in a child; the model is armed
    // there only, and the parent goes on to the next case without it.
    pid_t child = fork();
    if (child == 0) {
        ceArmPowerCut(0, states.c_str(), power_cut::CUT_EXIT);
        calls();
        cePowerCutNow();
        // Reached only if the cut returns. _exit runs no destructors, so the child's copy of root
        // is not destroyed there.
        _exit(1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == power_cut::CUT_EXIT);
    Devices devices;
    // States that read the same fall together in the set, so only distinct devices count.
    for (const auto& entry : std::filesystem::directory_iterator(states))
        devices.insert(describe(power_cut::readTree(entry.path().string())));
    std::filesystem::remove_all(states);
    return devices;
}

struct ModelCase {
    const char* name;
    std::function<void()> calls;
    Devices expected;
};

TEST(PowerCutModel, ACutLeavesExactlyTheDevicesTheRulesAllow) {
    const ModelCase cases[] = {
        {"nothing done", [] {}, {"a=old"}},
        {"a new file, not flushed: its name and its data each may be lost",
         [] { writeFile(u"\\b", "new", false); },
         {"a=old", "a=old b=", "a=old b=new"}},
        {"a new file flushed, its folder not: its name may be lost",
         [] { writeFile(u"\\b", "new", true); },
         {"a=old", "a=old b=new"}},
        {"a new file and its folder flushed",
         [] {
             writeFile(u"\\b", "new", true);
             flushRoot();
         },
         {"a=old b=new"}},
        {"an existing file rewritten, not flushed",
         [] { writeFile(u"\\a", "newer", false); },
         {"a=old", "a=newer"}},
        {"a move, not flushed: the whole move or none",
         [] { MoveFileW(u"\\a", u"\\b"); },
         {"a=old", "b=old"}},
        {"a delete, then a new file of that name: in that order",
         [] {
             // Neither change to the folder is flushed, so the cut may fall before both, between
             // them or after both; the data is flushed, so "a=" can't appear.
             DeleteFileW(u"\\a");
             writeFile(u"\\a", "new", true);
         },
         {"a=old", "(nothing)", "a=new"}},
        {"a move aside, a move in, a folder flush: all durable",
         [] {
             writeFile(u"\\b", "new", true);
             MoveFileW(u"\\a", u"\\a.old");
             MoveFileW(u"\\b", u"\\a");
             flushRoot();
         },
         {"a=new a.old=old"}},
        {"a delete after the flush may be lost",
         [] {
             MoveFileW(u"\\a", u"\\c");
             flushRoot();
             DeleteFileW(u"\\c");
         },
         {"c=old", "(nothing)"}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set equality fails both for a device the rules forbid and for an allowed one the model
        // misses.
        EXPECT_EQ(devicesAfter(c.calls), c.expected);
    }
}

TEST(PowerCutModel, AFolderHandleIsOnlyFlushedAndClosed) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    std::filesystem::create_directories(root.host("Dic"));
    HANDLE folder = CreateFileW(u"\\Dic", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Stops the test here, as everything below needs a valid handle.
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    char byte = 0;
    DWORD moved = 0;
    EXPECT_FALSE(ReadFile(folder, &byte, 1, &moved, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(WriteFile(folder, &byte, 1, &moved, nullptr));
    EXPECT_TRUE(FlushFileBuffers(folder));
    EXPECT_TRUE(CloseHandle(folder));
    // Without the flag a folder is no file; with it a missing one is still missing.
    EXPECT_EQ(CreateFileW(u"\\Dic", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(u"\\Nowhere", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr),
              INVALID_HANDLE_VALUE);
}

}  // namespace
