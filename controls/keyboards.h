// The four soft keyboards' key tables: where each key lies in the 240 x 80
// key field, its name (label) and what it types (value). Hit tests use only
// these tables, never the pictures.
#pragma once

#include "controls/key_item.h"

// Keys per keyboard; each table holds these keys and one all-zero end item.
constexpr int ROMAJI_KEY_COUNT = 63;
constexpr int KANA_KEY_COUNT = 66;
constexpr int ENGLISH_KEY_COUNT = 61;

// Client size of a keyboard key field.
constexpr int KEYBOARD_WIDTH = 240;
constexpr int KEYBOARD_HEIGHT = 80;

extern const KeyItem romajiKeys[ROMAJI_KEY_COUNT + 1];         // IDC_KBD_ROMA
extern const KeyItem kanaKeys[KANA_KEY_COUNT + 1];             // IDC_KBD_KANA
extern const KeyItem englishKeys[ENGLISH_KEY_COUNT + 1];       // IDC_KBD_ENGLISH
extern const KeyItem englishShiftKeys[ENGLISH_KEY_COUNT + 1];  // IDC_KBD_ENGLISH_SHIFT

// Non-zero for the labels of command keys, whose value is empty.
int isCommandLabel(const char* label);
