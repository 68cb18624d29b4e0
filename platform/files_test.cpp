/*
 * Tests the device's file calls on a temporary host directory that stands for the device's root.
 * Files are prepared and inspected through host paths (spit, slurp, std::filesystem) and worked on
 * in between through device paths and handles (openFile, readAll, writeText), so that one side
 * checks the other. Injected faults are armed without naming a file or a handle, so the fixture
 * clears them around each test, lest one left pending strike in the next. Where a test needs a
 * process to die or a second one to compete for a file, it forks, and the child answers by its
 * exit status.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/test_device_root.h"
#include "platform/test_hooks.h"

namespace fs = std::filesystem;

namespace {

// Printable form of a device path for failure messages.
std::string shown(const char16_t* path) {
    std::string text;
    for (; *path != 0; ++path) {
        char16_t u = *path;
        // Printable ASCII goes out as it is. Anything else is written as its UTF-16 unit in hex,
        // so that a control character or a lone surrogate, which has no UTF-8 form, still shows in
        // the message: 0xD800 becomes <D800>.
        if (u >= 0x20 && u < 0x7F) {
            text += static_cast<char>(u);
        } else {
            // A 16-bit unit takes at most four hex digits, so the escape is six characters and a
            // terminator, seven of the eight bytes.
            char escape[8];
            snprintf(escape, sizeof escape, "<%04X>", static_cast<unsigned>(u));
            text += escape;
        }
    }
    return text;
}

// Gives an empty string for a file that cannot be opened, just as for an empty one. Where the
// difference matters the caller checks fs::exists as well.
std::string slurp(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is on the host file,
// and the file closed, before this returns. An existing file is truncated and rewritten in place:
// a handle already open on it sees the new content.
void spit(const std::string& hostPath, const std::string& text) {
    std::ofstream(hostPath, std::ios::binary) << text;
}

// Shares reading and writing, so that a test can hold several handles on one file. The tests of
// exclusive opens call CreateFileW themselves.
HANDLE openFile(LPCWSTR path, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Makes a single ReadFile call and does not loop, so a short read shows as a short string.
// "<fail>" tells a failed call from the empty result at the end of the file.
std::string readAll(HANDLE file, DWORD max = 4096) {
    std::string text(max, '\0');
    DWORD got = 0;
    if (!ReadFile(file, text.data(), max, &got, nullptr)) return "<fail>";
    text.resize(got);
    return text;
}

// True only when the call succeeds and every byte was taken, so a short write counts as false here
// even if WriteFile reports success. The number of bytes goes to written in either case.
bool writeText(HANDLE file, const std::string& text, DWORD* written = nullptr) {
    DWORD put = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    if (written != nullptr) *written = put;
    return ok && put == text.size();
}

class FilesTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // usable root.
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        ceClearFileFaults();
    }
    void TearDown() override { ceClearFileFaults(); }
    TempDeviceRoot root;
};

// Every way out of the device root, and names the device could not hold.
const char16_t* const BAD_PATHS[] = {
    u"\\..\\outside",
    u"\\..",
    u"\\Dic\\..\\..\\outside",
    u"\\Dic\\..\\word",  // stays inside, but ".." is never resolved
    u"\\.",
    u"\\Dic\\.\\word",
    u"\\...",
    u"\\.. ",
    u"\\Dic\\word.",
    u"C:\\outside",
    u"\\C:\\outside",
    u"\\Dic/../../outside",
    u"/outside",
    u"\\..\\/outside",
    u"\\\\server\\share",
    u"\\Dic\\\\word",
    u"outside",
    u"",
    u"\\a\x01"
    u"b",
    u"\\a*b",
    u"\\a?b",
    u"\\\xD800x",  // lone surrogate
    u"\\x\xDC00",
};

TEST_F(FilesTest, PathsLeavingTheRootAreRefused) {
    // Something to find if a path were resolved against the root's parent or "/".
    const std::string parent = fs::path(root.path()).parent_path().string();
    for (const char16_t* path : BAD_PATHS) {
        SCOPED_TRACE(shown(path));
        // Cleared for each path, so that the check below cannot pass on an error left by the path
        // before.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(openFile(path, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_FALSE(CreateDirectoryW(path, nullptr));
        EXPECT_FALSE(DeleteFileW(path));
        char host[PATH_MAX];
        EXPECT_FALSE(ceDevicePathToHost(path, host, sizeof host));
    }
    // With ".." resolved, OPEN_ALWAYS on the first path would have created this file beside the
    // root. The root must be empty too: a path such as \Dic\..\word, which would end inside it, is
    // refused without leaving anything behind.
    EXPECT_FALSE(fs::exists(parent + "/outside"));
    EXPECT_TRUE(fs::is_empty(root.path()));
    EXPECT_EQ(openFile(nullptr, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, OverLongPathIsRefusedNotCut) {
    // One backslash and 258 letters make 259 units, and the terminator is the 260th. The host path
    // is longer by the root's own length, so the limit applies to the device path and not to the
    // mapped one.
    std::u16string path = u"\\" + std::u16string(MAX_PATH - 2, u'a');  // 259 units: fits
    char host[PATH_MAX];
    EXPECT_TRUE(ceDevicePathToHost(path.c_str(), host, sizeof host));
    path += u'a';  // 260 units, no room for the terminator
    EXPECT_FALSE(ceDevicePathToHost(path.c_str(), host, sizeof host));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(openFile(path.c_str(), OPEN_ALWAYS), INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, LinksInsideTheRootAreNotFollowed) {
    // Lies beside the root and not below it, so a link to it leads out. The test removes it itself
    // at the end.
    std::string outside = root.path() + "-outside";
    ASSERT_TRUE(fs::create_directory(outside));
    spit(outside + "/secret", "secret");
    fs::create_directory_symlink(outside, root.host("linkdir"));
    fs::create_symlink(outside + "/secret", root.host("linkfile"));
    // The target does not exist. An open that creates and follows links would make it outside the
    // root, which is why its absence is checked below.
    fs::create_symlink(outside + "/created", root.host("dangling"));

    // The links are met in both positions: as the last name (to a file, to nothing, to a folder)
    // and as a folder on the way, there with an existing and with a new name behind it.
    for (const char16_t* path :
         {u"\\linkdir\\secret", u"\\linkfile", u"\\dangling", u"\\linkdir\\new", u"\\linkdir"}) {
        SCOPED_TRACE(shown(path));
        EXPECT_EQ(openFile(path, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
        char host[PATH_MAX];
        EXPECT_FALSE(ceDevicePathToHost(path, host, sizeof host));
    }
    EXPECT_FALSE(CreateDirectoryW(u"\\linkdir\\sub", nullptr));
    EXPECT_FALSE(DeleteFileW(u"\\linkfile"));
    EXPECT_EQ(slurp(outside + "/secret"), "secret");
    EXPECT_FALSE(fs::exists(outside + "/created"));
    EXPECT_FALSE(fs::exists(outside + "/new"));
    fs::remove_all(outside);
}

// A folder the store holds open that another program removed and made anew
// between two calls is the new one for every call, a file's attributes included.
TEST_F(FilesTest, AFolderRemovedAndMadeAnewBetweenCallsIsLookedUpAgain) {
    fs::create_directories(root.host("Dic/word"));
    spit(root.host("Dic/word/a"), "old");
    WIN32_FILE_ATTRIBUTE_DATA data;
    // This first lookup makes the store open the folder, so that the changes below happen behind a
    // folder it already knows.
    ASSERT_TRUE(GetFileAttributesExW(u"\\Dic\\word\\a", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 3u);
    struct Change {
        const char* name;
        void (*apply)(const std::string& folder);
    };
    const Change changes[] = {
        {"removed with its files", [](const std::string& folder) { fs::remove_all(folder); }},
        {"its file removed first",
         [](const std::string& folder) {
             fs::remove(folder + "/a");
             fs::remove(folder);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply(root.host("Dic/word"));
        fs::create_directories(root.host("Dic/word"));
        spit(root.host("Dic/word/a"), "newer");
        // The 5 bytes expected are those of "newer". A lookup through the removed folder would
        // find no entry at all, since its files went with it.
        ASSERT_TRUE(GetFileAttributesExW(u"\\Dic\\word\\a", GetFileExInfoStandard, &data));
        EXPECT_EQ(data.nFileSizeLow, 5u);
        // Creating a file is checked besides looking one up: the host refuses to create a name in
        // a folder that has been removed, even through a descriptor still open on it.
        HANDLE file = CreateFileW(u"\\Dic\\word\\b", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        EXPECT_TRUE(fs::exists(root.host("Dic/word/b")));
        // The second change removes only the file a and then the folder, and fs::remove throws on
        // a folder that is not empty, so b must not stay behind. CREATE_NEW would also fail if it
        // were still there.
        fs::remove(root.host("Dic/word/b"));
    }
}

TEST_F(FilesTest, DevicePathsMapBelowTheRoot) {
    char host[PATH_MAX];
    // Expected paths are built on the root as the store reports it, so the comparison does not
    // depend on how root.path() spells the same folder.
    const std::string canonical = ceGetDeviceRoot();
    // Neither folder exists in the fresh root: mapping a path does not need its target to be
    // there.
    ASSERT_TRUE(ceDevicePathToHost(u"\\Dic\\word\\word0A", host, sizeof host));
    EXPECT_EQ(std::string(host), canonical + "/Dic/word/word0A");
    ASSERT_TRUE(ceDevicePathToHost(u"\\", host, sizeof host));
    EXPECT_EQ(std::string(host), canonical);
    // The root and "/Dic" fill exactly this many bytes, so the buffer is one short for the
    // terminator.
    EXPECT_FALSE(ceDevicePathToHost(u"\\Dic", host, canonical.size() + 4));  // no room for 0
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // UTF-16 on the device, UTF-8 on the host: 辞書 and an astral character.
    HANDLE file = openFile(u"\\\u8F9E\u66F8\U0001F600", CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    // The two kanji take three bytes each and the last character four. In UTF-16 it is a surrogate
    // pair, which must be joined before encoding; its halves encoded singly would give two
    // sequences of three bytes.
    EXPECT_TRUE(fs::exists(root.host("\xE8\xBE\x9E\xE6\x9B\xB8\xF0\x9F\x98\x80")));
}

// The error is checked for successful opens too: ERROR_ALREADY_EXISTS after OPEN_ALWAYS or
// CREATE_ALWAYS is how a caller learns that the file was there before.
struct DispositionCase {
    const char* name;
    DWORD disposition;
    bool existsBefore;
    bool opens;
    DWORD error;          // GetLastError after the call
    const char* content;  // file content afterwards; nullptr: no file
};

// Each disposition appears twice, with the file missing and with it present. The content "old"
// surviving or not tells an open that keeps the file from one that truncates it.
const DispositionCase DISPOSITIONS[] = {
    {"open always, missing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"open always, existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
    {"create new, missing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
    {"create new, existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
    {"create always, missing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"create always, existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
    {"open existing, missing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"open existing, existing", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
    {"truncate existing, missing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"truncate existing, existing", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
};

TEST_F(FilesTest, Dispositions) {
    for (const DispositionCase& c : DISPOSITIONS) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left; for a missing file fs::remove just returns false.
        fs::remove(root.host("f"));
        if (c.existsBefore) spit(root.host("f"), "old");
        HANDLE file = openFile(u"\\f", c.disposition);
        // Read straight after the open, before another device call can change it.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        EXPECT_EQ(fs::exists(root.host("f")), c.content != nullptr);
        if (c.content != nullptr) {
            EXPECT_EQ(slurp(root.host("f")), c.content);
        }
    }
    // The last row leaves f in place, so this open is refused for its disposition, 0 being none of
    // the defined values, and not for a missing file.
    EXPECT_EQ(openFile(u"\\f", 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FilesTest, OpenAlwaysCreatesFilesInExistingDirectoriesOnly) {
    // OPEN_ALWAYS creates the file itself but no folder on the way to it. The error is then
    // ERROR_PATH_NOT_FOUND, where a missing last name gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(openFile(u"\\Dic\\word\\word0A", OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(fs::exists(root.host("Dic")));

    ASSERT_TRUE(CreateDirectoryW(u"\\Dic", nullptr));
    // A trailing backslash is accepted for a folder; the open of word0A with one, at the end of
    // this test, is refused.
    ASSERT_TRUE(CreateDirectoryW(u"\\Dic\\word\\", nullptr));
    HANDLE file = openFile(u"\\Dic\\word\\word0A", OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(fs::is_regular_file(root.host("Dic/word/word0A")));

    // A directory is not a file.
    EXPECT_EQ(openFile(u"\\Dic\\word", OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(openFile(u"\\Dic\\word\\word0A\\", OPEN_ALWAYS), INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, ReadWriteAndSeek) {
    HANDLE file = openFile(u"\\f", CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(writeText(file, "hello world"));
    EXPECT_EQ(GetFileSize(file, nullptr), 11u);

    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    EXPECT_EQ(readAll(file, 3), "wor");
    // The read of "wor" moved the pointer from 6 to 9, so five back is 4. The next read takes two
    // bytes there, and five before the end of 11 bytes is 6 again.
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_CURRENT), 4u);
    EXPECT_EQ(readAll(file, 2), "o ");
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(readAll(file), "world");
    EXPECT_EQ(readAll(file), "");  // at the end: success with nothing

    // Before the start: refused, the pointer stays.
    EXPECT_EQ(SetFilePointer(file, -12, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // A move by 0 from the current position only reports the pointer. The refused one would have
    // gone to 11 - 12 = -1.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 11u);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);

    LONG high = 0;
    EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_BEGIN), 0u);
    EXPECT_EQ(high, 0);
    ASSERT_TRUE(writeText(file, "J"));
    // The file has 11 bytes, so the pointer stands at 13 and the one byte written there makes the
    // size 14. The bytes 11 and 12 in between were never written and read as zeros.
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_END), 13u);  // past the end: writing fills
    ASSERT_TRUE(writeText(file, "!"));
    // Starts at a value that cannot be right, so that the zero below shows the call stored the
    // high half.
    DWORD sizeHigh = 99;
    EXPECT_EQ(GetFileSize(file, &sizeHigh), 14u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_TRUE(CloseHandle(file));
    // The length is given because the text holds zeros: a string made from the literal alone would
    // end before the first of them.
    EXPECT_EQ(slurp(root.host("f")), std::string("Jello world\0\0!", 14));
}

TEST_F(FilesTest, AccessRightsOfTheHandle) {
    spit(root.host("f"), "data");
    HANDLE reader = openFile(u"\\f", OPEN_EXISTING, GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(writeText(reader, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The refused write left the pointer at the start, so the whole content is read.
    EXPECT_EQ(readAll(reader), "data");
    HANDLE writer = openFile(u"\\f", OPEN_EXISTING, GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // A handle opened for writing alone cannot read. The failed read does not move its pointer
    // either, so the "D" below replaces the first byte.
    EXPECT_EQ(readAll(writer), "<fail>");
    EXPECT_TRUE(writeText(writer, "D"));
    EXPECT_TRUE(CloseHandle(writer));
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_EQ(slurp(root.host("f")), "Data");
}

TEST_F(FilesTest, UnknownAndClosedHandlesFailCleanly) {
    HANDLE file = openFile(u"\\f", CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(file));
    int onStack = 0;
    // A handle no longer open, the value a failed open returns, null, and the address of ordinary
    // memory that never was a handle: each has to be recognised as no open file.
    for (HANDLE bad : {file, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr),
                       static_cast<HANDLE>(&onStack)}) {
        char byte;
        // Preset, so that the 0 expected after the failed read shows that the count is written on
        // failure too.
        DWORD got = 7;
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(ReadFile(bad, &byte, 1, &got, nullptr));
        EXPECT_EQ(got, 0u);
        EXPECT_FALSE(WriteFile(bad, &byte, 1, &got, nullptr));
        EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    }
}

TEST_F(FilesTest, AttributesDirectoriesAndDeletion) {
    EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"\\Dic"), INVALID_FILE_ATTRIBUTES);
    // The two errors differ by what is missing: the last name gives ERROR_FILE_NOT_FOUND, a folder
    // on the way to it ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\Dic\\word"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    EXPECT_TRUE(CreateDirectoryW(u"\\Dic", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"\\Dic", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(u"\\No\\Dic", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\Dic"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"\\Dic\\"), FILE_ATTRIBUTE_DIRECTORY);

    spit(root.host("Dic/f"), "x");
    EXPECT_EQ(GetFileAttributesW(u"\\Dic\\f"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(u"\\Dic\\f\\"), INVALID_FILE_ATTRIBUTES);
    // Taking the host's write permission away is what makes the device see the file as read-only.
    fs::permissions(root.host("Dic/f"), fs::perms::owner_read);
    EXPECT_EQ(GetFileAttributesW(u"\\Dic\\f"), FILE_ATTRIBUTE_READONLY);

    EXPECT_FALSE(DeleteFileW(u"\\Dic"));  // a directory
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The file is still read-only here and is deleted all the same: on the host, removing a name
    // needs write permission on its folder, not on the file.
    EXPECT_TRUE(DeleteFileW(u"\\Dic\\f"));
    EXPECT_FALSE(DeleteFileW(u"\\Dic\\f"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(fs::is_empty(root.host("Dic")));
}

TEST_F(FilesTest, WithoutARootEveryPathIsRefused) {
    // A null root is accepted and means none; it is then reported as an empty string, not as null.
    // From there even "\" has no attributes.
    ASSERT_TRUE(ceSetDeviceRoot(nullptr));
    EXPECT_STREQ(ceGetDeviceRoot(), "");
    EXPECT_EQ(openFile(u"\\f", OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(ceSetDeviceRoot((root.path() + "/missing").c_str()));
}

TEST_F(FilesTest, InjectedFailedAndShortTransfers) {
    HANDLE file = openFile(u"\\f", CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // The second write fails and moves nothing; the one after it works again.
    ceInjectFileFault(CE_FAULT_WRITE, 2, -1);
    DWORD put = 99;
    // Calls are counted from the moment the fault is armed: "ab" is the first write, "cd" the
    // second, which is struck, and "ef" the third.
    EXPECT_TRUE(writeText(file, "ab"));
    EXPECT_FALSE(writeText(file, "cd", &put));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(put, 0u);
    EXPECT_TRUE(writeText(file, "ef"));

    // A short write reports success with the bytes it moved.
    ceInjectFileFault(CE_FAULT_WRITE, 1, 3);
    // Calls WriteFile directly because writeText would report the short write as a failure. Of the
    // five bytes three are moved.
    WriteFile(file, "ghijk", 5, &put, nullptr);
    EXPECT_EQ(put, 3u);
    // The struck "cd" left no gap: "ab", "ef" and "ghi" follow one another. They are on the host
    // file while the handle is still open.
    EXPECT_EQ(slurp(root.host("f")), "abefghi");

    // Reads: the next one fails, the one after it is short; faults of both kinds pend at once.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ceInjectFileFault(CE_FAULT_READ, 1, -1);
    // The read struck by the first fault counts as well, so 2 is the read right after it. That one
    // gets 2 bytes, and since the failed read moved nothing they are "ab".
    ceInjectFileFault(CE_FAULT_READ, 2, 2);
    EXPECT_EQ(readAll(file), "<fail>");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
    EXPECT_EQ(readAll(file), "ab");
    EXPECT_EQ(readAll(file), "efghi");

    // Cleared faults do not strike.
    ceInjectFileFault(CE_FAULT_READ | CE_FAULT_WRITE, 1, -1);
    ceClearFileFaults();
    // The reads above ended at byte 7, the end of the file, so this is appended.
    EXPECT_TRUE(writeText(file, "!"));
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(readAll(file), "abefghi!");
    EXPECT_TRUE(CloseHandle(file));
}

// CE semantics: a move never replaces an existing file; deletions and moves are
// flushed to the storage before they return.
TEST_F(FilesTest, MoveDoesNotReplaceAndFlushWorksOnOpenFiles) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Dic", nullptr));
    spit(root.host("Dic/a"), "old");
    spit(root.host("Dic/a.new"), "new");
    // A refused move leaves both names as they were, which is why a caller that wants to replace a
    // file must first delete it or move it aside, as is done below.
    EXPECT_FALSE(MoveFileW(u"\\Dic\\a.new", u"\\Dic\\a"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(slurp(root.host("Dic/a")), "old");
    EXPECT_FALSE(MoveFileW(u"\\Dic\\missing", u"\\Dic\\b"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileW(u"\\Dic\\a", u"\\..\\a"));
    EXPECT_TRUE(DeleteFileW(u"\\Dic\\a"));
    EXPECT_TRUE(MoveFileW(u"\\Dic\\a.new", u"\\Dic\\a"));
    EXPECT_EQ(slurp(root.host("Dic/a")), "new");
    EXPECT_FALSE(fs::exists(root.host("Dic/a.new")));

    HANDLE file = openFile(u"\\Dic\\a", OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeText(file, "N"));
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(slurp(root.host("Dic/a")), "New");
}

// Size and write time come from the path, so a file replaced under an open handle
// is seen; two changes of the same size a few milliseconds apart differ in time.
TEST_F(FilesTest, AttributesExSeeReplacedFilesAndFineTimes) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Dic", nullptr));
    spit(root.host("Dic/f"), "abc");
    WIN32_FILE_ATTRIBUTE_DATA first{}, second{}, replaced{};
    ASSERT_TRUE(GetFileAttributesExW(u"\\Dic\\f", GetFileExInfoStandard, &first));
    EXPECT_EQ(first.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(first.nFileSizeLow, 3u);
    EXPECT_EQ(first.nFileSizeHigh, 0u);
    HANDLE open = openFile(u"\\Dic\\f", OPEN_EXISTING);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    // The host may stamp files from a clock that advances only every few milliseconds. The pause
    // is long enough for the second write to get a time of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    spit(root.host("Dic/f"), "xyz");
    ASSERT_TRUE(GetFileAttributesExW(u"\\Dic\\f", GetFileExInfoStandard, &second));
    EXPECT_EQ(second.nFileSizeLow, 3u);
    // The size is the same, so only the time can tell the change. In units of 100 ns, 20 ms are
    // 200,000, and the low half wraps only after some 429 seconds, so comparing it alone is
    // enough.
    EXPECT_NE(second.ftLastWriteTime.dwLowDateTime, first.ftLastWriteTime.dwLowDateTime);
    spit(root.host("Dic/g"), "longer");
    // Unlike spit, a rename puts another file under the name. The open handle stays on the former
    // one, 3 bytes long, while the path now leads to the 6 bytes of "longer".
    fs::rename(root.host("Dic/g"), root.host("Dic/f"));
    ASSERT_TRUE(GetFileAttributesExW(u"\\Dic\\f", GetFileExInfoStandard, &replaced));
    EXPECT_EQ(replaced.nFileSizeLow, 6u);
    EXPECT_EQ(GetFileSize(open, nullptr), 3u) << "the handle still holds the old file";
    EXPECT_TRUE(CloseHandle(open));
    // A 2026 time in 100-ns units since 1601.
    uint64_t ticks = (static_cast<uint64_t>(first.ftLastWriteTime.dwHighDateTime) << 32) |
                     first.ftLastWriteTime.dwLowDateTime;
    // The bounds lie about 421 and 444 years after 1601, in 2022 and 2044. A time counted from
    // 1970 by mistake would be near 18000000000000000, far below them.
    EXPECT_GT(ticks, 133000000000000000ull);
    EXPECT_LT(ticks, 140000000000000000ull);

    WIN32_FILE_ATTRIBUTE_DATA dir{};
    ASSERT_TRUE(GetFileAttributesExW(u"\\Dic", GetFileExInfoStandard, &dir));
    EXPECT_EQ(dir.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(GetFileAttributesExW(u"\\Dic\\none", GetFileExInfoStandard, &dir));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(GetFileAttributesExW(u"\\Dic\\f", GetFileExInfoStandard, nullptr));

    // Links are not followed, neither as the file nor on the way to it.
    fs::create_symlink(root.host("Dic/f"), root.host("Dic/link"));
    fs::create_directory_symlink(root.host("Dic"), root.host("DicLink"));
    EXPECT_FALSE(GetFileAttributesExW(u"\\Dic\\link", GetFileExInfoStandard, &dir));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(GetFileAttributesExW(u"\\DicLink\\f", GetFileExInfoStandard, &dir));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(GetFileAttributesExW(u"\\Dic\\..\\Dic\\f", GetFileExInfoStandard, &dir));
}

TEST_F(FilesTest, InjectedFlushDeleteAndMoveFaultsHaveNoEffect) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Dic", nullptr));
    spit(root.host("Dic/a"), "a");
    HANDLE file = openFile(u"\\Dic\\a", OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The count runs on from earlier calls, so the test compares differences and not totals.
    const unsigned long long before =
        ceFileCallCount(CE_FAULT_FLUSH | CE_FAULT_DELETE | CE_FAULT_MOVE);
    // With several kinds in one fault each kind counts for itself: the first flush, the first
    // delete and the first move are all struck. The second flush below works again.
    ceInjectFileFault(CE_FAULT_FLUSH | CE_FAULT_DELETE | CE_FAULT_MOVE, 1, -1);
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_FALSE(DeleteFileW(u"\\Dic\\a"));
    EXPECT_FALSE(MoveFileW(u"\\Dic\\a", u"\\Dic\\b"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(slurp(root.host("Dic/a")), "a");
    EXPECT_FALSE(fs::exists(root.host("Dic/b")));
    EXPECT_TRUE(FlushFileBuffers(file));
    // Struck calls are counted like the others: flush, delete and move, and the flush that
    // succeeded.
    EXPECT_EQ(ceFileCallCount(CE_FAULT_FLUSH | CE_FAULT_DELETE | CE_FAULT_MOVE) - before, 4u);
    EXPECT_TRUE(CloseHandle(file));
}

// The chosen call ends the process before it acts; the calls before it took effect.
TEST_F(FilesTest, InjectedCrashStopsTheProcessBeforeTheCall) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Dic", nullptr));
    spit(root.host("Dic/a"), "a");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Here the calls of the chosen kinds are counted together: the write is the first, the
        // move the second, and before that move the process ends with status 42. Closing the file
        // is not among the kinds and does not count.
        ceInjectFileCrash(CE_FAULT_WRITE | CE_FAULT_MOVE, 2, 42);
        HANDLE file = CreateFileW(u"\\Dic\\b", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD put = 0;
        WriteFile(file, "b", 1, &put, nullptr);
        CloseHandle(file);
        MoveFileW(u"\\Dic\\b", u"\\Dic\\c");
        // Reached only if the crash did not strike, and then its status 0 fails the test. _exit
        // ends the child at once, without destructors or exit handlers, so it cannot run on into
        // the parent's tests.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    // Nothing was flushed, yet "b" is there: bytes handed to the host's kernel outlive the process
    // that wrote them. Only a power cut could lose them.
    EXPECT_EQ(slurp(root.host("Dic/b")), "b");
    EXPECT_FALSE(fs::exists(root.host("Dic/c")));
}

TEST_F(FilesTest, AnOpenWithoutSharingExcludesEveryOtherOpen) {
    spit(root.host("f"), "old");
    constexpr DWORD SHARED = FILE_SHARE_READ | FILE_SHARE_WRITE;
    struct Case {
        DWORD first, second;
        DWORD disposition;  // of the second open
        bool opens;
    };
    // The rows follow takeShareLock: 0 takes an exclusive lock and any other mode a shared one.
    // The bits themselves are not matched against the access asked for, so reading shared first
    // and writing shared second go together, although the second open also asks to write.
    const Case cases[] = {
        {0, 0, OPEN_EXISTING, false},
        {0, SHARED, OPEN_EXISTING, false},
        {SHARED, 0, OPEN_EXISTING, false},
        {SHARED, SHARED, OPEN_EXISTING, true},
        {FILE_SHARE_READ, FILE_SHARE_WRITE, OPEN_EXISTING, true},
        {0, SHARED, CREATE_ALWAYS, false},  // refused before it truncates
        {0, SHARED, TRUNCATE_EXISTING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.first << " then " << c.second << " disposition " << c.disposition);
        HANDLE first = CreateFileW(u"\\f", GENERIC_READ, c.first, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // Conflicts with the first open although both are in one process, because a flock lock
        // belongs to the open file and not to the process.
        HANDLE second = CreateFileW(u"\\f", GENERIC_READ | GENERIC_WRITE, c.second, nullptr,
                                    c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        // Holds for the refused CREATE_ALWAYS and TRUNCATE_EXISTING as well: the lock has to be
        // obtained before the file is emptied, or a refused open would destroy the content the
        // holder is using.
        EXPECT_EQ(slurp(root.host("f")), "old");
        // Once the first is closed, the file opens again either way.
        CloseHandle(first);
        second = CreateFileW(u"\\f", GENERIC_READ, c.second, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        CloseHandle(second);
    }
}

TEST_F(FilesTest, SharingHoldsAcrossProcesses) {
    spit(root.host("f"), "old");
    HANDLE held = CreateFileW(u"\\f", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The child's open of its own: 1 when refused as a sharing conflict, 0 when it opened.
    auto childOpen = [] {
        // The child inherits the parent's open file together with its lock, but its own
        // CreateFileW opens the file anew, and that open has to compete for the lock.
        pid_t child = fork();
        if (child == 0) {
            HANDLE file = CreateFileW(u"\\f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            _exit(file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 1
                                                                                            : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child that did not exit normally gives -1, which matches neither expected answer.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(childOpen(), 1);
    // Releases the lock, since the first child has been waited for: an inherited copy still open
    // in a running child would keep it held.
    CloseHandle(held);
    EXPECT_EQ(childOpen(), 0);
}

}  // namespace
