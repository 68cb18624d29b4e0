// Module resources: registered tables, lookup, bitmaps and icons.
#include "platform/resource.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/internal/gdi.h"

namespace {

// At most one per instance, since registering removes the earlier one first; tableOf relies on
// this when it returns the first match.
struct Table {
    HINSTANCE instance;
    const CeResource* entries;
    size_t count;
};

// Borrows the resource's bytes, so they must stay in place for as long as the icon may be drawn,
// even after its table is unregistered.
struct Icon {
    const void* data;
    DWORD size;
};

struct ResourceState {
    std::vector<Table> tables;
    std::unordered_map<uintptr_t, Icon> icons;
    // Icon handles are counted numbers, not addresses: 0x00400000, then 0x00400004 and so on. A
    // destroyed handle is not handed out to the next icon, so using it fails the map lookup.
    uintptr_t nextIcon = 0x00400000;
};

// Built on the first call, so a module that registers during static initialisation already finds
// it ready.
ResourceState& rs() {
    static ResourceState state;
    return state;
}

// A number, from MAKEINTRESOURCEW or a "#123" string; -1 for other strings.
long idOf(LPCWSTR id) {
    // Must come first: a numeric id is not an address and may not be dereferenced below.
    if (IS_INTRESOURCE(id)) return static_cast<long>(reinterpret_cast<uintptr_t>(id));
    if (id[0] != u'#' || !id[1]) return -1;
    long n = 0;
    for (const WCHAR* p = id + 1; *p; ++p) {
        // Testing n before it grows keeps it from overflowing however long the string is:
        // "#655360" reaches 65536 and stops at the last digit. "#65536" ends the loop first and is
        // refused by the range check after it.
        if (*p < u'0' || *p > u'9' || n > 0xFFFF) return -1;
        n = n * 10 + (*p - u'0');
    }
    return n <= 0xFFFF ? n : -1;
}

// Null matches nothing, not even null, so the number 0 cannot be looked up.
bool sameId(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return false;
    long na = idOf(a), nb = idOf(b);
    // A number never equals a plain string: 110 against "110" compares 110 with -1. Only when both
    // are plain strings does the text decide.
    if (na >= 0 || nb >= 0) return na == nb;
    for (; *a && *b; ++a, ++b) {
        WCHAR x = (*a >= u'a' && *a <= u'z') ? static_cast<WCHAR>(*a - 32) : *a;
        WCHAR y = (*b >= u'a' && *b <= u'z') ? static_cast<WCHAR>(*b - 32) : *b;
        if (x != y) return false;
    }
    // Both strings must end together: "Name" against "Named" stops at 0 and 'd', which differ.
    return *a == *b;
}

// The pointer goes into the vector, so it holds only until the next registration or removal.
const Table* tableOf(HINSTANCE instance) {
    for (const Table& t : rs().tables)
        if (t.instance == instance) return &t;
    return nullptr;
}

// The entry behind a handle, which is the entry's own address.
const CeResource* entryOf(HMODULE module, HRSRC resource) {
    const Table* t = tableOf(module);
    const CeResource* e = reinterpret_cast<const CeResource*>(resource);
    // The range check refuses null, another module's handle, and any handle when the instance has
    // no table.
    if (!t || e < t->entries || e >= t->entries + t->count) return nullptr;
    return e;
}

// A linear search in table order, so the first of two entries with the same type and name wins.
const CeResource* findEntry(HINSTANCE instance, LPCWSTR name, LPCWSTR type) {
    const Table* t = tableOf(instance);
    if (!t) return nullptr;
    for (size_t i = 0; i < t->count; ++i)
        if (sameId(t->entries[i].type, type) && sameId(t->entries[i].name, name))
            return &t->entries[i];
    return nullptr;
}

// Low byte first, and byte by byte, so p needs no alignment: 7, 0 gives 7.
WORD readWord(const uint8_t* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

}  // namespace

HBITMAP ceCreateBitmapFromDib(const void* dib, size_t size) {
    ce::Surface format;
    const uint8_t* rows = ce::parseDib(dib, size, &format);
    if (!rows) return nullptr;
    // The bitmap takes the row order of the DIB as well as its size and depth, so the rows can be
    // copied in one block without flipping. The copy checks no length itself and depends on
    // parseDib to refuse a DIB whose rows are cut short.
    HBITMAP bitmap =
        ce::createBitmap(format.width, format.height, format.bpp, format.palette, format.bottomUp);
    if (!bitmap) return nullptr;
    const ce::Surface* s = ce::bitmapSurface(bitmap);
    std::memcpy(s->bits, rows, static_cast<size_t>(s->stride) * s->height);
    return bitmap;
}

extern "C" {

BOOL ceRegisterResources(HINSTANCE instance, const CeResource* table, size_t count) {
    if (!table && count) return FALSE;
    // Comes after the argument check, so a refused call leaves the earlier table in place.
    ceUnregisterResources(instance);
    rs().tables.push_back(Table{instance, table, count});
    return TRUE;
}

void ceUnregisterResources(HINSTANCE instance) {
    auto& tables = rs().tables;
    for (auto it = tables.begin(); it != tables.end(); ++it)
        if (it->instance == instance) {
            tables.erase(it);
            // The erase invalidates the iterator, so the loop must end here.
            return;
        }
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    const CeResource* e = findEntry(module, name, type);
    if (!e) SetLastError(ERROR_FILE_NOT_FOUND);
    return reinterpret_cast<HRSRC>(const_cast<CeResource*>(e));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const CeResource* e = entryOf(module, resource);
    // The handle is the address of the entry's data itself, which is why LockResource can return
    // it unchanged and nothing needs to be freed.
    return e ? const_cast<void*>(e->data) : nullptr;
}

LPVOID LockResource(HGLOBAL loaded) {
    return loaded;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const CeResource* e = entryOf(module, resource);
    return e ? e->size : 0;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    const CeResource* e = findEntry(instance, name, RT_BITMAP);
    if (!e) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return ceCreateBitmapFromDib(e->data, e->size);
}

// Tries a group of this name first, then a single icon. The icon's bytes are not examined here;
// DrawIcon does that. Each call makes a new handle, even for the same resource, and each needs its
// own DestroyIcon.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    const CeResource* e = findEntry(instance, name, RT_GROUP_ICON);
    if (e) {
        // The directory: reserved, type, count, then 14-byte entries whose
        // last word is the number of the RT_ICON resource.
        const uint8_t* p = static_cast<const uint8_t*>(e->data);
        // 20 bytes are the least that hold the first entry, whose last word lies at offsets 18 and
        // 19.
        if (e->size < 6 + 14 || readWord(p + 4) == 0) return nullptr;
        WORD id = readWord(p + 6 + 12);
        e = findEntry(instance, MAKEINTRESOURCEW(id), RT_ICON);
    } else {
        e = findEntry(instance, name, RT_ICON);
    }
    if (!e) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    uintptr_t h = rs().nextIcon;
    rs().nextIcon += 4;
    rs().icons[h] = Icon{e->data, e->size};
    return reinterpret_cast<HICON>(h);
}

BOOL DestroyIcon(HICON icon) {
    // erase returns how many entries went, so an unknown or already destroyed handle gives FALSE.
    // The bytes stay with the module.
    return rs().icons.erase(reinterpret_cast<uintptr_t>(icon)) ? TRUE : FALSE;
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (type == IMAGE_BITMAP) return LoadBitmapW(instance, name);
    if (type == IMAGE_ICON) return LoadIconW(instance, name);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Draws the icon at (x, y) as the device does: the mask (1 bit, after the
// colour image in the icon DIB, whose header counts both) clears the pixels
// it leaves out of the background, then the image is combined with what is
// left, so a set mask bit over a black image pixel shows the background.
// An icon without room for its mask is copied whole.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    auto found = rs().icons.find(reinterpret_cast<uintptr_t>(icon));
    if (found == rs().icons.end() || found->second.size < sizeof(BITMAPINFOHEADER)) return FALSE;
    const uint8_t* data = static_cast<const uint8_t*>(found->second.data);
    // A copy, because the height is changed below while the resource must stay as it is for the
    // next drawing.
    std::vector<uint8_t> dib(data, data + found->second.size);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof header);
    // Leaves the image alone for parseDib: a 2 x 2 icon has height 4 here and becomes 2.
    header.biHeight /= 2;
    std::memcpy(dib.data(), &header, sizeof header);
    ce::Surface format;
    const uint8_t* rows = ce::parseDib(dib.data(), dib.size(), &format);
    if (rows == nullptr) return FALSE;
    HBITMAP image = ceCreateBitmapFromDib(dib.data(), dib.size());
    if (image == nullptr) return FALSE;

    // The mask as a DIB of its own: black where the image shows, white elsewhere.
    HBITMAP mask = nullptr;
    // The mask follows the image rows directly. For a 2 x 2 icon of 4 bits: 40 header + 64 palette
    // + 2 rows of 4 bytes = 112.
    size_t maskAt =
        static_cast<size_t>(rows - dib.data()) + static_cast<size_t>(format.stride) * format.height;
    // Mask rows are padded to 32 bits: width 2 takes 4 bytes a row, width 33 takes 8.
    size_t maskBytes = static_cast<size_t>((format.width + 31) / 32 * 4) * format.height;
    // The first test keeps the unsigned subtraction from wrapping.
    if (maskAt <= dib.size() && dib.size() - maskAt >= maskBytes) {
        // Width, halved height and row order carry over from the image, so both bitmaps line up.
        BITMAPINFOHEADER maskHeader = header;
        maskHeader.biSize = sizeof maskHeader;
        maskHeader.biBitCount = 1;
        maskHeader.biClrUsed = 2;
        maskHeader.biSizeImage = 0;
        std::vector<uint8_t> maskDib(sizeof maskHeader + 2 * sizeof(RGBQUAD));
        std::memcpy(maskDib.data(), &maskHeader, sizeof maskHeader);
        const RGBQUAD blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        std::memcpy(maskDib.data() + sizeof maskHeader, blackWhite, sizeof blackWhite);
        maskDib.insert(maskDib.end(), dib.begin() + static_cast<std::ptrdiff_t>(maskAt),
                       dib.begin() + static_cast<std::ptrdiff_t>(maskAt + maskBytes));
        mask = ceCreateBitmapFromDib(maskDib.data(), maskDib.size());
    }

    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, mask != nullptr ? mask : image);
    BOOL done = TRUE;
    if (mask != nullptr) {
        // Must run before the image is combined. On green, a white mask pixel keeps 00FF00, and
        // XOR with white then gives FF00FF; a black one leaves 0, and XOR with red gives red.
        done = BitBlt(dc, x, y, format.width, format.height, memory, 0, 0, SRCAND);
        SelectObject(memory, image);
    }
    // BitBlt stands before done in the condition so that the image is drawn even when the mask
    // step failed.
    done = BitBlt(dc, x, y, format.width, format.height, memory, 0, 0,
                  mask != nullptr ? SRCINVERT : SRCCOPY) &&
           done;
    // The bitmaps have to be out of the device context before they are deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(image);
    if (mask != nullptr) DeleteObject(mask);
    return done;
}

}  // extern "C"
