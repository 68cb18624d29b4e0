// What a host shares with the module: the window class names, the control and
// resource identifiers, and the soft keyboards' key tables. The emulated host
// taps keys by these tables as a robot would tap the screen; the module's own
// code takes the same definitions from here, so the two cannot drift.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace yomibo {

// The module's one class, as a host finds it registered:
// {3C9D51A7-6E2B-4F08-B4D3-91A7E5C2F64B}.
constexpr CLSID CLSID_InputMethod = {
    0x3C9D51A7, 0x6E2B, 0x4F08, {0xB4, 0xD3, 0x91, 0xA7, 0xE5, 0xC2, 0xF6, 0x4B}};

// The current user's key that holds the options, formatted "%s\%s" from its two parts;
// SETTINGS_KEY is the same path whole, for hosts and tools that write the values themselves.
constexpr const WCHAR* SETTINGS_KEY_PARENT = TEXT("Software\\Hobrin");
constexpr const WCHAR* SETTINGS_KEY_NAME = TEXT("Yomibo");
constexpr const WCHAR* SETTINGS_KEY = TEXT("Software\\Hobrin\\Yomibo");

namespace yomibo_public_detail {
constexpr bool isKeyPath(const WCHAR* whole, const WCHAR* parent, const WCHAR* name) {
    while (*parent != 0)
        if (*whole++ != *parent++) return false;
    if (*whole++ != '\\') return false;
    while (*name != 0)
        if (*whole++ != *name++) return false;
    return *whole == 0;
}
}  // namespace yomibo_public_detail
static_assert(yomibo_public_detail::isKeyPath(SETTINGS_KEY, SETTINGS_KEY_PARENT, SETTINGS_KEY_NAME),
              "SETTINGS_KEY is SETTINGS_KEY_PARENT\\SETTINGS_KEY_NAME");

// Window classes the module registers at process attach, in this order.
constexpr const WCHAR* PANEL_CLASS_NAME = TEXT("YOMIBOCTL");    // the input panel
constexpr const WCHAR* CONFIRM_CLASS_NAME = TEXT("CONFIRM");    // the composition window
constexpr const WCHAR* KEY_FIELD_CLASS_NAME = TEXT("SOFTKEY");  // strip and keyboards

// Control identifiers of the panel's children.
constexpr int IDC_CONFIRM = 2001;
constexpr int IDC_CANDIDATES = 2002;
constexpr int IDC_KBD_ROMA = 2003;
constexpr int IDC_KBD_KANA = 2004;
constexpr int IDC_KBD_ENGLISH = 2005;
constexpr int IDC_KBD_ENGLISH_SHIFT = 2006;

// The options dialog: its template, icon and controls.
constexpr int IDD_SETUP = 110;
constexpr int IDI_YOMIBO = 102;
constexpr int IDC_BANNER = 1002;
constexpr int IDC_BASEDIR = 1007;
constexpr int IDC_LEARN = 1013;
constexpr int IDC_LAYOUT = 1014;
constexpr int IDC_PREDICT = 1015;

// Resource numbers of the module's pictures.
constexpr int IDB_BUTTON = 101;             // 32 x 16 host button image: disc with 語 and the name
constexpr int IDB_BUTTON_SMALL = 102;       // 16 x 16: the disc alone
constexpr int IDB_KBD_ROMA = 106;           // romaji QWERTY keyboard
constexpr int IDB_KBD_ENGLISH = 110;        // English lower case
constexpr int IDB_KBD_ENGLISH_SHIFT = 113;  // English upper case
constexpr int IDB_KBD_KANA = 116;           // 50-sound kana

// The panel's geometry, in pixels: the panel's size as the input method
// creates it, a keyboard's key field (the panel's width), and the candidate
// strip over the keyboard's top row, in panel client coordinates.
constexpr int PANEL_WIDTH = 240;
constexpr int PANEL_HEIGHT = 122;
constexpr int KEYBOARD_WIDTH = PANEL_WIDTH;
constexpr int KEYBOARD_HEIGHT = 80;
constexpr int CANDIDATE_STRIP_LEFT = 19;
constexpr int CANDIDATE_STRIP_WIDTH = 202;
constexpr int CANDIDATE_STRIP_HEIGHT = 16;
constexpr RECT CANDIDATE_STRIP_RECT = {
    CANDIDATE_STRIP_LEFT, 0, CANDIDATE_STRIP_LEFT + CANDIDATE_STRIP_WIDTH, CANDIDATE_STRIP_HEIGHT};

// KeyItem: one key of a soft keyboard or one candidate of the strip.
// Arrays of KeyItem are contiguous and end at the first item whose width is 0.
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

// The four soft keyboards' key tables: where each key lies in the
// KEYBOARD_WIDTH x KEYBOARD_HEIGHT key field, its name (label) and what it types (value). Hit tests
// use only these tables, never the pictures.

// Keys per keyboard; each table holds these keys and one all-zero end item.
constexpr int ROMAJI_KEY_COUNT = 63;
constexpr int KANA_KEY_COUNT = 66;
constexpr int ENGLISH_KEY_COUNT = 61;

// The three QWERTY tables are built from the rows they share (key_tables.cpp)
// and named here by reference; like kanaKeys, each is an array of its keys and
// the end item.
extern const KeyItem (&romajiKeys)[ROMAJI_KEY_COUNT + 1];         // IDC_KBD_ROMA
extern const KeyItem kanaKeys[KANA_KEY_COUNT + 1];                // IDC_KBD_KANA
extern const KeyItem (&englishKeys)[ENGLISH_KEY_COUNT + 1];       // IDC_KBD_ENGLISH
extern const KeyItem (&englishShiftKeys)[ENGLISH_KEY_COUNT + 1];  // IDC_KBD_ENGLISH_SHIFT

// Non-zero for the labels of command keys, whose value is empty.
int isCommandLabel(const char* label);

}  // namespace yomibo
