// Registry file contents: read as the device's registry.dat, then every value
// of the settings key enumerated, the settings loaded and saved, and read back
// from the file the save wrote; what was saved must come back unchanged. On the
// device in memory.
#include <cstring>

#include "common/settings_writer.h"
#include "fuzz/fuzz_support.h"
#include "platform/registry.h"
#include "public/yomibo_public.h"
#include "settings/settings.h"

using namespace yomibo;

namespace {

void enumerateSettingsKey() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0; i < 64; ++i) {
        WCHAR name[REG_MAX_NAME_UNITS + 1];
        DWORD units = REG_MAX_NAME_UNITS + 1;
        BYTE bytes[64];
        DWORD type = 0, size = sizeof bytes;
        LONG result = RegEnumValueW(key, i, name, &units, nullptr, &type, bytes, &size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        FUZZ_CHECK(result == ERROR_SUCCESS || result == ERROR_MORE_DATA);
        if (result == ERROR_SUCCESS)
            FUZZ_CHECK(units <= REG_MAX_NAME_UNITS && size <= sizeof bytes);
    }
    RegCloseKey(key);
}

size_t baseDirLength() {
    size_t length = 0;
    while (length < BASE_DIR_UNITS && settings.baseDir[length] != 0) ++length;
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The device in memory: the registry's file calls without the host's files and
    // their flushes, which took most of each run.
    useMemoryDevice();
    DeleteFileW(u"\\registry.dat.damaged");
    writeDeviceFile("\\registry.dat", std::string(reinterpret_cast<const char*>(data), size));
    ceRegistryReload();
    enumerateSettingsKey();

    writableSettings() = SETTINGS_DEFAULTS;
    FUZZ_CHECK(loadSettings() == 1);
    FUZZ_CHECK(baseDirLength() < BASE_DIR_UNITS);  // terminated within its buffer
    Settings loaded = settings;
    if (saveSettings() == ERROR_SUCCESS) {
        ceRegistryReload();
        writableSettings() = SETTINGS_DEFAULTS;
        loadSettings();
        FUZZ_CHECK(settings.softKey == loaded.softKey && settings.saveDic == loaded.saveDic &&
                   settings.predict == loaded.predict && settings.selColor == loaded.selColor);
        FUZZ_CHECK(std::memcmp(settings.baseDir, loaded.baseDir,
                               (baseDirLength() + 1) * sizeof(WCHAR)) == 0);
    }
    // Nothing of this input's file or tree is left for the next one to free: an
    // input's allocations and frees then balance, and libFuzzer does not run it
    // again to look for a leak (a fifth of each run).
    DeleteFileW(u"\\registry.dat");
    ceRegistryReload();
    HKEY none = nullptr;
    FUZZ_CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_QUERY_VALUE, &none) ==
               ERROR_FILE_NOT_FOUND);
    return 0;
}
