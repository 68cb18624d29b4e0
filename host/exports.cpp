// The module's exported entry points: DllMain (start-up and shut-down),
// DllGetClassObject, DllCanUnloadNow and the two registration calls. Only
// these five leave the module.
#include <new>

#include "common/module_state.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "host/class_factory.h"
#include "host/module_globals.h"
#include "host/resource_table.h"
#include "kctrl/kctrl.h"
#include "panel/panel_window.h"
#include "platform/wince.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        yomibo::resetModuleState();
        yomibo::setModuleInstance(instance);
        if (!InitKanjiControls(instance)) return FALSE;
        // The module's pictures and dialog live in its resource table; the
        // platform finds them by this instance from now on.
        size_t resourceCount = 0;
        const CeResource* resources = yomibo::yomiboResourceTable(&resourceCount);
        ceRegisterResources(instance, resources, resourceCount);
        yomibo::setModuleFontHeight(GetFontH());
        yomibo::registerPanelClass(instance);
        yomibo::registerConfirmViewClass(instance);
        yomibo::registerKeyFieldClass(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        ReleaseKanjiControls();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!(clsid == yomibo::CLSID_InputMethod)) return CLASS_E_CLASSNOTAVAILABLE;
    yomibo::ClassFactory* factory = new (std::nothrow) yomibo::ClassFactory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

STDAPI DllCanUnloadNow() {
    return yomibo::hostState().lockCount != 0 ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer() {
    return S_OK;
}

STDAPI DllUnregisterServer() {
    return S_OK;
}
