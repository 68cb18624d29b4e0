/*
 * Makes changes in real folders under a temporary device root and checks what a wait on a
 * notification handle then tells. The changes come from forked children, another thread, host file
 * calls and the platform's own calls. The fixture gives its tests a folder with one file and a
 * watch already set on it, while the plain tests make a root of their own because they lose the
 * folder or ask for watches that must be refused. A wait with a timeout of 0 asks for the present
 * state without blocking, and a signal lasts until FindNextChangeNotification re-arms the handle.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/test_device_root.h"

namespace {

// Names cover creating, deleting and renaming; size covers writes; last write covers writes and
// also times set by hand, which arrive as attribute events.
constexpr DWORD WATCHED =
    FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE;

// The temporary stream closes at the end of the statement, so the bytes are in the file on return.
// It bypasses the platform's calls, as another program would.
void writeHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ChangeNotificationTest : public ::testing::Test {
  protected:
    // Folder and file are made before the watch, so their own events are not queued and the first
    // wait of a test can time out.
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        std::filesystem::create_directories(root.host("Dic/word"));
        writeHostFile(root.host("Dic/word/word00"), "a b\r\n");
        watch = FindFirstChangeNotificationW(TEXT("\\Dic\\word"), FALSE, WATCHED);
        ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    }
    // Runs even when SetUp failed, in which case there may be no watch to close.
    void TearDown() override {
        if (watch != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(FindCloseChangeNotification(watch));
        }
    }

    TempDeviceRoot root;
    HANDLE watch = INVALID_HANDLE_VALUE;
};

// Every kind of change another program makes to a file of the folder signals;
// looking changes nothing, and a re-armed notification waits for the next change.
TEST_F(ChangeNotificationTest, AChangeByAnotherProcessSignalsUntilReArmed) {
    // The cases run in order on one folder: "deleted" removes the word01 that "created" made.
    const std::string file = root.host("Dic/word/word00");
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"replaced by a rename",
         [&] {
             writeHostFile(file + ".tmp", "c d\r\n");
             std::rename((file + ".tmp").c_str(), file.c_str());
         }},
        {"written in place", [&] { std::ofstream(file, std::ios::app) << "e f\r\n"; }},
        {"write time set",
         [&] {
             // Leaves the access time alone and sets only the write time, so no bytes change and
             // the attribute event is all that can signal.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             utimensat(AT_FDCWD, file.c_str(), times, 0);
         }},
        {"created", [&] { writeHostFile(root.host("Dic/word/word01"), "g h\r\n"); }},
        {"deleted", [&] { std::filesystem::remove(root.host("Dic/word/word01")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
        WIN32_FILE_ATTRIBUTE_DATA seen;
        // Only the looking matters, so seen is not examined. The watch asks for no access events,
        // and a query must not count as a change.
        GetFileAttributesExW(TEXT("\\Dic\\word\\word00"), GetFileExInfoStandard, &seen);
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
        // The fork is counted in the child alone, so the parent's watch stays usable. The child
        // touches nothing but host files.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            c.change();
            // Skips the exit handlers and buffered output inherited from the parent, which would
            // otherwise run twice.
            _exit(0);
        }
        int status = 0;
        // Once the child has ended its events are queued, so a timeout of 0 is enough below.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);  // until re-armed
        EXPECT_TRUE(FindNextChangeNotification(watch));
        // One change can queue several events: the rename case creates, writes and moves a file.
        // The first wait read them all in one go, so none is left to signal after re-arming.
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
    }
}

// This program's own calls signal too, and a wait with a timeout wakes when
// another thread makes the change.
TEST_F(ChangeNotificationTest, AWaitWakesAtAnotherThreadsChange) {
    std::thread writer([] {
        // Gives the main thread time to block in its wait. Should it come later, the queued event
        // still signals, so the test does not hang on this timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        HANDLE file = CreateFileW(TEXT("\\Dic\\word\\word02"), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(file);
    });
    EXPECT_EQ(WaitForSingleObject(watch, 10000), WAIT_OBJECT_0);
    writer.join();
    EXPECT_TRUE(FindNextChangeNotification(watch));
    // Nothing was written to word02, and closing a file is not among the watched events, so the 20
    // ms run out.
    EXPECT_EQ(WaitForSingleObject(watch, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(MoveFileW(TEXT("\\Dic\\word\\word02"), TEXT("\\Dic\\word\\word03")));
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
}

// A change elsewhere (the folder above, another folder) does not signal.
TEST_F(ChangeNotificationTest, ChangesOutsideTheFolderDoNotSignal) {
    std::filesystem::create_directories(root.host("Dic/phrase"));
    writeHostFile(root.host("Dic/phrase/phrase00"), "x\r\n");
    // A file directly in \Dic, the parent of the watched folder; phrase above is its sibling.
    writeHostFile(root.host("Dic/dict.lock"), "");
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
}

// Once nothing could tell of later changes (the folder moved or removed, the
// device root set anew), the notification stays signalled however re-armed.
TEST(ChangeNotification, StaysSignalledOnceItCanNoLongerWatch) {
    // Removal and move are told by events on the folder itself. Setting the root anew leaves the
    // folder in place, but even the same path gives a new generation, which the next wait
    // compares.
    const struct {
        const char* what;
        std::function<void(TempDeviceRoot&)> loseIt;
    } cases[] = {
        {"folder removed",
         [](TempDeviceRoot& root) { std::filesystem::remove_all(root.host("Dic/word")); }},
        {"folder moved",
         [](TempDeviceRoot& root) {
             std::filesystem::rename(root.host("Dic/word"), root.host("Dic/moved"));
         }},
        {"root set anew", [](TempDeviceRoot& root) { ceSetDeviceRoot(root.path().c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDeviceRoot root;
        ASSERT_TRUE(root.ok());
        std::filesystem::create_directories(root.host("Dic/word"));
        HANDLE watch = FindFirstChangeNotificationW(TEXT("\\Dic\\word"), FALSE, WATCHED);
        ASSERT_NE(watch, INVALID_HANDLE_VALUE);
        c.loseIt(root);
        // The second round is the point: re-arming clears the signal but not the loss, so the wait
        // returns at once again.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
            EXPECT_TRUE(FindNextChangeNotification(watch));
        }
        EXPECT_TRUE(FindCloseChangeNotification(watch));
    }
}

TEST(ChangeNotification, RefusesWhatItCannotWatch) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    std::filesystem::create_directories(root.host("Dic"));
    writeHostFile(root.host("Dic/file"), "");
    // The link leads to a folder inside the root, so it is refused for being a link and not for
    // where it points.
    std::filesystem::create_symlink(root.host("Dic"), root.host("link"));
    const struct {
        const char* what;
        LPCWSTR path;
        BOOL subtree;
        DWORD error;
    } cases[] = {
        {"missing folder", TEXT("\\Dic\\none"), FALSE, ERROR_FILE_NOT_FOUND},
        {"a file", TEXT("\\Dic\\file"), FALSE, ERROR_DIRECTORY},
        {"through a link", TEXT("\\link"), FALSE, ERROR_ACCESS_DENIED},
        {"outside the root", TEXT("\\Dic\\..\\.."), FALSE, 0},
        {"subfolders too", TEXT("\\Dic"), TRUE, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(FindFirstChangeNotificationW(c.path, c.subtree, WATCHED), INVALID_HANDLE_VALUE);
        // An error of 0 in the table means that only the refusal is checked, not its code.
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // The root itself can be watched.
    HANDLE watch = FindFirstChangeNotificationW(TEXT("\\"), FALSE, WATCHED);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindCloseChangeNotification(watch));
    // A file handle is not a notification, nor is a closed one.
    HANDLE file = CreateFileW(TEXT("\\Dic\\file"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Waits look handles up among the notifications alone, so an open file fails at once and does
    // not block.
    EXPECT_EQ(WaitForSingleObject(file, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(file);
    // No notification was made since the close, so the old handle value cannot have come back into
    // use.
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_FAILED);
    EXPECT_FALSE(FindNextChangeNotification(watch));
    EXPECT_FALSE(FindCloseChangeNotification(watch));
    // The device in memory tells of no change: its callers look at the files.
    ASSERT_TRUE(ceSetMemoryDevice());
    // The same path was watched on the host root above, so the refusal comes from the device and
    // not from the path.
    EXPECT_EQ(FindFirstChangeNotificationW(TEXT("\\"), FALSE, WATCHED), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
