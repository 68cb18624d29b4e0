// Voicing and small-kana cycling: families of characters that differ by
// voicing marks, size, script or shape (か カ が ガ; つ ツ づ ヅ っ ッ; 「 『 【 ...).
#pragma once

namespace yomibo {

// 55 families, 234 two-byte members in all, no character in two families.
constexpr int CYCLE_GROUP_COUNT = 55;

// Each group is a Shift-JIS text of two-byte characters in cycling order; its
// first member is the normal form (generated from composition/tables/cycle_groups.tsv).
extern const char* const cycleGroups[CYCLE_GROUP_COUNT];

// Writes src with every grouped character replaced by the next member of its
// group (the last wraps to the first). The result has the length of src; dst
// may be src.
void cycleCharacters(const char* src, char* dst);

// Writes src with every grouped character replaced by its group's first member.
// Single-byte characters are dropped when dropSingleBytes is non-zero, else
// copied. The result is never longer than src; dst may be src.
void normalizeReading(const char* src, char* dst, int dropSingleBytes);

// The normal form of one two-byte character, as normalizeReading writes it:
// lead << 8 | trail of its group's first member, or of itself.
unsigned normalCharacter(unsigned char lead, unsigned char trail);

}  // namespace yomibo
