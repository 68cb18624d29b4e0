// Module loading: a module is a shared library whose DllMain the loader calls
// with DLL_PROCESS_ATTACH after loading and DLL_PROCESS_DETACH before
// unloading. A module whose DllMain refuses the attach is unloaded again and
// LoadLibraryW fails.
#pragma once

#include "platform/types.h"

typedef void (*FARPROC)();

extern "C" {
// Loads a module by host file path (UTF-16). Loading a module already loaded
// returns the same instance and counts one more reference.
HMODULE LoadLibraryW(LPCWSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// Host side: why the last LoadLibraryW failed, in words.
const char* ceLastLoadError();
}
