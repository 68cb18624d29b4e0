// Table-driven conversion: romaji to kana, hiragana to katakana, to half and to
// full width. A ConversionTable is packed text: key, TAB, value, NUL, ... and a
// final NUL; the first entry whose key begins the text wins.
#pragma once

#include <cstdint>

namespace yomibo {

// The four shipped tables (generated from composition/tables/*.tsv).
extern const char romajiTable[];  // romaji, digits, signs -> hiragana, full width; keys upper case
extern const char katakanaTable[];      // hiragana -> katakana
extern const char halfKatakanaTable[];  // hiragana, full-width letters, digits, signs -> half width
extern const char fullWidthTable[];     // printable ASCII, half-width long-vowel mark -> full width

// Keys are at most this long: a lookup may copy one into a 128-byte work buffer.
constexpr int CONVERSION_MAX_KEY = 127;

// Scratch record of one lookup. `table` is fixed at load; the caller sets the
// other three before each findEntry. `matchValue` receives an address inside
// the table, read in place.
struct ConversionContext {
    const char* table;
    const char* input;
    int32_t* matchLength;
    const char** matchValue;
};

// The module's contexts, one per table, are in compositionState()
// (composition_state.h).

// Compares at most n bytes, folding a-z to upper case; other bytes compare as
// signed 8-bit values. Returns the difference of the first differing pair, or 0
// (n bytes equal, both texts ended together, or n <= 0). Never reads past a
// terminator.
int compareNoCase(const char* a, const char* b, int n);

// Finds the first entry whose key begins the text at context->input (keys
// compared with compareNoCase when folded is non-zero, else exactly). On
// success stores the key length and the value address and returns 1; on
// failure writes nothing and returns 0.
int findEntry(ConversionContext* context, int folded);
// The same lookup as a walk through every entry in order, as the table is
// laid out: the reference for findEntry, which looks only at the entries whose
// key can begin the text (an index of each shipped table, made at its first use).
int findEntryInOrder(ConversionContext* context, int folded);

// Converts the whole text src into dst through the context's table, copying
// unmatched characters unchanged (two-byte characters whole; a lead byte
// directly before the terminator alone). dst must not overlap src and must
// hold the result: with the shipped tables at most twice src plus the NUL.
void convertString(ConversionContext* context, const char* src, char* dst, int folded);

// convertString with katakanaTable, halfKatakanaTable or fullWidthTable, exact
// comparison. toKatakana and toHalfKatakana never lengthen a text;
// toFullWidth at most doubles it.
void toKatakana(const char* src, char* dst);
void toHalfKatakana(const char* src, char* dst);
void toFullWidth(const char* src, char* dst);

}  // namespace yomibo
