/*
 * Checks the cycling and normalizing of Shift-JIS text, first against families listed by hand and
 * then against a slow search. The list is turned into bytes and compared with cycleGroups group by
 * group. That comparison matters to the rest, because referenceWalk reads cycleGroups too: it can
 * expose an error in the lookup but not a wrong family. The wrappers cycled and normalized supply
 * the output buffer, while the in-place and cut-off cases call the functions directly.
 */
#include "composition/cycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "composition/test_kana.h"

namespace yomibo {

namespace {

using test_kana::codes;
using test_kana::kana;

// The groups as listed, in table order: kana by name (upper case for
// katakana), or after '#' signs by their codes.
const char* const GROUPS[] = {
    "a A xa XA",            // 1
    "i I xi XI",            // 2
    "u U xu XU",            // 3
    "e E xe XE",            // 4
    "o O xo XO",            // 5
    "ka KA ga GA",          // 6
    "ki KI gi GI",          // 7
    "ku KU gu GU",          // 8
    "ke KE ge GE XKE",      // 9
    "ko KO go GO",          // 10
    "sa SA za ZA",          // 11
    "si SI zi ZI",          // 12
    "su SU zu ZU",          // 13
    "se SE ze ZE",          // 14
    "so SO zo ZO",          // 15
    "ta TA da DA",          // 16
    "ti TI di DI",          // 17
    "tu TU du DU xtu XTU",  // 18
    "te TE de DE",          // 19
    "to TO do DO",          // 20
    "na NA",                // 21
    "ni NI",                // 22
    "nu NU",                // 23
    "ne NE",                // 24
    "no NO",                // 25
    "ha HA ba BA pa PA",    // 26
    "hi HI bi BI pi PI",    // 27
    "hu HU bu BU pu PU",    // 28
    "he HE be BE pe PE",    // 29
    "ho HO bo BO po PO",    // 30
    "ma MA",                // 31
    "mi MI",                // 32
    "mu MU",                // 33
    "me ME",                // 34
    "mo MO",                // 35
    "ya YA xya XYA",        // 36
    "# 815B 817C",          // 37: ー−
    "yu YU xyu XYU",        // 38
    // 39: ideographic space ☆★○●◎◇◆□■△▲▽▼♪※
    "# 8140 8199 819A 819B 819C 819D 819E 819F 81A0 81A1 81A2 81A3 81A4 81A5 81F4 81A6",
    "yo YO xyo XYO",                                             // 40
    "ra RA",                                                     // 41
    "ri RI",                                                     // 42
    "ru RU",                                                     // 43
    "re RE",                                                     // 44
    "ro RO",                                                     // 45
    "wa WA xwa XWA",                                             // 46
    "wo WO",                                                     // 47
    "n N",                                                       // 48
    "# 8175 8177 8179 8169 816F 816D 816B 8171 8173 8183 81E1",  // 49: 「『【（｛［〔〈《＜≪
    "# 8176 8178 817A 816A 8170 816E 816C 8172 8174 8184 81E2",  // 50: 」』】）｝］〕〉》＞≫
    "# 8145 8146 8147 8164 8163",                                // 51: ・：；‥…
    "# 8141 8143",                                               // 52: 、，
    "# 8142 8144",                                               // 53: 。．
    "# 8166 8168 8165 8167 814A 814B",                           // 54: ’”‘“゛゜
    // 55: ！＃＄％＆＝〜｜＾＠＋＊＿／＼？
    "# 8149 8194 8190 8193 8195 8181 8160 8162 814F 8197 817B 8196 8151 815E 815F 8148",
};

// Puts the list into the form of cycleGroups: what follows a '#' is converted by codes as
// hexadecimal byte pairs, the rest by kana as names.
std::vector<std::string> expectedGroups() {
    std::vector<std::string> groups;
    for (const char* g : GROUPS) groups.push_back(g[0] == '#' ? codes(g + 1) : kana(g));
    return groups;
}

TEST(CycleGroups, AsListed) {
    std::vector<std::string> expected = expectedGroups();
    // This must be an ASSERT: the loop below indexes expected up to CYCLE_GROUP_COUNT, so a
    // shorter list has to end the test here.
    ASSERT_EQ(expected.size(), static_cast<size_t>(CYCLE_GROUP_COUNT));
    std::set<std::string> members;
    size_t count = 0;
    for (int i = 0; i < CYCLE_GROUP_COUNT; ++i) {
        EXPECT_EQ(std::string(cycleGroups[i]), expected[i]) << "group " << i + 1;
        const std::string group = cycleGroups[i];
        EXPECT_EQ(group.size() % 2, 0u);
        for (size_t m = 0; m + 1 < group.size(); m += 2) {
            // char may be signed, so the mask brings the byte back to 0..255; without it 0x82
            // could read as -126 and fail the comparison.
            EXPECT_TRUE((group[m] & 0xFF) >= 0x81) << "two-byte members only";
            // The set keeps one copy of a repeated member while count still goes up, so equal
            // totals at the end prove that no character occurs twice, within a group or across
            // two.
            members.insert(group.substr(m, 2));
            ++count;
        }
    }
    EXPECT_EQ(count, 234u);
    EXPECT_EQ(members.size(), count) << "no character in two groups";
}

std::string cycled(const std::string& src) {
    char dst[256];
    cycleCharacters(src.c_str(), dst);
    return dst;
}

// dst is not cleared beforehand, so "abc" with dropSingleBytes 1 compares equal to "" only if the
// walk writes the terminator even when it copies nothing.
std::string normalized(const std::string& src, int dropSingleBytes) {
    char dst[256];
    normalizeReading(src.c_str(), dst, dropSingleBytes);
    return dst;
}

// Each cycle: pressing the voicing key steps through the members and back.
TEST(CycleCharacters, FullCycles) {
    const std::vector<std::string> cycles[] = {
        {kana("ka"), kana("KA"), kana("ga"), kana("GA")},
        {kana("ha"), kana("HA"), kana("ba"), kana("BA"), kana("pa"), kana("PA")},
        {kana("tu"), kana("TU"), kana("du"), kana("DU"), kana("xtu"), kana("XTU")},
        {kana("n"), kana("N")},
        {codes("815B"), codes("817C")},
        {codes("8140"), codes("8199"), codes("819A"), codes("819B"), codes("819C"), codes("819D"),
         codes("819E"), codes("819F"), codes("81A0"), codes("81A1"), codes("81A2"), codes("81A3"),
         codes("81A4"), codes("81A5"), codes("81F4"), codes("81A6")},
    };
    for (const auto& cycle : cycles) {
        for (size_t i = 0; i < cycle.size(); ++i)
            EXPECT_EQ(cycled(cycle[i]), cycle[(i + 1) % cycle.size()]) << "step " << i;
    }
}

TEST(CycleCharacters, WholeTextAndPassThrough) {
    EXPECT_EQ(cycled(kana("ka ki")), kana("KA KI"));
    // The kana have lead bytes inside the table rows but empty entries, while the kanji's lead
    // byte 0x8B gives row 10, past the rows. Both paths must leave the character unchanged, as
    // must the single bytes.
    const std::string outside = kana("wi we VU") + codes("8B43") + "Ab";  // ゐゑヴ, a kanji
    EXPECT_EQ(cycled(outside), outside);
    EXPECT_EQ(cycled(""), "");
    // In place.
    char text[8] = {};
    std::strcpy(text, kana("ke").c_str());
    cycleCharacters(text, text);
    EXPECT_EQ(std::string(text), kana("KE"));
}

TEST(NormalizeReading, FirstMemberOfEachFamily) {
    struct Case {
        std::string src;
        int drop;
        std::string expected;
    };
    // XTU is the sixth member of its family and still maps straight to tu, since normalizing goes
    // to the first member, not one step back. The drop flag removes the k but keeps wi, we, VU and
    // the kanji: they have no family, yet are two-byte characters.
    const Case cases[] = {
        {kana("GA XTU KO U"), 1, kana("ka tu ko u")},
        {kana("gi xya"), 0, kana("ki ya")},
        {codes("8177"), 0, codes("8175")},  // 『 → 「
        {codes("8148"), 0, codes("8149")},  // ？ → ！
        {kana("XKE"), 0, kana("ke")},
        {kana("ka") + "k", 1, kana("ka")},
        {kana("ka") + "k", 0, kana("ka") + "k"},
        {kana("wi we VU") + codes("8B43"), 1, kana("wi we VU") + codes("8B43")},
        {"abc", 1, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalized(c.src, c.drop), c.expected) << c.src;
}

// A lead byte directly before the terminator is copied alone and ends the walk;
// the text ends its allocation, so a read past it fails the sanitizer build.
TEST(CycleWalks, CutOffLeadByte) {
    // 0x83 lies inside the table rows, so it is the check for a following zero that keeps the walk
    // from taking the terminator as a second byte and stepping past it.
    const std::string src = kana("ka") + "\x83";
    auto text = std::make_unique<char[]>(src.size() + 1);
    std::memcpy(text.get(), src.c_str(), src.size() + 1);
    char dst[8];
    cycleCharacters(text.get(), dst);
    EXPECT_EQ(std::string(dst), kana("KA") + "\x83");
    normalizeReading(text.get(), dst, 1);
    EXPECT_EQ(std::string(dst), kana("ka") + "\x83");
    normalizeReading(text.get(), dst, 0);
    EXPECT_EQ(std::string(dst), kana("ka") + "\x83");
}

// The plain walk through the groups, as the operations once did it: the
// reference for the table lookup.
std::string referenceWalk(const std::string& src, bool cycle, bool dropSingleBytes) {
    std::string out;
    for (size_t i = 0; i < src.size();) {
        unsigned char lead = static_cast<unsigned char>(src[i]);
        // The ranges are written out instead of calling isLeadByte, so a mistake in that helper
        // makes the two walks disagree rather than affecting both.
        bool leadByte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        if (!leadByte || i + 1 == src.size()) {
            // A cut-off lead byte is copied even when single bytes are dropped.
            if (!dropSingleBytes || leadByte) out += src[i];
            ++i;
            continue;
        }
        std::string result = src.substr(i, 2);
        bool hit = false;
        for (const char* group : cycleGroups) {
            for (const char* m = group; *m != 0 && !hit; m += 2) {
                if (m[0] != src[i] || m[1] != src[i + 1]) continue;
                hit = true;
                // When cycling, a zero at m[2] marks the last member: in ka KA ga GA, KA picks ga
                // and GA wraps to ka. When normalizing, the group's start is picked wherever m
                // stands.
                const char* pick = !cycle ? group : (m[2] != 0 ? m + 2 : group);
                result.assign(pick, 2);
            }
            if (hit) break;
        }
        out += result;
        i += 2;
    }
    return out;
}

// Every two-byte code, and random texts mixing members, other characters and
// single bytes, give what the walk through the groups gives.
TEST(CycleWalks, TableLookupMatchesTheWalkThroughTheGroups) {
    std::vector<std::string> texts;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        // 0xA0..0xDF are not lead bytes. That leaves 31 + 29 = 60 lead bytes with 255 second bytes
        // each, 15300 texts.
        if (lead > 0x9F && lead < 0xE0) continue;
        // Starts at 1 because a zero would end the text. Values that are no trail byte, such as
        // 0x20, are included, since both walks pair a lead byte with whatever non-zero byte
        // follows.
        for (int second = 1; second <= 0xFF; ++second)
            texts.push_back(std::string{static_cast<char>(lead), static_cast<char>(second)});
    }
    std::mt19937 random(11);
    // The lone 0x82 takes the first byte of the next piece as its second, which shifts the
    // pairing: before ka, 82 A9, it yields the character 82 82 and a single A9. At the end of a
    // text it is a cut-off lead byte.
    std::vector<std::string> pieces = {"a", "k", " ", "\x82", kana("wi")};
    for (const char* group : cycleGroups)
        for (const char* m = group; *m != 0; m += 2) pieces.push_back(std::string(m, 2));
    for (int t = 0; t < 2000; ++t) {
        std::string text;
        // 0 to 11 pieces of at most two bytes, so a text may be empty and reaches at most 22
        // bytes, well inside the 256-byte buffers of the wrappers.
        int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        texts.push_back(text.substr(0, 120));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(cycled(text), referenceWalk(text, true, false));
        EXPECT_EQ(normalized(text, 0), referenceWalk(text, false, false));
        EXPECT_EQ(normalized(text, 1), referenceWalk(text, false, true));
    }
}

}  // namespace

}  // namespace yomibo
