// The five user options, with their defaults, kept in module-wide storage and
// persisted under HKEY_CURRENT_USER\Software\Hobrin\Yomibo.
#pragma once

#include <cstdint>

#include "platform/types.h"

constexpr int LAYOUT_KANA = 1;  // 50-sound kana keyboard; kana keys add kana text
constexpr int LAYOUT_ROMA = 2;  // romaji keyboard; keys add romaji letters

// Dictionary directory, UTF-16 with its terminator.
constexpr int BASE_DIR_UNITS = 260;

struct Settings {
    WCHAR baseDir[BASE_DIR_UNITS];  // default "\Dic"
    int32_t softKey;                // default LAYOUT_KANA
    int32_t saveDic;                // default 0: learning off
    int32_t predict;                // default 1: prediction on
    COLORREF selColor;              // default 0x00FFFFFF
};

// The values at module load; `settings` starts as a copy.
extern const Settings SETTINGS_DEFAULTS;
extern Settings settings;

// Reads the registry values that exist; every other setting keeps its value, and so does
// one whose value does not fit its buffer ("BaseDir" of 256 units or more, a number of
// more than 4 bytes). A "BaseDir" without terminator ends at the 512-byte buffer's end.
// Returns 1.
int loadSettings();
// Writes all five values. Returns 0, or the first registry error met (creating the key,
// a failed write, closing the key).
LONG saveSettings();
