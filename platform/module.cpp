#include "platform/module.h"

#include <dlfcn.h>

#include <map>
#include <string>

#include "platform/com.h"
#include "platform/internal/wm.h"
#include "platform/resource.h"
#include "platform/screen.h"
#include "platform/utf.h"

namespace {

struct LoadedModule {
    void* library;
    int references;
};

// Keyed by the instance handle given to DllMain and returned to callers.
std::map<HMODULE, LoadedModule>& loadedModules() {
    static std::map<HMODULE, LoadedModule> modules;
    return modules;
}

std::string& lastLoadError() {
    static std::string text;
    return text;
}

}  // namespace

extern "C" HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = ceUtf16ToUtf8(fileName);
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        lastLoadError() = reason != nullptr ? reason : "cannot load";
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HMODULE module = reinterpret_cast<HMODULE>(library);
    auto& modules = loadedModules();
    auto found = modules.find(module);
    if (found != modules.end()) {
        // dlopen counted one more reference too; FreeLibrary gives it back.
        ++found->second.references;
        return module;
    }
    auto entry = reinterpret_cast<DllMainProc>(dlsym(library, "DllMain"));
    if (entry != nullptr && !entry(module, DLL_PROCESS_ATTACH, nullptr)) {
        dlclose(library);
        lastLoadError() = "the module refused to start";
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    modules[module] = LoadedModule{library, 1};
    return module;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    auto& modules = loadedModules();
    auto found = modules.find(module);
    if (found == modules.end() || procName == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(found->second.library, procName);
    if (symbol == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
    auto& modules = loadedModules();
    auto found = modules.find(module);
    if (found == modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    void* library = found->second.library;
    if (--found->second.references == 0) {
        auto entry = reinterpret_cast<DllMainProc>(dlsym(library, "DllMain"));
        if (entry != nullptr) entry(module, DLL_PROCESS_DETACH, nullptr);
        // Its windows, classes and resources point into code and data that
        // are about to go: the platform forgets them first.
        ceReleaseModule(module);
        modules.erase(found);
    }
    dlclose(library);
    return TRUE;
}

extern "C" const char* ceLastLoadError() {
    return lastLoadError().c_str();
}

// The loader lies above both the window manager and the resources, so it is
// the one that forgets a module in each of them.
void ceReleaseModule(HINSTANCE instance) {
    ce::wm::releaseModuleClasses(instance);
    ceUnregisterResources(instance);
}
