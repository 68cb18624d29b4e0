// Learning on commit: teaches the phrase dictionary which word followed the word
// committed before it, and the word dictionary which word belongs to a reading.
// A line used again moves to the front of its bucket file; a missing line is
// written at the front when learning is on (saveDic) or the word is registered.
#pragma once

#include "common/module_state.h"

namespace yomibo {

// learnedWord holds the word that learnWord returns, with its terminator.
constexpr int LEARN_WORD_SIZE = READING_SIZE;
// A dictionary line built for writing, CR LF and terminator included, fits this.
constexpr int LEARN_LINE_SIZE = 256;

// The word of the last successful learnWord call is learnedWord in the
// folder's record (dictionary_state.h).

// 1 when the word may be written under wordReading without breaking the word
// dictionary's line format: a non-empty word of fewer than LEARN_WORD_SIZE
// bytes, no space or control byte (isFieldByte: below 0x21, or 0x7F) in the
// word or the normalised reading, both well-formed Shift-JIS (isWellFormedSjis, the rule by
// which the reader skips a line), and its word line fits LEARN_LINE_SIZE. The panel checks
// a registration with it first and beeps when it is refused.
int isLearnableWord(const char* word, const char* wordReading);

// The phrase line learnWord would write for word after previousWord: the
// context key (the tail of previousWord, at most CONTEXT_TAIL_BYTES of whole
// characters) into context and the normalised reading into normalReading
// (READING_SIZE bytes each). 1 when learnWord may write that line (the word's
// line rules and the phrase line's), else 0. For tools that fill the phrase
// dictionary as learning would.
int learnablePhrase(const char* previousWord, const char* word, const char* wordReading,
                    char* context, char* normalReading);

// Learns word under wordReading (normalised here) after previousWord (null or
// empty: no phrase step).
// registerMode 1 (the register-word key) writes a missing word line whatever
// saveDic says and never writes a phrase line (the panel then has the search
// forget its last key, so that the word shows at once);
// registerMode 0 (a committed candidate) writes missing lines only with saveDic.
// Returns learnedWord (a copy of word) when a line for the word was found or
// written, else null; a line it meant to write and could not sets the folder
// record's learnWriteFailed (the word is still returned, as the next context).
// An empty reading, or a non-empty word that isLearnableWord refuses, returns
// null and touches no file.
const char* learnWord(const char* previousWord, const char* word, const char* wordReading,
                      int registerMode);

}  // namespace yomibo
