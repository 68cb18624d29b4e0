// The class factory of CLSID_InputMethod and the module's exported entry points.
#pragma once

#include "platform/com.h"
#include "public/yomibo_public.h"  // CLSID_InputMethod

namespace yomibo {

class ClassFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  private:
    ~ClassFactory() = default;  // through Release only
    LONG refCount = 1;
};

}  // namespace yomibo

extern "C" {
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
