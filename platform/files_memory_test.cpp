// The device in memory against a host root: the same calls, in the same order,
// must give the same results, errors and bytes on both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/test_device_root.h"
#include "platform/test_hooks.h"

namespace {

// What each call gave, one line per call, to compare the two devices by.
class Transcript {
  public:
    // The call stands in the result argument, so it has finished before this body reads
    // GetLastError: a result of 1 with error 0 for "mkdir a" becomes the line "mkdir a -> 1 (0)".
    void note(const std::string& what, unsigned long long result) {
        text_ +=
            what + " -> " + std::to_string(result) + " (" + std::to_string(GetLastError()) + ")\n";
    }
    // Carries no error code, as readUpTo has noted the read's own. Zero bytes stay in the string
    // and take part in the comparison.
    void bytes(const std::string& what, const std::string& got) {
        text_ += what + " -> \"" + got + "\"\n";
    }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Clears the last error first, so that the error noted after an open cannot stem from an earlier
// call.
HANDLE open(LPCWSTR path, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    SetLastError(0);
    return CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// count is only a ceiling: the result is cut to the bytes that arrived, and is empty when none
// did. As an argument of Transcript::bytes it runs first, so its "read" line comes before the line
// with the bytes.
std::string readUpTo(HANDLE file, DWORD count, Transcript& t) {
    std::string bytes(count, '\0');
    DWORD got = 0;
    SetLastError(0);
    t.note("read", ReadFile(file, bytes.data(), count, &got, nullptr));
    bytes.resize(got);
    return bytes;
}

// Notes success and byte count apart, so a short write shows. put starts at 0, which is what gets
// noted if a failing call leaves it alone.
void write(HANDLE file, const std::string& bytes, Transcript& t) {
    DWORD put = 0;
    SetLastError(0);
    t.note("write", WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    t.note("written", put);
}

// Both queries are noted, each with a cleared error, so they can be held against each other as
// well as across devices. The write time in data is not noted, since it would differ from run to
// run.
void attributes(LPCWSTR path, Transcript& t) {
    SetLastError(0);
    t.note("attributes", GetFileAttributesW(path));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    SetLastError(0);
    BOOL found = GetFileAttributesExW(path, GetFileExInfoStandard, &data);
    t.note("attributesEx", found);
    // The high half is widened before the shift, as shifting 32 bits by 32 is undefined. High 1
    // and low 5 give 4294967301.
    if (found) t.note("size", data.nFileSizeLow | static_cast<uint64_t>(data.nFileSizeHigh) << 32);
}

// Paths whose attributes and opening both devices must judge alike.
const LPCWSTR PATHS[] = {
    u"\\",        u"\\a",          u"\\a\\",         u"\\a\\f",   u"\\a\\f\\",
    u"\\a\\f\\g", u"\\missing\\f", u"\\a\\..\\a\\f", u"\\a\\\\f", u"relative",
    u"\\a\\f.",   u"\\a\\b\\c\\d", u"\\a\\b",        u"\\a\\new", u"\\a\\<",
};

// The order matters: where CREATE_NEW succeeds, the dispositions after it meet an existing file. 0
// and 6 lie on either side of the valid values 1 to 5.
const DWORD DISPOSITIONS[] = {
    CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING, 0, 6};

// Every call of the file services on the current device, in a fixed order.
std::string runScript() {
    // The steps build on one another and need an empty device: \a made here holds the files of
    // every later section, and \a\b must last until the folder move.
    Transcript t;
    // Cleared once for the whole group. The calls below do not clear it again, so the transcript
    // also shows whether a success leaves the error of the failure before it standing.
    SetLastError(0);
    t.note("mkdir a", CreateDirectoryW(u"\\a", nullptr));
    t.note("mkdir a again", CreateDirectoryW(u"\\a", nullptr));
    t.note("mkdir a\\b", CreateDirectoryW(u"\\a\\b", nullptr));
    t.note("mkdir missing\\b", CreateDirectoryW(u"\\missing\\b", nullptr));
    t.note("mkdir root", CreateDirectoryW(u"\\", nullptr));

    HANDLE f = open(u"\\a\\f", CREATE_NEW);
    t.note("create f", f != INVALID_HANDLE_VALUE);
    write(f, "hello world", t);
    // The write left the position at 11. From 6 the first read gets "world", and the second starts
    // at the end of the file.
    t.note("seek 6", SetFilePointer(f, 6, nullptr, FILE_BEGIN));
    t.bytes("rest", readUpTo(f, 100, t));
    t.bytes("at end", readUpTo(f, 100, t));
    // Five back from the end at 11 is 6, so "there" replaces "world" and the size stays 11.
    t.note("seek -5 end", SetFilePointer(f, -5, nullptr, FILE_END));
    write(f, "there", t);
    t.note("seek -3 current", SetFilePointer(f, -3, nullptr, FILE_CURRENT));
    // From position 8 this would land at -92.
    t.note("seek before 0", SetFilePointer(f, -100, nullptr, FILE_CURRENT));
    t.note("seek bad method", SetFilePointer(f, 0, nullptr, 7));
    // The end is at 11. The size is noted after an empty write at 20 and again once "!" lands
    // there, which makes it 21 with a gap from 11 to 19 that the read of the whole file must show
    // alike.
    t.note("seek past end", SetFilePointer(f, 20, nullptr, FILE_BEGIN));
    write(f, "", t);
    t.note("size after empty write", GetFileSize(f, nullptr));
    write(f, "!", t);
    t.note("size", GetFileSize(f, nullptr));
    t.note("seek 0", SetFilePointer(f, 0, nullptr, FILE_BEGIN));
    t.bytes("whole", readUpTo(f, 100, t));
    t.note("flush", FlushFileBuffers(f));
    t.note("close", CloseHandle(f));
    // Nothing is opened after the first close, so the old handle value cannot have come to name
    // another file.
    t.note("close again", CloseHandle(f));
    t.note("read closed", ReadFile(f, nullptr, 0, nullptr, nullptr));

    // Each of the two handles lacks the access that the call made on it needs.
    HANDLE readOnly = open(u"\\a\\f", OPEN_EXISTING, GENERIC_READ);
    write(readOnly, "x", t);
    CloseHandle(readOnly);
    HANDLE writeOnly = open(u"\\a\\f", OPEN_EXISTING, GENERIC_WRITE);
    t.bytes("read write-only", readUpTo(writeOnly, 4, t));
    CloseHandle(writeOnly);

    // The paths share one device, so files made or emptied under one spelling are met by the paths
    // after it.
    for (LPCWSTR path : PATHS) {
        // Narrows each UTF-16 unit to a char, which keeps the name intact only while PATHS holds
        // plain ASCII.
        std::string name(path, path + std::char_traits<char16_t>::length(path));
        attributes(path, t);
        for (DWORD disposition : DISPOSITIONS) {
            HANDLE h = open(path, disposition);
            t.note(name + " open " + std::to_string(disposition), h != INVALID_HANDLE_VALUE);
            if (h != INVALID_HANDLE_VALUE) {
                // The size tells the dispositions that empty a file from those that keep its
                // bytes.
                t.note("size", GetFileSize(h, nullptr));
                CloseHandle(h);
            }
        }
    }

    // A rewrite as the dictionaries make it: X.new complete and flushed, X
    // deleted under no handle, X.new moved in.
    HANDLE kept = open(u"\\a\\f", OPEN_EXISTING);
    HANDLE next = open(u"\\a\\f.new", CREATE_ALWAYS);
    write(next, "new content", t);
    t.note("flush new", FlushFileBuffers(next));
    CloseHandle(next);
    // \a\f still exists here, and MoveFileW does not replace a file. X.new therefore has to wait
    // until the name is free.
    t.note("move over existing", MoveFileW(u"\\a\\f.new", u"\\a\\f"));
    t.note("delete f", DeleteFileW(u"\\a\\f"));
    t.note("delete f again", DeleteFileW(u"\\a\\f"));
    // kept was opened before the delete, so this notes whether a handle outlives the name of its
    // file.
    t.note("seek kept", SetFilePointer(kept, 0, nullptr, FILE_BEGIN));
    t.bytes("deleted file through its handle", readUpTo(kept, 100, t));
    CloseHandle(kept);
    t.note("move in", MoveFileW(u"\\a\\f.new", u"\\a\\f"));
    // The move before took \a\f.new away, so the source is missing here; in the next call it is
    // the target's folder.
    t.note("move missing", MoveFileW(u"\\a\\f.new", u"\\a\\g"));
    t.note("move into missing folder", MoveFileW(u"\\a\\f", u"\\missing\\f"));
    attributes(u"\\a\\f", t);
    attributes(u"\\a\\f.new", t);
    t.note("delete folder", DeleteFileW(u"\\a\\b"));
    t.note("delete root", DeleteFileW(u"\\"));

    // A folder moves with what is in it.
    HANDLE inside = open(u"\\a\\b\\in", CREATE_NEW);
    write(inside, "inside", t);
    CloseHandle(inside);
    t.note("move folder", MoveFileW(u"\\a\\b", u"\\a\\c"));
    attributes(u"\\a\\b\\in", t);
    attributes(u"\\a\\c\\in", t);

    // Injected faults strike the same call on both.
    HANDLE g = open(u"\\a\\g", CREATE_ALWAYS);
    // Each fault is set just ahead of the calls it is meant for, since any call of that kind in
    // between could use it up.
    ceInjectFileFault(CE_FAULT_WRITE, 2, 3);
    write(g, "first", t);
    write(g, "second", t);
    ceInjectFileFault(CE_FAULT_READ, 1, -1);
    t.note("seek g", SetFilePointer(g, 0, nullptr, FILE_BEGIN));
    t.bytes("failed read", readUpTo(g, 100, t));
    t.bytes("read g", readUpTo(g, 100, t));
    ceInjectFileFault(CE_FAULT_FLUSH, 1, 0);
    t.note("failed flush", FlushFileBuffers(g));
    CloseHandle(g);
    ceInjectFileFault(CE_FAULT_DELETE, 1, 0);
    t.note("failed delete", DeleteFileW(u"\\a\\g"));
    ceInjectFileFault(CE_FAULT_MOVE, 1, 0);
    t.note("failed move", MoveFileW(u"\\a\\g", u"\\a\\h"));
    // Shows what the failed delete and the failed move left behind under the old name and the new
    // one.
    attributes(u"\\a\\g", t);
    attributes(u"\\a\\h", t);
    // Must stay the last note and keep its label: the test cuts the transcript at the last
    // "calls".
    t.note("calls", ceFileCallCount(CE_FAULT_READ | CE_FAULT_WRITE | CE_FAULT_FLUSH |
                                    CE_FAULT_DELETE | CE_FAULT_MOVE));
    // A fault still pending would strike the next script or test.
    ceClearFileFaults();
    return t.text();
}

// The script checks no value itself. The host root's transcript is the standard, so only a
// difference between the devices fails here.
TEST(MemoryDeviceTest, GivesWhatAHostRootGives) {
    std::string host;
    {
        // The inner block ends the host root before the device in memory is set; only the
        // transcript outlives it.
        TempDeviceRoot root;
        ASSERT_TRUE(root.ok());
        host = runScript();
    }
    ASSERT_TRUE(ceSetMemoryDevice());
    std::string memory = runScript();
    // Again on a fresh device: the device in memory parses each path once, so
    // now every answer comes from paths parsed before, on other entries.
    ASSERT_TRUE(ceSetMemoryDevice());
    std::string again = runScript();
    ceSetDeviceRoot(nullptr);
    // The call counts run on from the first script: compare what precedes them.
    auto body = [](const std::string& text) { return text.substr(0, text.rfind("calls")); };
    EXPECT_EQ(body(host), body(memory));
    EXPECT_EQ(body(host), body(again));
}

TEST(MemoryDeviceTest, WriteTimesMoveOnAndARootSetLeavesMemory) {
    ASSERT_TRUE(ceSetMemoryDevice());
    EXPECT_STREQ(ceGetDeviceRoot(), "");
    char host[64];
    EXPECT_FALSE(ceDevicePathToHost(u"\\f", host, sizeof host));
    HANDLE f = open(u"\\f", CREATE_NEW);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
    ASSERT_TRUE(GetFileAttributesExW(u"\\f", GetFileExInfoStandard, &before));
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, "x", 1, &put, nullptr));
    ASSERT_TRUE(GetFileAttributesExW(u"\\f", GetFileExInfoStandard, &after));
    // No pause lies between creation and write, so the write must get a time of its own. The low
    // half counts steps of 100 ns, fine enough to show it.
    EXPECT_NE(before.ftLastWriteTime.dwLowDateTime, after.ftLastWriteTime.dwLowDateTime);
    CloseHandle(f);

    TempDeviceRoot root;  // a host root again: the memory's files are gone
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(GetFileAttributesW(u"\\f"), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(ceSetMemoryDevice());
    EXPECT_EQ(GetFileAttributesW(u"\\f"), INVALID_FILE_ATTRIBUTES);  // a new device is empty
    ceSetDeviceRoot(nullptr);
}

}  // namespace
