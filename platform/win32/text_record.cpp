// The Win32 face's drawing helpers for the kanji text library: glyphs drawn
// through a monochrome bitmap in the context's colours, and the record of
// the texts drawn into each window for the host.
#include <map>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/screen.h"

namespace {

struct TextItem {
    RECT rect;
    std::wstring text;
};
std::map<HWND, std::vector<TextItem>> records;

// The widest glyph cell and its rows; a monochrome bitmap's rows are whole words.
constexpr int GLYPH_MAX_WIDTH = 16;
constexpr int GLYPH_MAX_HEIGHT = 32;

}  // namespace

extern "C" BOOL ceDrawMonoBitmap(HDC dc, int x, int y, const BYTE* bits, int width, int height,
                                 int stride) {
    if (width <= 0 || height <= 0 || width > GLYPH_MAX_WIDTH || height > GLYPH_MAX_HEIGHT)
        return FALSE;
    // From a monochrome source, clear bits take the text colour and set bits
    // the background colour: the glyph goes in inverted.
    WORD rows[GLYPH_MAX_HEIGHT] = {};
    WORD inkRows[GLYPH_MAX_HEIGHT] = {};
    for (int row = 0; row < height; ++row) {
        WORD ink = static_cast<WORD>(bits[row * stride] << 8);
        if (stride > 1) ink |= bits[row * stride + 1];
        WORD swapped = static_cast<WORD>((ink >> 8) | (ink << 8));  // bytes in memory order
        rows[row] = static_cast<WORD>(~swapped);
        inkRows[row] = swapped;
    }
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) return FALSE;
    BOOL done = FALSE;
    if (GetBkMode(dc) == OPAQUE) {
        HBITMAP glyph = CreateBitmap(width, height, 1, 1, rows);
        if (glyph != nullptr) {
            HGDIOBJ previous = SelectObject(memory, glyph);
            done = BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
            SelectObject(memory, previous);
            DeleteObject(glyph);
        }
    } else {
        // Only the ink: clear it to black, then add the text colour there.
        HBITMAP mask = CreateBitmap(width, height, 1, 1, rows);
        HBITMAP ink = CreateBitmap(width, height, 1, 1, inkRows);
        if (mask != nullptr && ink != nullptr) {
            COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
            COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
            HGDIOBJ previous = SelectObject(memory, mask);
            BitBlt(dc, x, y, width, height, memory, 0, 0, SRCAND);
            // Set bits of `ink` take the background colour: the text colour, ORed in.
            SetBkColor(dc, text);
            SelectObject(memory, ink);
            done = BitBlt(dc, x, y, width, height, memory, 0, 0, SRCPAINT);
            SetTextColor(dc, text);
            SetBkColor(dc, back);
            SelectObject(memory, previous);
        }
        if (mask != nullptr) DeleteObject(mask);
        if (ink != nullptr) DeleteObject(ink);
    }
    DeleteDC(memory);
    return done;
}

extern "C" void ceRecordTextDraw(HDC dc, const RECT* rect, const WCHAR* text, int length) {
    HWND window = WindowFromDC(dc);
    if (window == nullptr || rect == nullptr || text == nullptr) return;
    if (length < 0) {
        length = 0;
        while (text[length] != 0) ++length;
    }
    records[window].push_back({*rect, std::wstring(text, static_cast<size_t>(length))});
}

extern "C" int ceTextRecordCount(HWND window) {
    auto found = records.find(window);
    return found == records.end() ? 0 : static_cast<int>(found->second.size());
}

extern "C" const WCHAR* ceTextRecordItem(HWND window, int index, RECT* rect) {
    auto found = records.find(window);
    if (found == records.end() || index < 0 || index >= static_cast<int>(found->second.size()))
        return nullptr;
    if (rect != nullptr) *rect = found->second[index].rect;
    return found->second[index].text.c_str();
}

extern "C" void ceClearTextRecord(HWND window) {
    records.erase(window);
}
