// The dialog manager's controls: static text and icons, edit fields, auto
// check boxes and combo boxes. Each class's procedure is procedureWithRecord
// over its message handler.
#include <cstring>
#include <string>

#include "platform/internal/dialog_window.h"
#include "platform/resource.h"
#include "platform/text.h"
#include "platform/wince.h"

namespace ce::dlg {

namespace {

// Only the first count entries of items are live, and selected is either CB_ERR or an index below
// count. CB_RESETCONTENT leaves the old strings in the array; later additions overwrite them from
// index 0.
struct ComboState {
    std::u16string items[CE_COMBO_MAX_ITEMS];
    int count = 0;
    int selected = CB_ERR;
};

// pressed links a pen-down to the pen-up that follows it. It is cleared at the pen-up whether or
// not the box toggles, so one press toggles it once at the most.
struct ButtonState {
    int checked = BST_UNCHECKED;
    bool pressed = false;
};

// The record owns its icon. Copying is deleted because two records with the same handle would both
// destroy it.
struct StaticRecord {
    HICON icon = nullptr;  // SS_ICON: what it draws; it goes with the static
    StaticRecord() = default;
    StaticRecord(const StaticRecord&) = delete;
    StaticRecord& operator=(const StaticRecord&) = delete;
    ~StaticRecord() {
        if (icon != nullptr) DestroyIcon(icon);
    }
};

// Draws text line by line (lines end at CR LF or LF).
void drawLines(HDC dc, const std::u16string& text, int x, int y) {
    size_t start = 0;
    // The comparison is <= so that an empty last line still gets its pass. For "One\r\nTwo" the LF
    // is at 4 and stop at 3, which gives "One"; the next pass starts at 5 and gives "Two", then
    // start becomes 9, past the size of 8, and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        size_t stop = end > start && text[end - 1] == u'\r' ? end - 1 : end;
        std::u16string line = text.substr(start, stop - start);
        RECT rect{x, y, x + static_cast<LONG>(line.size()) * 12, y + ceTextLineHeight()};
        // An empty line draws nothing but still moves y down by one line.
        if (!line.empty()) ceDrawText(dc, line.c_str(), static_cast<int>(line.size()), &rect);
        y += ceTextLineHeight();
        start = end + 1;
    }
}

// The null brush leaves what is inside the frame unpainted. The old pen and brush go back into the
// device context so that later drawing is not affected.
void frameRect(HDC dc, const RECT& rect) {
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

// Keeps BeginPaint and EndPaint paired around every handler's drawing. A paint callback that
// returns early, as the icon one does, still reaches EndPaint.
template <typename Paint>
LRESULT paintWith(HWND window, Paint paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    paint(dc, client);
    EndPaint(window, &ps);
    return 0;
}

// A control shows a new text at once, however it was set.
LRESULT setTextAndRepaint(HWND window, WPARAM wParam, LPARAM lParam) {
    // The default procedure stores the text first; the repaint then reads it back through textOf.
    LRESULT done = DefWindowProcW(window, WM_SETTEXT, wParam, lParam);
    InvalidateRect(window, nullptr, TRUE);
    return done;
}

// The low five bits of the style hold the kind of static. The test means something only for a
// static window, because BS_AUTOCHECKBOX has the same value, 3, in those bits.
bool isIconStatic(HWND window) {
    return (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & 0x1F) == SS_ICON;
}

LRESULT staticMessage(HWND window, StaticRecord* record, UINT message, WPARAM wParam,
                      LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            return setTextAndRepaint(window, wParam, lParam);
        case WM_PAINT:
            return paintWith(window, [&](HDC dc, const RECT&) {
                if (isIconStatic(window)) {
                    if (record != nullptr && record->icon != nullptr)
                        DrawIcon(dc, 0, 0, record->icon);
                    return;
                }
                drawLines(dc, textOf(window), 0, 0);
            });
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT editMessage(HWND window, NoRecord*, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) return setTextAndRepaint(window, wParam, lParam);
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    return paintWith(window, [&](HDC dc, const RECT& client) {
        std::u16string text = textOf(window);
        // Auto-scroll: keep the end of a long text in view.
        int fits = (client.right - 4) / ceTextHalfWidth();
        // The 4 pixels taken off are the margins of 2 at each side. With a half width of 6, a
        // field 60 pixels wide has fits = 9, so a text of 27 units is drawn from unit 18 on. A
        // field too narrow for one unit keeps its text uncut.
        if (fits > 0 && static_cast<int>(text.size()) > fits)
            text = text.substr(text.size() - fits);
        RECT rect{2, (client.bottom - ceTextLineHeight()) / 2, client.right - 2, client.bottom};
        if (!text.empty()) ceDrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect);
    });
}

LRESULT buttonMessage(HWND window, ButtonState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            return setTextAndRepaint(window, wParam, lParam);
        case BM_GETCHECK:
            return state ? state->checked : 0;
        case BM_SETCHECK:
            // Any value other than BST_CHECKED unchecks the box, so checked holds no third state.
            if (state) state->checked = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            if (state) state->pressed = true;
            // With the capture, the pen-up comes here even when the pen has left the box, and
            // pressed can be cleared.
            SetCapture(window);
            return 0;
        case WM_LBUTTONUP: {
            ReleaseCapture();
            if (state == nullptr || !state->pressed) return 0;
            state->pressed = false;
            RECT client;
            GetClientRect(window, &client);
            // The casts to short keep the sign: a pen-up 5 pixels left of the box arrives as
            // 0xFFFB and must read as -5, not 65531, for the range test to reject it.
            int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) return 0;
            state->checked = state->checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        case WM_PAINT:
            return paintWith(window, [&](HDC dc, const RECT& client) {
                int box = 11, top = (client.bottom - box) / 2;
                RECT frame{0, top, box, top + box};
                frameRect(dc, frame);
                if (state && state->checked == BST_CHECKED) {
                    // A check mark two pixels thick.
                    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
                    // The second pass draws the same three points one pixel lower.
                    for (int thick = 0; thick < 2; ++thick) {
                        const POINT mark[] = {
                            {2, top + 5 + thick}, {4, top + 7 + thick}, {9, top + 2 + thick}};
                        Polyline(dc, mark, 3);
                    }
                    SelectObject(dc, oldPen);
                }
                std::u16string text;
                for (char16_t c : textOf(window))
                    if (c != u'&') text += c;  // the mnemonic marker is not drawn
                RECT rect{box + 4, (client.bottom - ceTextLineHeight()) / 2, client.right,
                          client.bottom};
                if (!text.empty())
                    ceDrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect);
            });
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT comboMessage(HWND window, ComboState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a record there is no list to work on, so every message gets the default handling.
    if (state == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // wParam is compared whole: -1, or an index cut to int, is no item.
    const bool isItem = wParam < static_cast<WPARAM>(state->count);
    switch (message) {
        case CB_ADDSTRING: {
            auto text = reinterpret_cast<const WCHAR*>(lParam);
            if (text == nullptr || state->count >= CE_COMBO_MAX_ITEMS) return CB_ERR;
            std::u16string item(text);
            // A text of 511 units is the longest accepted: with its terminator it fills
            // CE_CONTROL_TEXT_UNITS.
            if (item.size() >= CE_CONTROL_TEXT_UNITS) return CB_ERR;
            state->items[state->count] = item;
            // The result is the new item's index, taken before count grows: 0 for the first item.
            return state->count++;
        }
        case CB_GETCOUNT:
            return state->count;
        case CB_GETCURSEL:
            return state->selected;
        case CB_SETCURSEL:
            // Out of range (or -1): no selection.
            state->selected = isItem ? static_cast<int>(wParam) : CB_ERR;
            InvalidateRect(window, nullptr, TRUE);
            return state->selected;
        case CB_GETLBTEXTLEN:
            if (!isItem) return CB_ERR;
            return static_cast<LRESULT>(state->items[wParam].size());
        case CB_GETLBTEXT: {
            auto out = reinterpret_cast<WCHAR*>(lParam);
            if (!isItem || out == nullptr) return CB_ERR;
            // The caller's buffer must hold CB_GETLBTEXTLEN units and the terminator.
            const std::u16string& item = state->items[wParam];
            // The extra unit is the terminator: "Roma" copies 5 units, though the reply is 4.
            std::memcpy(out, item.c_str(), (item.size() + 1) * sizeof(WCHAR));
            return static_cast<LRESULT>(item.size());
        }
        case CB_RESETCONTENT:
            state->count = 0;
            state->selected = CB_ERR;
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            // A tap steps to the next choice: the list has no room to drop down on this screen.
            if (state->count > 0) {
                // CB_ERR is -1, so the first tap with nothing selected gives 0. With two items the
                // taps go 0, 1, 0. The check on count also keeps the remainder from dividing by
                // zero.
                state->selected = (state->selected + 1) % state->count;
                InvalidateRect(window, nullptr, TRUE);
            }
            return 0;
        case WM_PAINT:
            return paintWith(window, [&](HDC dc, const RECT& client) {
                int height = client.bottom;
                RECT frame{0, 0, client.right, height};
                frameRect(dc, frame);
                // The arrow's frame is a square at the right end, as wide as the box is high; the
                // item's text gets the room to the left of it.
                RECT arrow{client.right - height, 0, client.right, height};
                frameRect(dc, arrow);
                int cx = (arrow.left + arrow.right) / 2, cy = height / 2 - 2;
                // Each row loses a pixel at both ends, so the widths are 7, 5, 3 and 1: a triangle
                // pointing down.
                for (int row = 0; row < 4; ++row) {
                    RECT line{cx - 3 + row, cy + row, cx + 4 - row, cy + row + 1};
                    FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                }
                if (state->selected >= 0) {
                    const std::u16string& text = state->items[state->selected];
                    RECT rect{3, (height - ceTextLineHeight()) / 2, arrow.left, height};
                    ceDrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect);
                }
            });
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

// The record type must be the one that the handler takes. setStaticIcon looks for a StaticRecord
// too, so a change of type here has to be made there as well.
const WNDPROC STATIC_PROCEDURE = procedureWithRecord<StaticRecord, staticMessage>;
const WNDPROC EDIT_PROCEDURE = procedureWithRecord<NoRecord, editMessage>;
const WNDPROC BUTTON_PROCEDURE = procedureWithRecord<ButtonState, buttonMessage>;
const WNDPROC COMBO_PROCEDURE = procedureWithRecord<ComboState, comboMessage>;

// The record's destructor destroys the icon from now on, so the caller must not. Nothing is
// invalidated here: the icon shows at the control's next paint.
void setStaticIcon(HWND control, HICON icon) {
    if (StaticRecord* record = RecordSlot<StaticRecord>::of(control)) record->icon = icon;
}

// The buffer starts zeroed, so a read that writes nothing gives an empty string. At most 511 units
// come back; a longer text is cut.
std::u16string textOf(HWND window) {
    WCHAR buffer[CE_CONTROL_TEXT_UNITS] = {};
    GetWindowTextW(window, buffer, CE_CONTROL_TEXT_UNITS);
    return buffer;
}

}  // namespace ce::dlg
