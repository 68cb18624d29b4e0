// Resources of a module: a table that the module registers by its instance
// handle (its entry point does so at load), read with the usual calls.
#pragma once

#include "platform/types.h"

#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000

// One resource. type and name are MAKEINTRESOURCEW numbers or strings (a
// string "#110" means the number 110; string names match ASCII case folded).
// A bitmap is a DIB as in resources: header, palette, rows (a leading
// BITMAPFILEHEADER is skipped). An icon group is the usual directory of
// RT_ICON numbers; an icon is a DIB of twice the icon's height (image, mask).
struct CeResource {
    LPCWSTR type;
    LPCWSTR name;
    const void* data;
    DWORD size;
};

extern "C" {
// The table is not copied: it must live until ceUnregisterResources. A second
// registration for the same instance replaces the first.
BOOL ceRegisterResources(HINSTANCE instance, const CeResource* table, size_t count);
void ceUnregisterResources(HINSTANCE instance);

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);  // the resource's bytes
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// A new bitmap of the resource's size, depth and palette; null when the
// resource is missing or not a valid DIB. The caller deletes it.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// An icon of the group (its first image) or of the single icon resource.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// IMAGE_BITMAP or IMAGE_ICON; sizes and flags are ignored.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
}
