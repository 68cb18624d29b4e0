#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/settings_writer.h"
#include "platform/registry.h"
#include "platform/test_device_root.h"
#include "public/yomibo_public.h"

namespace yomibo {

namespace {

class SettingsTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test works without its own
    // device root.
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        writableSettings() = SETTINGS_DEFAULTS;
    }
    void TearDown() override { writableSettings() = SETTINGS_DEFAULTS; }

    // Stores a raw value under the settings key, creating the key.
    static void store(LPCWSTR name, DWORD type, const void* data, DWORD size) {
        // Data and size go to the registry as they are, with size in bytes; this is how tests make
        // values that are too long, too short or of an unexpected type.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, 0, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void storeDword(LPCWSTR name, DWORD value) {
        store(name, REG_DWORD, &value, sizeof value);
    }
    // Adds no terminator: a text that needs one must carry it, as the length given to the call is
    // that of the string alone.
    static void storeText(LPCWSTR name, const std::u16string& text) {
        store(name, REG_SZ, text.data(), static_cast<DWORD>(text.size() * sizeof(char16_t)));
    }

    struct Stored {
        DWORD type;
        std::vector<BYTE> data;
    };
    // Every value under the settings key, by name.
    static std::map<std::u16string, Stored> storedValues() {
        std::map<std::u16string, Stored> values;
        HKEY key = nullptr;
        // A missing key gives an empty map, the same as a key without values.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
            return values;
        // The call overwrites both lengths, so they are set afresh for each value. A name over 63
        // units or data over 1024 bytes would fail the call and end the list there.
        for (DWORD i = 0;; ++i) {
            WCHAR name[64];
            DWORD units = 64, type = 0, size = 1024;
            std::vector<BYTE> data(size);
            if (RegEnumValueW(key, i, name, &units, nullptr, &type, data.data(), &size) !=
                ERROR_SUCCESS)
                break;
            data.resize(size);
            values[name] = {type, data};
        }
        RegCloseKey(key);
        return values;
    }

    TempDeviceRoot root;
};

std::vector<BYTE> bytesOf(const void* data, size_t size) {
    const BYTE* b = static_cast<const BYTE*>(data);
    return {b, b + size};
}

// Reads up to the terminator, so units left behind it in the field do not count in a comparison.
std::u16string baseDir() {
    return settings.baseDir;
}

// The whole record, so that a failure shows every field at once.
std::string shownSettings() {
    std::string dir;
    for (char16_t u : baseDir()) dir += u < 0x80 ? static_cast<char>(u) : '?';
    // The labels take 37 characters, three numbers at most 11 each and the colour at most 8: 79
    // with the terminator.
    char numbers[80];
    snprintf(numbers, sizeof numbers, " softKey %d saveDic %d predict %d selColor %06X",
             settings.softKey, settings.saveDic, settings.predict,
             static_cast<unsigned>(settings.selColor));
    return dir + numbers;
}

// The new root has no settings key, so opening it fails and the record is left alone; the result
// is 1 all the same.
TEST_F(SettingsTest, DefaultsStayWithoutKey) {
    EXPECT_EQ(loadSettings(), 1);
    EXPECT_EQ(shownSettings(), "\\Dic softKey 1 saveDic 0 predict 1 selColor FFFFFF");
}

TEST_F(SettingsTest, KeyWithOnlyPredictOff) {
    storeDword(u"Predict", 0);
    EXPECT_EQ(loadSettings(), 1);
    EXPECT_EQ(shownSettings(), "\\Dic softKey 1 saveDic 0 predict 0 selColor FFFFFF");
}

TEST_F(SettingsTest, EveryValueIsLoadedWhateverItsType) {
    storeText(u"BaseDir", std::u16string(u"\\Storage\\Dic", 13));  // with the terminator
    storeDword(u"SoftKey", 3);  // no layout of ours: loaded unchanged all the same
    storeDword(u"SaveDic", 1);
    storeDword(u"Predict", 0);
    // The loader does not ask for the type, so four binary bytes serve as well as a REG_DWORD.
    const DWORD colour = 0x00123456;
    store(u"SelColor", REG_BINARY, &colour, sizeof colour);
    loadSettings();
    EXPECT_EQ(shownSettings(), "\\Storage\\Dic softKey 3 saveDic 1 predict 0 selColor 123456");
}

// A value too long for its buffer fails only its own query, and the loader goes on to the next
// one.
TEST_F(SettingsTest, ValuesThatDoNotFitAreIgnored) {
    storeText(u"BaseDir", std::u16string(256, u'x') + u'\0');  // 514 bytes: over the buffer
    const uint64_t wide = 2;
    store(u"SoftKey", REG_BINARY, &wide, sizeof wide);
    storeDword(u"Predict", 0);  // still read
    writableSettings().softKey = LAYOUT_ROMA;
    loadSettings();
    EXPECT_EQ(baseDir(), u"\\Dic");
    EXPECT_EQ(settings.softKey, LAYOUT_ROMA);
    EXPECT_EQ(settings.predict, 0);

    // 255 characters and the terminator fill the 512-byte buffer exactly and are taken.
    std::u16string longest(256, u'y');
    longest[0] = u'\\';
    longest[255] = 0;
    storeText(u"BaseDir", longest);
    loadSettings();
    EXPECT_EQ(baseDir(), longest.substr(0, 255));
}

TEST_F(SettingsTest, BaseDirWithoutTerminatorEndsWithItsData) {
    // The loader puts the zero at unit 10 / 2 = 5, just behind the data.
    storeText(u"BaseDir", u"\\Data");  // 10 bytes, no terminator
    loadSettings();
    EXPECT_EQ(baseDir(), u"\\Data");

    // 512 bytes without a terminator: cut at the buffer's last unit.
    storeText(u"BaseDir", std::u16string(256, u'z'));
    loadSettings();
    EXPECT_EQ(baseDir(), std::u16string(255, u'z'));
}

TEST_F(SettingsTest, ShortNumberIsTakenWithZerosAbove) {
    const BYTE one = 1;
    // The byte lands in a zeroed four-byte buffer that is copied whole, giving 1; copying a single
    // byte over -1 would give 0xFFFFFF01.
    store(u"SaveDic", REG_BINARY, &one, 1);
    writableSettings().saveDic = -1;  // all bits set: a partial copy would leave some
    loadSettings();
    EXPECT_EQ(settings.saveDic, 1);
}

TEST_F(SettingsTest, SaveWritesExactlyTheFiveValues) {
    const char16_t dir[] = u"\\My Documents\\Dic";
    std::copy(std::begin(dir), std::end(dir), writableSettings().baseDir);
    writableSettings().softKey = LAYOUT_ROMA;
    writableSettings().saveDic = 1;
    writableSettings().predict = 0;
    writableSettings().selColor = 0x0000FF00;
    ASSERT_EQ(saveSettings(), ERROR_SUCCESS);

    auto values = storedValues();
    // Counted before the lookups below, since indexing the map adds an entry for a name it lacks.
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[u"BaseDir"].type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(values[u"BaseDir"].data, bytesOf(dir, sizeof dir));  // terminator included
    const std::pair<const char16_t*, DWORD> numbers[] = {
        {u"SoftKey", 2}, {u"SaveDic", 1}, {u"Predict", 0}, {u"SelColor", 0x0000FF00}};
    for (const auto& [name, value] : numbers) {
        EXPECT_EQ(values[name].type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(values[name].data, bytesOf(&value, 4));
    }

    // And they come back in a new session.
    writableSettings() = SETTINGS_DEFAULTS;
    // The record is back at its defaults, so what the load brings now can only come from the
    // registry.
    ceRegistryReload();
    loadSettings();
    EXPECT_EQ(shownSettings(), "\\My Documents\\Dic softKey 2 saveDic 1 predict 0 selColor 00FF00");
}

// The features' switches are read, and the dialog's save leaves them as stored.
TEST_F(SettingsTest, FeatureSwitchesAreReadButNotWritten) {
    storeDword(u"TypedFirst", 1);
    storeDword(u"NarrowPending", 1);
    storeDword(u"Convert", 2);
    loadSettings();
    EXPECT_EQ(settings.typedFirst, 1);
    EXPECT_EQ(settings.narrowPending, 1);
    EXPECT_EQ(settings.convert, 2);

    writableSettings().convert = 0;
    ASSERT_EQ(saveSettings(), ERROR_SUCCESS);
    auto values = storedValues();
    EXPECT_EQ(values.size(), 8u);
    const DWORD two = 2;
    EXPECT_EQ(values[u"Convert"].data, bytesOf(&two, 4));

    // A device without them has them off.
    writableSettings() = SETTINGS_DEFAULTS;
    EXPECT_EQ(settings.typedFirst | settings.narrowPending | settings.convert, 0);
}

TEST_F(SettingsTest, SaveReportsFailures) {
    // The registry file cannot be replaced: every change fails.
    std::filesystem::create_directory(root.host("registry.dat.new"));
    EXPECT_EQ(saveSettings(), ERROR_CANTWRITE);  // creating the key fails
    EXPECT_TRUE(storedValues().empty());

    // The key exists, so opening it needs no write; the first failed write is reported.
    std::filesystem::remove(root.host("registry.dat.new"));
    // Creates the key with this one value while the registry file can still be written.
    storeDword(u"Predict", 0);
    std::filesystem::create_directory(root.host("registry.dat.new"));
    // Differs from the stored 0, so a write that took effect despite the error would show below.
    writableSettings().predict = 1;
    EXPECT_EQ(saveSettings(), ERROR_CANTWRITE);
    auto values = storedValues();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[u"Predict"].data, std::vector<BYTE>(4, 0));
}

}  // namespace

}  // namespace yomibo
