// The soft input panel (SIP) interfaces between the SIP host and an input
// method module: the host's IIMCallback, the module's IInputMethod, and the
// records and key constants that cross between them.
//
// IMINFO and SIPINFO keep the device's field order. On the device IMINFO is
// 40 bytes; on a 64-bit host its two image-list handles are pointer-sized, so
// sizeof(IMINFO) is larger there. cbSize still carries IMINFO_DEVICE_SIZE.
#pragma once

#include "platform/com.h"
#include "platform/types.h"

// IMINFO.cbSize and SIPINFO.cbSize as the device's 32-bit layout has them.
constexpr DWORD IMINFO_DEVICE_SIZE = 40;
constexpr DWORD SIPINFO_DEVICE_SIZE = 48;

// SIP state flags (IMINFO.fdwFlags, SIPINFO.fdwFlags).
#define SIPF_OFF 0x00000000u
#define SIPF_ON 0x00000001u
#define SIPF_DOCKED 0x00000002u
#define SIPF_LOCKED 0x00000004u

// Flags of IIMCallback::SendVirtualKey.
#define KEYEVENTF_KEYUP 0x0002u
#define KEYEVENTF_SILENT 0x0004u  // no key click

// Key state flag of IIMCallback::SendCharEvents: the key is down.
#define KeyStateDownFlag 0x0080u

// Virtual keys the input method sends.
#ifndef VK_BACK
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#endif

// Input method information the module gives the host (GetInfo, SetImInfo).
struct IMINFO {
    DWORD cbSize;         // IMINFO_DEVICE_SIZE
    HANDLE hImageNarrow;  // image list of 16 x 16 button images
    HANDLE hImageWide;    // image list of 32 x 16 button images
    int iNarrow;          // image index in hImageNarrow
    int iWide;            // image index in hImageWide
    DWORD fdwFlags;       // SIPF_*
    RECT rcSipRect;       // requested SIP rectangle; zero leaves it to the host
};

// SIP state the host gives the module (ReceiveSipInfo).
struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
};

// The host's side: how the input method delivers keys and text to the
// focused application. Slot order is fixed by the host.
struct IIMCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO* info) = 0;
    // One virtual key, down and up; flags KEYEVENTF_*.
    virtual HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE virtualKey, DWORD flags) = 0;
    // A key with the characters it produces: count entries in both arrays,
    // each shift entry KeyStateDownFlag and modifier flags.
    virtual HRESULT STDMETHODCALLTYPE SendCharEvents(UINT virtualKey, UINT keyFlags, UINT count,
                                                     UINT* shiftStates, UINT* characters) = 0;
    // length UTF-16 units of text, no terminator needed.
    virtual HRESULT STDMETHODCALLTYPE SendString(LPCWSTR text, DWORD length) = 0;

  protected:
    ~IIMCallback() = default;
};

// {42429666-AE04-11D0-A4F8-00AA00A749B9}
extern "C" const IID IID_IInputMethod;

// The input method's side, driven by the host. Slot order is fixed by the host.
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
