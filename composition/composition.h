// The composition: the word being typed, as the letters typed and the kana
// converted so far, cut into segments so that backspace takes back a whole
// syllable with the letters that produced it. One module-wide record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yomibo {

// typed and kana are 128-byte texts, and the display text must fit the
// panel's 128-byte reading: each holds at most 127 bytes and its NUL.
constexpr int COMPOSITION_TEXT_SIZE = 128;
// Segment ends are kept in 128-entry arrays whose entry 0 is the start.
constexpr int COMPOSITION_MAX_SEGMENTS = 127;
// output's forms 2 and 3 convert through a work buffer of this size, and form 4
// (full width, doubling a 127-byte typed text) needs a dst of this size.
constexpr int COMPOSITION_OUTPUT_SIZE = 256;

// Output forms of `output`.
enum {
    FORM_DEFAULT = 0,
    FORM_HIRAGANA = 1,
    FORM_KATAKANA = 2,
    FORM_HALF_KATAKANA = 3,
    FORM_FULL_ALNUM = 4,
    FORM_HALF_ALNUM = 5,
};

struct Composition {
    char typed[COMPOSITION_TEXT_SIZE];        // everything typed since the last clear
    char kana[COMPOSITION_TEXT_SIZE];         // converted text of the closed segments
    uint8_t typedEnd[COMPOSITION_TEXT_SIZE];  // end of segment i in typed; [0] is 0
    uint8_t kanaEnd[COMPOSITION_TEXT_SIZE];   // end of segment i in kana; [0] is 0
    int32_t segmentCount;                     // closed segments
};
// Pending letters: typed from typedEnd[segmentCount] to its end.

// The module's one composition is compositionState().composition
// (composition_state.h); the operations below work on it.

// Empties both texts and drops every segment.
void clear();
// Appends one byte to typed; returns 0 (and changes nothing) when typed is full.
int appendTyped(char c);
// Adds one single-byte romaji character (not NUL) and converts what became
// convertible: the n rule, the double-letter rule, then one romajiTable
// lookup of the pending letters. Returns 0 and changes nothing when the result
// would not fit (a text past 127 bytes, the display text past 127 bytes, or
// more than COMPOSITION_MAX_SEGMENTS segments); non-zero otherwise.
int addLetter(char c);
// Closes any pending letters as a segment of their own, then adds text as one
// more segment. Returns 0 and changes nothing when the result would not fit.
int addKana(const char* text);
// 1 when no letter is pending and the last segment is empty (an empty addKana's):
// another empty addKana would change nothing but the segment count.
int endsInEmptySegment();
// Removes the last pending letter, or else the whole last segment. Returns 0
// when the composition was empty.
int backspace();
// Drops the first `bytes` bytes of kana (whole characters) with the letters
// typed for them, keeping the rest as it was typed: cut at a segment's end,
// the later segments stay as they are; inside one, the kana after the cut
// become segments of one character each. The pending letters stay pending.
// Returns 0 and changes nothing when kana is shorter.
int dropLeadingKana(size_t bytes);
// Writes kana followed by the pending letters: at most 127 bytes and the NUL.
void display(char* dst);
// Writes typed: at most 127 bytes and the NUL.
void copyTyped(char* dst);
// Replaces kana by text, leaving typed and the segment ends alone (the voicing
// key stores a cycled text of the same length). Returns 0 and changes nothing
// when text, or the display text it would give, is longer than 127 bytes.
int setKana(const char* text);
// Writes the composition in one of the FORM_ forms into dst, which holds
// COMPOSITION_OUTPUT_SIZE bytes; any other form gives the empty string.
void output(int form, char* dst);

}  // namespace yomibo
