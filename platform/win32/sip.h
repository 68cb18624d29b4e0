// Win32 face: the soft input panel interfaces, which only Windows CE
// declares: the host's IIMCallback, the module's IInputMethod, IMINFO,
// SIPINFO and their flags, in the device's slot and field order.
#pragma once

#include "platform/com.h"
#include "platform/types.h"

// IMINFO.cbSize and SIPINFO.cbSize as the device's 32-bit layout has them.
constexpr DWORD IMINFO_DEVICE_SIZE = 40;
constexpr DWORD SIPINFO_DEVICE_SIZE = 48;

#define SIPF_OFF 0x00000000u
#define SIPF_ON 0x00000001u
#define SIPF_DOCKED 0x00000002u
#define SIPF_LOCKED 0x00000004u

// IIMCallback::SendVirtualKey: no key click (the desktop gives the bit to KEYEVENTF_UNICODE).
#define KEYEVENTF_SILENT 0x0004u
// IIMCallback::SendCharEvents: the key is down.
#define KeyStateDownFlag 0x0080u

struct IMINFO {
    DWORD cbSize;
    HANDLE hImageNarrow;
    HANDLE hImageWide;
    int iNarrow;
    int iWide;
    DWORD fdwFlags;
    RECT rcSipRect;
};

struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
};

struct IIMCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE virtualKey, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendCharEvents(UINT virtualKey, UINT keyFlags, UINT count,
                                                     UINT* shiftStates, UINT* characters) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendString(LPCWSTR text, DWORD length) = 0;

  protected:
    ~IIMCallback() = default;
};

// {42429666-AE04-11D0-A4F8-00AA00A749B9}
inline constexpr IID IID_IInputMethod = {
    0x42429666, 0xAE04, 0x11D0, {0xA4, 0xF8, 0x00, 0xAA, 0x00, 0xA7, 0x49, 0xB9}};

struct IInputMethod : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Select(HWND sipWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE Deselect() = 0;
    virtual HRESULT STDMETHODCALLTYPE Showing() = 0;
    virtual HRESULT STDMETHODCALLTYPE Hiding() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(IMINFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveSipInfo(SIPINFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterCallback(IIMCallback* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetImData(DWORD size, void* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetImData(DWORD size, void* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE UserOptionsDlg(HWND parent) = 0;

  protected:
    ~IInputMethod() = default;
};
