// The handheld on Win32 (run under Wine): the same 240 x 320 screen with the
// application above the SIP window, the module loaded through LoadLibraryW and
// its exports and driven as a SIP host does. What the screen shows is read
// from the windows themselves: the kanji library's record of the texts each
// window's last paint drew, and the pixels of each window's surface (the
// inverted candidate and reading; `shot` composes the screen window by window).
// Pen input goes through SendInput, so hit testing and capture are the
// system's. The module's beeps are caught at its import of MessageBeep.
#include <cstdio>
#include <cstring>
#include <vector>

#include "kctrl/kctrl.h"
#include "platform/dialog.h"
#include "platform/screen.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "sip/handheld.h"
#include "sip/handheld_face.h"
#include "sip/text.h"

namespace {

constexpr COLORREF TEXT_BACKGROUND = RGB(255, 255, 255);
// A bound on the messages handled after one event: a window that never
// validates itself must not hang the host.
constexpr int PUMP_LIMIT = 100000;

// ---- what the host watches -----------------------------------------------------------

std::vector<UINT> beeps;

// The module's MessageBeep: recorded, not played (the handheld has no speaker here).
BOOL WINAPI recordBeep(UINT type) {
    beeps.push_back(type);
    return TRUE;
}

// Points the module's import of `function` from `library` at `replacement`.
bool hookImport(HMODULE module, const char* library, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (entry->OriginalFirstThunk != 0
                                                                      ? entry->OriginalFirstThunk
                                                                      : entry->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD previous = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &previous))
                return false;
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, previous, &previous);
            return true;
        }
    }
    return false;
}

// A window's text record is what its last paint drew: cleared as WM_PAINT
// reaches it, whether taken from the queue or sent (UpdateWindow).
LRESULT CALLBACK beforeQueuedMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0 && wParam == PM_REMOVE) {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        if (message->message == WM_PAINT) ceClearTextRecord(message->hwnd);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK beforeSentMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) {
        const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == WM_PAINT) ceClearTextRecord(message->hwnd);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// ---- the modal dialog's turn ---------------------------------------------------------

CeDialogPump dialogPump = nullptr;
void* dialogPumpContext = nullptr;
HWND runningDialog = nullptr;

// WM_ENTERIDLE from the dialog manager's loop: one turn of the script. The
// loop waits for a message next, so one is posted for it.
void serveDialog(HWND owner, HWND dialog) {
    runningDialog = dialog;
    bool more = dialogPump != nullptr && dialogPump(dialog, dialogPumpContext);
    if (!more && IsWindow(dialog)) {
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        // A procedure that leaves the dialog open is ended all the same.
        if (IsWindow(dialog) && IsWindowVisible(dialog)) EndDialog(dialog, IDCANCEL);
    }
    PostMessageW(owner, WM_NULL, 0, 0);
}

// ---- reading the screen --------------------------------------------------------------

// Whether the glyph cell of `unit` at (x, y) of the window's client area is
// drawn inverted: its clear pixels (within `rows`) no longer show the text
// background.
bool cellInverted(HDC dc, int x, int y, WCHAR unit, int rows) {
    const int advance = is_hankaku(unit) ? GetFontHW() : GetFontZW();
    const BYTE* bits = kctrlGlyph(unit);
    int clear = 0, changed = 0;
    for (int row = 0; row < rows && row < GetFontH(); ++row)
        for (int column = 0; column < advance; ++column) {
            bool ink = bits != nullptr &&
                       (bits[row * KCTRL_GLYPH_STRIDE + column / 8] & (0x80 >> (column % 8))) != 0;
            if (ink) continue;
            COLORREF pixel = GetPixel(dc, x + column, y + row);
            if (pixel == CLR_INVALID) continue;
            ++clear;
            if (pixel != TEXT_BACKGROUND) ++changed;
        }
    return clear > 0 && 2 * changed > clear;
}

struct HostWindows {
    std::vector<HWND> topLevel;  // visible, of this thread, top first
};

BOOL CALLBACK collectTopLevel(HWND window, LPARAM context) {
    auto* windows = reinterpret_cast<HostWindows*>(context);
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() &&
        IsWindowVisible(window))
        windows->topLevel.push_back(window);
    return TRUE;
}

}  // namespace

// The handheld's side of the modal loop (platform/dialog.h of the Win32 face).
void ceSetDialogPump(CeDialogPump pump, void* context) {
    dialogPump = pump;
    dialogPumpContext = context;
}

HWND ceActiveDialog() {
    return runningDialog != nullptr && IsWindow(runningDialog) && IsWindowVisible(runningDialog)
               ? runningDialog
               : nullptr;
}

namespace {

// The pixels of the window's surface: a cell is inverted when its clear
// pixels no longer show the text background. Only the rows inside the client
// area can show.
class PixelInversions final : public face::InversionProbe {
  public:
    explicit PixelInversions(HWND shown) : window(shown), dc(GetDC(shown)) {
        GetClientRect(window, &client);
    }
    ~PixelInversions() override { ReleaseDC(window, dc); }
    PixelInversions(const PixelInversions&) = delete;
    PixelInversions& operator=(const PixelInversions&) = delete;
    bool inverted(int x, int top, WCHAR unit) override {
        return cellInverted(dc, x, top, unit, client.bottom - top - 1);
    }

  private:
    HWND window;
    HDC dc;
    RECT client{};
};

void sendButton(int x, int y, DWORD flags) {
    SetCursorPos(x, y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

}  // namespace

namespace face {

// Frameless top-level windows, as the device's application and SIP window are.
const DWORD TOP_LEVEL_STYLE = WS_POPUP | WS_VISIBLE;

HINSTANCE instance() {
    return GetModuleHandleW(nullptr);
}

bool start(const std::string& deviceRoot, std::string* error) {
    // The device's file store is the current drive: its paths are rooted (\Dic).
    if (!SetCurrentDirectoryW(utf8ToUtf16(deviceRoot).c_str())) {
        *error = "cannot use the device root " + deviceRoot;
        return false;
    }
    // The device draws window frames in black; the desktop's default is grey.
    INT frame = COLOR_WINDOWFRAME;
    COLORREF black = RGB(0, 0, 0);
    SetSysColors(1, &frame, &black);
    SetWindowsHookExW(WH_GETMESSAGE, beforeQueuedMessage, nullptr, GetCurrentThreadId());
    SetWindowsHookExW(WH_CALLWNDPROC, beforeSentMessage, nullptr, GetCurrentThreadId());
    return true;
}

bool appMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_ENTERIDLE) return false;
    if (wParam == MSGF_DIALOGBOX) serveDialog(window, reinterpret_cast<HWND>(lParam));
    return true;
}

std::string loadError() {
    return "error " + std::to_string(GetLastError());
}

bool watchModule(HMODULE module, std::string* error) {
    if (hookImport(module, "user32.dll", "MessageBeep", reinterpret_cast<void*>(&recordBeep)))
        return true;
    *error = "the module imports no MessageBeep to watch";
    return false;
}

void optionsEnded() {
    runningDialog = nullptr;
}

// Handles every message waiting, paints included, until none is left.
void pump() {
    MSG message;
    for (int handled = 0; handled < PUMP_LIMIT && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
         ++handled) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void pen(int x, int y, bool down) {
    sendButton(x, y, down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
}

HWND panel(HWND sip) {
    return FindWindowExW(sip, nullptr, yomibo::PANEL_CLASS_NAME, nullptr);
}

HWND composition() {
    HWND confirm = FindWindowW(yomibo::CONFIRM_CLASS_NAME, nullptr);
    return confirm != nullptr && IsWindowVisible(confirm) ? confirm : nullptr;
}

std::vector<DrawnText> texts(HWND window) {
    std::vector<DrawnText> out;
    for (int i = 0, n = ceTextRecordCount(window); i < n; ++i) {
        DrawnText item;
        const WCHAR* text = ceTextRecordItem(window, i, &item.rect);
        if (text == nullptr) break;
        item.text = text;
        out.push_back(item);
    }
    return out;
}

// The candidate inverted is the one whose box shows inverted above its text.
int invertedCandidate(HWND strip, const std::vector<DrawnText>& drawn) {
    HDC dc = GetDC(strip);
    int selected = 0, index = 0;
    for (const DrawnText& text : drawn) {
        ++index;
        int centre = (text.rect.left + text.rect.right) / 2;
        COLORREF above = GetPixel(dc, centre, text.rect.top - 2);
        if (above != CLR_INVALID && above != TEXT_BACKGROUND) selected = index;
    }
    ReleaseDC(strip, dc);
    return selected;
}

std::unique_ptr<InversionProbe> inversionProbe(HWND window) {
    return std::make_unique<PixelInversions>(window);
}

std::vector<UINT> takeBeeps() {
    std::vector<UINT> taken;
    taken.swap(beeps);
    return taken;
}

// The screen, composed window by window from the bottom up, as a 32-bit BMP
// (the Win32 toolchain has no PNG library).
bool shot(const std::string& path) {
    HostWindows windows;
    EnumWindows(collectTopLevel, reinterpret_cast<LPARAM>(&windows));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = SCREEN_WIDTH;
    info.bmiHeader.biHeight = -SCREEN_HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (screen == nullptr || picture == nullptr) {
        if (picture != nullptr) DeleteObject(picture);
        if (screen != nullptr) DeleteDC(screen);
        return false;
    }
    HGDIOBJ previous = SelectObject(screen, picture);
    RECT all{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    FillRect(screen, &all, GetSysColorBrush(COLOR_BACKGROUND));
    for (auto window = windows.topLevel.rbegin(); window != windows.topLevel.rend(); ++window) {
        RECT rect;
        GetWindowRect(*window, &rect);
        HDC dc = GetWindowDC(*window);
        BitBlt(screen, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, dc, 0,
               0, SRCCOPY);
        ReleaseDC(*window, dc);
    }
    GdiFlush();
    const DWORD imageBytes = SCREEN_WIDTH * SCREEN_HEIGHT * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    FILE* out = _wfopen(utf8ToUtf16(path).c_str(), L"wb");
    bool written = out != nullptr && std::fwrite(&file, sizeof file, 1, out) == 1 &&
                   std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                   std::fwrite(bits, imageBytes, 1, out) == 1;
    if (out != nullptr && std::fclose(out) != 0) written = false;
    SelectObject(screen, previous);
    DeleteObject(picture);
    DeleteDC(screen);
    return written;
}

}  // namespace face
