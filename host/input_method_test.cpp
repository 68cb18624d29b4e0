// The input method object as the SIP host drives it: the test process stands
// in for the loaded module (its instance, resources and window classes set up
// as the module's attach does), with a screen, a SIP window and a fresh device
// root holding the dictionary folders.
#include "host/input_method.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "dictionary/dict_file.h"
#include "host/host_test_support.h"
#include "host/resource_table.h"
#include "kctrl/kctrl.h"
#include "panel/panel_test_support.h"
#include "panel/panel_window.h"
#include "platform/screen.h"
#include "platform/test_device_root.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

// The codes the host sees; written out so that a changed constant shows.
constexpr HRESULT IM_OK = 0x00040000;
constexpr HRESULT IM_SELECT_FAILURE = static_cast<HRESULT>(0x80044005);

// Lower than the panel tests' SIP window: the host's own place for it.
constexpr int SIP_TOP = 240;

// What the module's process attach sets up (once per process), with the
// module's whole resource table.
bool attach() {
    // The table call fills in the count through its pointer, so it has to run before the attach
    // that takes both.
    size_t count = 0;
    const CeResource* resources = yomiboResourceTable(&count);
    return panel_test::attach(resources, count);
}

// The options dialog's input: one command to the dialog running.
struct DialogAnswer {
    // Sent as the whole wParam of WM_COMMAND, so a plain control id such as IDOK or IDCANCEL
    // arrives with a zero notification code.
    WPARAM command;
    // Counts every call of the pump, including one that gives up. The tests expect 1, which shows
    // that the first answer ended the dialog.
    int calls = 0;
    std::u16string title;
};

// Runs as the dialog pump set by ceSetDialogPump, with the test's own DialogAnswer as context.
// TRUE says that a command was sent; FALSE says that there is nothing more to give, either because
// no dialog is active or because the one answer is used up.
BOOL answerDialog(HWND, void* context) {
    auto* answer = static_cast<DialogAnswer*>(context);
    // One answer ends the dialog; should it still run, give up (as closed).
    if (answer->calls++ > 0) return FALSE;
    HWND dialog = ceActiveDialog();
    if (dialog == nullptr) return FALSE;
    // The title has to be read before the command goes out, since the command may end the dialog
    // and take its window away. The limit of 64 counts the terminator, so up to 63 characters are
    // kept.
    WCHAR title[64] = {};
    GetWindowTextW(dialog, title, 64);
    answer->title = title;
    SendMessageW(dialog, WM_COMMAND, answer->command, 0);
    return TRUE;
}

// One registry value as its type and raw bytes. The defaulted comparison covers both members, so a
// value saved with the right bytes under the wrong type still counts as different; the map
// comparison in the last test relies on it.
struct Stored {
    DWORD type;
    std::vector<BYTE> data;
    bool operator==(const Stored&) const = default;
};

// Copies the number in memory order, the same form storeSetting writes, so it can be compared with
// what the registry returns.
Stored dwordValue(DWORD value) {
    Stored stored{REG_DWORD, std::vector<BYTE>(sizeof value)};
    std::memcpy(stored.data.data(), &value, sizeof value);
    return stored;
}

// The terminator belongs to the stored data, hence size() + 1. For u"\\Dic" that is 4 characters
// plus 1, times 2 bytes, so 10 bytes.
Stored textValue(const std::u16string& text) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return {REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(char16_t))};
}

// Each test starts with an unselected object holding one reference, empty dictionary folders and
// no panel. TearDown copes with whatever state the test leaves, including an object already
// released.
class InputMethodTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(attach());
        ASSERT_TRUE(root.ok());
        // Only the folders are made here. The files inside them appear when Select opens the
        // dictionaries, which is what the Select test looks for.
        std::filesystem::create_directories(root.host("Dic/phrase"));
        std::filesystem::create_directories(root.host("Dic/word"));
        ASSERT_TRUE(panel_test::createScreen());
        panel_test::resetModule();
        sipWindow = panel_test::createSipWindow(SIP_TOP);
        ASSERT_NE(sipWindow, nullptr);
        // The constructor starts the count at 1 and the destructor is private, so this reference
        // can only be given back through Release, not by delete.
        method = new InputMethod();
    }

    // The order matters: Deselect needs the object alive, and the panel should go before the
    // screen it stands on is destroyed.
    void TearDown() override {
        if (method != nullptr) {
            method->Deselect();
            // A failed test may leave extra references behind, so this releases until the count
            // reaches zero instead of once.
            while (method->Release() != 0) {
            }
        }
        // Needed when a test has released the object without Deselect, because the object's end
        // leaves the dictionaries open.
        closeDictionaries();
        // The pump's context points at a DialogAnswer on the stack of a test that has already
        // returned, so it must not stay installed.
        ceSetDialogPump(nullptr, nullptr);
        ceDestroyScreen();
        // The settings are shared by the whole process. Without this, a layout loaded in one test
        // would still be there in the next.
        writableSettings() = SETTINGS_DEFAULTS;
    }

    // Releases the test's reference, which must be the last.
    void releaseLast() {
        // Clearing the pointer keeps TearDown from calling into the destroyed object.
        EXPECT_EQ(method->Release(), 0u);
        method = nullptr;
    }

    // Every window on screen except the SIP window.
    std::vector<HWND> otherWindows() const {
        // Empty means that neither a panel nor its composition window is left, which makes this a
        // stricter check than method->panel() alone.
        std::vector<HWND> windows;
        for (HWND window : ceWindowsInZOrder())
            if (window != sipWindow) windows.push_back(window);
        return windows;
    }

    // The panel window keeps the pointer to its state in its extra window bytes at offset 0. The
    // result is null without a panel, and it is good only as long as the window exists.
    InputPanel* panelState() const {
        HWND panel = method->panel();
        return panel ? reinterpret_cast<InputPanel*>(GetWindowLongW(panel, 0)) : nullptr;
    }

    // Call it before Select or UserOptionsDlg, since those load the settings. It creates the key
    // when it is absent, so settingsKeyExists is true afterwards. It returns void because the
    // ASSERT macros need that.
    static void storeSetting(LPCWSTR name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, 0, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static bool settingsKeyExists() {
        HKEY key = nullptr;
        // Opening, unlike RegCreateKeyExW, does not create a missing key, so the check leaves the
        // registry as it found it.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // Reads back every value under the settings key. A missing key and a key without values both
    // give an empty map; settingsKeyExists tells them apart.
    static std::map<std::u16string, Stored> storedSettings() {
        std::map<std::u16string, Stored> values;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
            return values;
        for (DWORD i = 0;; ++i) {
            WCHAR name[64];
            // Both sizes are capacities going in and actual lengths coming out, so they are set
            // afresh in each round. Otherwise a short value would shrink the room for the next
            // one.
            DWORD units = 64, type = 0, size = 1024;
            std::vector<BYTE> data(size);
            // The index runs until the call fails, normally because no value is left. The returned
            // name length leaves out the terminator, so it can build the string directly.
            if (RegEnumValueW(key, i, name, &units, nullptr, &type, data.data(), &size) !=
                ERROR_SUCCESS)
                break;
            data.resize(size);
            values[std::u16string(name, units)] = {type, data};
        }
        RegCloseKey(key);
        return values;
    }

    // The IMINFO the object must hand out, with its own image lists.
    IMINFO expectedInfo() const {
        IMINFO info;
        // Zeroes the padding as well as the fields, because the callers compare the whole record
        // with memcmp.
        std::memset(&info, 0, sizeof info);
        info.cbSize = 40;
        IMINFO given;
        // The image list handles differ from object to object, so they are taken from the object
        // itself. The comparison then shows that repeated calls hand out the same lists.
        method->GetInfo(&given);
        info.hImageNarrow = given.hImageNarrow;
        info.hImageWide = given.hImageWide;
        info.fdwFlags = SIPF_DOCKED;
        return info;
    }

    TempDeviceRoot root;
    HWND sipWindow = nullptr;
    // Owns one reference, or is null once releaseLast has given it back.
    InputMethod* method = nullptr;
};

TEST_F(InputMethodTest, QueryInterfaceGivesTheObjectOnlyForItsOwnInterfaces) {
    const IID OTHER = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* name;
        const IID* iid;
        bool served;
    } cases[] = {
        {"IUnknown", &IID_IUnknown, true},
        {"IInputMethod", &IID_IInputMethod, true},
        {"IClassFactory", &IID_IClassFactory, false},
        {"another", &OTHER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts out non-null, so a null afterwards proves that the refusal cleared it.
        void* out = reinterpret_cast<void*>(0x1);
        HRESULT result = method->QueryInterface(*c.iid, &out);
        if (c.served) {
            EXPECT_EQ(result, S_OK);
            // Both served interfaces must give the very same pointer, as COM identity requires for
            // IUnknown.
            EXPECT_EQ(out, static_cast<IInputMethod*>(method));
            // The interface handed out holds a reference of its own.
            EXPECT_EQ(method->Release(), 1u);
        } else {
            EXPECT_EQ(result, static_cast<HRESULT>(0x80004002));
            EXPECT_EQ(out, nullptr);
            // A refusal must not take a reference: the count is still 1, so AddRef answers 2 and
            // Release 1.
            EXPECT_EQ(method->AddRef(), 2u);
            EXPECT_EQ(method->Release(), 1u);
        }
    }
}

TEST_F(InputMethodTest, AddRefAndReleaseCountWithoutDestroyingEarly) {
    EXPECT_EQ(method->AddRef(), 2u);
    EXPECT_EQ(method->Release(), 1u);
    // Still alive and whole: its image lists still answer.
    IMINFO info{};
    EXPECT_EQ(method->GetInfo(&info), IM_OK);
    EXPECT_EQ(ImageList_GetImageCount(static_cast<HIMAGELIST>(info.hImageNarrow)), 1);
    releaseLast();
}

TEST_F(InputMethodTest, GetInfoFillsTheWholeRecordWithTheButtonImages) {
    IMINFO info;
    // A non-zero fill makes any byte that GetInfo leaves unwritten show up in the comparison
    // below.
    std::memset(&info, 0xCD, sizeof info);
    ASSERT_EQ(method->GetInfo(&info), IM_OK);
    EXPECT_EQ(IMINFO_DEVICE_SIZE, 40u);
    EXPECT_EQ(info.cbSize, IMINFO_DEVICE_SIZE);
    EXPECT_EQ(info.fdwFlags, SIPF_DOCKED);
    // Every other byte, padding and the SIP rectangle included, is zero.
    IMINFO expected = expectedInfo();
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);

    struct List {
        const char* name;
        HANDLE list;
        int width;
    } lists[] = {{"narrow", info.hImageNarrow, 16}, {"wide", info.hImageWide, 32}};
    for (const List& l : lists) {
        SCOPED_TRACE(l.name);
        auto list = static_cast<HIMAGELIST>(l.list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(list), 1);
        int width = 0, height = 0;
        ASSERT_TRUE(ImageList_GetIconSize(list, &width, &height));
        EXPECT_EQ(width, l.width);
        EXPECT_EQ(height, 16);
    }
    // A null record is accepted and still reported as success.
    EXPECT_EQ(method->GetInfo(nullptr), IM_OK);
}

TEST_F(InputMethodTest, SipInfoAndImDataCallsSucceedAndChangeNothing) {
    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    HWND panel = method->panel();
    // A copy, not a reference, so that a later change to the shared settings would show against
    // it.
    const Settings before = settings;
    const std::vector<HWND> windowsBefore = ceWindowsInZOrder();

    SIPINFO sip;
    // The fill pattern gives the later comparisons something to find: one byte written by these
    // calls would differ from 0x5A.
    std::memset(&sip, 0x5A, sizeof sip);
    BYTE data[32];
    std::memset(data, 0x5A, sizeof data);
    BYTE untouched[32];
    std::memset(untouched, 0x5A, sizeof untouched);

    EXPECT_EQ(method->ReceiveSipInfo(&sip), IM_OK);
    EXPECT_EQ(method->GetImData(sizeof data, data), IM_OK);
    EXPECT_EQ(method->SetImData(sizeof data, data), IM_OK);
    EXPECT_EQ(method->ReceiveSipInfo(nullptr), IM_OK);
    EXPECT_EQ(method->GetImData(0, nullptr), IM_OK);
    EXPECT_EQ(method->SetImData(0, nullptr), IM_OK);

    EXPECT_EQ(std::memcmp(data, untouched, sizeof data), 0);
    SIPINFO sipUntouched;
    std::memset(&sipUntouched, 0x5A, sizeof sipUntouched);
    EXPECT_EQ(std::memcmp(&sip, &sipUntouched, sizeof sip), 0);
    EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
    EXPECT_EQ(method->panel(), panel);
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(ceWindowsInZOrder(), windowsBefore);
    // 16 phrase files and 16 word files, opened by Select and not touched by the calls above.
    EXPECT_EQ(openDictionaryFiles(), 32);
    EXPECT_FALSE(settingsKeyExists());
}

TEST_F(InputMethodTest, SelectCreatesThePanelInTheSipWindowAndOpensEveryDictionaryFile) {
    // The default layout is LAYOUT_KANA, so finding LAYOUT_ROMA after Select proves that it came
    // from the registry.
    storeSetting(u"SoftKey", LAYOUT_ROMA);
    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    EXPECT_EQ(settings.softKey, LAYOUT_ROMA);  // loaded first

    HWND panel = method->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(GetParent(panel), sipWindow);
    WCHAR text[32] = {};
    GetClassNameW(panel, text, 32);
    EXPECT_EQ(std::u16string(text), u"YOMIBOCTL");
    GetWindowTextW(panel, text, 32);
    EXPECT_EQ(std::u16string(text), u"Yomibo");
    DWORD style = static_cast<DWORD>(GetWindowLongW(panel, GWL_STYLE));
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_BORDER), WS_CHILD | WS_VISIBLE | WS_BORDER);
    EXPECT_EQ(GetDlgCtrlID(panel), 0);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(panel, &rect));
    EXPECT_EQ(rect.left, 0);
    // GetWindowRect answers in screen coordinates, so a panel at the SIP window's origin has its
    // top at 240 and, being 122 high, its bottom at 362.
    EXPECT_EQ(rect.top, SIP_TOP);
    EXPECT_EQ(rect.right - rect.left, 240);
    EXPECT_EQ(rect.bottom - rect.top, 122);
    ASSERT_NE(panelState(), nullptr);
    // The visible keyboard follows the layout stored above, so the settings must be loaded before
    // the panel is created.
    EXPECT_TRUE(IsWindowVisible(panelState()->romajiKeyboard));

    EXPECT_EQ(openDictionaryFilesIn("phrase"), 16);
    EXPECT_EQ(openDictionaryFilesIn("word"), 16);
    for (int b = 0; b < 16; ++b) {
        char name[32];
        // Two upper-case hex digits: the names run from word00 to word0F, with 10 giving word0A.
        std::snprintf(name, sizeof name, "Dic/word/word%02X", b);
        EXPECT_TRUE(std::filesystem::exists(root.host(name))) << name;
        std::snprintf(name, sizeof name, "Dic/phrase/phrase%02X", b);
        EXPECT_TRUE(std::filesystem::exists(root.host(name))) << name;
    }
}

TEST_F(InputMethodTest, SelectWithAMissingDictionaryFolderFailsAndTriesAgainNextTime) {
    for (const char* missing : {"phrase", "word"}) {
        SCOPED_TRACE(missing);
        // One folder is removed at a time, so each of the two is the cause of a failure once while
        // the other is in place.
        std::filesystem::remove_all(root.host(std::string("Dic/") + missing));
        storeSetting(u"SoftKey", LAYOUT_ROMA);
        // The round before has already loaded LAYOUT_ROMA. Going back to the defaults makes sure
        // that the value seen below comes from this failing Select.
        writableSettings() = SETTINGS_DEFAULTS;

        EXPECT_EQ(method->Select(sipWindow), IM_SELECT_FAILURE);
        EXPECT_EQ(method->panel(), nullptr);
        EXPECT_TRUE(otherWindows().empty());
        EXPECT_EQ(openDictionaryFiles(), 0);       // what was opened is closed again
        EXPECT_EQ(settings.softKey, LAYOUT_ROMA);  // the settings stay loaded

        // The folder appears: the next Select opens the dictionaries.
        std::filesystem::create_directories(root.host(std::string("Dic/") + missing));
        EXPECT_EQ(method->Select(sipWindow), IM_OK);
        EXPECT_NE(method->panel(), nullptr);
        EXPECT_EQ(openDictionaryFiles(), 32);
        // Back to no panel and no open files, which the next round's checks after its failure
        // start from.
        EXPECT_EQ(method->Deselect(), IM_OK);
    }
}

TEST_F(InputMethodTest, RegisterCallbackReachesAnExistingPanelAndTellsTheHostTheInfo) {
    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    ASSERT_NE(panelState(), nullptr);
    EXPECT_EQ(panelState()->callback, nullptr);

    InfoCallback host;
    EXPECT_EQ(method->RegisterCallback(&host), IM_OK);
    EXPECT_EQ(panelState()->callback, &host);
    EXPECT_EQ(host.infoCount, 1);
    IMINFO expected = expectedInfo();
    EXPECT_EQ(std::memcmp(&host.lastInfo, &expected, sizeof expected), 0);

    // A null callback detaches the panel; there is nobody to tell.
    EXPECT_EQ(method->RegisterCallback(nullptr), IM_OK);
    EXPECT_EQ(panelState()->callback, nullptr);
    EXPECT_EQ(host.infoCount, 1);
}

TEST_F(InputMethodTest, RegisterCallbackWithoutAPanelOnlyKeepsIt) {
    InfoCallback host;
    EXPECT_EQ(method->RegisterCallback(&host), IM_OK);
    // The information belongs to the object and not to the panel, so the host is told even before
    // Select.
    EXPECT_EQ(host.infoCount, 1);
    EXPECT_TRUE(otherWindows().empty());
    // Select does not hand the kept callback to the panel it creates.
    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    ASSERT_NE(panelState(), nullptr);
    EXPECT_EQ(panelState()->callback, nullptr);
    EXPECT_EQ(host.infoCount, 1);
}

TEST_F(InputMethodTest, ShowingAndHidingFollowTheHost) {
    EXPECT_EQ(method->Showing(), IM_OK);  // no panel: nothing to show
    EXPECT_EQ(method->Hiding(), IM_OK);
    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    HWND panel = method->panel();
    // The panel is visible as soon as Select returns, so hiding comes first; showing it first
    // would change nothing that could be checked.
    EXPECT_EQ(method->Hiding(), IM_OK);
    EXPECT_FALSE(IsWindowVisible(panel));
    EXPECT_EQ(method->Showing(), IM_OK);
    EXPECT_TRUE(IsWindowVisible(panel));
}

TEST_F(InputMethodTest, DeselectDestroysThePanelAndClosesTheFiles) {
    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    HWND panel = method->panel();
    ASSERT_FALSE(otherWindows().empty());
    EXPECT_EQ(method->Deselect(), IM_OK);
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(method->panel(), nullptr);
    EXPECT_TRUE(otherWindows().empty());  // the composition window went with it
    EXPECT_EQ(openDictionaryFiles(), 0);
    // The first call cleared the panel handle and closed the files, so a repeated call must be
    // harmless and still succeed.
    EXPECT_EQ(method->Deselect(), IM_OK);  // again: nothing left to do

    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    EXPECT_NE(method->panel(), nullptr);
    EXPECT_EQ(openDictionaryFiles(), 32);
}

TEST_F(InputMethodTest, ReleaseToZeroDestroysAPanelStillThere) {
    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    // Saved now because releaseLast clears the object pointer, and the handle is needed to check
    // that the window is gone.
    HWND panel = method->panel();
    releaseLast();
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_TRUE(otherWindows().empty());
    // Only Deselect closes the dictionaries.
    EXPECT_EQ(openDictionaryFiles(), 32);
}

TEST_F(InputMethodTest, CancelledOptionsDialogSavesNothing) {
    // The default is 1, so reading 0 later shows that the stored value was loaded.
    storeSetting(u"Predict", 0);
    DialogAnswer answer{IDCANCEL, 0, {}};
    // Must be in place before UserOptionsDlg, which does not return until the dialog has ended.
    ceSetDialogPump(answerDialog, &answer);
    EXPECT_EQ(method->UserOptionsDlg(sipWindow), IM_OK);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.title, u"HOBRIN Yomibo Options");
    EXPECT_EQ(ceActiveDialog(), nullptr);
    EXPECT_EQ(settings.predict, 0);  // loaded before the dialog ran
    // Just the Predict value stored above. A save would have written all five values.
    EXPECT_EQ(storedSettings().size(), 1u);
}

TEST_F(InputMethodTest, CancelledOptionsDialogCreatesNoSettingsKey) {
    DialogAnswer answer{IDCANCEL, 0, {}};
    ceSetDialogPump(answerDialog, &answer);
    EXPECT_EQ(method->UserOptionsDlg(sipWindow), IM_OK);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(settingsKeyExists());
    // With no key to read, loading must leave every setting at its default.
    EXPECT_EQ(std::memcmp(&settings, &SETTINGS_DEFAULTS, sizeof settings), 0);
}

TEST_F(InputMethodTest, ConfirmedOptionsDialogSavesAllFiveValuesUnchanged) {
    DialogAnswer answer{IDOK, 0, {}};
    ceSetDialogPump(answerDialog, &answer);
    EXPECT_EQ(method->UserOptionsDlg(sipWindow), IM_OK);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(ceActiveDialog(), nullptr);
    // The defaults, passed through the dialog without an edit. Comparing whole maps also catches a
    // missing or extra value and a wrong type, not just a wrong number.
    std::map<std::u16string, Stored> expected = {
        {u"BaseDir", textValue(u"\\Dic")},   {u"SoftKey", dwordValue(LAYOUT_KANA)},
        {u"SaveDic", dwordValue(0)},         {u"Predict", dwordValue(1)},
        {u"SelColor", dwordValue(0xFFFFFF)},
    };
    EXPECT_EQ(storedSettings(), expected);
}

}  // namespace

}  // namespace yomibo
