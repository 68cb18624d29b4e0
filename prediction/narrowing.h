// Letters not yet a kana narrow the search: with the narrowPending setting, the
// romaji letters a reading ends in keep only the lines whose next kana, after
// the key, those letters can begin (composition/pending_kana.h). The rest of
// the search is the one without them; the letters are part of what was
// searched, so a repeated key with other letters searches again.
#pragma once

#include <cstddef>

namespace yomibo {

// The letters that narrow a search of reading, folded to upper case, into out
// (READING_SIZE bytes): the single-byte characters the reading ends in (the
// letters the romaji keyboard leaves pending; a run it keeps for good, such as
// mb or k1, lets no line follow), when narrowPending is on and englishMode off;
// else empty.
void narrowingLetters(const char* reading, char* out);

// Whether a line of the search for key, with its normalised reading and its
// true reading ("" when it has none), follows letters: its next kana after the
// key is one the letters can begin. The true reading is compared as it is (the
// key's length in characters skipped); without one the normalised reading is,
// after the key's bytes, against the kana normalised, so a line read は counts
// for h, b and p alike. Letters that narrow nothing keep every line.
bool followsLetters(const char* letters, const char* key, const char* reading,
                    const char* trueReading);

// The reading prefix that the lines of a search whose readings begin with
// prefix must begin with to follow letters, into out (READING_SIZE bytes):
// prefix and what every kana the letters can begin starts with, normalised
// (ky: き; sh: し; h: nothing). prefix itself when the letters narrow nothing.
void narrowedPrefix(const char* letters, const char* prefix, char* out);

// Whether a search of reading can find only lines that a search of exhausted,
// which reading begins with, found: true unless exhausted ends in letters that
// narrowed it and reading goes on with a two-byte character (ぷr, then ぷrあ
// from the kana keyboard, searches ふあ, which ぷr had left out).
bool narrowsNoLess(const char* exhausted, const char* reading);

}  // namespace yomibo
