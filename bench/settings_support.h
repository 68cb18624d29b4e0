// For the benchmarks: one of the input method's number options written to the
// device registry, as the options dialog would store it, before the module loads.
#pragma once

#include "platform/registry.h"
#include "public/yomibo_public.h"

inline bool setSetting(const WCHAR* name, DWORD value) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, yomibo::SETTINGS_KEY, 0, nullptr, 0, 0, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return false;
    LONG result = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}
