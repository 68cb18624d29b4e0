/*
 * Turns a pattern into one position mask per byte value, then runs a text through the masks byte
 * by byte. compilePattern overwrites the module's single pattern, so matchPattern tests against
 * whatever was compiled last. Active states are bits that move right from START_BIT, with one
 * state word per error count, and acceptance is checked only after the last examined byte.
 */
#include "prediction/matcher.h"

#include <algorithm>
#include <iterator>

#include "prediction/prediction_state_internal.h"

namespace yomibo {

void compilePattern(const char* pattern, int errorLimit) {
    if (pattern == nullptr) return;
    FuzzyPattern& p = writablePredictionState().fuzzyPattern;
    p.maxErrors = std::min(errorLimit, MATCH_MAX_ERRORS);
    std::fill(std::begin(p.charMasks), std::end(p.charMasks), 0u);
    p.wildcardMask = 0;
    uint32_t position = START_BIT;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(pattern);
    while (*s != 0) {
        unsigned char c = *s++;
        if (c == MATCH_WILDCARD) {
            p.wildcardMask |= position;
        } else if (c == MATCH_CLASS_OPEN) {
            while (*s != 0 && *s != MATCH_CLASS_CLOSE) p.charMasks[*s++] |= position;
            if (*s == MATCH_CLASS_CLOSE) ++s;  // an unclosed class ends at the terminator
            position >>= 1;
        } else {
            p.charMasks[c] |= position;
            position >>= 1;
        }
    }
    // For "ab", a gets 0x4000, b gets 0x2000 and the accept bit is 0x1000.
    p.acceptBit = position;
}

int matchPattern(const char* text) {
    const FuzzyPattern& p = predictionState().fuzzyPattern;
    if (p.maxErrors < 0) return 0;
    const int k = p.maxErrors;
    // The higher words start empty, so no error can be spent before a byte is read.
    uint32_t r[MATCH_MAX_ERRORS + 1] = {START_BIT, 0, 0};
    const uint32_t w = p.wildcardMask;
    for (int i = 0; i < MATCH_TEXT_LIMIT && text[i] != 0 && text[i] != MATCH_TEXT_END; ++i) {
        const uint32_t m = p.charMasks[static_cast<unsigned char>(text[i])];
        uint32_t n[MATCH_MAX_ERRORS + 1];
        n[0] = ((r[0] & m) >> 1) | (r[0] & w);
        // j must run upward, because a deletion uses the n[j - 1] just computed for this same
        // byte.
        for (int j = 1; j <= k; ++j) {
            // match, substitution or deletion, wildcard loop, insertion
            n[j] = ((r[j] & m) >> 1) | ((r[j - 1] | n[j - 1]) >> 1) | (r[j] & w) | r[j - 1];
        }
        for (int j = 0; j <= k; ++j) r[j] = n[j];
    }
    for (int j = 0; j <= k; ++j)
        if (r[j] & p.acceptBit) return 1;
    return 0;
}

}  // namespace yomibo
