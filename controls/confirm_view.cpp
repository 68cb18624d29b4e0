#include "controls/confirm_view.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/sjis.h"
#include "controls/message_table.h"
#include "kctrl/kctrl.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "public/yomibo_public.h"

namespace yomibo {

namespace {

// The line converted for drawing: 512 bytes, room for both 127-byte fields and "_".
constexpr int LINE_UNITS = 256;

ConfirmView* confirmViewOf(HWND window) {
    return reinterpret_cast<ConfirmView*>(GetWindowLongPtrW(window, 0));
}

// Copies `text` into a shown field, keeping its tail when it is too long.
void copyShown(char (&field)[CONFIRM_TEXT_SIZE], const char* text) {
    std::string tail(text);
    trimToTail(tail.data(), CONFIRM_TEXT_SIZE - 1);
    std::strcpy(field, tail.c_str());
}

int unitsWidth(const WCHAR* units, int count) {
    int width = 0;
    for (int i = 0; i < count; ++i) width += is_hankaku(units[i]) ? GetFontHW() : GetFontZW();
    return width;
}

LRESULT onCreate(HWND window, LPARAM lParam) {
    const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ConfirmView* view = new (std::nothrow) ConfirmView{};
    if (view == nullptr) return -1;  // no window without its state
    view->highlightBrush = CreateSolidBrush(CONFIRM_DEFAULT_HIGHLIGHT);
    SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(view));
    view->window = window;
    view->notifyWindow = create->hwndParent;
    view->controlId = LOWORD(create->hMenu);
    return 0;
}

LRESULT onDestroy(ConfirmView& view, WPARAM, LPARAM) {
    if (view.highlightBrush != nullptr) DeleteObject(view.highlightBrush);
    SetWindowLongPtrW(view.window, 0, 0);
    delete &view;
    return 0;
}

// The line as painted: pending text (or "_" after it when there is no
// reading), then the reading; *prefix: units before the reading.
int lineUnits(const char* text, const char* readingText, WCHAR (&line)[LINE_UNITS], int* prefix) {
    int n = sjis2unicode(text, line, sizeof line);
    if (readingText[0] == 0) {
        line[n++] = TEXT('_');
        line[n] = 0;
    }
    *prefix = n;
    return n + sjis2unicode(readingText, line + n, static_cast<int>(sizeof line) - 2 * n);
}

// Invalidates what a paint of the current fields would draw differently from
// what the window shows: from the first unit (or the inversion's start) that
// differs to the right edge; everything left of it is drawn alike.
void invalidateChange(ConfirmView& view) {
    if (!view.painted) {
        InvalidateRect(view.window, nullptr, TRUE);
        return;
    }
    WCHAR before[LINE_UNITS], after[LINE_UNITS];
    int prefixBefore = 0, prefixAfter = 0;
    int unitsBefore = lineUnits(view.paintedText, view.paintedReading, before, &prefixBefore);
    int unitsAfter = lineUnits(view.shownText, view.shownReading, after, &prefixAfter);
    int same = 0;
    while (same < unitsBefore && same < unitsAfter && before[same] == after[same]) ++same;
    if (same == unitsBefore && same == unitsAfter && prefixBefore == prefixAfter) return;
    int from = std::min({same, prefixBefore, prefixAfter});
    RECT client;
    GetClientRect(view.window, &client);
    RECT changed = client;
    changed.left = client.left + 1 + unitsWidth(after, from);
    InvalidateRect(view.window, &changed, TRUE);
}

// Pending text (or "_" after it when there is no reading), then the reading;
// exactly the reading is inverted, clipped at the inner right edge.
LRESULT onPaint(ConfirmView& view, WPARAM, LPARAM) {
    invalidateChange(view);  // what changed unasked is brought up to date too
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(view.window, &paint);
    RECT rect;
    GetClientRect(view.window, &rect);

    WCHAR line[LINE_UNITS];
    int prefixUnits = 0;
    int units = lineUnits(view.shownText, view.shownReading, line, &prefixUnits);
    int prefix = unitsWidth(line, prefixUnits);
    int total = unitsWidth(line, units);

    RECT inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    KDrawText(dc, line, -1, &inner, 0);
    int available = inner.right - inner.left + 1;
    if (available > prefix) {
        HGDIOBJ previous = SelectObject(dc, view.highlightBrush);
        PatBlt(dc, inner.left + prefix, inner.top, std::min(available - prefix, total - prefix),
               inner.bottom - inner.top + 1, PATINVERT);
        SelectObject(dc, previous);
    }
    EndPaint(view.window, &paint);
    view.painted = true;
    std::memcpy(view.paintedText, view.shownText, sizeof view.paintedText);
    std::memcpy(view.paintedReading, view.shownReading, sizeof view.paintedReading);
    return 0;
}

LRESULT setReading(ConfirmView& view, WPARAM, LPARAM lParam) {
    copyShown(view.shownReading, reinterpret_cast<const char*>(lParam));
    invalidateChange(view);
    return 0;
}

LRESULT setText(ConfirmView& view, WPARAM, LPARAM lParam) {
    copyShown(view.shownText, reinterpret_cast<const char*>(lParam));
    invalidateChange(view);
    return 0;
}

LRESULT setColor(ConfirmView& view, WPARAM, LPARAM lParam) {
    if (view.highlightBrush != nullptr) DeleteObject(view.highlightBrush);
    view.highlightBrush = CreateSolidBrush(static_cast<COLORREF>(lParam));
    view.painted = false;  // the next paint, whatever asks for it, draws it all
    return 0;
}

LRESULT isEmpty(ConfirmView& view, WPARAM, LPARAM) {
    return view.shownReading[0] == 0 && view.shownText[0] == 0 ? 1 : 0;
}

LRESULT getDlgCode(ConfirmView&, WPARAM, LPARAM) {
    return CONFIRM_DLGCODE;
}

LRESULT onChar(ConfirmView& view, WPARAM wParam, LPARAM) {
    if (view.notifyWindow != nullptr)
        SendMessageW(view.notifyWindow, WM_COMMAND, MAKEWPARAM(view.controlId, CONFIRM_CHAR_NOTIFY),
                     static_cast<LPARAM>(wParam & 0xFFFF));
    return 0;
}

const MessageEntry<ConfirmView> CONFIRM_MESSAGES[] = {
    {WM_DESTROY, onDestroy},     {WM_PAINT, onPaint},      {CFM_SETREADING, setReading},
    {CFM_SETTEXT, setText},      {CFM_SETCOLOR, setColor}, {CFM_ISEMPTY, isEmpty},
    {WM_GETDLGCODE, getDlgCode}, {WM_CHAR, onChar},
};

LRESULT CALLBACK confirmWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) return onCreate(window, lParam);
    return dispatchMessage(CONFIRM_MESSAGES, confirmViewOf(window), window, message, wParam,
                           lParam);
}

}  // namespace

ATOM registerConfirmViewClass(HINSTANCE instance) {
    return registerControlClass(instance, confirmWindowProc, CONFIRM_CLASS_NAME);
}

}  // namespace yomibo
