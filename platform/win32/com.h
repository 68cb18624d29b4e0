// Win32 face: COM's IUnknown and IClassFactory, and the in-process server
// entry points as a host looks them up.
#pragma once

#include <objbase.h>
#include <unknwn.h>

#include "platform/types.h"

typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectProc)(REFCLSID clsid, REFIID iid, void** object);
typedef HRESULT(STDAPICALLTYPE* DllCanUnloadNowProc)();
typedef HRESULT(STDAPICALLTYPE* DllRegisterServerProc)();
typedef BOOL(WINAPI* DllMainProc)(HINSTANCE instance, DWORD reason, LPVOID reserved);
