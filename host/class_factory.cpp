#include "host/class_factory.h"

#include <new>

#include "controls/composition_window.h"
#include "controls/key_field.h"
#include "controls/resources.h"
#include "host/input_method.h"
#include "host/module_globals.h"
#include "kctrl/kctrl.h"
#include "panel/panel_window.h"
#include "platform/wince.h"

extern "C" const CLSID CLSID_InputMethod = {
    0x3C9D51A7, 0x6E2B, 0x4F08, {0xB4, 0xD3, 0x91, 0xA7, 0xE5, 0xC2, 0xF6, 0x4B}};

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

ULONG ClassFactory::Release() {
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    InputMethod* method = new (std::nothrow) InputMethod();
    if (method == nullptr) return E_OUTOFMEMORY;
    HRESULT result = method->QueryInterface(iid, object);
    method->Release();
    return result;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
    if (lock)
        InterlockedIncrement(&lockCount);
    else
        InterlockedDecrement(&lockCount);
    return S_OK;
}

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        moduleInstance = instance;
        if (!InitKanjiControls(instance)) return FALSE;
        // The module's pictures and dialog live in its resource table; the
        // platform finds them by this instance from now on.
        ceRegisterResources(instance, moduleResources, moduleResourceCount);
        moduleFontHeight = GetFontH();
        registerPanelClass(instance);
        registerConfirmViewClass(instance);
        registerKeyFieldClass(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        ReleaseKanjiControls();
    }
    return TRUE;
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!(clsid == CLSID_InputMethod)) return CLASS_E_CLASSNOTAVAILABLE;
    ClassFactory* factory = new (std::nothrow) ClassFactory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

extern "C" HRESULT DllCanUnloadNow() { return lockCount != 0 ? S_FALSE : S_OK; }

extern "C" HRESULT DllRegisterServer() { return S_OK; }

extern "C" HRESULT DllUnregisterServer() { return S_OK; }
