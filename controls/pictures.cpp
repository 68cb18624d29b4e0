#include "controls/pictures.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/resource_ids.h"
#include "kctrl/kctrl.h"
#include "platform/screen.h"
#include "public/yomibo_public.h"

namespace yomibo {

namespace {

constexpr COLORREF BLACK = 0x000000;
constexpr COLORREF DARK_GREY = 0x808080;
constexpr COLORREF LIGHT_GREY = 0xC0C0C0;
constexpr COLORREF WHITE = 0xFFFFFF;

constexpr RGBQUAD quad(COLORREF c) {
    return RGBQUAD{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
}

// The romaji picture's palette: the four greys, each four times.
const RGBQUAD GREY_PALETTE[16] = {
    quad(BLACK),      quad(BLACK),      quad(BLACK),      quad(BLACK),
    quad(DARK_GREY),  quad(DARK_GREY),  quad(DARK_GREY),  quad(DARK_GREY),
    quad(LIGHT_GREY), quad(LIGHT_GREY), quad(LIGHT_GREY), quad(LIGHT_GREY),
    quad(WHITE),      quad(WHITE),      quad(WHITE),      quad(WHITE),
};
const RGBQUAD MONO_PALETTE[2] = {quad(BLACK), quad(WHITE)};

// ---------------------------------------------------------------------------
// Pixel grids: labels are laid out as grids of ink, fitted into their key and
// then set pixel by pixel.

struct Grid {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;  // rows top first

    Grid() = default;
    Grid(int w, int h) : width(w), height(h), ink(static_cast<size_t>(w) * h, false) {}
    bool at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
    void set(int x, int y, bool on) { ink[static_cast<size_t>(y) * width + x] = on; }
    bool rowEmpty(int y) const {
        for (int x = 0; x < width; ++x)
            if (at(x, y)) return false;
        return true;
    }
    bool columnEmpty(int x) const {
        for (int y = 0; y < height; ++y)
            if (at(x, y)) return false;
        return true;
    }
};

Grid transpose(const Grid& g) {
    Grid t(g.height, g.width);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) t.set(y, x, g.at(x, y));
    return t;
}

// Removes rows until `rows` are left, each time the row whose loss matters
// least: the one with the fewest inked pixels that neither neighbour has (a
// thick stroke survives in its neighbour), then the one with the least ink.
Grid squeezeRows(Grid g, int rows) {
    while (g.height > rows && g.height > 1) {
        int drop = 0, bestLost = 0, bestInk = 0;
        for (int y = 0; y < g.height; ++y) {
            int lost = 0, ink = 0;
            for (int x = 0; x < g.width; ++x) {
                if (!g.at(x, y)) continue;
                ++ink;
                bool kept = (y > 0 && g.at(x, y - 1)) || (y + 1 < g.height && g.at(x, y + 1));
                lost += !kept;
            }
            if (y == 0 || lost < bestLost || (lost == bestLost && ink < bestInk))
                drop = y, bestLost = lost, bestInk = ink;
        }
        Grid n(g.width, g.height - 1);
        for (int y = 0, ny = 0; y < g.height; ++y) {
            if (y == drop) continue;
            for (int x = 0; x < g.width; ++x) n.set(x, ny, g.at(x, y));
            ++ny;
        }
        g = n;
    }
    return g;
}

Grid squeezeColumns(const Grid& g, int columns) {
    return transpose(squeezeRows(transpose(g), columns));
}

// Rows of the font cell that a label uses: half-width glyphs leave row 0
// blank, full-width ones use all twelve.
constexpr int HALF_BAND_TOP = 1;

// One glyph of the kanji library's font, cut to its inked columns (a blank
// glyph keeps its full width) and to rows bandTop..11.
Grid glyphGrid(WCHAR unit, int bandTop) {
    int cell = is_hankaku(unit) ? KCTRL_HALF_WIDTH : KCTRL_FULL_WIDTH;
    const BYTE* bits = kctrlGlyph(unit);
    Grid g(cell, KCTRL_FONT_HEIGHT - bandTop);
    if (bits != nullptr)
        for (int y = bandTop; y < KCTRL_FONT_HEIGHT; ++y)
            for (int x = 0; x < cell; ++x)
                g.set(x, y - bandTop,
                      (bits[y * KCTRL_GLYPH_STRIDE + x / 8] & (0x80 >> (x % 8))) != 0);
    int left = 0, right = cell - 1;
    while (left < right && g.columnEmpty(left)) ++left;
    while (right > left && g.columnEmpty(right)) --right;
    if (g.columnEmpty(left)) return g;
    Grid cut(right - left + 1, g.height);
    for (int y = 0; y < g.height; ++y)
        for (int x = left; x <= right; ++x) cut.set(x - left, y, g.at(x, y));
    return cut;
}

// The text as one grid, glyphs one pixel apart, squeezed to fit within
// maxWidth x maxHeight: the widest glyph gives up a column at a time.
Grid textGrid(const std::u16string& text, int maxWidth, int maxHeight) {
    int bandTop = HALF_BAND_TOP;
    for (WCHAR u : text)
        if (!is_hankaku(u)) bandTop = 0;
    std::vector<Grid> glyphs;
    for (WCHAR u : text) glyphs.push_back(glyphGrid(u, bandTop));
    // Glyphs stand a pixel apart: touching kanji read as one.
    const int gap = 1;
    auto total = [&] {
        int w = (static_cast<int>(glyphs.size()) - 1) * gap;
        for (const Grid& g : glyphs) w += g.width;
        return w;
    };
    while (total() > maxWidth) {
        auto widest =
            std::max_element(glyphs.begin(), glyphs.end(),
                             [](const Grid& a, const Grid& b) { return a.width < b.width; });
        if (widest->width <= 1) break;
        *widest = squeezeColumns(*widest, widest->width - 1);
    }
    int height = KCTRL_FONT_HEIGHT - bandTop;
    Grid line(std::max(total(), 0), height);
    int x0 = 0;
    for (const Grid& g : glyphs) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < g.width; ++x) line.set(x0 + x, y, g.at(x, y));
        x0 += g.width + gap;
    }
    return squeezeRows(line, maxHeight);
}

void plot(HDC dc, const Grid& g, int x, int y, COLORREF colour) {
    for (int gy = 0; gy < g.height; ++gy)
        for (int gx = 0; gx < g.width; ++gx)
            if (g.at(gx, gy)) SetPixel(dc, x + gx, y + gy, colour);
}

// Centres the grid in the box (right and bottom exclusive).
void plotCentred(HDC dc, const Grid& g, const RECT& box, COLORREF colour) {
    int x = box.left + (box.right - box.left - g.width) / 2;
    int y = box.top + (box.bottom - box.top - g.height) / 2;
    plot(dc, g, x, y, colour);
}

// A few letters for the button image, 5 rows high, too small for the font.
struct TinyGlyph {
    char letter;
    const char* rows[5];
};
const TinyGlyph TINY_FONT[] = {
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'o', {"...", "...", "###", "#.#", "###"}},
    {'m', {".....", ".....", "####.", "#.#.#", "#.#.#"}},
    {'i', {"#", ".", "#", "#", "#"}},
    {'b', {"#..", "#..", "###", "#.#", "###"}},
};

Grid tinyText(const char* text) {
    std::vector<const TinyGlyph*> glyphs;
    int width = -1;
    for (const char* c = text; *c != 0; ++c)
        for (const TinyGlyph& t : TINY_FONT)
            if (t.letter == *c) {
                glyphs.push_back(&t);
                width += static_cast<int>(std::strlen(t.rows[0])) + 1;
            }
    Grid g(std::max(width, 0), 5);
    int x0 = 0;
    for (const TinyGlyph* t : glyphs) {
        int w = static_cast<int>(std::strlen(t->rows[0]));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < w; ++x) g.set(x0 + x, y, t->rows[y][x] == '#');
        x0 += w + 1;
    }
    return g;
}

// ---------------------------------------------------------------------------
// Drawing with GDI.

void fillBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r{left, top, right, bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A one-pixel line from (x0, y0) to (x1, y1), both ends included.
void line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, previous);
    DeleteObject(pen);
    SetPixel(dc, x1, y1, colour);
}

enum Direction { LEFT, RIGHT, UP, DOWN };

// An arrowhead with its tip at (x, y): rows of growing length behind the tip.
void arrowHead(HDC dc, int x, int y, Direction d, int size, COLORREF colour) {
    for (int i = 0; i < size; ++i) {
        switch (d) {
            case LEFT:
                line(dc, x + i, y - i, x + i, y + i, colour);
                break;
            case RIGHT:
                line(dc, x - i, y - i, x - i, y + i, colour);
                break;
            case UP:
                line(dc, x - i, y + i, x + i, y + i, colour);
                break;
            case DOWN:
                line(dc, x - i, y - i, x + i, y - i, colour);
                break;
        }
    }
}

// An arrow centred in the box: a shaft `length` long with a head of 3 rows.
void arrow(HDC dc, const RECT& box, Direction d, int length, COLORREF colour) {
    int cx = (box.left + box.right - 1) / 2;
    int cy = (box.top + box.bottom - 1) / 2;
    int half = length / 2;
    switch (d) {
        case LEFT:
            line(dc, cx - half, cy, cx + half, cy, colour);
            arrowHead(dc, cx - half, cy, LEFT, 3, colour);
            break;
        case RIGHT:
            line(dc, cx - half, cy, cx + half, cy, colour);
            arrowHead(dc, cx + half, cy, RIGHT, 3, colour);
            break;
        case UP:
            line(dc, cx, cy - half, cx, cy + half, colour);
            arrowHead(dc, cx, cy - half, UP, 3, colour);
            break;
        case DOWN:
            line(dc, cx, cy - half, cx, cy + half, colour);
            arrowHead(dc, cx, cy + half, DOWN, 3, colour);
            break;
    }
}

// What a key shows.
enum Symbol { SYMBOL_TEXT, SYMBOL_BLANK, SYMBOL_ARROW, SYMBOL_RETURN, SYMBOL_SPACE_MARK };

struct KeyArt {
    COLORREF face = WHITE;
    COLORREF ink = BLACK;
    Symbol symbol = SYMBOL_TEXT;
    Direction direction = LEFT;
    std::u16string text;
};

struct CommandWord {
    const char* label;
    const char16_t* word;
};

KeyArt commandArt(const char* label, const CommandWord* words, int count) {
    KeyArt art;
    static const struct {
        const char* label;
        Direction direction;
    } ARROWS[] = {{"DEL", LEFT}, {"LFT", LEFT}, {"RGT", RIGHT}, {"UP", UP}, {"DWN", DOWN}};
    for (int i = 0; i < count; ++i)
        if (std::strcmp(label, words[i].label) == 0) {
            art.text = words[i].word;
            return art;
        }
    for (const auto& a : ARROWS)
        if (std::strcmp(label, a.label) == 0) {
            art.symbol = SYMBOL_ARROW;
            art.direction = a.direction;
            return art;
        }
    if (std::strcmp(label, "RET") == 0) art.symbol = SYMBOL_RETURN;
    if (std::strcmp(label, "SPC") == 0) art.symbol = SYMBOL_BLANK;
    return art;
}

std::u16string labelText(const char* label) {
    WCHAR units[KEY_TEXT_SIZE];
    sjis2unicode(label, units, sizeof units);
    return std::u16string(units);
}

const CommandWord ROMAJI_WORDS[] = {{"CAN", u"Esc"},  {"HAN", u"Han"}, {"ZEN", u"Zen"},
                                    {"KAT", u"Kata"}, {"ENG", u"Eng"}, {"MOD", u"Dic"}};
const CommandWord ENGLISH_WORDS[] = {{"CAN", u"Esc"},   {"TAB", u"Tab"}, {"CAP", u"CAP"},
                                     {"SFT", u"Shift"}, {"JPN", u"Jpn"}, {"MOD", u"Dic"}};
// The kana keyboard's function column; its top row has Esc and the left arrow.
const CommandWord KANA_WORDS[] = {
    {"DEL", u"\u5F8C\u9000"},  // 後退
    {"RET", u"\u6539\u884C"},  // 改行
    {"MOD", u"\u767B\u9332"},  // 登録
    {"CAN", u"\u53D6\u6D88"},  // 取消
    {"ALT", u"\u7570\u4F53"},  // 異体
    {"JPN", u"\u6F22\u5B57"},  // 漢字
    {"ENG", u"\u82F1\u6570"},  // 英数
    {"PRV", u"\u524D"},        // 前
    {"NXT", u"\u6B21"},        // 次
};
const CommandWord KANA_TOP_WORDS[] = {{"CAN", u"Esc"}};

KeyArt romajiArt(const KeyItem& key) {
    if (isCommandLabel(key.label) || std::strcmp(key.label, "SPC") == 0)
        return commandArt(key.label, ROMAJI_WORDS, std::size(ROMAJI_WORDS));
    KeyArt art;
    art.text = labelText(key.label);
    if (std::strchr("aiueo", key.label[0]) != nullptr && key.label[1] == 0) art.face = LIGHT_GREY;
    return art;
}

KeyArt englishArt(const KeyItem& key, bool shifted) {
    if (isCommandLabel(key.label) || std::strcmp(key.label, "SPC") == 0) {
        KeyArt art = commandArt(key.label, ENGLISH_WORDS, std::size(ENGLISH_WORDS));
        if (shifted && std::strcmp(key.label, "SFT") == 0) art.face = BLACK, art.ink = WHITE;
        return art;
    }
    KeyArt art;
    art.text = labelText(key.label);
    return art;
}

// Kana columns shaded grey: わ, や, は, た and か (every second column).
constexpr int KANA_SHADED_LEFTS[] = {19, 53, 87, 121, 155};
constexpr int KANA_TOP_ROW = 1;
constexpr int KANA_FUNCTION_LEFT = 189;

KeyArt kanaArt(const KeyItem& key) {
    if (isCommandLabel(key.label)) {
        if (key.top == KANA_TOP_ROW)
            return commandArt(key.label, KANA_TOP_WORDS, std::size(KANA_TOP_WORDS));
        return commandArt(key.label, KANA_WORDS, std::size(KANA_WORDS));
    }
    KeyArt art;
    art.text = labelText(key.label);
    if (art.text == u"\u3000") art.symbol = SYMBOL_SPACE_MARK;
    for (int left : KANA_SHADED_LEFTS)
        if (key.left == left && key.left < KANA_FUNCTION_LEFT) art.face = LIGHT_GREY;
    return art;
}

// The key's rectangle as the key field inverts it, cut to the picture.
RECT keyRect(const KeyItem& key, int width, int height) {
    return RECT{key.left, key.top, std::min(key.left + key.width, width),
                std::min(key.top + key.height, height)};
}

void drawKeyFace(HDC dc, const RECT& r, const KeyArt& art) {
    HBRUSH brush = CreateSolidBrush(art.face);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

void drawKeySymbol(HDC dc, const RECT& r, const KeyArt& art) {
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    switch (art.symbol) {
        case SYMBOL_TEXT: {
            // A pixel of space beside the outline; rows may touch it when needed.
            Grid g = textGrid(art.text, inner.right - inner.left - 2, inner.bottom - inner.top);
            plotCentred(dc, g, inner, art.ink);
            break;
        }
        case SYMBOL_ARROW:
            arrow(dc, inner, art.direction, art.direction == UP || art.direction == DOWN ? 7 : 8,
                  art.ink);
            break;
        case SYMBOL_SPACE_MARK: {
            int cx = (inner.left + inner.right - 1) / 2, cy = (inner.top + inner.bottom - 1) / 2;
            line(dc, cx - 4, cy + 2, cx + 4, cy + 2, art.ink);
            line(dc, cx - 4, cy, cx - 4, cy + 2, art.ink);
            line(dc, cx + 4, cy, cx + 4, cy + 2, art.ink);
            break;
        }
        case SYMBOL_BLANK:
        case SYMBOL_RETURN:
            break;
    }
}

// The two RET items form one L-shaped key: the upper part stands on the right
// end of the lower one. Opens the outline where they meet and draws the
// return arrow down the upper part and left along the lower one.
void drawReturnKey(HDC dc, const KeyItem& upper, const KeyItem& lower, int width, int height) {
    RECT u = keyRect(upper, width, height);
    RECT l = keyRect(lower, width, height);
    int joinLeft = std::max(u.left, l.left) + 1;
    int joinRight = std::min(u.right, l.right) - 1;  // exclusive
    fillBox(dc, joinLeft, u.bottom - 1, joinRight, l.top + 1, WHITE);
    int shaftX = (u.left + u.right - 1) / 2;
    int cy = (l.top + l.bottom - 1) / 2;
    int tipX = l.left + 4;
    line(dc, shaftX, u.top + 4, shaftX, cy, BLACK);
    line(dc, tipX, cy, shaftX, cy, BLACK);
    arrowHead(dc, tipX, cy, LEFT, 3, BLACK);
}

void drawKeyboard(HDC dc, const PictureSpec& spec) {
    fillBox(dc, 0, 0, spec.width, spec.height, WHITE);
    const KeyItem* returnParts[2] = {nullptr, nullptr};
    for (const KeyItem* key = spec.keys; key->width != 0; ++key) {
        KeyArt art;
        switch (spec.id) {
            case IDB_KBD_ROMA:
                art = romajiArt(*key);
                break;
            case IDB_KBD_KANA:
                art = kanaArt(*key);
                break;
            case IDB_KBD_ENGLISH:
                art = englishArt(*key, false);
                break;
            default:
                art = englishArt(*key, true);
                break;
        }
        RECT r = keyRect(*key, spec.width, spec.height);
        drawKeyFace(dc, r, art);
        drawKeySymbol(dc, r, art);
        if (art.symbol == SYMBOL_RETURN) returnParts[returnParts[0] == nullptr ? 0 : 1] = key;
    }
    if (returnParts[1] != nullptr)
        drawReturnKey(dc, *returnParts[0], *returnParts[1], spec.width, spec.height);
}

// The button images: a black disc with 語 in white on light grey.
constexpr int DISC_SIZE = 16;
constexpr int DISC_GLYPH = 12;  // 語 as the font draws it

void drawDisc(HDC dc) {
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Ellipse(dc, 0, 0, DISC_SIZE, DISC_SIZE);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    Grid go = squeezeColumns(textGrid(u"\u8A9E", DISC_GLYPH, DISC_GLYPH), DISC_GLYPH);  // 語
    plotCentred(dc, go, RECT{0, 0, DISC_SIZE, DISC_SIZE}, WHITE);
}

void drawButton(HDC dc, const PictureSpec& spec) {
    fillBox(dc, 0, 0, spec.width, spec.height, LIGHT_GREY);
    drawDisc(dc);
    if (spec.width > DISC_SIZE) {
        // The name in two lines at the right.
        plotCentred(dc, tinyText("Yomi"), RECT{DISC_SIZE, 1, spec.width, 8}, BLACK);
        plotCentred(dc, tinyText("bo"), RECT{DISC_SIZE, 8, spec.width, 15}, BLACK);
    }
}

}  // namespace

const PictureSpec pictureSpecs[] = {
    {IDB_KBD_ROMA, KEYBOARD_PICTURE_WIDTH, KEYBOARD_PICTURE_HEIGHT, 4, GREY_PALETTE, 16,
     romajiKeys},
    {IDB_KBD_KANA, KEYBOARD_PICTURE_WIDTH, KEYBOARD_PICTURE_HEIGHT, 4, nullptr, 16, kanaKeys},
    {IDB_KBD_ENGLISH, KEYBOARD_PICTURE_WIDTH, KEYBOARD_PICTURE_HEIGHT, 1, MONO_PALETTE, 2,
     englishKeys},
    {IDB_KBD_ENGLISH_SHIFT, KEYBOARD_PICTURE_WIDTH, KEYBOARD_PICTURE_HEIGHT, 1, MONO_PALETTE, 2,
     englishShiftKeys},
    {IDB_BUTTON, 32, 16, 4, nullptr, 16, nullptr},
    {IDB_BUTTON_SMALL, 16, 16, 4, nullptr, 16, nullptr},
};
const int pictureSpecCount = static_cast<int>(std::size(pictureSpecs));

BITMAPINFO fullColourInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

bool readBitmapPixels(HBITMAP bitmap, std::vector<uint32_t>* pixels, int* width, int* height) {
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof info, &info) == 0) return false;
    BITMAPINFO request = fullColourInfo(info.bmWidth, info.bmHeight);
    pixels->assign(static_cast<size_t>(info.bmWidth) * info.bmHeight, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    int rows = GetDIBits(dc, bitmap, 0, info.bmHeight, pixels->data(), &request, DIB_RGB_COLORS);
    DeleteDC(dc);
    for (uint32_t& p : *pixels) p &= 0xFFFFFF;
    *width = info.bmWidth;
    *height = info.bmHeight;
    return rows == info.bmHeight;
}

void drawPicture(const PictureSpec& spec, HDC dc) {
    if (spec.keys != nullptr)
        drawKeyboard(dc, spec);
    else
        drawButton(dc, spec);
}

}  // namespace yomibo
