/*
 * Runs a touch control that either shows one bitmap or draws an array of labelled boxes. Creation
 * allocates a state struct whose pointer sits in the window's extra bytes; the message table
 * routes later messages to handlers that work on it, and destruction frees it. A press is kept
 * from pen-down to pen-up, with feedback drawn straight onto the window in between. For repaints,
 * a copy of the items as last painted is compared with the caller's current array, so only
 * differing areas are invalidated. That comparison has to run before BeginPaint, and the copy is
 * renewed after EndPaint.
 */
#include "controls/key_field.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "controls/message_table.h"
#include "kctrl/kctrl.h"
#include "platform/gdi.h"
#include "platform/window.h"

namespace yomibo {

// One entry of the snapshot taken after a paint. The item is held by value, label included, so a
// caller that edits its own array in place is still noticed when the two are compared.
struct PaintedItem {
    KeyItem item;   // rectangle and label; value unused
    bool selected;  // drawn inverted
    bool touched;   // press feedback drawn on it since
};

namespace {

// A label converted for drawing: 63 bytes give at most 63 UTF-16 units.
constexpr int LABEL_UNITS = 256;

// Gives null until onCreate has stored the pointer and again once onDestroy has cleared it.
KeyField* keyFieldOf(HWND window) {
    return reinterpret_cast<KeyField*>(GetWindowLongPtrW(window, 0));
}

bool bitmapMode(const KeyField& field) {
    return field.bitmap != nullptr;
}

// SendMessageW returns only after the receiver has handled the command. The item pointer leads
// into the caller's own array, not to a copy.
void notify(const KeyField& field, const KeyItem* item) {
    SendMessageW(field.notifyWindow, WM_COMMAND, field.controlId, reinterpret_cast<LPARAM>(item));
}

// PATINVERT XORs the brush into the pixels, so a second identical call restores them. The previous
// brush goes back into the DC so that the field's brush is not left selected when it is deleted
// later.
void invert(HDC dc, HBRUSH brush, int left, int top, int width, int height) {
    HGDIOBJ previous = SelectObject(dc, brush);
    PatBlt(dc, left, top, width, height, PATINVERT);
    SelectObject(dc, previous);
}

// Press feedback straight onto the window: bitmap mode inverts the key (the
// same call on up restores it); item mode draws a sunken edge on down and a
// raised one on up, which stays until the next repaint.
void drawFeedback(KeyField& field, const KeyItem& item, bool down) {
    // A hidden window gets no edge, so no item is marked as touched either.
    if (!IsWindowVisible(field.window)) return;
    HDC dc = GetDC(field.window);
    if (bitmapMode(field)) {
        invert(dc, field.highlightBrush, item.left, item.top, item.width, item.height);
    } else {
        // These are the corners paintItem gives to Rectangle, so the edge falls on the box's own
        // frame.
        RECT edge{item.left, item.top, item.left + item.width - 1, item.top + item.height};
        DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // The edge stays until that item is painted again.
        if (field.items != nullptr) {
            // The item's address gives its index in the array. An index at or past paintedCount
            // has no snapshot entry to mark.
            const std::ptrdiff_t i = &item - field.items;
            if (i >= 0 && i < field.paintedCount) field.paintedItems[i].touched = true;
            // The press changed the screen without changing any item, so the remembered
            // invalidation would wrongly look complete and the edge would survive the next
            // request.
            field.invalidatedValid = false;
        }
    }
    ReleaseDC(field.window, dc);
}

void paintBitmap(const KeyField& field, HDC dc) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, field.bitmap);
    BitBlt(dc, 0, 0, KEY_FIELD_BITMAP_WIDTH, KEY_FIELD_BITMAP_HEIGHT, memory, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC before that DC goes, as it stays owned by the field
    // and is selected again at the next paint.
    SelectObject(memory, previous);
    DeleteDC(memory);
}

// Everything paintItem draws for the item: its box, and its text, which may
// stand out of the box when it is wider.
RECT drawnArea(const KeyField& field, const KeyItem& item) {
    RECT box{item.left, item.top, item.left + item.width - 1, item.top + item.height};
    // This and the two lines below must match paintItem. With a 6-pixel half-width font, "abcd" in
    // an item at left 50 and width 11 gives w = 24 and x0 = 50 - 6 - 1 = 43, so the area runs from
    // 43 to 67 although the box spans only 50 to 60.
    int w = static_cast<int>(std::strlen(item.label)) * GetFontHW();
    int x0 = item.left + (item.width - w) / 2 - 1;
    int y0 = item.top + field.textTop;
    WCHAR text[LABEL_UNITS];
    int units = sjis2unicode(item.label, text, sizeof text);
    int drawn = 0;
    for (int i = 0; i < units; ++i) drawn += is_hankaku(text[i]) ? GetFontHW() : GetFontZW();
    if (drawn > 0) {
        box.left = std::min<LONG>(box.left, x0);
        box.top = std::min<LONG>(box.top, y0);
        box.right = std::max<LONG>(box.right, x0 + drawn);
        box.bottom = std::max<LONG>(box.bottom, y0 + field.fontHeight);
    }
    return box;
}

// The highlight colour is not compared, which is why setColor has to clear painted. A touched item
// never counts as the same.
bool samePainting(const PaintedItem& painted, const KeyItem& item, bool selected) {
    return !painted.touched && painted.selected == selected && painted.item.left == item.left &&
           painted.item.top == item.top && painted.item.width == item.width &&
           painted.item.height == item.height && std::strcmp(painted.item.label, item.label) == 0;
}

// The array ends at the first item of width 0; a null array counts as empty.
int itemCount(const KeyField& field) {
    int n = 0;
    if (field.items != nullptr)
        while (field.items[n].width != 0) ++n;
    return n;
}

bool sameItem(const KeyItem& a, const KeyItem& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
           std::strcmp(a.label, b.label) == 0;
}

// Whether the items and selection are those the last invalidation since the
// paint covered: the region asked for then holds every change there is.
bool invalidatedAlready(const KeyField& field, int count) {
    if (!field.invalidatedValid || field.invalidatedCount != count ||
        field.invalidatedSelection != field.selectedIndex)
        return false;
    // Labels are compared by content, since the caller may rewrite them in place under the same
    // array address.
    for (int i = 0; i < count; ++i)
        if (!sameItem(field.invalidatedItems[i], field.items[i])) return false;
    return true;
}

void rememberInvalidation(KeyField& field, int count) {
    // Cleared first, so that a failed allocation leaves no stale record; the next request then
    // simply invalidates again.
    field.invalidatedValid = false;
    if (count > field.invalidatedRoom || field.invalidatedItems == nullptr) {
        delete[] field.invalidatedItems;
        field.invalidatedItems = new (std::nothrow) KeyItem[static_cast<size_t>(count) + 1];
        field.invalidatedRoom = field.invalidatedItems != nullptr ? count : 0;
        if (field.invalidatedItems == nullptr) return;
    }
    for (int i = 0; i < count; ++i) field.invalidatedItems[i] = field.items[i];
    field.invalidatedCount = count;
    field.invalidatedSelection = field.selectedIndex;
    field.invalidatedValid = true;
}

void invalidateChanges(KeyField& field) {
    // Bitmap mode keeps no per-item snapshot, and without a valid one there is nothing to compare
    // with, so the whole window is invalidated.
    if (bitmapMode(field) || !field.painted) {
        InvalidateRect(field.window, nullptr, TRUE);
        return;
    }
    const int count = itemCount(field);
    if (invalidatedAlready(field, count)) return;
    rememberInvalidation(field, count);
    // Running to the longer of the two lists also covers removed items: with 3 painted and 2
    // current, index 2 exists only in the snapshot and its old area is erased.
    for (int i = 0; i < std::max(count, field.paintedCount); ++i) {
        const bool now = i < count, before = i < field.paintedCount;
        if (now && before &&
            samePainting(field.paintedItems[i], field.items[i], i + 1 == field.selectedIndex))
            continue;
        // Both the old and the new area are needed, because an item that moved or shrank would
        // otherwise leave its former pixels behind.
        if (before) {
            RECT r = drawnArea(field, field.paintedItems[i].item);
            InvalidateRect(field.window, &r, TRUE);
        }
        if (now) {
            RECT r = drawnArea(field, field.items[i]);
            InvalidateRect(field.window, &r, TRUE);
        }
    }
}

// After a paint the field shows its current items.
void rememberPainting(KeyField& field) {
    // Bitmap mode records no items.
    const int count = bitmapMode(field) ? 0 : itemCount(field);
    // The old count serves as the capacity known to be available, so a list no longer than the
    // last one reuses the array.
    if (count > field.paintedCount || field.paintedItems == nullptr) {
        delete[] field.paintedItems;
        field.paintedItems = new (std::nothrow) PaintedItem[static_cast<size_t>(count) + 1];
    }
    if (field.paintedItems == nullptr) {
        field.paintedCount = 0;
        // Without a snapshot the next request repaints everything, which costs time but shows the
        // right picture.
        field.painted = false;
        return;
    }
    for (int i = 0; i < count; ++i)
        field.paintedItems[i] = {field.items[i], i + 1 == field.selectedIndex, false};
    field.paintedCount = count;
    field.painted = true;
    field.invalidatedValid = false;
}

void paintItem(const KeyField& field, HDC dc, const KeyItem& item, int position) {
    // Rectangle leaves out its right and bottom coordinates: an item at 10,10 of 30 by 16 is
    // framed over columns 10 to 38 and rows 10 to 25.
    Rectangle(dc, item.left, item.top, item.left + item.width - 1, item.top + item.height);
    int w = static_cast<int>(std::strlen(item.label)) * GetFontHW();
    int x0 = item.left + (item.width - w) / 2 - 1;
    int y0 = item.top + field.textTop;
    RECT box{x0, y0, x0 + w, y0 + field.fontHeight};
    WCHAR text[LABEL_UNITS];
    sjis2unicode(item.label, text, sizeof text);
    KDrawText(dc, text, -1, &box, 0);
    // The inversion lies inside the frame and comes after the text, so the label is inverted with
    // its background. It relies on Rectangle having just refilled the box; over old pixels the XOR
    // would undo an earlier highlight.
    if (position == field.selectedIndex)
        invert(dc, field.highlightBrush, item.left + 1, item.top + 1, item.width - 4,
               item.height - 3);
}

LRESULT onCreate(HWND window, LPARAM lParam) {
    const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    KeyField* field = new (std::nothrow) KeyField{};
    // Returning -1 from WM_CREATE makes the window creation fail.
    if (field == nullptr) return -1;  // no control without its state
    field->window = window;
    field->notifyWindow = create->hwndParent;
    field->controlId = LOWORD(create->hMenu);
    field->selectedIndex = 1;
    field->fontHeight = GetFontH();
    field->textTop = textTopFor(field->fontHeight);
    field->highlightBrush = CreateSolidBrush(KEY_FIELD_DEFAULT_HIGHLIGHT);
    SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(field));
    return 0;
}

LRESULT onDestroy(KeyField& field, WPARAM, LPARAM) {
    delete[] field.paintedItems;
    delete[] field.invalidatedItems;
    if (field.bitmap != nullptr) DeleteObject(field.bitmap);
    if (field.highlightBrush != nullptr) DeleteObject(field.highlightBrush);
    // Cleared before the delete, so that messages still arriving during destruction find null and
    // not a freed pointer. The item array is left alone, as it belongs to the caller.
    SetWindowLongPtrW(field.window, 0, 0);
    delete &field;
    return 0;
}

LRESULT onPaint(KeyField& field, WPARAM, LPARAM) {
    // Items changed without a repaint asked for are brought up to date too;
    // every item is drawn, the paint context keeping the pixels to the rest.
    if (!bitmapMode(field)) invalidateChanges(field);
    PAINTSTRUCT paint;
    // BeginPaint takes over the update region and empties it, so areas invalidated after this call
    // would not be part of this paint.
    HDC dc = BeginPaint(field.window, &paint);
    if (bitmapMode(field)) {
        paintBitmap(field, dc);
    } else if (field.items != nullptr) {
        for (int i = 0; field.items[i].width != 0; ++i) paintItem(field, dc, field.items[i], i + 1);
    }
    EndPaint(field.window, &paint);
    rememberPainting(field);
    return 0;
}

LRESULT onPenDown(KeyField& field, WPARAM, LPARAM lParam) {
    // With nobody to notify, a press is not even started: no capture, no feedback.
    if (field.notifyWindow == nullptr) return 0;
    field.pressedItem = keyItemAtPoint(field.items, lParam);
    if (field.pressedItem == nullptr) return 0;
    // Capture brings the pen-up here even when the pen is lifted outside the window; without it
    // pressedItem could stay set.
    SetCapture(field.window);
    drawFeedback(field, *field.pressedItem, true);
    if (bitmapMode(field)) notify(field, field.pressedItem);
    return 0;
}

LRESULT onPenUp(KeyField& field, WPARAM, LPARAM lParam) {
    const KeyItem* pressed = field.pressedItem;
    // A pen-up without a recorded press, such as one that began in a gap between items, is
    // ignored.
    if (pressed == nullptr) return 0;
    drawFeedback(field, *pressed, false);
    ReleaseCapture();
    // Sliding off before lifting cancels the press in item mode. Bitmap mode has already notified
    // at pen-down.
    if (!bitmapMode(field) && keyItemAtPoint(field.items, lParam) == pressed)
        notify(field, pressed);
    field.pressedItem = nullptr;
    return 0;
}

LRESULT setBitmap(KeyField& field, WPARAM, LPARAM lParam) {
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(lParam);
    // The field owns its bitmap: one it replaces would otherwise never be freed.
    if (field.bitmap != nullptr && field.bitmap != bitmap) DeleteObject(field.bitmap);
    // A null bitmap switches back to item mode. Nothing is invalidated here, so the caller has to
    // ask for the repaint.
    field.bitmap = bitmap;
    return 0;
}

LRESULT setItems(KeyField& field, WPARAM, LPARAM lParam) {
    // Only the address is kept, so the array must outlive its use here. The new items are compared
    // with the painted ones at the next paint or invalidation request.
    field.items = reinterpret_cast<const KeyItem*>(lParam);
    return 0;
}

LRESULT getSel(KeyField& field, WPARAM, LPARAM) {
    return field.selectedIndex;
}

LRESULT setSel(KeyField& field, WPARAM, LPARAM lParam) {
    // Any value is accepted; one that matches no position leaves every item without highlight.
    field.selectedIndex = static_cast<int32_t>(lParam);
    invalidateChanges(field);
    return 0;
}

LRESULT getSelItem(KeyField& field, WPARAM, LPARAM) {
    if (field.items == nullptr || field.selectedIndex <= 0) return 0;
    // Walking up to the terminator, and not indexing directly, keeps an index past the end from
    // reading beyond the array.
    for (int i = 0; field.items[i].width != 0; ++i)
        if (i + 1 == field.selectedIndex) return reinterpret_cast<LRESULT>(&field.items[i]);
    return 0;
}

LRESULT setColor(KeyField& field, WPARAM, LPARAM lParam) {
    if (field.highlightBrush != nullptr) DeleteObject(field.highlightBrush);
    field.highlightBrush = CreateSolidBrush(static_cast<COLORREF>(lParam));
    field.painted = false;  // the next paint, whatever asks for it, draws it all
    return 0;
}

LRESULT setNotify(KeyField& field, WPARAM wParam, LPARAM) {
    field.notifyWindow = reinterpret_cast<HWND>(wParam);
    return 0;
}

const MessageEntry<KeyField> KEY_FIELD_MESSAGES[] = {
    {WM_DESTROY, onDestroy},  {WM_PAINT, onPaint},        {WM_LBUTTONDOWN, onPenDown},
    {WM_LBUTTONUP, onPenUp},  {KFM_SETBITMAP, setBitmap}, {KFM_SETITEMS, setItems},
    {KFM_GETSEL, getSel},     {KFM_SETSEL, setSel},       {KFM_GETSELITEM, getSelItem},
    {KFM_SETCOLOR, setColor}, {KFM_SETNOTIFY, setNotify},
};

LRESULT CALLBACK keyFieldWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_CREATE is handled apart from the table because the handlers there need a state that does
    // not exist yet.
    if (message == WM_CREATE) return onCreate(window, lParam);
    return dispatchMessage(KEY_FIELD_MESSAGES, keyFieldOf(window), window, message, wParam, lParam);
}

}  // namespace

// Without a field state there is no snapshot to compare, so the whole window is invalidated.
void invalidateChangedItems(HWND window) {
    KeyField* field = keyFieldOf(window);
    if (field != nullptr)
        invalidateChanges(*field);
    else
        InvalidateRect(window, nullptr, TRUE);
}

const KeyItem* keyItemAtPoint(const KeyItem* items, LPARAM point) {
    return findKeyItem(items, LOWORD(point), HIWORD(point));
}

ATOM registerKeyFieldClass(HINSTANCE instance) {
    return registerControlClass(instance, keyFieldWindowProc, KEY_FIELD_CLASS_NAME);
}

}  // namespace yomibo
