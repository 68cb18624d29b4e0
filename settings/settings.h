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

extern Settings settings;

// Reads the registry values that exist; every other setting keeps its value. Returns 1.
int loadSettings();
// Writes all five values. Returns 0, or the first registry error met.
LONG saveSettings();
