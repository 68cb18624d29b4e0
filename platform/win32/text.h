// Win32 face: the system's dialogs draw their own text, so the kanji
// library's renderer is not needed by the platform here.
#pragma once

#include "platform/types.h"

typedef int (*CeTextRenderer)(HDC dc, const WCHAR* text, int length, const RECT* rect);
inline void ceSetTextRenderer(CeTextRenderer, int, int) {}
