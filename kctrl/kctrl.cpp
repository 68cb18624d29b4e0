// Start-up and shut-down of the kanji text library.
#include "kctrl/kctrl.h"

#include <cstdio>

#include "kctrl/kanji_internal.h"
#include "platform/text.h"

namespace {
// The host program and the loaded module both use the library; it stays
// loaded until the last of them releases it.
int users;

int drawForPlatform(HDC dc, const WCHAR* text, int length, const RECT* rect) {
    return KDrawText(dc, text, length, rect, 0);
}
}  // namespace

extern "C" int InitKanjiControls(HINSTANCE instance) {
    if (users > 0) {
        ++users;
        return 1;
    }
    if (!kanjiOpenConverters()) {
        std::fprintf(stderr, "kctrl: the C library has no CP932 converter\n");
        return 0;
    }
    if (!kanjiLoadFont()) return 0;
    users = 1;
    // The platform's own controls (dialogs) draw their text with this font.
    ceSetTextRenderer(drawForPlatform, GetFontH(), GetFontHW());
    return 1;
}

extern "C" void ReleaseKanjiControls() {
    if (users == 0 || --users > 0) return;
    ceSetTextRenderer(nullptr, 0, 0);
    kanjiFreeFont();
    kanjiCloseConverters();
}
