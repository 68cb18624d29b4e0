// Text drawing for the platform's own controls (dialogs, captions). The
// platform has no font of its own: the kanji text library installs its
// renderer when it starts, and until then text is not drawn.
#pragma once

#include "platform/types.h"

typedef int (*CeTextRenderer)(HDC dc, const WCHAR* text, int length, const RECT* rect);

extern "C" {
void ceSetTextRenderer(CeTextRenderer renderer, int lineHeight, int halfWidth);
// Draws one line at the rectangle's top-left; returns the width drawn (0 without a renderer).
int ceDrawText(HDC dc, const WCHAR* text, int length, const RECT* rect);
int ceTextLineHeight();  // 12 until a renderer says otherwise
int ceTextHalfWidth();   // 6 until a renderer says otherwise
}
