// What letters not yet converted can still become: the kana that typing on
// from them can give first, taken from the romaji table and the composition's
// two rules (a lone n gives ん; a doubled letter gives っ before what the letter
// itself begins, as tt gives った). The candidate search keeps the lines whose
// next kana these can begin.
#pragma once

#include <cstdint>

namespace yomibo {

// Room for the kana of any pending run the shipped table allows (the most, for
// x: 17 short forms of 2 to 6 bytes), with space to spare.
constexpr int PENDING_KANA_SIZE = 512;

// Kana as packed text: each one NUL-ended, a final NUL. Shortest forms only:
// a kana that another listed one begins is left out (ひ stands for ひゃ), so a
// text whose start is one of them is a text the letters can begin.
struct PendingKana {
    char kana[PENDING_KANA_SIZE];    // as the table writes them (voicing, small kana)
    char normal[PENDING_KANA_SIZE];  // the same normalised (normalizeReading)
    // 0 when the letters are no pending romaji (empty, or holding a two-byte
    // character) or the kana did not fit: then they narrow nothing.
    int32_t complete;
};

// Fills out for letters (single bytes, compared without case). A run that
// nothing can continue (mb, kt, k1: the composition keeps them pending for
// good) is complete with no kana: no text follows it.
void pendingKana(const char* letters, PendingKana* out);

// Whether text begins with one of the packed kana (list: kana or normal).
bool beginsWithOneOf(const char* text, const char* list);

}  // namespace yomibo
