#include "composition/cycle.h"

#include <cstdint>

#include "common/sjis.h"

namespace yomibo {

namespace {

// Every member has a lead byte of 0x81..0x83, so three rows of 256 second
// bytes cover the groups. Entries hold the replacement as lead << 8 | second;
// 0 marks a character that belongs to no group.
constexpr unsigned FIRST_LEAD = 0x81;
constexpr unsigned LEAD_ROWS = 3;

struct CycleTable {
    uint16_t normal[LEAD_ROWS][256] = {};
    uint16_t next[LEAD_ROWS][256] = {};
};

uint16_t codeOf(const char* c) {
    return static_cast<uint16_t>(static_cast<unsigned char>(c[0]) << 8 |
                                 static_cast<unsigned char>(c[1]));
}

// Built once from cycleGroups, so the groups stay the one source of truth.
// A member outside the rows would be a table error; it is left out rather
// than written past the rows.
const CycleTable& cycleTable() {
    static const CycleTable table = [] {
        CycleTable t;
        for (const char* group : cycleGroups) {
            for (const char* m = group; m[0] != 0 && m[1] != 0; m += 2) {
                unsigned row = static_cast<unsigned char>(m[0]) - FIRST_LEAD;
                if (row >= LEAD_ROWS) continue;
                unsigned second = static_cast<unsigned char>(m[1]);
                const char* after = (m[2] != 0 && m[3] != 0) ? m + 2 : group;
                t.normal[row][second] = codeOf(group);
                t.next[row][second] = codeOf(after);
            }
        }
        return t;
    }();
    return table;
}

enum class Walk { CYCLE, NORMALIZE, NORMALIZE_DROPPING };

// The walk both operations share, one table step per character; the write
// position never passes the read position, so dst may be src.
void walk(const char* src, char* dst, Walk mode) {
    const CycleTable& table = cycleTable();
    const auto& replacement = mode == Walk::CYCLE ? table.next : table.normal;
    while (*src != 0) {
        unsigned char lead = static_cast<unsigned char>(*src);
        if (!isLeadByte(lead) || src[1] == 0) {
            // A single-byte character, or a lead byte cut off by the
            // terminator, which is copied alone and ends the walk.
            if (mode != Walk::NORMALIZE_DROPPING || isLeadByte(lead)) *dst++ = *src;
            ++src;
            continue;
        }
        unsigned row = lead - FIRST_LEAD;
        uint16_t code = row < LEAD_ROWS ? replacement[row][static_cast<unsigned char>(src[1])] : 0;
        if (code != 0) {
            dst[0] = static_cast<char>(code >> 8);
            dst[1] = static_cast<char>(code & 0xFF);
        } else {
            char second = src[1];
            dst[0] = src[0];
            dst[1] = second;
        }
        dst += 2;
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

unsigned normalCharacter(unsigned char lead, unsigned char trail) {
    unsigned row = lead - FIRST_LEAD;
    uint16_t code = row < LEAD_ROWS ? cycleTable().normal[row][trail] : 0;
    return code != 0 ? code : (static_cast<unsigned>(lead) << 8 | trail);
}

}  // namespace yomibo
