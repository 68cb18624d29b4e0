// GDI drawing objects: stock objects and system colours, brushes, pens and
// bitmaps (compatible bitmaps, DIB sections, GetDIBits, DIB encoding).
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/internal/gdi_state.h"

namespace ce {

namespace gdi {

// Holds the state that contexts and drawing objects share, and makes, finds and frees the brushes,
// pens and bitmaps in it. Each object is a shared pointer in a table keyed by its handle:
// makeObject builds it, addObject gives it a number, and findObject turns a handle back into it.
// The stock objects have to be in the table before any other, so the functions that look up or add
// an object call makeStock first. Bitmaps own their pixels in storage, and their surface points
// into it. The DIB functions at the end convert between such surfaces and the header, palette and
// rows layout that callers use.
GdiState& gs() {
    static GdiState state;
    return state;
}

// Indexed by the COLOR_ constants, so the order must not change: COLOR_WINDOW is 5 and finds white
// here. GetSysColor reads the table directly and makeStock builds one brush from each entry.
const COLORREF SYS_COLOURS[CE_SYS_COLOR_COUNT] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128),
    RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(192, 192, 192), RGB(0, 0, 0),
    RGB(255, 255, 225),
};

// The object has no handle until addObject or makeStock puts it in the table. A null brush or pen
// is a valid object that can be selected but paints nothing.
ObjectPtr makeObject(Kind kind, COLORREF colour, bool null) {
    auto o = std::make_shared<GdiObject>();
    o->kind = kind;
    o->colour = colour & 0x00FFFFFF;
    o->null = null;
    return o;
}

// Runs its body once, and later calls return at the flag. It must come before the first ordinary
// object, because the last loop marks everything in the table as stock.
void makeStock() {
    GdiState& s = gs();
    if (s.stockMade) return;
    s.stockMade = true;
    const COLORREF brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                RGB(64, 64, 64), RGB(0, 0, 0)};
    // The five entries stand in the order of WHITE_BRUSH (0) to BLACK_BRUSH (4), so the loop index
    // is also the stock number.
    for (int i = 0; i < 5; ++i)
        s.objects[STOCK_BASE + i] = makeObject(Kind::Brush, brushes[i], false);
    s.objects[STOCK_BASE + NULL_BRUSH] = makeObject(Kind::Brush, 0, true);
    s.objects[STOCK_BASE + WHITE_PEN] = makeObject(Kind::Pen, RGB(255, 255, 255), false);
    s.objects[STOCK_BASE + BLACK_PEN] = makeObject(Kind::Pen, RGB(0, 0, 0), false);
    s.objects[STOCK_BASE + NULL_PEN] = makeObject(Kind::Pen, 0, true);
    for (int i = 0; i < CE_SYS_COLOR_COUNT; ++i)
        s.objects[SYSBRUSH_BASE + i] = makeObject(Kind::Brush, SYS_COLOURS[i], false);
    // Each new memory context starts with this one shared 1 by 1 bitmap, so dc->bitmap is set even
    // before the program selects its own.
    auto mono = makeObject(Kind::Bitmap, 0, false);
    mono->surface.width = mono->surface.height = 1;
    mono->surface.bpp = 1;
    // One pixel needs a single bit, but DIB rows are padded to 32 bits, so the row and its storage
    // take 4 bytes.
    mono->surface.stride = 4;
    mono->surface.palette = defaultPalette(1);
    mono->storage.assign(4, 0);
    mono->surface.bits = mono->storage.data();
    s.objects[DEFAULT_BITMAP] = mono;
    // The mark makes DeleteObject leave these entries in place.
    for (auto& [handle, object] : s.objects) object->stock = true;
}

// The caller gets a shared pointer, so the object stays valid while that is held, even if its
// handle is deleted. Null is returned for an unknown handle.
ObjectPtr findObject(HGDIOBJ handle) {
    makeStock();
    uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    // A class background or FillRect brush may be a system colour index + 1.
    uintptr_t index = (h & ~uintptr_t{SYS_COLOR_INDEX_FLAG}) - 1;
    // A handle value of 6 gives index 5 and so the white COLOR_WINDOW brush, with or without the
    // flag bit. For 0 the subtraction wraps round to the largest value, so a null handle does not
    // turn into a colour.
    if (h != 0 && index < CE_SYS_COLOR_COUNT) h = SYSBRUSH_BASE + index;
    auto hit = gs().objects.find(h);
    return hit == gs().objects.end() ? nullptr : hit->second;
}

// Takes over the caller's reference and gives the object the next number. Numbers go up by 4 and
// are not reused after DeleteObject.
HGDIOBJ addObject(ObjectPtr object) {
    makeStock();
    GdiState& s = gs();
    uintptr_t h = s.nextObject;
    s.nextObject += 4;
    s.objects[h] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(h);
}

}  // namespace gdi

using namespace gdi;

// The pointer does not keep the bitmap alive: it must not be used after the bitmap has been
// deleted and is no longer selected anywhere.
const Surface* bitmapSurface(HBITMAP bitmap) {
    ObjectPtr o = findObject(bitmap);
    return o && o->kind == Kind::Bitmap ? &o->surface : nullptr;
}

HBITMAP createBitmap(int width, int height, int bpp, const std::vector<RGBQUAD>& palette,
                     bool bottomUp) {
    // The limits are checked before the size is worked out, so zero or negative sides never reach
    // the allocation below.
    if (width <= 0 || height <= 0 || width > CE_MAX_BITMAP_SIDE || height > CE_MAX_BITMAP_SIDE ||
        !validDepth(bpp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = makeObject(Kind::Bitmap, 0, false);
    Surface& s = o->surface;
    s.width = width;
    s.height = height;
    s.bpp = bpp;
    s.stride = dibStride(width, bpp);
    s.bottomUp = bottomUp;
    // Palettes belong only to depths of 8 bits or less. A caller that passes none, as
    // CreateCompatibleBitmap does for window contexts, gets the default one if the depth needs it.
    s.palette = bpp <= 8 ? palette : std::vector<RGBQUAD>{};
    if (bpp <= 8 && s.palette.empty()) s.palette = defaultPalette(bpp);
    o->storage.assign(static_cast<size_t>(s.stride) * height, 0);
    // This must follow the assign, which allocates the memory; the storage may not be resized
    // afterwards, since bits would then point to freed memory.
    s.bits = o->storage.data();
    return addObject(std::move(o));
}

}  // namespace ce

using ce::Surface;
using namespace ce::gdi;

extern "C" {

HGDIOBJ GetStockObject(int object) {
    makeStock();
    if (object < 0 || object >= STOCK_COUNT) return nullptr;
    return reinterpret_cast<HGDIOBJ>(STOCK_BASE + object);
}

DWORD GetSysColor(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    // An index out of range gives 0, which is also the value of black, so the result alone does
    // not show the failure.
    return index >= 0 && index < CE_SYS_COLOR_COUNT ? SYS_COLOURS[index] : 0;
}

HBRUSH GetSysColorBrush(int index) {
    // The handle is worked out from the index without a lookup, so the brushes have to be in the
    // table by now.
    makeStock();
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index >= CE_SYS_COLOR_COUNT) return nullptr;
    return reinterpret_cast<HBRUSH>(SYSBRUSH_BASE + index);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    return addObject(makeObject(Kind::Brush, colour, false));
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    auto o = makeObject(Kind::Pen, colour, style == PS_NULL);
    // A width of 0 or less becomes 1, so the shape code can rely on a visible pen covering at
    // least one pixel.
    o->penWidth = std::max(1, width);
    return addObject(std::move(o));
}

BOOL DeleteObject(HGDIOBJ object) {
    ObjectPtr o = findObject(object);
    if (!o) return FALSE;
    // Deleting a stock object succeeds without doing anything, as programs may pass one in their
    // cleanup.
    if (o->stock) return TRUE;
    // A context that still holds it keeps it alive until it selects another.
    gs().objects.erase(reinterpret_cast<uintptr_t>(object));
    return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    ObjectPtr o = findObject(object);
    if (!o || o->kind != Kind::Bitmap) return 0;
    // A null buffer asks for the size needed. A buffer that is too small gets nothing at all, not
    // a part of the structure.
    if (!buffer) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP b{};
    b.bmWidth = o->surface.width;
    b.bmHeight = o->surface.height;
    b.bmWidthBytes = o->surface.stride;
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(o->surface.bpp);
    // Only DIB sections reveal their pixel address; for other bitmaps the field stays null, and
    // callers can use that to tell the two apart.
    b.bmBits = o->dibSection ? o->surface.bits : nullptr;
    std::memcpy(buffer, &b, sizeof b);
    return sizeof b;
}

// Only uncompressed bitmaps with an RGB palette in process memory are made; anything else returns
// null, and *bits is cleared first so that it is null on each failure.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof h || h.biCompression != BI_RGB || !ce::validDepth(h.biBitCount))
        return nullptr;
    std::vector<RGBQUAD> palette;
    if (h.biBitCount <= 8) {
        // A count of 0 means the full palette, for example 16 colours at 4 bits. A smaller count
        // is taken as it is, and a larger one is refused because no pixel value could reach the
        // extra entries.
        size_t colours = h.biClrUsed ? h.biClrUsed : (size_t{1} << h.biBitCount);
        if (colours > (size_t{1} << h.biBitCount)) return nullptr;
        // The palette starts after biSize bytes, not after the structure declared here, so headers
        // longer than BITMAPINFOHEADER work too.
        const RGBQUAD* q =
            reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
        palette.assign(q, q + colours);
    }
    long height = h.biHeight < 0 ? -long{h.biHeight} : long{h.biHeight};
    if (height > CE_MAX_BITMAP_SIDE) return nullptr;
    // A positive height means that the bottom row is stored first, a negative one the top row. A
    // height of 0 and a bad width are refused in createBitmap.
    HBITMAP bitmap = ce::createBitmap(h.biWidth, static_cast<int>(height), h.biBitCount, palette,
                                      h.biHeight > 0);
    if (!bitmap) return nullptr;
    ObjectPtr o = findObject(bitmap);
    o->dibSection = true;
    // The program writes to the bitmap's own storage through this pointer, so its changes show
    // without any copying; it lives only as long as the bitmap.
    if (bits) *bits = o->surface.bits;
    return bitmap;
}

// Works in three ways: without bits and with a depth of 0 it describes the bitmap, without bits
// but with a depth it completes the header and palette for that format, and with bits it copies
// rows too. Zero means failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) {
    ObjectPtr o = findObject(bitmap);
    if (!o || o->kind != Kind::Bitmap || !info || usage != DIB_RGB_COLORS) return 0;
    const Surface& src = o->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof h) return 0;
    if (!bits && h.biBitCount == 0) {
        h.biWidth = src.width;
        // The sign carries the row order, so the header can be passed back unchanged to get the
        // rows as they are stored.
        h.biHeight = src.bottomUp ? src.height : -src.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(src.bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(src.stride) * src.height;
        h.biClrUsed = src.bpp <= 8 ? static_cast<DWORD>(src.palette.size()) : 0;
        return src.height;
    }
    // Depth may differ from the source, but width and height must match it, as nothing is scaled.
    if (!ce::validDepth(h.biBitCount) || h.biCompression != BI_RGB || h.biWidth != src.width)
        return 0;
    long height = h.biHeight < 0 ? -long{h.biHeight} : long{h.biHeight};
    if (height != src.height) return 0;
    Surface dst;
    dst.width = src.width;
    dst.height = src.height;
    dst.bpp = h.biBitCount;
    dst.stride = ce::dibStride(dst.width, dst.bpp);
    dst.bottomUp = h.biHeight > 0;
    if (dst.bpp <= 8) {
        // At the same depth the source's palette goes with its unchanged pixel values. The
        // caller's structure must have room for it after the header: up to 256 * 4 = 1024 bytes at
        // 8 bits.
        dst.palette = dst.bpp == src.bpp ? src.palette : ce::defaultPalette(dst.bpp);
        h.biClrUsed = static_cast<DWORD>(dst.palette.size());
        std::memcpy(reinterpret_cast<uint8_t*>(info) + h.biSize, dst.palette.data(),
                    dst.palette.size() * sizeof(RGBQUAD));
    }
    h.biSizeImage = static_cast<DWORD>(dst.stride) * dst.height;
    if (!bits) return src.height;
    if (start >= static_cast<UINT>(src.height)) return 0;
    // For a height of 10, start 8 and 5 lines, only the 2 rows that exist are copied, and 2 is
    // returned.
    lines = std::min<UINT>(lines, src.height - start);
    // Scan lines are numbered in the destination's own row order; `bits`
    // receives rows start .. start + lines - 1 of it.
    std::vector<uint8_t> whole(static_cast<size_t>(dst.stride) * dst.height, 0);
    dst.bits = whole.data();
    bool samePalette = dst.bpp == src.bpp;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            uint32_t v = src.get(x, y);
            // Equal depths copy the raw value, which keeps the exact index even if two palette
            // entries have the same colour. Otherwise the value goes through its colour to the
            // destination's nearest form as chosen by valueOf.
            dst.put(x, y, samePalette ? v : dst.valueOf(src.colourOf(v)));
        }
    std::memcpy(bits, whole.data() + static_cast<size_t>(start) * dst.stride,
                static_cast<size_t>(lines) * dst.stride);
    return static_cast<int>(lines);
}

}  // extern "C"

// Writes one block made of header, palette and bottom-up rows, with no file header in front. For
// 10 by 10 pixels at 1 bit with 2 colours that is 40 + 8 + 10 * 4 = 88 bytes.
bool ceEncodeDib(HBITMAP bitmap, int bitsPerPixel, const RGBQUAD* palette, int colours,
                 std::vector<uint8_t>* dib) {
    const Surface* src = ce::bitmapSurface(bitmap);
    if (!src || !dib || !ce::validDepth(bitsPerPixel)) return false;
    // Above 8 bits the palette arguments are ignored; at 8 bits or less the caller must supply
    // between 1 colour and as many as the depth can index.
    if (bitsPerPixel > 8)
        colours = 0;
    else if (!palette || colours <= 0 || colours > (1 << bitsPerPixel))
        return false;
    Surface dst;
    dst.width = src->width;
    dst.height = src->height;
    dst.bpp = bitsPerPixel;
    dst.stride = ce::dibStride(dst.width, dst.bpp);
    dst.bottomUp = true;
    if (colours) dst.palette.assign(palette, palette + colours);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = dst.width;
    h.biHeight = dst.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(dst.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(dst.stride) * dst.height;
    h.biClrUsed = static_cast<DWORD>(colours);
    size_t paletteBytes = colours * sizeof(RGBQUAD);
    // Filling with zeros also sets the padding at the end of each row, so equal pictures give
    // equal bytes.
    dib->assign(sizeof h + paletteBytes + h.biSizeImage, 0);
    std::memcpy(dib->data(), &h, sizeof h);
    if (colours) std::memcpy(dib->data() + sizeof h, palette, paletteBytes);
    // Taken only after the assign, which may move the vector's memory. The loop then writes
    // straight into the result.
    dst.bits = dib->data() + sizeof h + paletteBytes;
    for (int y = 0; y < dst.height; ++y)
        for (int x = 0; x < dst.width; ++x)
            dst.put(x, y, dst.valueOf(src->colourOf(src->get(x, y))));
    return true;
}
