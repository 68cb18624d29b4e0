// Basic types and conventions of the Windows CE-compatible layer.
//
// WCHAR is char16_t: UTF-16 on every host. Handles and pointer-carrying
// parameters (HANDLE, HWND, WPARAM, LPARAM, LRESULT, window slots) use the
// host's pointer size, so a 64-bit host keeps pointers whole where the device
// would use 4 bytes. Every other record keeps the device's sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
// An exported COM entry point: C linkage, HRESULT, the system's convention.
#define STDAPI extern "C" HRESULT STDAPICALLTYPE

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits, because a host's own long may have 64 and would change the size of records
// such as RECT.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
// A type of its own in C++, distinct from wchar_t even where both have 16 bits, so L"" literals do
// not convert to it.
typedef char16_t WCHAR;
// A WCHAR text literal: TEXT("Yomibo"), TEXT('\\').
#define TEXT(quote) u##quote
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef WORD ATOM;
typedef DWORD COLORREF;
// Signed, so that a code with the top bit set is negative; SUCCEEDED and FAILED test just that
// sign.
typedef int32_t HRESULT;

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Handles are opaque pointers; each kind is its own type so they do not mix.
#define CE_DECLARE_HANDLE(name) \
    struct name##__ {           \
        int unused;             \
    };                          \
    typedef struct name##__* name
typedef void* HANDLE;
CE_DECLARE_HANDLE(HWND);
CE_DECLARE_HANDLE(HDC);
// Drawing objects are the exception to the separate handle types: they share void*, so the
// compiler does not catch a brush passed as a font.
typedef void* HGDIOBJ;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HFONT;
CE_DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
CE_DECLARE_HANDLE(HKEY);
CE_DECLARE_HANDLE(HRSRC);
typedef void* HGLOBAL;
typedef void* HLOCAL;
CE_DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
CE_DECLARE_HANDLE(HMENU);
CE_DECLARE_HANDLE(HIMAGELIST_);
typedef HIMAGELIST_ HIMAGELIST;

// All bits set, so it differs from a null handle, and a test for null does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// Right and bottom lie just outside the area, so the width is right - left.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

// The result is unsigned: a coordinate of -5 packed in the low word comes out as 0xFFFB, and must
// be cast to a signed 16-bit type to be -5 again.
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
// Takes bits 16 to 31 even where the value has 64 bits; anything above is dropped.
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
// The first argument is the low word: MAKELONG(0x5678, 0x1234) is 0x12345678.
#define MAKELONG(a, b)                                                                         \
    ((LONG)(((WORD)(((uintptr_t)(a)) & 0xffff)) | ((DWORD)((WORD)(((uintptr_t)(b)) & 0xffff))) \
                                                      << 16))
// The step through DWORD keeps the upper half zero on a 64-bit host. With a high word of 0x8000
// the LONG is negative, and widening it directly would fill the upper 32 bits with ones.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// Red is the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211. The BYTE casts keep an oversized
// component out of its neighbours.
#define RGB(r, g, b) \
    ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
// Carries a 16-bit number in a pointer that must not be dereferenced. IS_INTRESOURCE recognises it
// by the zero bits above the low 16, a test that a null pointer passes too.
#define MAKEINTRESOURCEW(i) ((LPCWSTR)(uintptr_t)((WORD)(i)))
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

// COM identifiers.
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

// Result codes.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// S_FALSE is 1 and so counts as success; code that needs to tell it from S_OK must compare the
// value itself.
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)

// Win32 error codes (GetLastError, registry results).
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_DIRECTORY 267L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L

// Counts the terminator, which leaves 259 characters for the path.
#define MAX_PATH 260

extern "C" {
// Read it straight after the call that failed, since a later call may replace the value.
DWORD GetLastError();
void SetLastError(DWORD error);
}
