/*
 * Checks the four keyboard tables against literal numbers and through the same lookup functions
 * that callers use. Two tests sweep all the keys of every table for general rules, and the others
 * compare chosen keys and taps with rows of expected values. The cases address keys by index, so
 * inserting, removing or reordering a key in a table shifts the expectations after it. The tables
 * are constant, so the tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "public/yomibo_public.h"

namespace yomibo {

namespace {

struct Keyboard {
    const char* name;
    const KeyItem* keys;
    int count;
};

// The tables are constant-initialized, so their references are already bound when this array is
// set up, whatever order the source files initialize in.
const Keyboard KEYBOARDS[] = {
    {"romaji", romajiKeys, ROMAJI_KEY_COUNT},
    {"kana", kanaKeys, KANA_KEY_COUNT},
    {"english", englishKeys, ENGLISH_KEY_COUNT},
    {"englishShift", englishShiftKeys, ENGLISH_KEY_COUNT},
};

TEST(KeyboardTables, CountsAndEndItem) {
    // The totals are sums over the rows: 14 + 13 + 13 + 12 + 11 = 63 here, and 2 + 5 * 11 + 9 = 66
    // for kana. Counting stops at the first zero width, so a match also shows that no earlier key
    // has a width of zero.
    EXPECT_EQ(countKeyItems(romajiKeys), 63);
    EXPECT_EQ(countKeyItems(kanaKeys), 66);
    EXPECT_EQ(countKeyItems(englishKeys), 61);
    EXPECT_EQ(countKeyItems(englishShiftKeys), 61);
    const KeyItem zero{};
    // Each array holds count + 1 items, so keys[count] is still in bounds. The whole item must be
    // zero, not just the width that ends the scan.
    for (const Keyboard& kb : KEYBOARDS)
        EXPECT_EQ(std::memcmp(&kb.keys[kb.count], &zero, sizeof zero), 0) << kb.name;
}

TEST(KeyboardTables, KeysLieInsideTheField) {
    for (const Keyboard& kb : KEYBOARDS)
        for (int i = 0; i < kb.count; ++i) {
            const KeyItem& k = kb.keys[i];
            SCOPED_TRACE(std::string(kb.name) + " key " + std::to_string(i));
            EXPECT_GE(k.left, 0);
            EXPECT_GE(k.top, 0);
            EXPECT_GT(k.height, 0);
            // The hit test includes the right edge, so left + width is the last x that a key
            // takes; the kana ALT key ends at 215 + 24 = 239.
            EXPECT_LE(k.left + k.width, KEYBOARD_WIDTH);
            // The kana keyboard's bottom row reaches one pixel past the field.
            EXPECT_LE(k.top + k.height, KEYBOARD_HEIGHT + 1);
        }
}

// Command keys type nothing, SPC types a space, every other key types its label.
TEST(KeyboardTables, ValuesFollowLabels) {
    for (const Keyboard& kb : KEYBOARDS)
        for (int i = 0; i < kb.count; ++i) {
            const KeyItem& k = kb.keys[i];
            SCOPED_TRACE(std::string(kb.name) + " key " + k.label);
            if (isCommandLabel(k.label))
                EXPECT_STREQ(k.value, "");
            else if (std::strcmp(k.label, "SPC") == 0)
                EXPECT_STREQ(k.value, " ");
            else
                EXPECT_STREQ(k.value, k.label);
            // An empty label would pass the last branch above, since its value would be empty too;
            // this check catches it.
            EXPECT_NE(k.label[0], 0);
        }
}

// A key's expected label and rectangle at its index in the table, counted from 0 across all rows.
struct KeyCase {
    const KeyItem* keys;
    int index;
    const char* label;
    int left, top, width, height;
};

// The first and last key of every row (the kana function keys are one per row).
const KeyCase ROW_ENDS[] = {
    {romajiKeys, 0, "CAN", 1, 1, 16, 14},         {romajiKeys, 13, "DEL", 223, 1, 14, 14},
    {romajiKeys, 14, "HAN", 1, 18, 22, 13},       {romajiKeys, 26, "]", 223, 18, 14, 13},
    {romajiKeys, 27, "ZEN", 1, 34, 26, 13},       {romajiKeys, 39, "RET", 228, 34, 10, 16},
    {romajiKeys, 40, "KAT", 1, 50, 30, 13},       {romajiKeys, 51, "RET", 214, 50, 23, 13},
    {romajiKeys, 52, "ENG", 1, 66, 19, 13},       {romajiKeys, 62, "RGT", 224, 66, 15, 13},

    {kanaKeys, 0, "CAN", 1, 1, 16, 14},           {kanaKeys, 1, "DEL", 223, 1, 14, 14},
    {kanaKeys, 2, "\x82\xA0", 172, 17, 16, 12},   // あ
    {kanaKeys, 12, "\x81\x75", 0, 17, 18, 12},    // 「
    {kanaKeys, 13, "\x82\xA2", 172, 30, 16, 12},  // い
    {kanaKeys, 23, "\x81\x76", 0, 30, 18, 12},    // 」
    {kanaKeys, 24, "\x82\xA4", 172, 43, 16, 13},  // う
    {kanaKeys, 34, "\x81\x45", 0, 43, 18, 13},    // ・
    {kanaKeys, 35, "\x82\xA6", 172, 56, 16, 13},  // え
    {kanaKeys, 45, "\x81\x49", 0, 56, 18, 13},    // ！
    {kanaKeys, 46, "\x82\xA8", 172, 68, 16, 13},  // お
    {kanaKeys, 56, "\x81\x42", 0, 68, 18, 13},    // 。
    {kanaKeys, 57, "DEL", 189, 17, 24, 12},       {kanaKeys, 58, "RET", 189, 30, 24, 25},
    {kanaKeys, 59, "MOD", 189, 56, 24, 11},       {kanaKeys, 60, "CAN", 189, 68, 24, 11},
    {kanaKeys, 61, "ALT", 215, 17, 24, 12},       {kanaKeys, 62, "JPN", 215, 30, 24, 12},
    {kanaKeys, 63, "ENG", 215, 43, 24, 12},       {kanaKeys, 64, "PRV", 215, 56, 24, 11},
    {kanaKeys, 65, "NXT", 215, 68, 24, 11},

    {englishKeys, 0, "CAN", 1, 2, 16, 13},        {englishKeys, 13, "DEL", 222, 2, 15, 13},
    {englishKeys, 14, "TAB", 1, 18, 22, 13},      {englishKeys, 26, "]", 223, 18, 14, 13},
    {englishKeys, 27, "CAP", 1, 34, 26, 13},      {englishKeys, 39, "RET", 228, 34, 10, 16},
    {englishKeys, 40, "SFT", 1, 50, 30, 13},      {englishKeys, 51, "RET", 214, 50, 23, 13},
    {englishKeys, 52, "JPN", 1, 66, 19, 13},      {englishKeys, 60, "RGT", 222, 66, 15, 13},

    {englishShiftKeys, 0, "CAN", 1, 2, 16, 13},   {englishShiftKeys, 13, "DEL", 222, 2, 15, 13},
    {englishShiftKeys, 14, "TAB", 1, 18, 22, 13}, {englishShiftKeys, 26, "}", 223, 18, 14, 13},
    {englishShiftKeys, 27, "CAP", 1, 34, 26, 13}, {englishShiftKeys, 39, "RET", 228, 34, 10, 16},
    {englishShiftKeys, 40, "SFT", 1, 50, 30, 13}, {englishShiftKeys, 51, "RET", 214, 50, 23, 13},
    {englishShiftKeys, 52, "JPN", 1, 66, 19, 13}, {englishShiftKeys, 60, "RGT", 222, 66, 15, 13},
};

TEST(KeyboardTables, FirstAndLastKeyOfEveryRow) {
    for (const KeyCase& c : ROW_ENDS) {
        const KeyItem& k = c.keys[c.index];
        SCOPED_TRACE(std::string("key ") + std::to_string(c.index) + " " + c.label);
        EXPECT_STREQ(k.label, c.label);
        EXPECT_EQ(k.left, c.left);
        EXPECT_EQ(k.top, c.top);
        EXPECT_EQ(k.width, c.width);
        EXPECT_EQ(k.height, c.height);
    }
}

// These labels are easy to get wrong in a string literal, so the expected characters are given as
// byte codes. The indexes follow from the row starts: the shifted home row begins at 27, which
// puts its quotation mark at 27 + 11 = 38.
TEST(KeyboardTables, NamedAndSpaceKeys) {
    // grave-accent, backslash, vertical-bar, quotation-mark, commercial-at
    EXPECT_STREQ(romajiKeys[54].value, "\x60");
    EXPECT_STREQ(romajiKeys[55].value, "\x5C");
    EXPECT_STREQ(englishShiftKeys[55].value, "\x7C");
    EXPECT_STREQ(englishShiftKeys[38].value, "\x22");
    EXPECT_STREQ(englishShiftKeys[2].value, "\x40");

    EXPECT_STREQ(romajiKeys[56].label, "SPC");
    EXPECT_STREQ(romajiKeys[56].value, " ");
    EXPECT_STREQ(englishKeys[56].value, " ");
    EXPECT_STREQ(englishShiftKeys[56].value, " ");
    // This key takes its value from its label like any kana; only SPC is turned into a one-byte
    // space.
    EXPECT_STREQ(kanaKeys[42].value, "\x81\x40");  // ideographic space
}

struct TapCase {
    const char* what;
    const KeyItem* keys;
    int x, y;
    const char* label;  // null: the tap hits nothing
};

// Left and top edges are outside a key, right and bottom edges inside. Romaji 1 has left 20 and
// width 14, so it takes x 21 to 34; 2 starts at left 37 and takes 38 onwards, leaving 35 to 37 as
// the gap. The upper return item is 16 high from top 34 and reaches y 50, so y 49 hits it although
// the other home keys end at 47.
const TapCase TAPS[] = {
    {"gap between 1 and 2", romajiKeys, 36, 8, nullptr},
    {"left edge of 2 excluded", romajiKeys, 37, 8, nullptr},
    {"right edge of 1 included", romajiKeys, 34, 8, "1"},
    {"gap between digit and q rows", romajiKeys, 50, 17, nullptr},
    {"top edge of q excluded", romajiKeys, 30, 18, nullptr},
    {"bottom edge of 1 included", romajiKeys, 30, 15, "1"},
    {"L-shaped return, upper part", romajiKeys, 233, 49, "RET"},
    {"L-shaped return, lower part", romajiKeys, 220, 60, "RET"},
    {"between UP and LFT", romajiKeys, 208, 70, nullptr},
    {"kana shared row 69: upper key wins", kanaKeys, 180, 69, "\x82\xA6"},  // え
    {"kana row 70 is the lower key", kanaKeys, 180, 70, "\x82\xA8"},        // お
    {"kana gap between columns", kanaKeys, 172, 40, nullptr},
    {"kana gap left of RET", kanaKeys, 189, 40, nullptr},
    {"kana gap left of ALT", kanaKeys, 214, 20, nullptr},
    {"english space bar", englishKeys, 120, 70, "SPC"},
    {"english gap after space", englishKeys, 167, 70, nullptr},
};

TEST(KeyboardTables, Taps) {
    for (const TapCase& c : TAPS) {
        SCOPED_TRACE(c.what);
        const KeyItem* k = findKeyItem(c.keys, c.x, c.y);
        if (c.label == nullptr) {
            EXPECT_EQ(k, nullptr) << (k ? k->label : "");
        } else {
            // Stops the test before the null pointer would be read below; the remaining taps are
            // then not tried.
            ASSERT_NE(k, nullptr);
            EXPECT_STREQ(k->label, c.label);
        }
    }
}

}  // namespace

}  // namespace yomibo
