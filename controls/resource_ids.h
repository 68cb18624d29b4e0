// Resource numbers of the module's pictures.
#pragma once

constexpr int IDB_BUTTON = 101;             // 32 x 16 host button image: disc with 語 and the name
constexpr int IDB_BUTTON_SMALL = 102;       // 16 x 16: the disc alone
constexpr int IDB_KBD_ROMA = 106;           // romaji QWERTY keyboard
constexpr int IDB_KBD_ENGLISH = 110;        // English lower case
constexpr int IDB_KBD_ENGLISH_SHIFT = 113;  // English upper case
constexpr int IDB_KBD_KANA = 116;           // 50-sound kana

// Size of the four keyboard pictures (the key field copies 240 x 80).
constexpr int KEYBOARD_PICTURE_WIDTH = 238;
constexpr int KEYBOARD_PICTURE_HEIGHT = 80;
