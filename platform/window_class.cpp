// Window classes: registration, lookup by name or atom, and what a module's
// classes leave behind when it goes.
#include <algorithm>
#include <cstring>

#include "platform/internal/wm.h"

namespace ce::wm {

namespace {

// Folds only a to z, by subtracting 32, so "testwnd" equals "TESTWND" while letters outside ASCII
// must match exactly. The loop stops once b outgrows a, and the final size test rejects a b that
// is merely a prefix of a.
bool sameName(const std::u16string& a, LPCWSTR b) {
    size_t n = 0;
    for (; b[n]; ++n) {
        if (n >= a.size()) return false;
        char16_t x = a[n], y = b[n];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return n == a.size();
}

}  // namespace

// An atom is a small number in pointer form, so it is compared as a number and not read as a
// string. The result still belongs to the class list and dies with UnregisterClassW.
WndClass* findClass(LPCWSTR name) {
    if (!name) return nullptr;
    for (auto& c : st().classes) {
        if (IS_INTRESOURCE(name) ? c->atom == reinterpret_cast<uintptr_t>(name)
                                 : sameName(c->name, name))
            return c.get();
    }
    return nullptr;
}

}  // namespace ce::wm

using namespace ce::wm;

extern "C" {

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc ||
        wc->cbWndExtra < 0 || wc->cbWndExtra > CE_MAX_WND_EXTRA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (findClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_unique<WndClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    // The copied struct still points at the caller's string, which may go away. The WndClass stays
    // at its heap address when its unique_ptr moves into the list, so this pointer holds.
    c->wc.lpszClassName = c->name.c_str();
    c->atom = st().nextAtom++;
    // Read before the move below, which leaves c empty.
    ATOM atom = c->atom;
    st().classes.push_back(std::move(c));
    return atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    WndClass* c = findClass(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Windows hold a plain pointer to their class, so erasing it while one exists would leave that
    // pointer dangling.
    for (auto& [handle, w] : st().windows)
        if (w->cls == c) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    auto& list = st().classes;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& p) { return p.get() == c; }),
               list.end());
    return TRUE;
}

// The name pointer handed out in wc is the registered class's own string, valid until the class is
// unregistered.
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
    WndClass* c = findClass(className);
    if (!c || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = c->wc;
    return TRUE;
}

int GetClassNameW(HWND h, LPWSTR buffer, int size) {
    Window* w = findOrFail(h);
    if (!w || !buffer || size <= 0) return 0;
    // One unit is kept for the terminator: with size 4, "TESTWND" is cut to "TES" and 3 is
    // returned.
    size_t n = std::min<size_t>(w->cls->name.size(), size - 1);
    std::memcpy(buffer, w->cls->name.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
}

}  // extern "C"
