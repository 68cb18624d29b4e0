// The host's side of the screen: creating and dropping it, reading its pixels.
#include "platform/internal/wm.h"

using namespace ce::wm;

bool ceCreateScreen(int width, int height) {
    // A refused size leaves an existing screen untouched.
    if (width <= 0 || height <= 0 || width > CE_MAX_SCREEN_SIDE || height > CE_MAX_SCREEN_SIDE)
        return false;
    ce::createScreenSurface(width, height);
    layoutChanged();
    InvalidateRect(nullptr, nullptr, TRUE);
    return true;
}

void ceDestroyScreen() {
    State& s = st();
    // The list is read afresh each round because destroying a window changes it. The loop ends
    // only if every round removes one, so freeTree steps in where DestroyWindow fails.
    while (!s.topLevels.empty()) {
        HWND t = s.topLevels.back();
        if (!DestroyWindow(t)) freeTree(t);
    }
    // Both could still name a window that is now gone.
    s.capture = s.focus = nullptr;
    ce::destroyScreenSurface();
    layoutChanged();
    s.desktopDirty = RECT{};
}

int ceScreenWidth() {
    const ce::Surface* screen = ce::screenSurface();
    return screen ? screen->width : 0;
}
int ceScreenHeight() {
    const ce::Surface* screen = ce::screenSurface();
    return screen ? screen->height : 0;
}
const uint32_t* ceScreenPixels() {
    const ce::Surface* screen = ce::screenSurface();
    return screen ? reinterpret_cast<const uint32_t*>(screen->bits) : nullptr;
}

COLORREF ceGetScreenPixel(int x, int y) {
    const ce::Surface* screen = ce::screenSurface();
    if (!screen || x < 0 || y < 0 || x >= screen->width || y >= screen->height) return CLR_INVALID;
    // Converts the stored 0x00RRGGBB to a COLORREF, which has red in the low byte: 0x00FF0000
    // comes back as 0x000000FF.
    return screen->colourOf(screen->get(x, y));
}
