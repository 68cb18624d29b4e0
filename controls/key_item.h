// KeyItem: one key of a soft keyboard or one candidate of the strip.
// Arrays of KeyItem are contiguous and end at the first item whose width is 0.
#pragma once

#include <cstdint>

// Label and value hold at most 63 bytes of Shift-JIS text and the terminator.
constexpr int KEY_TEXT_SIZE = 64;

struct KeyItem {
    int32_t left;
    int32_t top;
    int32_t width;  // 0 ends an array
    int32_t height;
    char label[KEY_TEXT_SIZE];  // key name ("RET", "q", "あ") or candidate text
    char value[KEY_TEXT_SIZE];  // text the key types, or the candidate's reading
};
static_assert(sizeof(KeyItem) == 144, "KeyItem is a 144-byte record");

// Number of items before the end item (the first whose width is 0).
int countKeyItems(const KeyItem* items);

// The first item with left < x <= left + width and top < y <= top + height
// (left and top edges excluded, right and bottom included), or null. A null
// array gives null.
const KeyItem* findKeyItem(const KeyItem* items, int x, int y);
