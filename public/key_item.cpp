/*
 * Counts and hit-tests arrays of keys that end at an item of zero width.
 */
#include "public/yomibo_public.h"

namespace yomibo {

// The array must not be null here, unlike in findKeyItem.
int countKeyItems(const KeyItem* items) {
    int n = 0;
    while (items[n].width != 0) ++n;
    return n;
}

const KeyItem* findKeyItem(const KeyItem* items, int x, int y) {
    if (items == nullptr) return nullptr;
    for (const KeyItem* k = items; k->width != 0; ++k)
        if (k->left < x && x <= k->left + k->width && k->top < y && y <= k->top + k->height)
            return k;
    return nullptr;
}

}  // namespace yomibo
