// Image lists: rows of equal-sized images with an optional mask, drawn onto
// any context. Images are kept at full colour whatever ILC_COLOR flag is given.
#pragma once

#include "platform/types.h"

#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
#define ILC_COLOR4 0x0004
#define ILC_COLOR8 0x0008
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020

#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
#define ILD_MASK 0x0010

#define CLR_NONE 0xFFFFFFFFu

extern "C" {
// cx, cy: image size (1 to CE_MAX_BITMAP_SIDE); initial and grow only size
// the first allocations.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Adds width / cx images cut from the bitmap, left to right. With ILC_MASK the
// pixels of the mask colour become transparent. The bitmap is not changed.
// Returns the index of the first image added, -1 on failure.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
// As above; a set pixel of the mask bitmap (white) makes the pixel transparent.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// ILD_NORMAL and ILD_TRANSPARENT draw the image's opaque pixels; ILD_MASK draws
// the mask (black where opaque, white where transparent).
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
}
