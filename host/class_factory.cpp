/*
 * Makes InputMethod objects for a COM host: DllGetClassObject builds a factory and queries it,
 * CreateInstance hands out the objects, and LockServer keeps the count that DllCanUnloadNow reads
 * through hostState.
 */
#include "host/class_factory.h"

#include <new>

#include "host/input_method.h"
#include "host/module_globals.h"
#include "platform/wince.h"

namespace yomibo {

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
    // Released whether or not the query succeeded, so that on success the reference QueryInterface
    // took for the caller is what keeps the object.
    method->Release();
    return result;
}

namespace {
// The host's state lives beside LockServer, its one writer.
HostState state;
}  // namespace

const HostState& hostState() {
    return state;
}

// The count is the module's, not this factory's, so a lock outlasts the factory: two locks and one
// unlock leave 1.
HRESULT ClassFactory::LockServer(BOOL lock) {
    if (lock)
        InterlockedIncrement(&state.lockCount);
    else
        InterlockedDecrement(&state.lockCount);
    return S_OK;
}

}  // namespace yomibo
