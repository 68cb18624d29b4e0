#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/test_device_root.h"
#include "platform/test_hooks.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so that the byte-for-byte comparisons see line ends as they are on disk. A
// file that can't be opened gives the same empty string as an empty file; use fs::exists to tell
// them apart.
std::string slurp(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture object for each test, so root is made anew every time and no
// test starts from the keys of another.
class RegistryTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a usable
    // device root.
    void SetUp() override { ASSERT_TRUE(root.ok()); }

    // Checks with EXPECT, not ASSERT, because a helper that returns a value can't hold a fatal
    // assertion: on failure the test goes on with whatever is in key, null at first.
    HKEY create(HKEY parent, LPCWSTR path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        DWORD ignored;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, 0, nullptr, &key,
                                  disposition != nullptr ? disposition : &ignored),
                  ERROR_SUCCESS);
        return key;
    }
    // Hands back the status unchecked, unlike create(), because many callers expect the open to
    // fail and compare the exact error.
    LONG open(HKEY parent, LPCWSTR path, HKEY* key) {
        return RegOpenKeyExW(parent, path, 0, KEY_QUERY_VALUE, key);
    }
    static LONG setDword(HKEY key, LPCWSTR name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value);
    }
    // The value starts as 0xDEADBEEF, so a query that stores nothing can't pass for one of the
    // small numbers the tests save. The type is checked too: four bytes stored under another type
    // would be a failure.
    static DWORD dword(HKEY key, LPCWSTR name) {
        DWORD value = 0xDEADBEEF, size = sizeof value, type = REG_NONE;
        EXPECT_EQ(
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        return value;
    }
    // Reads the key's values again from the file, as a new session would.
    static void reload() { ceRegistryReload(); }

    TempDeviceRoot root;
};

TEST_F(RegistryTest, CreateOpenAndDisposition) {
    // Starts as a non-null handle, so the null check below shows that the failed open itself
    // cleared the result.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo", &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);

    DWORD disposition = 0;
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The same path in other letter case and with a trailing backslash must lead to the existing
    // key. One trailing backslash is accepted, while a leading or doubled one is refused further
    // down.
    key = create(HKEY_CURRENT_USER, u"SOFTWARE\\hobrin\\yomibo\\", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Parents were made on the way; keys open relative to an open key too.
    HKEY software = nullptr, yomibo = nullptr;
    ASSERT_EQ(open(HKEY_CURRENT_USER, u"software", &software), ERROR_SUCCESS);
    ASSERT_EQ(open(software, u"Hobrin\\YOMIBO", &yomibo), ERROR_SUCCESS);
    EXPECT_EQ(setDword(yomibo, u"Predict", 0), ERROR_SUCCESS);
    // Software exists only under HKEY_CURRENT_USER at this point; each hive has its own keys, so
    // the same name under another hive isn't found.
    EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Software", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(yomibo), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);

    // Software and Hobrin both exist, so it is the form of the path that is refused here, and with
    // an error other than the one for a missing key.
    for (LPCWSTR bad : {u"\\Software", u"Software\\\\Hobrin"})
        EXPECT_EQ(open(HKEY_CURRENT_USER, bad, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(open(HKEY_CURRENT_USER, u"x", nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, UnknownAndClosedKeysFailCleanly) {
    HKEY key = create(HKEY_CURRENT_USER, u"Software");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Three kinds of bad handle follow: one that was valid until its close, a readable address
    // that was never given out as a key, and null. All must be turned down with the same error by
    // close, set and query.
    int onStack = 0;
    for (HKEY bad : {key, reinterpret_cast<HKEY>(&onStack), static_cast<HKEY>(nullptr)}) {
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(setDword(bad, u"x", 1), ERROR_INVALID_HANDLE);
        DWORD size = 4;
        EXPECT_EQ(RegQueryValueExW(bad, u"x", nullptr, nullptr, nullptr, &size),
                  ERROR_INVALID_HANDLE);
    }
    // A predefined key was never opened, yet closing it succeeds, so callers may close any key
    // they hold without asking which kind it is.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryTest, QueryReportsTypeAndSizeAndMoreData) {
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo");
    const char16_t text[] = u"\\Dic";  // 5 units with the terminator
    ASSERT_EQ(RegSetValueExW(key, u"BaseDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof text),
              ERROR_SUCCESS);

    // With null data only the type and size come back, so a size of 0 on entry is no error. The
    // text has 5 units of 2 bytes, hence 10.
    DWORD type = REG_NONE, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"basedir", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 10u);

    // Room for 4 units is 8 bytes, 2 short of the 10 needed. The filling of x would show a partial
    // copy, which must not happen even though part of the text would fit.
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    size = sizeof small;
    EXPECT_EQ(
        RegQueryValueExW(key, u"BaseDir", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(small[0], u'x');  // nothing copied

    // Here 16 bytes of room are offered, and size must come back as the 10 bytes stored, not the
    // room.
    char16_t room[8] = {};
    size = sizeof room;
    EXPECT_EQ(
        RegQueryValueExW(key, u"BASEDIR", nullptr, nullptr, reinterpret_cast<BYTE*>(room), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::u16string(room), u"\\Dic");

    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // A buffer without a size pointer is refused, since the call has no way to know how much it
    // may write.
    EXPECT_EQ(
        RegQueryValueExW(key, u"BaseDir", nullptr, nullptr, reinterpret_cast<BYTE*>(room), nullptr),
        ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, SetReplacesAndDeleteRemoves) {
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo");
    ASSERT_EQ(setDword(key, u"SoftKey", 1), ERROR_SUCCESS);
    // Values are found by their folded name, so this replaces the first value instead of adding a
    // second one beside it.
    ASSERT_EQ(setDword(key, u"SOFTKEY", 2), ERROR_SUCCESS);
    EXPECT_EQ(dword(key, u"softkey"), 2u);

    WCHAR name[16];
    DWORD units = 16;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &units, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"SoftKey");  // the first spelling stays
    // The room must be set again before each call: the one above left the length of the name in
    // units, 7 for SoftKey, and a second call would take that as its room.
    units = 16;
    // Index 1 is already past the end, which proves that the two spellings made a single value.
    EXPECT_EQ(RegEnumValueW(key, 1, name, &units, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    EXPECT_EQ(RegDeleteValueW(key, u"softKEY"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"SoftKey"), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"SoftKey", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, KeysAndValuesPersistAcrossReload) {
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo");
    ASSERT_EQ(setDword(key, u"SelColor", 0x00FFFFFF), ERROR_SUCCESS);
    // Names the file format must escape: quote, brackets, backslash, percent, kana.
    const BYTE bytes[] = {0, 1, 0xFE, 0xFF};
    // In the file this name is written a%0022%005Bb%005D%005Cc%0025d%3042 and its data 0001feff
    // with type 3. The query after the reload must undo all of it.
    ASSERT_EQ(RegSetValueExW(key, u"a\"[b]\\c%d\u3042", 0, REG_BINARY, bytes, sizeof bytes),
              ERROR_SUCCESS);
    // A null name means the default value, and null data of length 0 is a valid value. Its line in
    // the file is just \"\"=1: with nothing after the colon, which the parser must accept as an
    // empty value and not as damage.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    // A key without values has only its own line in the file; it must survive the reload on that
    // alone, with the brackets and the kana of its name escaped.
    HKEY empty = create(HKEY_LOCAL_MACHINE, u"Empty [\u3042]");
    RegCloseKey(empty);
    // Set and deleted between two writes: the value must leave no trace in the file.
    ASSERT_EQ(setDword(key, u"Gone", 7), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, u"Gone"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(fs::exists(root.host("registry.dat.new")));

    reload();
    ASSERT_EQ(open(HKEY_CURRENT_USER, u"software\\hobrin\\yomibo", &key), ERROR_SUCCESS);
    EXPECT_EQ(dword(key, u"SelColor"), 0x00FFFFFFu);
    BYTE read[8] = {};
    DWORD size = sizeof read, type = REG_NONE;
    // The letters differ in case from those written, but the kana has to match exactly, because
    // only ASCII letters are folded.
    ASSERT_EQ(RegQueryValueExW(key, u"A\"[B]\\C%D\u3042", nullptr, &type, read, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(std::basic_string<BYTE>(read, size), std::basic_string<BYTE>(bytes, 4));
    // A size other than 0 on entry makes sure that the 0 checked next was stored by the call.
    size = 99;
    EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(RegQueryValueExW(key, u"Gone", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"empty [\u3042]", &key), ERROR_SUCCESS);
    RegCloseKey(key);

    // A new device root is a new registry; the old one comes back with its root.
    std::string first = root.path();
    {
        TempDeviceRoot other;
        EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software", &key), ERROR_FILE_NOT_FOUND);
    }
    // Turns back to the first folder, where the key is found again: changing the root drops only
    // what is in memory and leaves the file of the earlier root alone.
    ASSERT_TRUE(ceSetDeviceRoot(first.c_str()));
    EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo", &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, FailedWriteLeavesRegistryUnchanged) {
    HKEY key = create(HKEY_CURRENT_USER, u"Software");
    ASSERT_EQ(setDword(key, u"Kept", 1), ERROR_SUCCESS);
    // Fixes the state that the failed write must return to: Kept is 1 and there is no other value
    // or sub-key. Without this flush, Kept itself would be among the changes taken back.
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    const std::string before = slurp(root.host("registry.dat"));
    fs::create_directory(root.host("registry.dat.new"));  // the new file cannot be written

    // The changes go to the file together at the next close or flush, or not at all.
    EXPECT_EQ(setDword(key, u"Kept", 2), ERROR_SUCCESS);
    EXPECT_EQ(setDword(key, u"New", 2), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"Kept"), ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, u"Sub", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    // Closing any key writes the pending changes of all keys, so this close also carries the set
    // and delete made through key, and its failure takes back all four changes at once.
    EXPECT_EQ(RegCloseKey(sub), ERROR_CANTWRITE);
    // The folder still blocks the new file, so success here means that no write was tried: the
    // changes were dropped with the failure and aren't kept for another attempt.
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS) << "nothing left to write";

    // The handle opened before the failure still works and sees the value of the last good write,
    // neither 2 nor deleted.
    EXPECT_EQ(dword(key, u"Kept"), 1u);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"New", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open(key, u"Sub", &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(slurp(root.host("registry.dat")), before);
    RegCloseKey(key);
}

// A write cut off leaves registry.dat.new (complete once registry.dat is moved
// aside) or registry.dat.old beside or instead of registry.dat; reading the registry
// keeps the newest whole file and removes the others. A new file alone is the first
// write cut off, perhaps before its data was flushed: it goes.
TEST_F(RegistryTest, ACutOffWriteIsFinishedOrUndoneWhenRead) {
    // The data is the DWORD with its low byte first, so 01000000 is 1 and 02000000 is 2; V thus
    // tells which of the files was kept.
    const std::string older = "yomibo-registry 1\n[HKEY_CURRENT_USER]\n\"V\"=4:01000000\n";
    const std::string newer = "yomibo-registry 1\n[HKEY_CURRENT_USER]\n\"V\"=4:02000000\n";
    // A null file name means that the file is absent in that case, and expected 0 means that no
    // registry remains at all. The texts older and newer stand for the two strings above; other
    // text is written as it is.
    struct Case {
        const char* name;
        const char* file;
        const char* fileNew;
        const char* fileOld;
        DWORD expected;
    };
    // While registry.dat is in place it wins, so with both others beside it V stays 1. Only when
    // it is gone and the old file is there does the new one count as complete, giving 2. With the
    // old file alone, that one is put back, giving 1.
    const Case cases[] = {
        {"a stray new file beside the file", "older", "garbage", nullptr, 1},
        {"an old file beside the file", "newer", nullptr, "older", 2},
        {"both beside the file", "older", "newer", "older", 1},
        {"the file moved aside, the new one complete", nullptr, "newer", "older", 2},
        {"the file moved aside, no new one", nullptr, nullptr, "older", 1},
        {"the first write cut off", nullptr, "yomibo-reg", nullptr, 0},
    };
    auto text = [&](const char* which) {
        return std::string(which) == "older"   ? older
               : std::string(which) == "newer" ? newer
                                               : which;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, so that an absent file is really absent.
        for (const char* name : {"registry.dat", "registry.dat.new", "registry.dat.old"})
            fs::remove(root.host(name));
        if (c.file) std::ofstream(root.host("registry.dat"), std::ios::binary) << text(c.file);
        if (c.fileNew)
            std::ofstream(root.host("registry.dat.new"), std::ios::binary) << text(c.fileNew);
        if (c.fileOld)
            std::ofstream(root.host("registry.dat.old"), std::ios::binary) << text(c.fileOld);
        reload();
        EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // reads the registry
        if (c.expected != 0) {
            EXPECT_EQ(dword(HKEY_CURRENT_USER, u"V"), c.expected);
        }
        EXPECT_FALSE(fs::exists(root.host("registry.dat.new")));
        EXPECT_FALSE(fs::exists(root.host("registry.dat.old")));
        EXPECT_EQ(fs::exists(root.host("registry.dat")), c.expected != 0);
        if (c.expected != 0) {
            // Comparing bytes shows that the file was moved into place and not written again:
            // serialize() would also list the other hives, which these texts leave out.
            EXPECT_EQ(slurp(root.host("registry.dat")), c.expected == 1 ? older : newer);
        }
    }
}

// Another program's write in progress (its lock held, the file moved aside, the
// new one beside it) is no cut-off write: a reader leaves it alone and, past its
// wait, reads the file as it is; and a writer gives up rather than meet it.
TEST_F(RegistryTest, AWriteInProgressElsewhereIsLeftAlone) {
    const std::string newer = "yomibo-registry 1\n[HKEY_CURRENT_USER]\n\"V\"=4:02000000\n";
    std::ofstream(root.host("registry.dat.new"), std::ios::binary) << newer;
    std::ofstream(root.host("registry.dat.old"), std::ios::binary) << "yomibo-registry 1\n";
    // Share mode 0 refuses every other open of the lock file while this handle is held, which is
    // how a second program in the middle of a write looks to the registry.
    HANDLE writer = CreateFileW(u"\\registry.lock", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    reload();
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // reads the registry
    EXPECT_TRUE(fs::exists(root.host("registry.dat.new")));
    EXPECT_TRUE(fs::exists(root.host("registry.dat.old")));
    // Setting a value changes only memory, so it succeeds despite the lock; the flush after it is
    // the first step that needs the file.
    EXPECT_EQ(setDword(HKEY_CURRENT_USER, u"W", 1), ERROR_SUCCESS);
    EXPECT_NE(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // the write waits, then fails
    // The writer that gave up must not have touched the other program's new file, or that program
    // would move a wrong file into place.
    EXPECT_EQ(slurp(root.host("registry.dat.new")), newer);
    // Closing the handle frees the lock. With registry.dat missing and the old file present, the
    // new file then counts as complete, so V must read as 2.
    CloseHandle(writer);
    // Once that program is gone what it left is a cut-off write, mended at the next read.
    reload();
    EXPECT_EQ(dword(HKEY_CURRENT_USER, u"V"), 2u);
    EXPECT_FALSE(fs::exists(root.host("registry.dat.new")));
    EXPECT_FALSE(fs::exists(root.host("registry.dat.old")));
}

// The changes of one save reach the file in one write, at the close.
TEST_F(RegistryTest, ValuesAreWrittenTogetherAtTheClose) {
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Despite its name this text isn't empty: it holds the header and the key lines, but no values
    // yet.
    const std::string empty = slurp(root.host("registry.dat"));
    key = create(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo");
    // The counter is a running total, so only its growth from here on matters. It is taken after
    // the key is opened again and before the first value is set.
    const unsigned long long start = ceFileCallCount(CE_FAULT_WRITE);
    for (DWORD v = 1; v <= 5; ++v) ASSERT_EQ(setDword(key, u"V", v), ERROR_SUCCESS);
    EXPECT_EQ(ceFileCallCount(CE_FAULT_WRITE), start) << "nothing written before the close";
    EXPECT_EQ(slurp(root.host("registry.dat")), empty);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Five sets give one write call, so the whole text of the file must go out in a single call
    // and not line by line.
    EXPECT_EQ(ceFileCallCount(CE_FAULT_WRITE), start + 1);
    reload();
    ASSERT_EQ(open(HKEY_CURRENT_USER, u"Software\\Hobrin\\Yomibo", &key), ERROR_SUCCESS);
    EXPECT_EQ(dword(key, u"V"), 5u);
    RegCloseKey(key);
}

// Files that are not a registry this layer wrote.
// A key whose path below its hive is one unit longer than the limit.
const std::string PATH_TOO_LONG = "yomibo-registry 1\n[HKEY_CURRENT_USER\\" +
                                  std::string(REG_MAX_PATH_UNITS - 2, 'k') + "\\kk]\n";

// Most entries break one rule of the parser. 0100000 has 7 hex digits, an odd count; 99999999999
// has 11 digits where a type may have 10; Esc%00 ends before its four hex digits; A%005CB hides a
// backslash inside a name; the empty text lacks even the header. PATH_TOO_LONG must stay defined
// above the array, which takes a pointer into it as it is initialized.
const char* const DAMAGED_FILES[] = {
    "",
    PATH_TOO_LONG.c_str(),
    "garbage\n",
    "yomibo-registry 2\n",
    "yomibo-registry 1\n\"Orphan\"=4:01000000\n",
    "yomibo-registry 1\n[HKEY_NOWHERE\\Software]\n",
    "yomibo-registry 1\n[HKEY_CURRENT_USER\\\\Software]\n",
    "yomibo-registry 1\n[HKEY_CURRENT_USER\\Software\n",
    "yomibo-registry 1\n[HKEY_CURRENT_USER\\A%005CB]\n",
    "yomibo-registry 1\n[HKEY_CURRENT_USER]\n\"Odd\"=4:0100000\n",
    "yomibo-registry 1\n[HKEY_CURRENT_USER]\n\"Hex\"=4:zz000000\n",
    "yomibo-registry 1\n[HKEY_CURRENT_USER]\n\"Type\"=99999999999:00\n",
    "yomibo-registry 1\n[HKEY_CURRENT_USER]\n\"Esc%00\"=4:00\n",
    "yomibo-registry 1\n[HKEY_CURRENT_USER]\n\"Open=4:00\n",
    "\x01\x02\xFF\xFE binary",
};

TEST_F(RegistryTest, DamagedFileIsSetAsideAndReportedOnce) {
    for (const char* damaged : DAMAGED_FILES) {
        SCOPED_TRACE(damaged);
        // Removes the file set aside by the case before, so that the comparison below can't be met
        // by an old one.
        fs::remove(root.host("registry.dat.damaged"));
        std::ofstream(root.host("registry.dat"), std::ios::binary) << damaged;
        reload();

        // Capturing can start after reload() because that only forgets the registry: the file is
        // read, and the report printed, at the first open.
        testing::internal::CaptureStderr();
        HKEY key = nullptr;
        EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software", &key), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software", &key), ERROR_FILE_NOT_FOUND);
        std::string report = testing::internal::GetCapturedStderr();
        // One line end means one report for two opens: the second open uses the empty registry
        // already in memory.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
        EXPECT_NE(report.find("registry.dat"), std::string::npos);

        EXPECT_FALSE(fs::exists(root.host("registry.dat")));
        EXPECT_EQ(slurp(root.host("registry.dat.damaged")), damaged);

        // The registry works on, empty, and writes a fresh file.
        key = create(HKEY_CURRENT_USER, u"Software");
        EXPECT_EQ(setDword(key, u"Fresh", 1), ERROR_SUCCESS);
        RegCloseKey(key);
        reload();
        ASSERT_EQ(open(HKEY_CURRENT_USER, u"Software", &key), ERROR_SUCCESS);
        EXPECT_EQ(dword(key, u"Fresh"), 1u);
        RegCloseKey(key);
        fs::remove(root.host("registry.dat"));
    }
}

TEST_F(RegistryTest, AKeyPathIsBoundedBelowItsHiveHoweverItIsReached) {
    // A backslash lands at indexes 200 and 401, giving names of 200, 200 and 110 units: 200 + 1 +
    // 200 + 1 + 110 = 512, the longest path allowed, with each name below its own limit of 255.
    std::u16string longest;  // of names of 200 units
    while (longest.size() < REG_MAX_PATH_UNITS)
        longest += longest.size() % 201 == 200 ? u'\\' : u'k';
    const std::u16string tooLong = longest + u'k';
    HKEY parent = create(HKEY_CURRENT_USER, u"Software");
    // Software and its backslash take 9 of the 512 units, so 503 more just fit and 504 make 513,
    // one too many. In the case in components, a and its backslash add 2 to 502, again 504: the
    // sum counts, however the path is split.
    const struct {
        const char* name;
        HKEY below;
        std::u16string subKey;
        LONG result;
    } cases[] = {
        {"the longest from the hive", HKEY_CURRENT_USER, longest, ERROR_SUCCESS},
        {"the longest below an open key", parent, longest.substr(0, REG_MAX_PATH_UNITS - 9),
         ERROR_SUCCESS},
        {"longer below an open key", parent, longest.substr(0, REG_MAX_PATH_UNITS - 8),
         ERROR_INVALID_PARAMETER},
        {"longer in components", parent, u"a\\" + longest.substr(0, REG_MAX_PATH_UNITS - 10),
         ERROR_INVALID_PARAMETER},
        {"longer from the hive", HKEY_CURRENT_USER, tooLong, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null start shows that a refused create sets the result to null.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(
            RegCreateKeyExW(c.below, c.subKey.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
            c.result);
        if (c.result != ERROR_SUCCESS) {
            EXPECT_EQ(key, nullptr);
            // Nothing of the path was made.
            EXPECT_EQ(open(c.below, c.subKey.substr(0, 1).c_str(), &key), ERROR_FILE_NOT_FOUND);
            continue;
        }
        EXPECT_EQ(setDword(key, u"Kept", 1), ERROR_SUCCESS);
        RegCloseKey(key);
        // The close above wrote Software along with the new key, so parent still names an existing
        // key after the reload and can be used by the cases that follow.
        reload();
        ASSERT_EQ(open(c.below, c.subKey.c_str(), &key), ERROR_SUCCESS);
        EXPECT_EQ(dword(key, u"Kept"), 1u);
        RegCloseKey(key);
    }
    RegCloseKey(parent);
}

// A damaged file cannot make a read slow: a key's path below its hive holds at most
// REG_MAX_PATH_UNITS units, so a key is at most 256 levels deep (names of one unit), and
// the keys one line makes or finds are bounded by that, whatever the file: the read is
// linear in the file's lines. The deepest key reads with every parent, each made once;
// one level more is damage, as a file holding keys 166 levels deep behind a longer path
// would be. (Before the bound, each parent was looked up by its whole path and the
// cost grew with the square of the depth, without end.)
TEST_F(RegistryTest, AKeyIsAtMostAsDeepAsItsPathsBoundAndOneLevelMoreIsDamage) {
    auto levels = [](int count) {
        std::string line = "[HKEY_CURRENT_USER";
        for (int i = 0; i < count; ++i) line += "\\k";
        return line + "]\n";
    };
    const std::string header = "yomibo-registry 1\n";
    ASSERT_EQ(2 * 256 - 1, REG_MAX_PATH_UNITS - 1);  // k\k...\k
    registry_file::Tree tree;
    registry_file::addHives(tree);
    ASSERT_TRUE(registry_file::parse(header + levels(256), tree));
    EXPECT_EQ(tree.size(), 3u + 256u);
    // Every key of every level written again: the same tree, no key twice.
    std::string all = header;
    for (int n = 256; n >= 1; --n) all += levels(n);
    registry_file::Tree again;
    registry_file::addHives(again);
    ASSERT_TRUE(registry_file::parse(all, again));
    EXPECT_EQ(registry_file::serialize(again), registry_file::serialize(tree));

    registry_file::Tree deeper;
    registry_file::addHives(deeper);
    EXPECT_FALSE(registry_file::parse(header + levels(257), deeper));
    EXPECT_FALSE(registry_file::parse(header + levels(166) + levels(257), deeper));

    // Through the registry: the deepest key opens, the deeper file is set aside.
    std::ofstream(root.host("registry.dat"), std::ios::binary) << header + levels(256);
    reload();
    std::u16string path = u"k";
    for (int i = 1; i < 256; ++i) path += u"\\k";
    HKEY key = nullptr;
    ASSERT_EQ(open(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
    RegCloseKey(key);
    std::ofstream(root.host("registry.dat"), std::ios::binary) << header + levels(257);
    reload();
    testing::internal::CaptureStderr();
    EXPECT_EQ(open(HKEY_CURRENT_USER, u"k", &key), ERROR_FILE_NOT_FOUND);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(root.host("registry.dat.damaged")));
}

// Keys in the file in any order read as the same tree, written again in the order
// of their folded paths, each with the spelling it was first read with.
TEST_F(RegistryTest, KeysReadInAnyOrderAreWrittenInTheirOrder) {
    // Order goes by UTF-16 unit: ! (0x21) comes before the backslash (0x5C) and _ (0x5F) after it,
    // so A! stands between A and its child A\\B. That line makes parse() leave its shortcut, since
    // the key before A\\B isn't its parent, and search from the hive, while A\\B\\C right after
    // A\\B takes the shortcut.
    const std::string written =
        "yomibo-registry 1\n[HKEY_CLASSES_ROOT]\n[HKEY_CURRENT_USER]\n[HKEY_CURRENT_USER\\A]\n"
        "\"V\"=4:01000000\n[HKEY_CURRENT_USER\\A!]\n[HKEY_CURRENT_USER\\A\\B]\n"
        "[HKEY_CURRENT_USER\\A\\B\\C]\n[HKEY_CURRENT_USER\\A\\B\\d]\n"
        "\"W\"=4:02000000\n[HKEY_CURRENT_USER\\A\\B_]\n[HKEY_LOCAL_MACHINE]\n";
    // Read first with other spellings: the later lines keep the first one's.
    const std::string respelled =
        "yomibo-registry 1\n[HKEY_CLASSES_ROOT]\n[HKEY_CURRENT_USER]\n[HKEY_CURRENT_USER\\a]\n"
        "\"V\"=4:01000000\n[HKEY_CURRENT_USER\\A!]\n[HKEY_CURRENT_USER\\a\\b]\n"
        "[HKEY_CURRENT_USER\\a\\b\\C]\n[HKEY_CURRENT_USER\\a\\b\\d]\n"
        "\"W\"=4:02000000\n[HKEY_CURRENT_USER\\a\\B_]\n[HKEY_LOCAL_MACHINE]\n";
    // In the second case a\\B_ comes first and creates a with that spelling. A\\b\\d then finds a,
    // adds b and d below it and is stored as a\\b\\d. The later line for a finds the key already
    // made as a parent and only gives it V. The expected texts are held by reference, so both
    // strings must outlive the array.
    const struct {
        std::string text;
        const std::string& expected;
    } cases[] = {
        {written, written},
        {"yomibo-registry 1\n[HKEY_CURRENT_USER\\a\\B_]\n[HKEY_CURRENT_USER\\A\\b\\d]\n"
         "\"W\"=4:02000000\n[HKEY_CURRENT_USER\\A!]\n[hkey_current_user\\a\\b\\C]\n"
         "[HKEY_CURRENT_USER\\a]\n\"V\"=4:01000000\n",
         respelled},
        {"yomibo-registry 1\n[HKEY_CURRENT_USER\\A\\B\\d]\n\"W\"=4:02000000\n"
         "[HKEY_CURRENT_USER\\A\\B\\C]\n[HKEY_CURRENT_USER\\A]\n\"V\"=4:01000000\n"
         "[HKEY_CURRENT_USER\\A\\B_]\n[HKEY_CURRENT_USER\\A!]\n",
         written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        registry_file::Tree tree;
        // parse() looks each hive up in the tree and treats an unknown one as damage, so the hives
        // must be added first. They are also why all three appear in the output when the input
        // names only one.
        registry_file::addHives(tree);
        ASSERT_TRUE(registry_file::parse(c.text, tree));
        EXPECT_EQ(registry_file::serialize(tree), c.expected);
    }
}

// Unlike a damaged file, a missing one is a normal start: nothing may be printed on stderr.
TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
    reload();
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(root.host("registry.dat")));  // reading creates nothing
}

// The device in memory: the registry reads and writes its file through the same
// file calls, so it keeps its values there, sets a damaged file aside (replacing an
// earlier one, as on a host root), and a new device starts empty.
std::string memoryFile(LPCWSTR path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // A text of its own for a missing file keeps it apart from an empty one; the empty damaged
    // file checked later depends on that.
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// Returns nothing because a fatal GoogleTest assertion needs a void function; it ends only this
// helper, not the calling test. CREATE_ALWAYS empties an existing file, so writing an empty string
// leaves a file of 0 bytes.
void putMemoryFile(LPCWSTR path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
}

TEST_F(RegistryTest, KeepsItsFileOnTheDeviceInMemory) {
    ASSERT_TRUE(ceSetMemoryDevice());
    HKEY key = create(HKEY_CURRENT_USER, u"Software");
    EXPECT_EQ(setDword(key, u"Kept", 7), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_NE(memoryFile(u"\\registry.dat").find("Kept"), std::string::npos);
    EXPECT_EQ(memoryFile(u"\\registry.dat.new"), "(missing)");
    reload();
    ASSERT_EQ(open(HKEY_CURRENT_USER, u"Software", &key), ERROR_SUCCESS);
    EXPECT_EQ(dword(key, u"Kept"), 7u);
    RegCloseKey(key);

    // Puts an older damaged file in the way: the check below must find the new empty content and
    // not this text, so the rename has to replace it.
    putMemoryFile(u"\\registry.dat.damaged", "earlier");
    putMemoryFile(u"\\registry.dat", DAMAGED_FILES[0]);
    reload();
    testing::internal::CaptureStderr();
    EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software", &key), ERROR_FILE_NOT_FOUND);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find("kept as"), std::string::npos) << report;
    EXPECT_EQ(memoryFile(u"\\registry.dat"), "(missing)");
    EXPECT_EQ(memoryFile(u"\\registry.dat.damaged"), DAMAGED_FILES[0]);

    key = create(HKEY_CURRENT_USER, u"Software");
    ASSERT_TRUE(ceSetMemoryDevice());  // a new, empty device before the write
    // The handle outlived its registry: Software was never written and the new device has no such
    // key, so the set is refused instead of bringing the key back.
    EXPECT_EQ(setDword(key, u"Stale", 1), ERROR_KEY_DELETED);
    RegCloseKey(key);
    // Closing the lost handle must not carry the key of the former device over into the new one.
    EXPECT_EQ(memoryFile(u"\\registry.dat"), "(missing)");
    EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software", &key), ERROR_FILE_NOT_FOUND);
    ceSetDeviceRoot(nullptr);
}

}  // namespace
