// The dialog manager: parses a dialog template, creates the dialog and its
// controls, runs the modal loop on the host's input and ends with EndDialog.
//
// The dialog draws its own caption bar (title, OK and close buttons) at the
// top of its client area; the template's controls lie below it.
#include "platform/dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal/dialog_window.h"
#include "platform/internal/wm_hooks.h"
#include "platform/resource.h"
#include "platform/text.h"
#include "platform/wince.h"

using ce::dlg::BUTTON_CLASS;
using ce::dlg::COMBO_CLASS;
using ce::dlg::DIALOG_CLASS;
using ce::dlg::EDIT_CLASS;
using ce::dlg::STATIC_CLASS;

namespace {

// Dialog units to pixels for the 12-pixel system font: 4 horizontal units
// are one average character (6 pixels), 8 vertical units one line (12 pixels).
constexpr int HORIZONTAL_BASE = 6;
constexpr int VERTICAL_BASE = 12;
// A closed combo box is one line high, like an edit field; the template's
// height also counts the list that would drop down.
int comboFieldHeight() {
    return ceTextLineHeight() + 6;
}
constexpr int DIALOG_EXTRA_BYTES = 12;  // DWL_MSGRESULT, DWL_DLGPROC, DWL_USER

struct ModalState {
    HWND dialog;
    bool ended;
    INT_PTR result;
    int pressedButton;  // caption button under the pen: IDOK, IDCANCEL or 0
};

std::vector<ModalState*> modalStack;
CeDialogPump dialogPump;
void* dialogPumpContext;

ModalState* stateOf(HWND dialog) {
    for (ModalState* state : modalStack)
        if (state->dialog == dialog) return state;
    return nullptr;
}

}  // namespace

// The dialog window's record is the modal state of the running dialog, which
// DialogBoxIndirectParamW keeps.
template <>
struct ce::dlg::RecordSlot<ModalState> {
    static ModalState* of(HWND dialog) { return stateOf(dialog); }
    static void create(HWND) {}
    static void destroy(HWND) {}
};

namespace {

int toPixelsX(int units) {
    return units * HORIZONTAL_BASE / 4;
}
int toPixelsY(int units) {
    return units * VERTICAL_BASE / 8;
}

// Template reading -------------------------------------------------------

struct TemplateReader {
    const BYTE* data;
    size_t at = 0;

    WORD word() {
        WORD value = static_cast<WORD>(data[at] | (data[at + 1] << 8));
        at += 2;
        return value;
    }
    DWORD dword() {
        DWORD low = word();
        return low | (static_cast<DWORD>(word()) << 16);
    }
    // A string, an ordinal (0xFFFF, value) or nothing (0x0000).
    std::u16string textOrOrdinal(WORD* ordinal) {
        *ordinal = 0;
        WORD first = word();
        if (first == 0xFFFF) {
            *ordinal = word();
            return {};
        }
        std::u16string text;
        for (WORD unit = first; unit != 0; unit = word()) text += static_cast<char16_t>(unit);
        return text;
    }
    void alignTo4() { at = (at + 3) & ~static_cast<size_t>(3); }
};

struct ItemTemplate {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    WORD classOrdinal;
    std::u16string className;
    WORD titleOrdinal;
    std::u16string title;
};

// The dialog window ------------------------------------------------------

RECT captionButton(HWND dialog, int which) {
    RECT client;
    GetClientRect(dialog, &client);
    int right = which == IDCANCEL ? client.right : client.right - CE_DIALOG_BUTTON_WIDTH;
    return RECT{right - CE_DIALOG_BUTTON_WIDTH, 0, right, CE_DIALOG_CAPTION_HEIGHT};
}

int captionButtonAt(HWND dialog, LPARAM lParam) {
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    for (int which : {IDOK, IDCANCEL}) {
        RECT r = captionButton(dialog, which);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return which;
    }
    return 0;
}

void drawLine(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// The title in white on the black bar; each button a white face with its
// black label: "OK", and a cross for close, two pixels thick.
void paintCaption(HWND dialog, HDC dc) {
    RECT client;
    GetClientRect(dialog, &client);
    RECT bar{0, 0, client.right, CE_DIALOG_CAPTION_HEIGHT};
    FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
    int top = (CE_DIALOG_CAPTION_HEIGHT - ceTextLineHeight()) / 2;
    std::u16string title = ce::dlg::textOf(dialog);
    RECT titleRect{3, top, client.right - 2 * CE_DIALOG_BUTTON_WIDTH, CE_DIALOG_CAPTION_HEIGHT};
    if (!title.empty()) ceDrawText(dc, title.c_str(), static_cast<int>(title.size()), &titleRect);
    SetTextColor(dc, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int which : {IDOK, IDCANCEL}) {
        RECT r = captionButton(dialog, which);
        RECT face{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        FillRect(dc, &face, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        int centre = (r.left + r.right) / 2;
        if (which == IDOK) {
            int width = 2 * ceTextHalfWidth();
            RECT text{centre - width / 2, top, face.right, face.bottom};
            ceDrawText(dc, u"OK", 2, &text);
        } else {
            int y = CE_DIALOG_CAPTION_HEIGHT / 2 - 4;
            drawLine(dc, centre - 4, y, centre + 4, y + 8);
            drawLine(dc, centre - 3, y, centre + 4, y + 7);
            drawLine(dc, centre + 3, y, centre - 5, y + 8);
            drawLine(dc, centre + 2, y, centre - 5, y + 7);
        }
    }
    SelectObject(dc, oldPen);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

DLGPROC procedureOf(HWND dialog) {
    return reinterpret_cast<DLGPROC>(GetWindowLongW(dialog, DWL_DLGPROC));
}

LRESULT dialogMessage(HWND dialog, ModalState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC procedure = procedureOf(dialog);
    if (procedure != nullptr && message != WM_PAINT && message != WM_LBUTTONDOWN &&
        message != WM_LBUTTONUP) {
        INT_PTR handled = procedure(dialog, message, wParam, lParam);
        if (message == WM_INITDIALOG || message == WM_COMMAND) return handled;
        if (handled) return GetWindowLongW(dialog, DWL_MSGRESULT);
    }
    switch (message) {
        case WM_SETTEXT: {
            LRESULT done = DefWindowProcW(dialog, message, wParam, lParam);
            RECT client;
            GetClientRect(dialog, &client);
            RECT bar{0, 0, client.right, CE_DIALOG_CAPTION_HEIGHT};
            InvalidateRect(dialog, &bar, TRUE);
            return done;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(dialog, &ps);
            paintCaption(dialog, dc);
            EndPaint(dialog, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (state) state->pressedButton = captionButtonAt(dialog, lParam);
            if (state && state->pressedButton) SetCapture(dialog);
            return 0;
        case WM_LBUTTONUP: {
            int pressed = state ? state->pressedButton : 0;
            if (state) state->pressedButton = 0;
            if (GetCapture() == dialog) ReleaseCapture();
            // The caption's OK sends IDOK; its close button becomes IDCANCEL.
            if (pressed != 0 && captionButtonAt(dialog, lParam) == pressed && procedure != nullptr)
                procedure(dialog, WM_COMMAND, static_cast<WPARAM>(pressed), 0);
            return 0;
        }
        default:
            return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

bool registerDialogClasses(HINSTANCE) {
    static bool registered = false;
    if (registered) return true;
    struct ClassInfo {
        const WCHAR* name;
        WNDPROC procedure;
        int extra;
        int brush;
    };
    const ClassInfo classes[] = {
        {DIALOG_CLASS, ce::dlg::procedureWithRecord<ModalState, dialogMessage>, DIALOG_EXTRA_BYTES,
         WHITE_BRUSH},
        {STATIC_CLASS, ce::dlg::STATIC_PROCEDURE, 4, WHITE_BRUSH},
        {EDIT_CLASS, ce::dlg::EDIT_PROCEDURE, 4, WHITE_BRUSH},
        {BUTTON_CLASS, ce::dlg::BUTTON_PROCEDURE, 4, WHITE_BRUSH},
        {COMBO_CLASS, ce::dlg::COMBO_PROCEDURE, 4, WHITE_BRUSH},
    };
    for (const ClassInfo& info : classes) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = info.procedure;
        wc.cbWndExtra = info.extra;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(info.brush));
        wc.lpszClassName = info.name;
        if (RegisterClassW(&wc) == 0) return false;
    }
    registered = true;
    return true;
}

// Class names match with ASCII case folded, as the window manager matches them.
bool sameClassName(const WCHAR* a, const WCHAR* b) {
    auto fold = [](WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; };
    for (; *a && fold(*a) == fold(*b); ++a, ++b) {
    }
    return fold(*a) == fold(*b);
}

const WCHAR* classForOrdinal(WORD ordinal) {
    switch (ordinal) {
        case DLG_CLASS_BUTTON:
            return BUTTON_CLASS;
        case DLG_CLASS_EDIT:
            return EDIT_CLASS;
        case DLG_CLASS_STATIC:
            return STATIC_CLASS;
        case DLG_CLASS_COMBOBOX:
            return COMBO_CLASS;
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                           HWND parent, DLGPROC procedure, LPARAM initParam) {
    if (dialogTemplate == nullptr || procedure == nullptr || !registerDialogClasses(instance)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    TemplateReader reader{reinterpret_cast<const BYTE*>(dialogTemplate)};
    DWORD style = reader.dword();
    reader.dword();  // extended style: the caption always carries OK and close
    WORD count = reader.word();
    short x = static_cast<short>(reader.word()), y = static_cast<short>(reader.word());
    short cx = static_cast<short>(reader.word()), cy = static_cast<short>(reader.word());
    WORD ordinal;
    reader.textOrOrdinal(&ordinal);  // menu: none on this platform
    reader.textOrOrdinal(&ordinal);  // class: always the standard dialog
    std::u16string title = reader.textOrOrdinal(&ordinal);
    if (style & DS_SETFONT) {
        reader.word();
        reader.textOrOrdinal(&ordinal);  // the system font serves every face
    }
    std::vector<ItemTemplate> items;
    for (WORD i = 0; i < count; ++i) {
        reader.alignTo4();
        ItemTemplate item{};
        item.style = reader.dword();
        reader.dword();
        item.x = static_cast<short>(reader.word());
        item.y = static_cast<short>(reader.word());
        item.cx = static_cast<short>(reader.word());
        item.cy = static_cast<short>(reader.word());
        item.id = reader.word();
        item.className = reader.textOrOrdinal(&item.classOrdinal);
        item.title = reader.textOrOrdinal(&item.titleOrdinal);
        // Creation data: its size word counts itself; the controls here take none.
        WORD extra = reader.word();
        if (extra > 2) reader.at += extra - 2;
        items.push_back(item);
    }

    int width = toPixelsX(cx) + 2 * CE_BORDER_WIDTH;
    int height = toPixelsY(cy) + CE_DIALOG_CAPTION_HEIGHT + 2 * CE_BORDER_WIDTH;
    int left = toPixelsX(x), top = toPixelsY(y);
    if (style & DS_CENTER) {
        left = (ceScreenWidth() - width) / 2;
        top = (ceScreenHeight() - height) / 2;
    }
    if (parent != nullptr && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // A system-modal dialog lies above every window, the SIP among them. The
    // window manager keeps an owned window just above its owner, so such a
    // dialog is created unowned: the newest top-level window, on top.
    HWND owner = (style & DS_SYSMODAL) ? nullptr : parent;
    // The platform frame has no caption: the dialog draws its own.
    DWORD windowStyle = WS_POPUP | WS_BORDER;
    HWND dialog = CreateWindowExW(0, DIALOG_CLASS, title.c_str(), windowStyle, left, top, width,
                                  height, owner, nullptr, instance, nullptr);
    if (dialog == nullptr) return -1;
    SetWindowLongW(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));

    ModalState state{dialog, false, 0, 0};
    // The window manager drops pen input outside the innermost modal dialog.
    ce::setModalWindowQuery(ceActiveDialog);
    modalStack.push_back(&state);

    for (const ItemTemplate& item : items) {
        const WCHAR* className =
            item.classOrdinal ? classForOrdinal(item.classOrdinal) : item.className.c_str();
        if (className == nullptr) continue;
        const WCHAR* text = item.titleOrdinal ? u"" : item.title.c_str();
        int controlHeight = toPixelsY(item.cy);
        if (sameClassName(className, COMBO_CLASS))
            controlHeight = std::min(controlHeight, comboFieldHeight());
        HWND control = CreateWindowExW(
            0, className, text, item.style | WS_CHILD, toPixelsX(item.x),
            toPixelsY(item.y) + CE_DIALOG_CAPTION_HEIGHT, toPixelsX(item.cx), controlHeight, dialog,
            reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance, nullptr);
        // Only a static draws an icon: the slot of any other control holds its own record.
        if (control != nullptr && item.titleOrdinal != 0 && (item.style & 0x1F) == SS_ICON &&
            sameClassName(className, STATIC_CLASS))
            ce::dlg::setStaticIcon(control,
                                   LoadIconW(instance, MAKEINTRESOURCEW(item.titleOrdinal)));
    }

    SendMessageW(dialog, WM_INITDIALOG, 0, initParam);
    if (!state.ended) ShowWindow(dialog, SW_SHOW);

    while (!state.ended) {
        ceProcessPaint();
        if (dialogPump != nullptr && dialogPump(dialog, dialogPumpContext)) continue;
        if (state.ended) break;
        // No more input: close the dialog as its close button would, and end it
        // if the procedure does not, since no input will ever come to end it.
        procedure(dialog, WM_COMMAND, IDCANCEL, 0);
        if (!state.ended) {
            state.ended = true;
            state.result = IDCANCEL;
        }
    }

    modalStack.erase(std::find(modalStack.begin(), modalStack.end(), &state));
    DestroyWindow(dialog);
    ceProcessPaint();
    return state.result;
}

extern "C" BOOL EndDialog(HWND dialog, INT_PTR result) {
    ModalState* state = stateOf(dialog);
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    return TRUE;
}

extern "C" BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) return FALSE;
    BOOL done = SetWindowTextW(item, text);
    InvalidateRect(item, nullptr, TRUE);
    return done;
}

extern "C" UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxUnits) {
    if (text == nullptr || maxUnits <= 0) return 0;
    text[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) return 0;
    return static_cast<UINT>(GetWindowTextW(item, text, maxUnits));
}

extern "C" LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) return 0;
    return SendMessageW(item, message, wParam, lParam);
}

extern "C" BOOL SetForegroundWindow(HWND window) {
    return IsWindow(window);
}

extern "C" void ceSetDialogPump(CeDialogPump pump, void* context) {
    dialogPump = pump;
    dialogPumpContext = context;
}

extern "C" HWND ceActiveDialog() {
    return modalStack.empty() ? nullptr : modalStack.back()->dialog;
}
