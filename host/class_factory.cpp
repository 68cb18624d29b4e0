#include "host/class_factory.h"

#include <new>

#include "host/input_method.h"
#include "host/module_globals.h"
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

ULONG ClassFactory::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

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
