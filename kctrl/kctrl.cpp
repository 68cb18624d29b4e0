// Start-up and shut-down of the kanji text library.
#include "kctrl/kctrl.h"

#include <cstdio>

#include "kctrl/kanji_internal.h"

extern "C" int InitKanjiControls(HINSTANCE instance) {
    if (!kanjiOpenConverters()) {
        std::fprintf(stderr, "kctrl: the C library has no CP932 converter\n");
        return 0;
    }
    return kanjiLoadFont() ? 1 : 0;
}

extern "C" void ReleaseKanjiControls() {
    kanjiFreeFont();
    kanjiCloseConverters();
}
