// Module-wide state that every folder of the module may read: the text the
// panel composes and commits, the keyboard mode and what the module keeps from
// its process attach. Lives as long as the module; the settings record is in
// settings_record.h, resetting all of it in state_reset.h.
#pragma once

#include "common/settings_record.h"
#include "common/state_reset.h"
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
