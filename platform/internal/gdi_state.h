// The GDI's own state and the helpers its files share: objects, contexts,
// where a context draws. Not for use outside platform/.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/internal/gdi.h"

namespace ce::gdi {

enum class Kind { Brush, Pen, Bitmap };

struct GdiObject {
    Kind kind = Kind::Brush;
    bool stock = false;
    bool null = false;  // the null brush or pen
    COLORREF colour = 0;
    int penWidth = 1;
    Surface surface;  // bitmaps
    std::vector<uint8_t> storage;
    bool dibSection = false;
};
using ObjectPtr = std::shared_ptr<GdiObject>;

enum class DcKind { Window, Screen, Memory };

struct Dc {
    DcKind kind = DcKind::Memory;
    HWND window = nullptr;
    const WindowServices* services = nullptr;  // window contexts
    CeDrawPart part = CE_RECORD_PAINT;
    bool limited = false;
    RECT limit{};  // client coordinates
    HGDIOBJ brushHandle = nullptr, penHandle = nullptr, bitmapHandle = nullptr;
    ObjectPtr brush, pen, bitmap;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT pos{0, 0};
};

// Stock objects, then the system colour brushes, live in fixed handle slots.
constexpr uintptr_t STOCK_BASE = 0x00100000;
constexpr int STOCK_COUNT = 9;
constexpr uintptr_t SYSBRUSH_BASE = STOCK_BASE + 0x100;
constexpr uintptr_t DEFAULT_BITMAP = STOCK_BASE + 0x200;
constexpr uintptr_t OBJECT_BASE = 0x00200000;
constexpr uintptr_t DC_BASE = 0x00300000;

struct GdiState {
    std::unordered_map<uintptr_t, ObjectPtr> objects;
    std::unordered_map<uintptr_t, std::unique_ptr<Dc>> dcs;
    uintptr_t nextObject = OBJECT_BASE;
    uintptr_t nextDc = DC_BASE;
    bool stockMade = false;
};

GdiState& gs();
extern const COLORREF SYS_COLOURS[CE_SYS_COLOR_COUNT];

// Objects (gdi_objects.cpp): the stock ones are made on first use.
ObjectPtr makeObject(Kind kind, COLORREF colour, bool null);
void makeStock();
// Also takes a system colour index + 1 for the brush of that colour.
ObjectPtr findObject(HGDIOBJ handle);
HGDIOBJ addObject(ObjectPtr object);

// Contexts (gdi_dc.cpp).
Dc* findDc(HDC dc);
HDC addDc(std::unique_ptr<Dc> dc);

// Where a context draws: a surface (null: nowhere, though the record is still
// kept), the clip region in surface pixels, and the logical-to-surface offset.
struct Target {
    Surface* surface = nullptr;
    Region clip;
    int ox = 0, oy = 0;
    HWND window = nullptr;  // window contexts: whose record is kept
    const WindowServices* services = nullptr;
    CeDrawPart part = CE_RECORD_PAINT;
};

// Fills the target of a context; false (ERROR_INVALID_HANDLE) for an unknown one.
bool targetOf(HDC handle, Target* t, Dc** out = nullptr);
// The smallest logical rectangle holding the whole clip.
RECT clipBounds(const Target& t);

// Calls f(surfaceX, surfaceY, logicalX, logicalY) for every pixel of a logical
// rectangle that lies inside the clip.
template <typename F>
void forEachPixel(const Target& t, const RECT& logical, F f) {
    RECT r = rectOffset(logical, t.ox, t.oy);
    for (const RECT& c : t.clip) {
        RECT i = rectIntersect(r, c);
        for (int y = i.top; y < i.bottom; ++y)
            for (int x = i.left; x < i.right; ++x) f(x, y, x - t.ox, y - t.oy);
    }
}

inline void plot(const Target& t, int x, int y, uint32_t value) {
    int sx = x + t.ox, sy = y + t.oy;
    for (const RECT& c : t.clip)
        if (rectContains(c, sx, sy)) {
            t.surface->put(sx, sy, value);
            return;
        }
}
RECT normalised(int left, int top, int right, int bottom);

// Fills (gdi_blit.cpp). The ternary raster operation: bit n of the code's index
// byte gives the result for pattern, source, destination bits (P << 2) | (S << 1) | D.
uint32_t rop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d);
void patternFill(const Target& t, const RECT& r, uint32_t pattern, DWORD rop);
void fillSolid(const Target& t, const RECT& r, COLORREF colour);

inline bool penVisible(const Dc* dc) {
    return dc->pen && !dc->pen->null;
}
inline bool brushVisible(const Dc* dc) {
    return dc->brush && !dc->brush->null;
}

}  // namespace ce::gdi
