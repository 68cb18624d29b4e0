/*
 * Forwards text drawing to one installed renderer and keeps its line metrics; with no renderer,
 * drawing returns 0 but the metrics still answer.
 */
#include "platform/text.h"

namespace {
CeTextRenderer installedRenderer;
int lineHeight = 12;
int halfWidth = 6;
}  // namespace

extern "C" void ceSetTextRenderer(CeTextRenderer renderer, int height, int half) {
    installedRenderer = renderer;
    // A size of zero or less keeps the earlier value.
    if (height > 0) lineHeight = height;
    if (half > 0) halfWidth = half;
}

extern "C" int ceDrawText(HDC dc, const WCHAR* text, int length, const RECT* rect) {
    if (installedRenderer == nullptr || text == nullptr || rect == nullptr) return 0;
    return installedRenderer(dc, text, length, rect);
}

extern "C" int ceTextLineHeight() {
    return lineHeight;
}
extern "C" int ceTextHalfWidth() {
    return halfWidth;
}
