// The clipboard and the local heap that holds its data.
//
// One clipboard per process: it must be opened (OpenClipboard) before its
// data is read or replaced, and closed again. Data handed to
// SetClipboardData belongs to the clipboard from then on; EmptyClipboard and
// a later SetClipboardData of the same format free it.
#pragma once

#include <cstddef>

#include "platform/types.h"

#define CF_TEXT 1
#define CF_UNICODETEXT 13

#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

extern "C" {
// Fails when the clipboard is already open.
BOOL OpenClipboard(HWND owner);
// Fails when it is not open.
BOOL CloseClipboard();
// Frees all data; the opener becomes the owner. Fails when not open.
BOOL EmptyClipboard();
// The data of a format, or null when there is none or the clipboard is not open.
HANDLE GetClipboardData(UINT format);
// Stores data (a LocalAlloc block) for a format; returns it, or null when the
// clipboard is not open (the caller then still owns the block).
HANDLE SetClipboardData(UINT format, HANDLE data);
BOOL IsClipboardFormatAvailable(UINT format);

// Fixed blocks: the handle is the block's address. Null when out of memory.
HLOCAL LocalAlloc(UINT flags, size_t bytes);
// Null on success, the block itself when it is not a live block.
HLOCAL LocalFree(HLOCAL block);
// Size requested at allocation; 0 for anything that is not a live block.
size_t LocalSize(HLOCAL block);
LPVOID LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);

// Tests inject a failure through the layer's hooks (ceFailLocalAlloc,
// platform/test_hooks.h).
}
