// Image lists, kept as full-colour pixels with an opacity mask per image.
#include "platform/imagelist.h"

#include <unordered_map>
#include <vector>

#include "platform/internal/gdi.h"

namespace {

// `colours` and `opaque` run in parallel, one entry per image, each holding cx * cy values row by
// row. An `opaque` value of 0 marks a transparent pixel.
struct ImageList {
    int cx = 0, cy = 0;
    UINT flags = 0;
    std::vector<std::vector<COLORREF>> colours;
    std::vector<std::vector<uint8_t>> opaque;
};

struct ListState {
    std::unordered_map<uintptr_t, ImageList> lists;
    uintptr_t next = 0x00500000;
};

ListState& ls() {
    static ListState state;
    return state;
}

// Gives null for an unknown or destroyed handle. The pointer stays good while other lists are
// added, as unordered_map does not move its elements, but ends with ImageList_Destroy.
ImageList* findList(HIMAGELIST h) {
    auto hit = ls().lists.find(reinterpret_cast<uintptr_t>(h));
    return hit == ls().lists.end() ? nullptr : &hit->second;
}

// Cuts the bitmap into images; `transparent` tells for a pixel whether it is masked.
template <typename F>
int addImages(ImageList* list, const ce::Surface* image, F transparent) {
    // A null list or surface ends here, so callers pass their lookups on unchecked. The division
    // below is sound because ImageList_Create refuses a cx below 1.
    if (!list || !image || image->width < list->cx || image->height < list->cy) return -1;
    int first = static_cast<int>(list->colours.size());
    // Leftover columns are dropped, as are rows below cy: a bitmap 19 wide with cx 4 gives 4
    // images.
    for (int n = 0; n < image->width / list->cx; ++n) {
        std::vector<COLORREF> colours(static_cast<size_t>(list->cx) * list->cy);
        std::vector<uint8_t> opaque(colours.size(), 1);
        for (int y = 0; y < list->cy; ++y)
            for (int x = 0; x < list->cx; ++x) {
                int sx = n * list->cx + x;
                size_t i = static_cast<size_t>(y) * list->cx + x;
                colours[i] = image->colourOf(image->get(sx, y));
                // Without ILC_MASK every pixel stays opaque, whatever the test would say.
                if ((list->flags & ILC_MASK) && transparent(sx, y, colours[i])) opaque[i] = 0;
            }
        list->colours.push_back(std::move(colours));
        list->opaque.push_back(std::move(opaque));
    }
    return first;
}

}  // namespace

extern "C" {

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    if (cx <= 0 || cy <= 0 || cx > CE_MAX_BITMAP_SIDE || cy > CE_MAX_BITMAP_SIDE) return nullptr;
    uintptr_t h = ls().next;
    // The counter only moves forward, so a destroyed list's handle is not handed out again soon.
    ls().next += 4;
    ImageList& list = ls().lists[h];
    list.cx = cx;
    list.cy = cy;
    list.flags = flags;
    // Just a reservation: a larger or negative count is ignored and the vectors grow as images
    // arrive.
    if (initial > 0 && initial <= 256) {
        list.colours.reserve(initial);
        list.opaque.reserve(initial);
    }
    return reinterpret_cast<HIMAGELIST>(h);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    return ls().lists.erase(reinterpret_cast<uintptr_t>(list)) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST h) {
    ImageList* list = findList(h);
    return list ? static_cast<int>(list->colours.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
    ImageList* list = findList(h);
    if (!list || !cx || !cy) return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

int ImageList_AddMasked(HIMAGELIST h, HBITMAP bitmap, COLORREF mask) {
    // Clears the top byte, so that the comparison rests on the red, green and blue parts of the
    // mask.
    mask &= 0x00FFFFFF;
    return addImages(findList(h), ce::bitmapSurface(bitmap),
                     [&](int, int, COLORREF c) { return c == mask; });
}

int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP maskBitmap) {
    const ce::Surface* mask = ce::bitmapSurface(maskBitmap);
    return addImages(findList(h), ce::bitmapSurface(image), [&](int x, int y, COLORREF) {
        // With no mask bitmap, or beyond its edges, the pixel stays opaque.
        return mask && x < mask->width && y < mask->height &&
               mask->colourOf(mask->get(x, y)) == RGB(255, 255, 255);
    });
}

BOOL ImageList_Draw(HIMAGELIST h, int index, HDC dc, int x, int y, UINT style) {
    ImageList* list = findList(h);
    if (!list || index < 0 || index >= static_cast<int>(list->colours.size())) return FALSE;
    if (style & ILD_MASK) {
        std::vector<COLORREF> mask(list->opaque[index].size());
        for (size_t i = 0; i < mask.size(); ++i)
            mask[i] = list->opaque[index][i] ? RGB(0, 0, 0) : RGB(255, 255, 255);
        // No opacity data is passed, since transparent pixels must show too, as white.
        return ce::drawColours(dc, x, y, list->cx, list->cy, mask.data(), nullptr);
    }
    return ce::drawColours(dc, x, y, list->cx, list->cy, list->colours[index].data(),
                           list->opaque[index].data());
}

}  // extern "C"
