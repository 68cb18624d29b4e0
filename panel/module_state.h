// Module-wide text state shared by the panel (which writes it) and the
// candidate search and learning (which read it). Lives as long as the module.
#pragma once

// Readings and fields are 128-byte Shift-JIS buffers.
constexpr int READING_SIZE = 128;

// The composition's display text: converted kana, then letters not yet converted.
extern char reading[READING_SIZE];
// Texts of recently committed candidates; the search keeps only its last 8 bytes.
extern char contextText[READING_SIZE];
// 1 while an English keyboard is shown.
extern int englishMode;
// The previous learnWord result, passed to the next call as its previous word.
extern const char* lastCommitted;
