// Values the module keeps from its process attach for its whole life.
#pragma once

#include "platform/types.h"

// The module's instance handle: loads resources, creates and registers windows.
extern HINSTANCE moduleInstance;
// GetFontH() read at process attach; sizes the composition window.
extern int moduleFontHeight;
// Server lock count, changed only by LockServer with atomic operations.
extern LONG lockCount;
