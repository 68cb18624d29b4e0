// The conversion's parts (setting `convertParts`, with `convert`): after the
// whole reading's conversion, the strip lists its first part (the leading
// word and the kana words after it, such as 私は) and the other words of that
// leading word's reading, likeliest first, then the likeliest word of each
// other reading the kana begin with. A tap on one commits it alone and leaves
// the rest of the reading composed, converted again after it: a wrong
// conversion is mended a part at a time, the right start of it kept. Parts
// that find no room on page 0 are page 1, when the reading matched no
// dictionary line (a longer reading's pages hold its words).
#pragma once

#include "prediction/conversion.h"
#include "public/yomibo_public.h"

namespace yomibo {

// The width the first part's box needs beside the reading and the
// conversion, or 0 when there is no part to list (the setting off, or a
// conversion of one part). Read after convertReading.
int conversionPartsReserve();

// Whether the conversion has parts to list: the setting on and a conversion
// of two words at least (a one-word reading's words are the dictionary's, in
// its order). Shown as the reading itself, its parts go on the next pages.
bool conversionHasParts();

// Lists the parts of the conversion (the strip shows it second on page 0),
// from the `from`th on (counted from 1; 0: the first page, from the start), as
// long as the row has room; `partCount` and `parts` say which items they are,
// `partsLeft` the first that found no room (counted from 1; 0: none left),
// which the next page lists from.
void offerConversionParts(int from = 0);

// Forgets the parts listed.
void resetConversionParts();

// The part the candidate is, or null.
const ConversionPart* conversionPartOf(const KeyItem* candidate);

}  // namespace yomibo
