// Module-wide state that every folder of the module may read: the text the
// panel composes and commits, the keyboard mode and what the module keeps from
// its process attach. Lives as long as the module; the settings record is in
// settings_record.h, resetting all of it in state_reset.h.
//
// Every folder reads the record through moduleState(); each field has its own
// writers below, named for the one operation that calls them, so grep shows
// who writes what. Tests set up cases through module_state_testing.h.
#pragma once

#include "common/settings_record.h"
#include "common/state_reset.h"
#include "platform/types.h"

namespace yomibo {

// Readings and fields are 128-byte Shift-JIS buffers.
constexpr int READING_SIZE = 128;
// contextText is cut to its last whole characters of at most this many bytes
// before every search; phrase lines store contexts of the same length.
constexpr int CONTEXT_TAIL_BYTES = 8;

struct ModuleState {
    // The composition's display text: converted kana, then letters not yet converted.
    char reading[READING_SIZE];
    // Texts of recently committed candidates; the search keeps only its last 8 bytes.
    char contextText[READING_SIZE];
    // 1 while an English keyboard is shown.
    int englishMode;
    // The previous learnWord result, passed to the next call as its previous word.
    const char* lastCommitted;
    // The module's instance handle: loads resources, creates and registers windows.
    HINSTANCE moduleInstance;
    // GetFontH() read at process attach; sizes the composition window.
    int moduleFontHeight;
};

const ModuleState& moduleState();

// reading: the panel stores the composition's display after every change of it.
void storeReading(const char* display);
// contextText: the panel's commitCandidate appends a candidate's text; the
// oldest whole characters make room when it would not fit.
void appendContextText(const char* text);
// contextText: searchCandidates cuts it to its last CONTEXT_TAIL_BYTES.
void trimContextText();
// englishMode: the key routing ("ENG", "JPN") and the panel's creation.
void setEnglishMode(int on);
// lastCommitted: the panel's commitCandidate and registerWord, from learnWord.
void setLastCommitted(const char* word);
// moduleInstance and moduleFontHeight: DllMain at process attach.
void setModuleInstance(HINSTANCE instance);
void setModuleFontHeight(int height);

}  // namespace yomibo
