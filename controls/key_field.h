// The key field ("SOFTKEY"): the one control for every tappable surface of the
// panel. In bitmap mode it shows a keyboard picture; in item mode it draws its
// items as boxed text. In both it hit-tests the pen against its KeyItem array
// and reports the touched item to its notify window as WM_COMMAND (control id
// in wParam, the item's address in lParam): at pen-down in bitmap mode, at
// pen-up on the same item in item mode.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "public/yomibo_public.h"

namespace yomibo {

constexpr UINT KFM_SETBITMAP = 0x500;   // lParam: bitmap; the key field owns it from then on
constexpr UINT KFM_SETITEMS = 0x501;    // lParam: KeyItem array, not copied or owned
constexpr UINT KFM_GETSEL = 0x502;      // returns selectedIndex
constexpr UINT KFM_SETSEL = 0x503;      // lParam: 1-based index; repaints what changed
constexpr UINT KFM_GETSELITEM = 0x504;  // returns the selected item's address, or 0
constexpr UINT KFM_SETCOLOR = 0x505;    // lParam: highlight colour 0x00BBGGRR
constexpr UINT KFM_SETNOTIFY = 0x506;   // wParam: window that receives WM_COMMAND

// Size of the block copied from the bitmap in bitmap mode, whatever its size:
// a keyboard's.
constexpr int KEY_FIELD_BITMAP_WIDTH = KEYBOARD_WIDTH;
constexpr int KEY_FIELD_BITMAP_HEIGHT = KEYBOARD_HEIGHT;
// Text is centred vertically in items of this height.
constexpr int KEY_FIELD_TEXT_BOX = 20;
constexpr COLORREF KEY_FIELD_DEFAULT_HIGHLIGHT = 0x808080;

struct KeyField {
    HWND window;
    HWND notifyWindow;           // receives WM_COMMAND; the parent at creation
    uint16_t controlId;          // low 16 bits of the id given at creation
    HBITMAP bitmap;              // non-zero selects bitmap mode; owned
    const KeyItem* items;        // not owned
    const KeyItem* pressedItem;  // item touched at pen-down, while the pen is down
    int32_t selectedIndex;       // 1-based; 0 or past the end highlights nothing
    int32_t fontHeight;          // GetFontH() at creation
    int32_t textTop;             // textTopFor(fontHeight)
    HBRUSH highlightBrush;       // every inversion
    // Item mode: the items as last painted (position, size, label, highlight),
    // so that a repaint covers only the items that differ; painted false:
    // nothing known, repaint all. Owned.
    struct PaintedItem* paintedItems;
    int32_t paintedCount;
    bool painted;
    // The items and selection the last invalidation since that paint covered
    // (valid false: none), so that asking again for what has not changed since
    // invalidates nothing twice. Owned.
    KeyItem* invalidatedItems;
    int32_t invalidatedCount;
    int32_t invalidatedRoom;
    int32_t invalidatedSelection;
    bool invalidatedValid;
};

// Registers "SOFTKEY" (4 window extra bytes, white background).
ATOM registerKeyFieldClass(HINSTANCE instance);

// Vertical offset of the text inside an item: centred in a 20-pixel box when
// the font is at most that high, else at the top.
constexpr int textTopFor(int fontHeight) {
    return fontHeight <= KEY_FIELD_TEXT_BOX ? (KEY_FIELD_TEXT_BOX - fontHeight) / 2 : 0;
}

// Invalidates, with erasing, what a paint of the field's current items and
// selection would draw differently from what it shows: the items that differ
// from their last paint (in bitmap mode, or before a first paint: all of it).
// The panel's "repaint the strip".
void invalidateChangedItems(HWND window);

// Hit test at a mouse message's lParam: x is its low 16 bits and y its high
// 16 bits, both unsigned, so a point left of or above the field hits nothing.
const KeyItem* keyItemAtPoint(const KeyItem* items, LPARAM point);

}  // namespace yomibo
