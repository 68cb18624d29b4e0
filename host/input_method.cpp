/*
 * Turns the host's calls into work on the settings, the dictionaries and the panel window. Select
 * loads the settings, opens the dictionaries and then creates the panel; Deselect destroys the
 * panel before it closes them. The calls that message the panel test panelWindow first and still
 * report success when there is none. The button image lists last as long as the object, and
 * fillInfo lends them to the host.
 */
#include "host/input_method.h"

#include <cstring>

#include "common/module_state.h"
#include "dictionary/conversion_model.h"
#include "dictionary/dict_file.h"
#include "panel/panel_window.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "settings/options_dialog.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

constexpr COLORREF BUTTON_MASK_COLOUR = 0x808080;

// The number of images follows from the bitmap's width: a 32-pixel-wide bitmap with width 16 gives
// two. If the bitmap cannot be loaded, the list is returned empty, not null.
HIMAGELIST createButtonImages(int width, int bitmapId) {
    HIMAGELIST list = ImageList_Create(width, 16, ILC_MASK, 2, 2);
    if (list == nullptr) return nullptr;
    HBITMAP bitmap = LoadBitmapW(moduleState().moduleInstance, MAKEINTRESOURCEW(bitmapId));
    if (bitmap != nullptr) {
        // The list copies the pixels, so the bitmap can be deleted right after; pixels of the mask
        // colour become transparent.
        ImageList_AddMasked(list, bitmap, BUTTON_MASK_COLOUR);
        DeleteObject(bitmap);
    }
    return list;
}

}  // namespace

InputMethod::InputMethod()
    : narrowImages(createButtonImages(16, IDB_BUTTON_SMALL)),
      wideImages(createButtonImages(32, IDB_BUTTON)) {}

InputMethod::~InputMethod() {
    if (panelWindow != nullptr) {
        DestroyWindow(panelWindow);
        panelWindow = nullptr;
    }
    if (narrowImages != nullptr) ImageList_Destroy(narrowImages);
    if (wideImages != nullptr) ImageList_Destroy(wideImages);
}

HRESULT InputMethod::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IInputMethod) {
        *object = static_cast<IInputMethod*>(this);
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG InputMethod::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG InputMethod::Release() {
    // Work from the returned count, since refCount may not be read once another thread could have
    // deleted the object.
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT InputMethod::Select(HWND sipWindow) {
    loadSettings();
    // Leaving here creates no panel.
    if (openDictionaries() != 0) return IM_SELECT_FAILED;
    prepareDictionaries(DICT_PREPARE_BUDGET_MS);
    // The conversion's model is read here, with the dictionaries, not at a tap.
    if (settings.convert) conversionModel();
    panelWindow = CreateWindowExW(
        0, PANEL_CLASS_NAME, TEXT("Yomibo"), WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, PANEL_WIDTH,
        PANEL_HEIGHT, sipWindow, nullptr, moduleState().moduleInstance, nullptr);
    return IM_SUCCESS;
}

HRESULT InputMethod::Deselect() {
    // DestroyWindow returns only after the panel has handled its destruction, so the dictionaries
    // are still open during it.
    if (panelWindow != nullptr) DestroyWindow(panelWindow);
    panelWindow = nullptr;
    closeDictionaries();
    // Read afresh at the next select: an import may have replaced it meanwhile.
    reloadConversionModel();
    return IM_SUCCESS;
}

HRESULT InputMethod::Showing() {
    if (panelWindow != nullptr) SendMessageW(panelWindow, PNM_SHOW, 1, 0);
    return IM_SUCCESS;
}

HRESULT InputMethod::Hiding() {
    if (panelWindow != nullptr) SendMessageW(panelWindow, PNM_SHOW, 0, 0);
    return IM_SUCCESS;
}

void InputMethod::fillInfo(IMINFO* info) const {
    // Fields not set below reach the host as zero.
    std::memset(info, 0, sizeof *info);
    info->cbSize = IMINFO_DEVICE_SIZE;
    info->hImageNarrow = narrowImages;
    info->hImageWide = wideImages;
    info->iNarrow = 0;
    info->iWide = 0;
    info->fdwFlags = SIPF_DOCKED;
}

HRESULT InputMethod::GetInfo(IMINFO* info) {
    if (info != nullptr) fillInfo(info);
    return IM_SUCCESS;
}

HRESULT InputMethod::ReceiveSipInfo(SIPINFO*) {
    return IM_SUCCESS;
}

HRESULT InputMethod::RegisterCallback(IIMCallback* newCallback) {
    callback = newCallback;
    if (panelWindow != nullptr)
        SendMessageW(panelWindow, PNM_SETCALLBACK, 0, reinterpret_cast<LPARAM>(newCallback));
    // A null callback only detaches the panel: there is nobody to tell the info to.
    if (newCallback != nullptr) {
        // This lives on the stack, so the pointer is good only during SetImInfo.
        IMINFO info;
        fillInfo(&info);
        newCallback->SetImInfo(&info);
    }
    return IM_SUCCESS;
}

HRESULT InputMethod::GetImData(DWORD, void*) {
    return IM_SUCCESS;
}

HRESULT InputMethod::SetImData(DWORD, void*) {
    return IM_SUCCESS;
}

HRESULT InputMethod::UserOptionsDlg(HWND parent) {
    loadSettings();
    // Only the result's lowest bit decides: 3 would save, 2 would not.
    if (runOptionsDialog(moduleState().moduleInstance, parent) & 1) saveSettings();
    return IM_SUCCESS;
}

}  // namespace yomibo
