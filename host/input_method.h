// InputMethod: the module's one COM object, the SIP host's handle on the
// whole input method. Select opens the dictionaries and creates the panel;
// Deselect destroys the panel and closes them.
#pragma once

#include "platform/sip.h"

namespace yomibo {

// Success code of every IInputMethod operation from Select on (severity bit clear).
constexpr HRESULT IM_SUCCESS = 0x00040000;
// Select's failure when the dictionaries cannot be opened.
constexpr HRESULT IM_SELECT_FAILED = static_cast<HRESULT>(0x80044005);

class InputMethod final : public IInputMethod {
  public:
    InputMethod();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Select(HWND sipWindow) override;
    HRESULT STDMETHODCALLTYPE Deselect() override;
    HRESULT STDMETHODCALLTYPE Showing() override;
    HRESULT STDMETHODCALLTYPE Hiding() override;
    HRESULT STDMETHODCALLTYPE GetInfo(IMINFO* info) override;
    HRESULT STDMETHODCALLTYPE ReceiveSipInfo(SIPINFO* info) override;
    HRESULT STDMETHODCALLTYPE RegisterCallback(IIMCallback* callback) override;
    HRESULT STDMETHODCALLTYPE GetImData(DWORD size, void* data) override;
    HRESULT STDMETHODCALLTYPE SetImData(DWORD size, void* data) override;
    HRESULT STDMETHODCALLTYPE UserOptionsDlg(HWND parent) override;

    HWND panel() const { return panelWindow; }

  private:
    ~InputMethod();  // through Release only
    void fillInfo(IMINFO* info) const;

    HWND panelWindow = nullptr;
    HIMAGELIST narrowImages = nullptr;
    HIMAGELIST wideImages = nullptr;
    IIMCallback* callback = nullptr;  // not reference-counted
    LONG refCount = 1;
};

}  // namespace yomibo
