// The real module, loaded as the SIP host loads it: through LoadLibraryW and
// its exports only. The test process shares the platform layer and the kanji
// library with it, so its windows and classes are visible here.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "host/host_test_support.h"
#include "kctrl/kctrl.h"
#include "platform/module.h"
#include "platform/screen.h"
#include "platform/test_device_root.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"

namespace yomibo {

namespace {

// Spelled out as numbers so that the tests check what a host really receives, whatever constants
// the module uses inside.
constexpr HRESULT IM_OK = 0x00040000;
constexpr HRESULT NO_INTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT CLASS_NOT_AVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT NO_AGGREGATION = static_cast<HRESULT>(0x80040110);

// The complete export list. The symbol table test demands exactly this set, so a new export has to
// be added here too.
const char* const ENTRY_POINTS[] = {"DllMain", "DllGetClassObject", "DllCanUnloadNow",
                                    "DllRegisterServer", "DllUnregisterServer"};
// Window classes that exist only while the module is loaded: the tests look for them after a load
// and for their absence after an unload or a refused load.
const char16_t* const MODULE_CLASSES[] = {u"YOMIBOCTL", u"CONFIRM", u"SOFTKEY"};

constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 320;
constexpr int SIP_TOP = 240;

// Only the address is used. It gives the test process an instance handle that is not null and not
// the module's own.
int instanceTag;
HINSTANCE testInstance() {
    return reinterpret_cast<HINSTANCE>(&instanceTag);
}

// Widens the path one byte to one UTF-16 unit, which is right for an ASCII path.
std::u16string modulePath() {
    std::string path = YOMIBO_MODULE_PATH;
    return std::u16string(path.begin(), path.end());
}

bool classRegistered(const char16_t* name) {
    WNDCLASSW wc{};
    return GetClassInfoW(nullptr, name, &wc) != 0;
}

// Loading is left to each test, because some must act first: one reads the file's symbols without
// loading it, another spoils the font directory beforehand.
class ModuleEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        std::filesystem::create_directories(root.host("Dic/phrase"));
        std::filesystem::create_directories(root.host("Dic/word"));
        ASSERT_TRUE(ceCreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT));
        WNDCLASSW sip{};
        sip.lpfnWndProc = DefWindowProcW;
        sip.hInstance = testInstance();
        sip.lpszClassName = u"TESTSIP";
        RegisterClassW(&sip);  // once per process; later calls find it there
        // Takes the screen below SIP_TOP, 320 - 240 = 80 rows. The screen has to exist before this
        // window does.
        sipWindow =
            CreateWindowExW(0, u"TESTSIP", u"SIP", WS_POPUP | WS_VISIBLE, 0, SIP_TOP, SCREEN_WIDTH,
                            SCREEN_HEIGHT - SIP_TOP, nullptr, nullptr, testInstance(), nullptr);
        ASSERT_NE(sipWindow, nullptr);
    }

    void TearDown() override {
        // The module goes first, while the screen and the SIP window it may still have a panel in
        // exist.
        if (module != nullptr) FreeLibrary(module);
        // Undoes the font directory that the refused-load test sets, even if that test stops
        // halfway.
        kctrlSetFontDirectory(nullptr);
        ceDestroyScreen();
    }

    // The exports are looked up again on every load, since addresses from an earlier load are no
    // longer valid.
    void load() {
        module = LoadLibraryW(modulePath().c_str());
        ASSERT_NE(module, nullptr) << ceLastLoadError();
        getClassObject =
            reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(module, "DllGetClassObject"));
        canUnloadNow =
            reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(module, "DllCanUnloadNow"));
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_NE(canUnloadNow, nullptr);
    }

    void unload() {
        ASSERT_TRUE(FreeLibrary(module));
        // Keeps TearDown from freeing the module a second time. The two export pointers are not
        // cleared, so they may be called only between load and unload.
        module = nullptr;
    }

    // The caller owns the one reference returned and must release it before the module is
    // unloaded. On failure the result is null.
    IClassFactory* factory() {
        void* out = nullptr;
        EXPECT_EQ(getClassObject(CLSID_InputMethod, IID_IClassFactory, &out), S_OK);
        return static_cast<IClassFactory*>(out);
    }

    // Hands over one reference, like factory(). The null first argument means that no outer object
    // aggregates this one.
    IInputMethod* inputMethod(IClassFactory* from) {
        void* out = nullptr;
        EXPECT_EQ(from->CreateInstance(nullptr, IID_IInputMethod, &out), S_OK);
        return static_cast<IInputMethod*>(out);
    }

    TempDeviceRoot root;
    HWND sipWindow = nullptr;
    HMODULE module = nullptr;
    DllGetClassObjectProc getClassObject = nullptr;
    DllCanUnloadNowProc canUnloadNow = nullptr;
};

TEST_F(ModuleEntry, TheDynamicSymbolTableHoldsExactlyTheFiveEntryPoints) {
    // Lists the dynamic symbols the module itself defines; names it merely imports are left out.
    std::string command = std::string(YOMIBO_NM) + " -D --defined-only " + YOMIBO_MODULE_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> defined;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], kind[8], name[512];
        // A defined symbol's line has three fields: address, kind and name. Lines with fewer are
        // skipped, and each width is one below its buffer to leave room for the terminator.
        if (std::sscanf(line, "%63s %7s %511s", address, kind, name) == 3) defined.insert(name);
    }
    // Checked before the comparison so that a failed command is reported as such and not as
    // missing symbols.
    ASSERT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ(defined, std::set<std::string>(std::begin(ENTRY_POINTS), std::end(ENTRY_POINTS)));
}

TEST_F(ModuleEntry, OnlyTheEntryPointsCanBeLookedUp) {
    load();
    for (const char* name : ENTRY_POINTS) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    // Inner names in both spellings: plain, as C linkage would export them, and mangled, as C++
    // linkage would.
    for (const char* name :
         {"learnWord", "searchCandidates", "openDictionaries", "CLSID_InputMethod", "lockCount",
          "moduleInstance", "_ZN6yomibo9learnWordEPKcS1_S1_i", "_ZN6yomibo16searchCandidatesEii",
          "_ZN6yomibo11InputMethod6SelectEP6HWND__"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
}

TEST_F(ModuleEntry, LoadingRegistersTheWindowClasses) {
    load();
    for (const char16_t* name : MODULE_CLASSES) EXPECT_TRUE(classRegistered(name));
    // Other reasons change nothing: the classes and the font stay.
    auto entry = reinterpret_cast<DllMainProc>(GetProcAddress(module, "DllMain"));
    ASSERT_NE(entry, nullptr);
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH})
        EXPECT_EQ(entry(module, reason, nullptr), 1);
    for (const char16_t* name : MODULE_CLASSES) EXPECT_TRUE(classRegistered(name));
    // The test shares the kanji library with the module, so a glyph here means that the font is
    // still loaded.
    EXPECT_NE(kctrlGlyph(u'A'), nullptr);
}

TEST_F(ModuleEntry, GetClassObjectRefusesOtherClassesWithoutTouchingTheOutPointer) {
    load();
    GUID lastByte = CLSID_InputMethod;
    // The near misses differ from the real id in a single bit, one at its very end and one at its
    // start, so a comparison that covers only part of the id would be caught.
    lastByte.Data4[7] ^= 1;
    GUID firstField = CLSID_InputMethod;
    firstField.Data1 ^= 0x80000000u;
    const GUID none = {};
    const GUID* others[] = {&lastByte, &firstField, &none, &IID_IInputMethod};
    for (const GUID* clsid : others) {
        // A marker value that must survive: for an unknown class the out pointer is not written,
        // whereas an unknown interface sets it to null.
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(getClassObject(*clsid, IID_IClassFactory, &out), CLASS_NOT_AVAILABLE);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    }
}

TEST_F(ModuleEntry, GetClassObjectGivesAFactoryHeldOnlyByTheCaller) {
    load();
    for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
        void* out = nullptr;
        ASSERT_EQ(getClassObject(CLSID_InputMethod, *iid, &out), S_OK);
        ASSERT_NE(out, nullptr);
        auto* factory = static_cast<IClassFactory*>(out);
        // An answer of 2 means that the count was 1, so getting the factory left no reference
        // besides the caller's.
        EXPECT_EQ(factory->AddRef(), 2u);
        EXPECT_EQ(factory->Release(), 1u);
        void* again = nullptr;
        EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, &again), S_OK);
        EXPECT_EQ(again, out);
        // QueryInterface raised the count to 2, and the two releases bring it to 1 and then 0.
        EXPECT_EQ(factory->Release(), 1u);
        EXPECT_EQ(factory->Release(), 0u);
    }
    // Any other interface: nothing handed out, the factory freed (the leak
    // checker of the sanitizer build sees one that is not).
    for (const IID* iid : {&IID_IInputMethod, &CLSID_InputMethod}) {
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(getClassObject(CLSID_InputMethod, *iid, &out), NO_INTERFACE);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(ModuleEntry, CreateInstanceRefusesAggregationAndOtherInterfaces) {
    load();
    IClassFactory* classes = factory();
    ASSERT_NE(classes, nullptr);
    void* out = reinterpret_cast<void*>(0x1234);
    // The factory serves as the outer object only because it is at hand and not null. Aggregation
    // is refused before the out pointer is written.
    EXPECT_EQ(classes->CreateInstance(classes, IID_IInputMethod, &out), NO_AGGREGATION);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));

    // The marker is still in place from the call above, so the null found afterwards was written
    // by this one.
    EXPECT_EQ(classes->CreateInstance(nullptr, IID_IClassFactory, &out), NO_INTERFACE);
    EXPECT_EQ(out, nullptr);

    IInputMethod* method = inputMethod(classes);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->AddRef(), 2u);  // the caller held the only reference
    EXPECT_EQ(method->Release(), 1u);
    EXPECT_EQ(method->Release(), 0u);
    // Reaching zero shows that neither the refused calls nor the object created in between kept a
    // reference to the factory.
    EXPECT_EQ(classes->Release(), 0u);
}

TEST_F(ModuleEntry, CanUnloadNowCountsServerLocksOnly) {
    load();
    EXPECT_EQ(canUnloadNow(), S_OK);
    IClassFactory* classes = factory();
    ASSERT_NE(classes, nullptr);
    IInputMethod* method = inputMethod(classes);
    EXPECT_EQ(canUnloadNow(), S_OK);  // live objects hold no lock

    // The lock count goes 1, 2, 1, so the module must still answer S_FALSE. The fourth call brings
    // it to 0 and unloading is allowed again.
    EXPECT_EQ(classes->LockServer(1), S_OK);
    EXPECT_EQ(classes->LockServer(1), S_OK);
    EXPECT_EQ(classes->LockServer(0), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(classes->LockServer(0), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);

    method->Release();
    classes->Release();
}

TEST_F(ModuleEntry, RegistrationExportsSucceed) {
    load();
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer"}) {
        // Both exports share one signature, so the one function type serves for either.
        auto call = reinterpret_cast<DllRegisterServerProc>(GetProcAddress(module, name));
        ASSERT_NE(call, nullptr) << name;
        EXPECT_EQ(call(), S_OK) << name;
    }
}

TEST_F(ModuleEntry, LoadUseAndUnloadTwice) {
    // The second round shows that unloading leaves nothing behind that would keep the module from
    // being loaded and used again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        load();
        for (const char16_t* name : MODULE_CLASSES) EXPECT_TRUE(classRegistered(name));
        IClassFactory* classes = factory();
        ASSERT_NE(classes, nullptr);
        IInputMethod* method = inputMethod(classes);
        ASSERT_NE(method, nullptr);

        // The object does not count references to its callback, so this must outlive it; the
        // object is released before the round ends.
        InfoCallback host;
        ASSERT_EQ(method->Select(sipWindow), IM_OK);
        // Comes after Select, because a panel receives the callback only from a registration made
        // while it exists.
        EXPECT_EQ(method->RegisterCallback(&host), IM_OK);
        EXPECT_EQ(method->Showing(), IM_OK);
        EXPECT_EQ(host.infoCount, 1);
        EXPECT_EQ(openDictionaryFiles(), 32);
        // Only the interface is available here, so the panel is found as the window whose parent
        // is the SIP window.
        HWND panel = nullptr;
        for (HWND window : ceWindowsInZOrder())
            if (GetParent(window) == sipWindow) panel = window;
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(IsWindowVisible(panel));
        // Lets the waiting paint run while the module, whose code draws the panel, is still
        // loaded.
        ceProcessPaint();

        EXPECT_EQ(method->Deselect(), IM_OK);
        EXPECT_FALSE(IsWindow(panel));
        EXPECT_EQ(openDictionaryFiles(), 0);
        // The object and the factory must be gone before unload, since their code lives in the
        // module and a later Release would call into freed memory.
        EXPECT_EQ(method->Release(), 0u);
        EXPECT_EQ(classes->Release(), 0u);
        EXPECT_EQ(canUnloadNow(), S_OK);
        unload();
        for (const char16_t* name : MODULE_CLASSES) EXPECT_FALSE(classRegistered(name));
    }
}

TEST_F(ModuleEntry, UnloadClosesTheDictionariesLeftOpen) {
    load();
    IClassFactory* classes = factory();
    ASSERT_NE(classes, nullptr);
    IInputMethod* method = inputMethod(classes);
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(method->Select(sipWindow), IM_OK);
    // The host lets go without deselecting: the object takes its panel along,
    // the dictionaries stay open until the module goes.
    EXPECT_EQ(method->Release(), 0u);
    EXPECT_EQ(classes->Release(), 0u);
    EXPECT_EQ(openDictionaryFiles(), 32);
    // With the object already gone, only the module's own detach can close the 32 files.
    unload();
    EXPECT_EQ(openDictionaryFiles(), 0);
    for (HWND window : ceWindowsInZOrder()) EXPECT_EQ(window, sipWindow);
}

TEST_F(ModuleEntry, AFailingKanjiLibraryRefusesTheLoadAndRegistersNoClass) {
    // Must be set before the load, which is when the module starts the kanji library.
    kctrlSetFontDirectory("/nonexistent/yomibo-fonts");
    // Called directly because load() asserts success, while here the load has to fail.
    module = LoadLibraryW(modulePath().c_str());
    EXPECT_EQ(module, nullptr);
    for (const char16_t* name : MODULE_CLASSES) EXPECT_FALSE(classRegistered(name));
    // The one window is the fixture's SIP window.
    EXPECT_EQ(ceWindowsInZOrder().size(), 1u);

    // Nothing of the refused load stands in the way of the next one.
    kctrlSetFontDirectory(nullptr);
    load();
    for (const char16_t* name : MODULE_CLASSES) EXPECT_TRUE(classRegistered(name));
}

}  // namespace

}  // namespace yomibo
