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

// The largest bitmap drawn: the kanji library's strips of cells are at most
// a few hundred pixels wide and one cell high.
constexpr int MONO_MAX_WIDTH = 4096;
constexpr int MONO_MAX_HEIGHT = 64;

}  // namespace

extern "C" BOOL ceDrawMonoBitmap(HDC dc, int x, int y, const BYTE* bits, int width, int height,
                                 int stride) {
    if (width <= 0 || height <= 0 || width > MONO_MAX_WIDTH || height > MONO_MAX_HEIGHT ||
        bits == nullptr || stride < (width + 7) / 8)
        return FALSE;
    // From a monochrome source, clear bits take the text colour and set bits
    // the background colour: the glyph goes in inverted. A bitmap's rows are
    // whole 16-bit words, their bytes in the order of ours.
    const int used = (width + 7) / 8;
    const int rowBytes = ((width + 15) / 16) * 2;
    std::vector<BYTE> rows(static_cast<size_t>(rowBytes) * height, 0);
    std::vector<BYTE> inkRows(rows.size(), 0);
    for (int row = 0; row < height; ++row)
        for (int i = 0; i < used; ++i) {
            BYTE ink = bits[static_cast<size_t>(row) * stride + i];
            rows[static_cast<size_t>(row) * rowBytes + i] = static_cast<BYTE>(~ink);
            inkRows[static_cast<size_t>(row) * rowBytes + i] = ink;
        }
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) return FALSE;
    BOOL done = FALSE;
    if (GetBkMode(dc) == OPAQUE) {
        HBITMAP glyph = CreateBitmap(width, height, 1, 1, rows.data());
        if (glyph != nullptr) {
            HGDIOBJ previous = SelectObject(memory, glyph);
            done = BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
            SelectObject(memory, previous);
            DeleteObject(glyph);
        }
    } else {
        // Only the ink: clear it to black, then add the text colour there.
        HBITMAP mask = CreateBitmap(width, height, 1, 1, rows.data());
        HBITMAP ink = CreateBitmap(width, height, 1, 1, inkRows.data());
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
