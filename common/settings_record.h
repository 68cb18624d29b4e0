// The user options, module-wide: settings/ loads and saves them, every
// folder reads them. The first five are the options dialog's; the others turn
// on features that a device has only when asked for (the served devices ask),
// so a device without their values behaves as the plain input method does.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace yomibo {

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
    // Read from the registry, never written by the options dialog.
    int32_t typedFirst;     // "TypedFirst", default 0: lines read as typed before the rest
    int32_t narrowPending;  // "NarrowPending", default 0: pending letters narrow the strip
    int32_t convert;        // "Convert", default 0: the whole reading's conversion offered
    int32_t convertParts;   // "ConvertParts", default 0: with it, the conversion's first part
                            // and that word's other words, each committing a prefix only
};

// The values at module load; `settings` starts as a copy.
extern const Settings SETTINGS_DEFAULTS;
// The options in force, read-only for every folder. Only settings/ writes them
// (loadSettings and the options dialog), through writableSettings() of
// settings_writer.h; tests that set up a case use it too.
extern const Settings& settings;

}  // namespace yomibo
