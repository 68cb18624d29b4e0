// Win32 face: a module's resources are in its PE resource section (the
// resource tool writes the .rc); the table registration of the
// Windows CE-compatible layer has nothing to do here.
#pragma once

#include "platform/types.h"

struct CeResource {
    LPCWSTR type;
    LPCWSTR name;
    const void* data;
    DWORD size;
};

inline BOOL ceRegisterResources(HINSTANCE, const CeResource*, size_t) {
    return TRUE;
}
inline void ceUnregisterResources(HINSTANCE) {}
