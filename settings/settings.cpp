// The settings record and its registry key.
#include "settings/settings.h"

#include <cstddef>
#include <cstring>

#include "common/settings_writer.h"
#include "platform/registry.h"
#include "public/yomibo_public.h"

namespace yomibo {

namespace {

// Room for the key path with its terminator; the two fixed parts take 23 units.
constexpr size_t SETTINGS_KEY_UNITS = 64;
// "BaseDir" is read through a work buffer of 512 bytes; a longer value is ignored.
constexpr size_t SETTINGS_WORK_UNITS = 256;
constexpr WCHAR VALUE_BASE_DIR[] = TEXT("BaseDir");

// The four numbers, in the order they are read and written; each is 4 bytes.
struct NumberSetting {
    const WCHAR* name;
    void* field;
};
const NumberSetting NUMBERS[] = {
    {TEXT("SoftKey"), &writableSettings().softKey},
    {TEXT("SaveDic"), &writableSettings().saveDic},
    {TEXT("Predict"), &writableSettings().predict},
    {TEXT("SelColor"), &writableSettings().selColor},
};
// The features' switches: read with the rest, but not written back, so that
// saving the dialog's options leaves them as the device has them.
const NumberSetting FEATURES[] = {
    {TEXT("TypedFirst"), &writableSettings().typedFirst},
    {TEXT("NarrowPending"), &writableSettings().narrowPending},
    {TEXT("Convert"), &writableSettings().convert},
    {TEXT("ConvertParts"), &writableSettings().convertParts},
};
constexpr DWORD NUMBER_BYTES = 4;
static_assert(sizeof settings.softKey == NUMBER_BYTES && sizeof settings.selColor == NUMBER_BYTES);

size_t unitsOf(const WCHAR* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

// Formats "%s\%s" into out; false when it would not fit out's units with the terminator.
bool formatKeyPath(WCHAR* out, size_t units, const WCHAR* parent, const WCHAR* name) {
    size_t a = unitsOf(parent, units), b = unitsOf(name, units);
    if (a + 1 + b + 1 > units) return false;
    memcpy(out, parent, a * sizeof(WCHAR));
    out[a] = TEXT('\\');
    memcpy(out + a + 1, name, b * sizeof(WCHAR));
    out[a + 1 + b] = 0;
    return true;
}

template <size_t N>
void readNumbers(HKEY key, const NumberSetting (&table)[N]) {
    for (const NumberSetting& number : table) {
        BYTE value[NUMBER_BYTES] = {};  // a shorter value is taken with zeros above it
        DWORD size = NUMBER_BYTES;
        if (RegQueryValueExW(key, number.name, nullptr, nullptr, value, &size) == ERROR_SUCCESS)
            memcpy(number.field, value, NUMBER_BYTES);
    }
}

}  // namespace

int loadSettings() {
    WCHAR path[SETTINGS_KEY_UNITS];
    HKEY key = nullptr;
    if (!formatKeyPath(path, SETTINGS_KEY_UNITS, SETTINGS_KEY_PARENT, SETTINGS_KEY_NAME) ||
        RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 1;

    WCHAR work[SETTINGS_WORK_UNITS] = {};
    DWORD size = sizeof work;
    if (RegQueryValueExW(key, VALUE_BASE_DIR, nullptr, nullptr, reinterpret_cast<BYTE*>(work),
                         &size) == ERROR_SUCCESS) {
        // A string stored without its terminator ends with its data, at the latest at the
        // buffer's last unit.
        size_t units = size / sizeof(WCHAR);
        work[units < SETTINGS_WORK_UNITS ? units : SETTINGS_WORK_UNITS - 1] = 0;
        size_t length = unitsOf(work, SETTINGS_WORK_UNITS);
        static_assert(SETTINGS_WORK_UNITS <= BASE_DIR_UNITS);
        memcpy(writableSettings().baseDir, work, (length + 1) * sizeof(WCHAR));
    }
    readNumbers(key, NUMBERS);
    readNumbers(key, FEATURES);
    RegCloseKey(key);
    return 1;
}

LONG saveSettings() {
    WCHAR path[SETTINGS_KEY_UNITS];
    if (!formatKeyPath(path, SETTINGS_KEY_UNITS, SETTINGS_KEY_PARENT, SETTINGS_KEY_NAME))
        return ERROR_INVALID_PARAMETER;
    WCHAR noClass[] = TEXT("");
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG result =
        RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, noClass, 0, 0, nullptr, &key, &disposition);
    if (result != ERROR_SUCCESS) return result;

    // The directory is written with its terminator, and never from past the record's field.
    WCHAR baseDir[BASE_DIR_UNITS];
    size_t length = unitsOf(settings.baseDir, BASE_DIR_UNITS - 1);
    memcpy(baseDir, settings.baseDir, length * sizeof(WCHAR));
    baseDir[length] = 0;
    result = RegSetValueExW(key, VALUE_BASE_DIR, 0, REG_SZ, reinterpret_cast<const BYTE*>(baseDir),
                            static_cast<DWORD>((length + 1) * sizeof(WCHAR)));
    for (const NumberSetting& number : NUMBERS) {
        LONG written = RegSetValueExW(key, number.name, 0, REG_DWORD,
                                      static_cast<const BYTE*>(number.field), NUMBER_BYTES);
        if (result == ERROR_SUCCESS) result = written;
    }
    LONG closed = RegCloseKey(key);
    return result != ERROR_SUCCESS ? result : closed;
}

}  // namespace yomibo
