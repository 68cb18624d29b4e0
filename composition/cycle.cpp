#include "composition/cycle.h"

#include "common/sjis.h"

namespace {

// Finds the two-byte character c in the groups: returns its group and sets
// *member to its position there, or returns nullptr.
const char* findMember(const char* c, const char** member) {
    for (const char* group : cycleGroups) {
        for (const char* m = group; *m != 0; m += 2) {
            if (m[0] == c[0] && m[1] == c[1]) {
                *member = m;
                return group;
            }
        }
    }
    return nullptr;
}

enum class Walk { CYCLE, NORMALIZE, NORMALIZE_DROPPING };

// The walk both operations share; the write position never passes the read
// position, so dst may be src.
void walk(const char* src, char* dst, Walk mode) {
    while (*src != 0) {
        size_t length = charLength(src);
        if (length == 1) {
            // A single-byte character, or a lead byte cut off by the
            // terminator, which is copied alone and ends the walk.
            bool cutOff = isLeadByte(static_cast<unsigned char>(*src));
            if (mode != Walk::NORMALIZE_DROPPING || cutOff) *dst++ = *src;
            ++src;
            continue;
        }
        const char* member = nullptr;
        const char* group = findMember(src, &member);
        const char* result = src;
        if (group != nullptr) {
            if (mode == Walk::CYCLE)
                result = member[2] != 0 ? member + 2 : group;
            else
                result = group;
        }
        char first = result[0];
        char second = result[1];
        *dst++ = first;
        *dst++ = second;
        src += 2;
    }
    *dst = 0;
}

}  // namespace

void cycleCharacters(const char* src, char* dst) {
    walk(src, dst, Walk::CYCLE);
}

void normalizeReading(const char* src, char* dst, int dropSingleBytes) {
    walk(src, dst, dropSingleBytes ? Walk::NORMALIZE_DROPPING : Walk::NORMALIZE);
}
