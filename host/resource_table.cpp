/*
 * Builds the module's resource list once and lends it out as a plain array. The static picture
 * entries come first, then a dialog template generated in memory and an icon derived from the
 * small button bitmap. The added entries point into vectors owned by the same static object, so
 * those vectors must not change once the list is built.
 */
#include "host/resource_table.h"

#include <cstring>
#include <vector>

#include "controls/module_resources.h"
#include "controls/resource_ids.h"
#include "platform/wince.h"
#include "settings/options_dialog.h"
#include "settings/setup_template.h"

namespace yomibo {

namespace {

// An icon image is a DIB whose header counts the colour rows and the mask
// rows together, followed by the 1-bit mask; an all-zero mask keeps every pixel.
std::vector<BYTE> iconFromBitmap(const void* dib, size_t size) {
    std::vector<BYTE> icon;
    if (size < sizeof(BITMAPINFOHEADER)) return icon;
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    // Mask rows are padded to whole 32-bit words: a width of 16 gives 4 bytes, a width of 33 gives
    // 8.
    size_t maskRow = ((static_cast<size_t>(header.biWidth) + 31) / 32) * 4;
    icon.assign(static_cast<const BYTE*>(dib), static_cast<const BYTE*>(dib) + size);
    header.biHeight = 2 * height;
    std::memcpy(icon.data(), &header, sizeof header);
    icon.resize(icon.size() + maskRow * height, 0);
    return icon;
}

struct Table {
    // Filled before the constructor body runs, so the dialog entry can point at its final bytes.
    std::vector<BYTE> dialog = buildSetupTemplate();
    std::vector<BYTE> icon;
    std::vector<CeResource> entries;

    Table() {
        entries.assign(moduleResources, moduleResources + moduleResourceCount);
        for (size_t i = 0; i < moduleResourceCount; ++i)
            if (moduleResources[i].type == RT_BITMAP &&
                moduleResources[i].name == MAKEINTRESOURCEW(IDB_BUTTON_SMALL))
                icon = iconFromBitmap(moduleResources[i].data, moduleResources[i].size);
        entries.push_back({RT_DIALOG, MAKEINTRESOURCEW(IDD_SETUP), dialog.data(),
                           static_cast<DWORD>(dialog.size())});
        // Without the bitmap, or with one shorter than its header, the list has no icon entry.
        if (!icon.empty())
            entries.push_back({RT_ICON, MAKEINTRESOURCEW(IDI_YOMIBO), icon.data(),
                               static_cast<DWORD>(icon.size())});
    }
};

}  // namespace

const CeResource* yomiboResourceTable(size_t* count) {
    static Table table;
    *count = table.entries.size();
    return table.entries.data();
}

}  // namespace yomibo
