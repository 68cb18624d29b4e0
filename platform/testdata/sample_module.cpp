// A minimal module for the loader tests. DllMain records each call in the
// host program's `sampleModuleLog` (found through the global symbol table), and
// refuses the attach while the host's `sampleModuleRefuse` is set.
#include <dlfcn.h>

#include "platform/com.h"

namespace {
template <typename T>
T* hostSymbol(const char* name) {
    return static_cast<T*>(dlsym(RTLD_DEFAULT, name));
}
}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (int* log = hostSymbol<int>("sampleModuleLog")) ++log[reason & 3];
    if (reason == DLL_PROCESS_ATTACH) {
        const int* refuse = hostSymbol<int>("sampleModuleRefuse");
        return refuse && *refuse ? FALSE : TRUE;
    }
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) int SampleAnswer() {
    return 42;
}
