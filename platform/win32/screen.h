// Win32 face, host side: the texts the kanji library drew into each window
// since the host last cleared that window's record (the host clears it
// whenever the window gets WM_PAINT, so the record is what the last paint
// drew). The module never calls these.
#pragma once

#include "platform/types.h"

extern "C" {
int ceTextRecordCount(HWND window);
// The index-th text (from 0) and its rectangle in client coordinates; null
// past the end. Valid until the window's record changes.
const WCHAR* ceTextRecordItem(HWND window, int index, RECT* rect);
void ceClearTextRecord(HWND window);
}
