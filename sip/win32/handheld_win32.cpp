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
#include <nlohmann/json.hpp>
#include <vector>

#include "kctrl/kctrl.h"
#include "platform/dialog.h"
#include "platform/screen.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "sip/handheld.h"
#include "sip/text.h"

namespace {

const WCHAR* const APP_CLASS = L"YomiboSipApplication";
const WCHAR* const SIP_CLASS = L"YomiboSipWindow";
constexpr int TEXT_MARGIN = 2;
constexpr COLORREF TEXT_BACKGROUND = RGB(255, 255, 255);
// A bound on the messages handled after one event: a window that never
// validates itself must not hang the host.
constexpr int PUMP_LIMIT = 100000;

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::u16string editorText(const WCHAR* text, size_t length) {
    return std::u16string(text, text + length);
}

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

// ---- the application -----------------------------------------------------------------

AppEditor* editorOf(HWND window) {
    return reinterpret_cast<AppEditor*>(GetWindowLongPtrW(window, 0));
}

// Draws the editor's text in the 12-pixel font, wrapping at the window's
// width, with a bar at the cursor (as the Linux handheld does).
void paintEditor(HWND window, HDC dc, const AppEditor& editor) {
    RECT client;
    GetClientRect(window, &client);
    const int lineHeight = GetFontH() + 1;
    int x = TEXT_MARGIN, y = TEXT_MARGIN;
    const std::u16string& text = editor.text();
    auto drawCursor = [&](int cx, int cy) {
        RECT bar{cx, cy, cx + 1, cy + GetFontH()};
        FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    };
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == editor.cursor()) drawCursor(x, y);
        if (i == text.size()) break;
        WCHAR c = static_cast<WCHAR>(text[i]);
        if (c == L'\n') {
            x = TEXT_MARGIN;
            y += lineHeight;
            continue;
        }
        int advance = c == L'\t' ? 4 * GetFontHW() : is_hankaku(c) ? GetFontHW() : GetFontZW();
        if (x + advance > client.right - TEXT_MARGIN) {
            x = TEXT_MARGIN;
            y += lineHeight;
        }
        if (c != L'\t') {
            WCHAR one[2] = {c, 0};
            RECT cell{x, y, x + advance, y + GetFontH()};
            KDrawText(dc, one, 1, &cell, 0);
        }
        x += advance;
    }
}

LRESULT CALLBACK appWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            if (AppEditor* editor = editorOf(window)) paintEditor(window, dc, *editor);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ENTERIDLE:
            if (wParam == MSGF_DIALOGBOX) serveDialog(window, reinterpret_cast<HWND>(lParam));
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool registerHostClasses() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSW app{};
    app.lpfnWndProc = appWindowProc;
    app.cbWndExtra = sizeof(void*);
    app.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    app.lpszClassName = APP_CLASS;
    WNDCLASSW sip{};
    sip.lpfnWndProc = DefWindowProcW;
    sip.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    sip.lpszClassName = SIP_CLASS;
    registered = RegisterClassW(&app) != 0 && RegisterClassW(&sip) != 0;
    return registered;
}

std::basic_string<WCHAR> windowText(HWND window) {
    WCHAR buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// ---- reading the screen --------------------------------------------------------------

struct DrawnText {
    RECT rect;
    std::basic_string<WCHAR> text;
};

std::vector<DrawnText> textsOf(HWND window) {
    std::vector<DrawnText> texts;
    for (int i = 0, n = ceTextRecordCount(window); i < n; ++i) {
        DrawnText item;
        const WCHAR* text = ceTextRecordItem(window, i, &item.rect);
        if (text == nullptr) break;
        item.text = text;
        texts.push_back(item);
    }
    return texts;
}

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

// The keyboards by control id, with the names `state` gives them and their tables.
struct KeyboardName {
    int id;
    const char* name;
    const KeyItem* keys;
};
const KeyboardName KEYBOARD_NAMES[] = {
    {IDC_KBD_ROMA, "roma", romajiKeys},
    {IDC_KBD_KANA, "kana", kanaKeys},
    {IDC_KBD_ENGLISH, "english", englishKeys},
    {IDC_KBD_ENGLISH_SHIFT, "english-shift", englishShiftKeys},
};

const KeyboardName* keyboardNamed(int id) {
    for (const KeyboardName& keyboard : KEYBOARD_NAMES)
        if (keyboard.id == id) return &keyboard;
    return nullptr;
}

std::string sjisToUtf8(const char* sjis) {
    WCHAR units[256] = {};
    int count = MultiByteToWideChar(932, 0, sjis, -1, units, 256);
    return count > 0 ? utf16ToUtf8(std::basic_string<WCHAR>(units, static_cast<size_t>(count - 1)))
                     : std::string();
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

// The host's IIMCallback: records every call and hands text and keys to the
// focused application.
class HostCallback final : public IIMCallback {
  public:
    HostCallback(AppEditor& editor, HWND& window) : app(editor), appWindow(window) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = static_cast<IIMCallback*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO*) override {
        calls.push_back("SetImInfo");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE virtualKey, DWORD flags) override {
        std::string call = "SendVirtualKey(";
        call += hex(virtualKey);
        call += ',';
        call += std::to_string(flags);
        call += ')';
        calls.push_back(call);
        app.key(virtualKey);
        changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendCharEvents(UINT virtualKey, UINT keyFlags, UINT count,
                                             UINT* shiftStates, UINT* characters) override {
        std::string call = "SendCharEvents(";
        call += std::to_string(virtualKey);
        call += ',';
        call += hex(keyFlags);
        call += ',';
        call += std::to_string(count);
        call += ",[";
        for (UINT i = 0; i < count; ++i) {
            if (i) call += ',';
            call += hex(shiftStates[i]);
        }
        call += "],[";
        for (UINT i = 0; i < count; ++i) {
            if (i) call += ',';
            call += std::to_string(characters[i]);
        }
        call += "])";
        calls.push_back(call);
        for (UINT i = 0; i < count; ++i) app.character(static_cast<char16_t>(characters[i]));
        changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendString(LPCWSTR text, DWORD length) override {
        std::basic_string<WCHAR> received(text, length);
        calls.push_back("SendString(" + utf16ToUtf8(received) + ")");
        app.insert(editorText(text, length));
        changed();
        return S_OK;
    }

    std::vector<std::string> calls;

  private:
    void changed() {
        if (appWindow != nullptr) InvalidateRect(appWindow, nullptr, TRUE);
    }
    AppEditor& app;
    HWND& appWindow;
};

Handheld::Handheld() : callback(std::make_unique<HostCallback>(app, appWin)) {}

Handheld::~Handheld() {
    unload();
    if (appWin != nullptr) DestroyWindow(appWin);
    if (sip != nullptr) DestroyWindow(sip);
}

bool Handheld::start(const std::string& deviceRoot) {
    // The device's file store is the current drive: its paths are rooted (\Dic).
    if (!SetCurrentDirectoryW(utf8ToUtf16(deviceRoot).c_str())) {
        error = "cannot use the device root " + deviceRoot;
        return false;
    }
    // The device draws window frames in black; the desktop's default is grey.
    INT frame = COLOR_WINDOWFRAME;
    COLORREF black = RGB(0, 0, 0);
    SetSysColors(1, &frame, &black);
    SetWindowsHookExW(WH_GETMESSAGE, beforeQueuedMessage, nullptr, GetCurrentThreadId());
    SetWindowsHookExW(WH_CALLWNDPROC, beforeSentMessage, nullptr, GetCurrentThreadId());
    if (!registerHostClasses()) {
        error = "cannot create the screen";
        return false;
    }
    if (!InitKanjiControls(nullptr)) {
        error = "cannot load the font";
        return false;
    }
    // Frameless top-level windows, as the device's application and SIP window are.
    appWin = CreateWindowExW(0, APP_CLASS, L"Notes", WS_POPUP | WS_VISIBLE, 0, 0, SCREEN_WIDTH,
                             SIP_TOP, nullptr, nullptr, GetModuleHandleW(nullptr), &app);
    sip = CreateWindowExW(0, SIP_CLASS, L"SIP", WS_POPUP | WS_VISIBLE, 0, SIP_TOP, SCREEN_WIDTH,
                          SIP_HEIGHT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    refresh();
    return appWin != nullptr && sip != nullptr;
}

bool Handheld::load(const std::string& modulePath) {
    if (module != nullptr) return inputMethod != nullptr;
    module = LoadLibraryW(utf8ToUtf16(modulePath).c_str());
    if (module == nullptr) {
        error =
            "cannot load the module " + modulePath + ": error " + std::to_string(GetLastError());
        return false;
    }
    if (!hookImport(module, "user32.dll", "MessageBeep", reinterpret_cast<void*>(&recordBeep))) {
        error = "the module imports no MessageBeep to watch";
        unload();
        return false;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectProc>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (getClassObject == nullptr ||
        FAILED(getClassObject(CLSID_InputMethod, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IInputMethod,
                                       reinterpret_cast<void**>(&inputMethod)))) {
        error = "the module gives no input method";
        unload();
        return false;
    }
    return true;
}

void Handheld::unload() {
    if (inputMethod != nullptr) {
        if (selected) inputMethod->Deselect();
        inputMethod->Release();
        inputMethod = nullptr;
    }
    if (factory != nullptr) {
        factory->Release();
        factory = nullptr;
    }
    selected = false;
    if (module != nullptr) {
        FreeLibrary(module);
        module = nullptr;
    }
    refresh();
}

bool Handheld::select() {
    if (inputMethod == nullptr) return false;
    selectTried = true;
    selected = SUCCEEDED(inputMethod->Select(sip));
    refresh();
    return true;
}

bool Handheld::deselect() {
    if (inputMethod == nullptr) return false;
    inputMethod->Deselect();
    selected = false;
    refresh();
    return true;
}

bool Handheld::registerCallback() {
    if (inputMethod == nullptr) return false;
    inputMethod->RegisterCallback(callback.get());
    refresh();
    return true;
}

bool Handheld::show() {
    if (inputMethod == nullptr) return false;
    ShowWindow(sip, SW_SHOW);
    inputMethod->Showing();
    refresh();
    return true;
}

bool Handheld::hide() {
    if (inputMethod == nullptr) return false;
    inputMethod->Hiding();
    refresh();
    return true;
}

bool Handheld::options() {
    if (inputMethod == nullptr) return false;
    inputMethod->UserOptionsDlg(appWin);
    runningDialog = nullptr;
    refresh();
    return true;
}

// Handles every message waiting, paints included, until none is left.
void Handheld::refresh() {
    MSG message;
    for (int handled = 0; handled < PUMP_LIMIT && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
         ++handled) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

namespace {
void sendButton(int x, int y, DWORD flags) {
    SetCursorPos(x, y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}
}  // namespace

void Handheld::penDown(int x, int y) {
    sendButton(x, y, MOUSEEVENTF_LEFTDOWN);
    refresh();
}

void Handheld::penUp(int x, int y) {
    sendButton(x, y, MOUSEEVENTF_LEFTUP);
    refresh();
}

HWND Handheld::findPanelWindow(const wchar_t*) const {
    return sip != nullptr ? FindWindowExW(sip, nullptr, PANEL_CLASS_NAME, nullptr) : nullptr;
}

HWND Handheld::visibleKeyboard() const {
    HWND panel = findPanelWindow();
    if (panel == nullptr) return nullptr;
    for (int id = IDC_KBD_ROMA; id <= IDC_KBD_ENGLISH_SHIFT; ++id) {
        HWND keyboard = GetDlgItem(panel, id);
        if (keyboard != nullptr && IsWindowVisible(keyboard)) return keyboard;
    }
    return nullptr;
}

HWND Handheld::keyboardWindow(const std::string& name) const {
    if (name.empty()) return visibleKeyboard();
    HWND panel = findPanelWindow();
    if (panel == nullptr) return nullptr;
    for (const KeyboardName& keyboard : KEYBOARD_NAMES)
        if (name == keyboard.name) return GetDlgItem(panel, keyboard.id);
    return nullptr;
}

bool Handheld::keyboardKeys(const std::string& name, std::string* shownName,
                            std::vector<ScreenKey>* keys) const {
    keys->clear();
    *shownName = "none";
    bool known = name.empty();
    for (const KeyboardName& keyboard : KEYBOARD_NAMES) known = known || name == keyboard.name;
    if (!known) return false;
    HWND window = keyboardWindow(name);
    const KeyboardName* keyboard =
        window != nullptr ? keyboardNamed(GetDlgCtrlID(window)) : nullptr;
    if (keyboard == nullptr) return true;
    *shownName = keyboard->name;
    bool shown = IsWindowVisible(window) != 0;
    for (const KeyItem* key = keyboard->keys; key->width != 0; ++key) {
        ScreenKey out{key->label, key->value, {}, {}, false};
        POINT corner{key->left, key->top};
        ClientToScreen(window, &corner);
        out.rect = RECT{corner.x, corner.y, corner.x + key->width, corner.y + key->height};
        // Hit tests exclude the left and top edges, so the centre is rounded inwards.
        out.centre = POINT{key->left + (key->width + 1) / 2, key->top + (key->height + 1) / 2};
        ClientToScreen(window, &out.centre);
        out.covered = shown && WindowFromPoint(out.centre) != window;
        keys->push_back(std::move(out));
    }
    return true;
}

// The first key with the label that a pen can reach, else the first with the
// label (as the Linux handheld chooses).
bool Handheld::keyPoint(const std::string& sjisLabel, POINT* screen) const {
    std::string shown;
    std::vector<ScreenKey> keys;
    keyboardKeys("", &shown, &keys);
    const ScreenKey* found = nullptr;
    for (const ScreenKey& key : keys) {
        if (key.label != sjisLabel) continue;
        if (found == nullptr) found = &key;
        if (!key.covered) {
            found = &key;
            break;
        }
    }
    if (found == nullptr) return false;
    *screen = found->centre;
    return true;
}

bool Handheld::tapLabel(const std::string& sjisLabel) {
    POINT centre;
    if (!keyPoint(sjisLabel, &centre)) return false;
    penDown(centre.x, centre.y);
    penUp(centre.x, centre.y);
    return true;
}

std::vector<Handheld::ScreenCandidate> Handheld::candidates() const {
    std::vector<ScreenCandidate> out;
    HWND panel = findPanelWindow();
    HWND strip = panel != nullptr ? GetDlgItem(panel, IDC_CANDIDATES) : nullptr;
    if (strip == nullptr || !IsWindowVisible(strip)) return out;
    for (const DrawnText& text : textsOf(strip)) {
        const RECT& box = text.rect;
        POINT corner{box.left, box.top};
        POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        ClientToScreen(strip, &corner);
        ClientToScreen(strip, &centre);
        out.push_back({editorText(text.text.c_str(), text.text.size()),
                       RECT{corner.x, corner.y, corner.x + box.right - box.left,
                            corner.y + box.bottom - box.top},
                       centre});
    }
    return out;
}

bool Handheld::candidatePoint(int n, POINT* screen) const {
    std::vector<ScreenCandidate> drawn = candidates();
    if (n < 1 || n > static_cast<int>(drawn.size())) return false;
    *screen = drawn[n - 1].centre;
    return true;
}

bool Handheld::keys(const std::string& name, std::string* text) {
    using json = nlohmann::ordered_json;
    refresh();
    std::string shown;
    std::vector<ScreenKey> keyList;
    if (!keyboardKeys(name, &shown, &keyList)) return false;
    auto rect = [](json& item, const RECT& r, const POINT& centre) {
        item["left"] = r.left;
        item["top"] = r.top;
        item["width"] = r.right - r.left;
        item["height"] = r.bottom - r.top;
        item["x"] = centre.x;
        item["y"] = centre.y;
    };
    json out;
    out["keyboard"] = shown;
    out["keys"] = json::array();
    for (const ScreenKey& key : keyList) {
        json item = {{"label", sjisToUtf8(key.label.c_str())},
                     {"value", sjisToUtf8(key.value.c_str())}};
        rect(item, key.rect, key.centre);
        item["covered"] = key.covered;
        out["keys"].push_back(std::move(item));
    }
    out["candidates"] = json::array();
    HWND window = keyboardWindow(name);
    if (window != nullptr && window == visibleKeyboard()) {
        for (const ScreenCandidate& candidate : candidates()) {
            std::basic_string<WCHAR> units(candidate.text.begin(), candidate.text.end());
            json item = {{"text", utf16ToUtf8(units)}};
            rect(item, candidate.rect, candidate.centre);
            out["candidates"].push_back(std::move(item));
        }
    }
    *text = out.dump();
    return true;
}

bool Handheld::pick(int n) {
    POINT centre;
    if (!candidatePoint(n, &centre)) return false;
    penDown(centre.x, centre.y);
    penUp(centre.x, centre.y);
    return true;
}

std::string Handheld::state() {
    using json = nlohmann::ordered_json;
    refresh();
    json out;
    HWND panel = findPanelWindow();

    std::string keyboardName = "none";
    if (HWND keyboard = visibleKeyboard())
        if (const KeyboardName* named = keyboardNamed(GetDlgCtrlID(keyboard)))
            keyboardName = named->name;
    out["keyboard"] = keyboardName;

    json strip = {{"visible", false}, {"items", json::array()}, {"selected", 0}};
    HWND stripWindow = panel != nullptr ? GetDlgItem(panel, IDC_CANDIDATES) : nullptr;
    if (stripWindow != nullptr && IsWindowVisible(stripWindow)) {
        strip["visible"] = true;
        HDC dc = GetDC(stripWindow);
        int index = 0;
        for (const DrawnText& text : textsOf(stripWindow)) {
            ++index;
            strip["items"].push_back(utf16ToUtf8(text.text));
            // The candidate inverted is the one whose box shows inverted above its text.
            int centre = (text.rect.left + text.rect.right) / 2;
            COLORREF above = GetPixel(dc, centre, text.rect.top - 2);
            if (above != CLR_INVALID && above != TEXT_BACKGROUND) strip["selected"] = index;
        }
        ReleaseDC(stripWindow, dc);
    }
    out["strip"] = strip;

    json composition = {{"visible", false}, {"text", ""}, {"reading", ""}};
    HWND confirm = FindWindowW(CONFIRM_CLASS_NAME, nullptr);
    if (confirm != nullptr && IsWindowVisible(confirm)) {
        std::basic_string<WCHAR> line, inverted;
        HDC dc = GetDC(confirm);
        RECT client;
        GetClientRect(confirm, &client);
        for (const DrawnText& text : textsOf(confirm)) {
            line += text.text;
            int x = text.rect.left;
            for (WCHAR c : text.text) {
                // Only the rows inside the client area can show.
                if (cellInverted(dc, x, text.rect.top, c, client.bottom - text.rect.top - 1))
                    inverted += c;
                x += is_hankaku(c) ? GetFontHW() : GetFontZW();
            }
        }
        ReleaseDC(confirm, dc);
        composition = {
            {"visible", true}, {"text", utf16ToUtf8(line)}, {"reading", utf16ToUtf8(inverted)}};
    }
    out["composition"] = composition;
    std::basic_string<WCHAR> appText(app.text().begin(), app.text().end());
    out["app"] = utf16ToUtf8(appText);
    out["calls"] = callback->calls;
    callback->calls.clear();

    json beepList = json::array();
    for (UINT type : beeps)
        beepList.push_back(type == MB_ICONERROR         ? "error"
                           : type == MB_ICONINFORMATION ? "info"
                                                        : "ok");
    beeps.clear();
    out["beeps"] = beepList;

    if (selectTried) out["selected"] = selected;

    json dialog = nullptr;
    if (HWND active = ceActiveDialog()) {
        WCHAR directory[MAX_PATH] = {};
        GetDlgItemTextW(active, IDC_BASEDIR, directory, MAX_PATH);
        LRESULT layout = SendDlgItemMessageW(active, IDC_LAYOUT, CB_GETCURSEL, 0, 0);
        WCHAR layoutText[32] = {};
        if (layout >= 0 && SendDlgItemMessageW(active, IDC_LAYOUT, CB_GETLBTEXTLEN, layout, 0) < 32)
            SendDlgItemMessageW(active, IDC_LAYOUT, CB_GETLBTEXT, layout,
                                reinterpret_cast<LPARAM>(layoutText));
        dialog = {{"title", utf16ToUtf8(windowText(active))},
                  {"dir", utf16ToUtf8(directory)},
                  {"layout", utf16ToUtf8(layoutText)},
                  {"learn", SendDlgItemMessageW(active, IDC_LEARN, BM_GETCHECK, 0, 0) != 0},
                  {"predict", SendDlgItemMessageW(active, IDC_PREDICT, BM_GETCHECK, 0, 0) != 0}};
    }
    out["dialog"] = dialog;
    return out.dump();
}

// The screen, composed window by window from the bottom up, as a 32-bit BMP
// (the Win32 toolchain has no PNG library).
bool Handheld::shot(const std::string& path) {
    refresh();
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
