// Module-wide state that every folder of the module may read: the text the
// panel composes and commits, the keyboard mode, the settings record and what
// the module keeps from its process attach. Lives as long as the module.
//
// Each folder that keeps state of its own registers how it is put back to its
// load-time values, next to that state:
//
//   const int searchStateRegistered = registerModuleStateReset([] { lastKey[0] = 0; });
//
// resetModuleState() then resets this folder's state and every registered part:
// the module calls it at process attach, tests call it before each case, so a
// new global cannot be forgotten in one of them.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Readings and fields are 128-byte Shift-JIS buffers.
constexpr int READING_SIZE = 128;
// contextText is cut to its last whole characters of at most this many bytes
// before every search; phrase lines store contexts of the same length.
constexpr int CONTEXT_TAIL_BYTES = 8;

// The composition's display text: converted kana, then letters not yet converted.
extern char reading[READING_SIZE];
// Texts of recently committed candidates; the search keeps only its last 8 bytes.
extern char contextText[READING_SIZE];
// 1 while an English keyboard is shown.
extern int englishMode;
// The previous learnWord result, passed to the next call as its previous word.
extern const char* lastCommitted;

// The module's instance handle: loads resources, creates and registers windows.
extern HINSTANCE moduleInstance;
// GetFontH() read at process attach; sizes the composition window.
extern int moduleFontHeight;

constexpr int LAYOUT_KANA = 1;  // 50-sound kana keyboard; kana keys add kana text
constexpr int LAYOUT_ROMA = 2;  // romaji keyboard; keys add romaji letters

// Dictionary directory, UTF-16 with its terminator.
constexpr int BASE_DIR_UNITS = 260;

// The five user options; settings/ loads and saves them, every folder reads them.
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

// Adds a reset to the ones resetModuleState() runs (at most 32); returns 1,
// so that it can initialise a namespace-scope constant beside the state it resets.
int registerModuleStateReset(void (*reset)());

// Puts the state above and every registered part back to its load-time values.
void resetModuleState();
