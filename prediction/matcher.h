// Approximate prefix matcher for dictionary readings: bit-parallel matching
// (shift-and extended to k errors: substituted, inserted or deleted bytes),
// anchored at the start of the text, working on bytes.
//
// Pattern bytes: a space takes no position and makes the state reached so far
// a wildcard state that absorbs any run of text bytes (a trailing space gives a
// prefix test); 0x01 bytes... 0x02 is a class at one position; any other byte
// is itself at one position. At most MATCH_MAX_POSITIONS positions can match.
#pragma once

#include <cstdint>

namespace yomibo {

// State bit of the first pattern position; position i moves START_BIT >> i to
// START_BIT >> (i + 1), so 14 positions fit and a 15th shifts the accept bit out.
constexpr uint32_t START_BIT = 0x4000;
constexpr int MATCH_MAX_POSITIONS = 14;
// One state word per error count 0..2; larger limits are clamped to this.
constexpr int MATCH_MAX_ERRORS = 2;
// Readings are examined for this many bytes at most.
constexpr int MATCH_TEXT_LIMIT = 29;
// A '/' in the text ends its examined part.
constexpr char MATCH_TEXT_END = '/';
constexpr unsigned char MATCH_CLASS_OPEN = 0x01;
constexpr unsigned char MATCH_CLASS_CLOSE = 0x02;
constexpr unsigned char MATCH_WILDCARD = 0x20;

struct FuzzyPattern {
    int32_t maxErrors;        // k; negative means nothing matches
    uint32_t charMasks[256];  // per byte value, the states whose position accepts it
    uint32_t wildcardMask;    // states that stay active on any byte
    uint32_t acceptBit;       // the state after the last position (0: never matches)
};

// The one compiled pattern, shared by every search, is
// predictionState().fuzzyPattern (prediction_state.h).

// Compiles a zero-terminated pattern with errorLimit errors allowed (above
// MATCH_MAX_ERRORS it is clamped). A null pattern keeps the previous one. A
// class without its closing 0x02 ends at the terminator; nothing past it is read.
void compilePattern(const char* pattern, int errorLimit);

// 1 when the text, up to its terminator, its first '/' or MATCH_TEXT_LIMIT
// bytes, matches the compiled pattern with at most maxErrors errors; else 0.
int matchPattern(const char* text);

}  // namespace yomibo
