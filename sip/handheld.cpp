// The handheld's host, once for every platform: the application and its
// editor, the module's loading and the host's calls, the host callback, the
// keys and candidates on the screen, `state` and `keys`. What differs between
// the platforms is behind sip/handheld_face.h.
#include "sip/handheld.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "kctrl/kctrl.h"
#include "platform/dialog.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "sip/handheld_face.h"
#include "sip/text.h"

namespace {

// The SIP host's own window classes.
const WCHAR* const APP_CLASS = TEXT("YomiboSipApplication");
const WCHAR* const SIP_CLASS = TEXT("YomiboSipWindow");

// The gap in pixels kept at the left, top and right of the text; nothing in paintEditor stops the
// text at the bottom edge.
constexpr int TEXT_MARGIN = 2;

// The longest result for a 32-bit value is "0xFFFFFFFF", ten characters and the terminator, so 16
// bytes are enough; 13 gives "0xD".
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The editor's text is UTF-16 whatever the platform's WCHAR is.
std::string utf8Of(const std::u16string& text) {
    // Each UTF-16 unit becomes one WCHAR, so a surrogate pair is still two units here even where
    // WCHAR is wider than 16 bits.
    return utf16ToUtf8(std::basic_string<WCHAR>(text.begin(), text.end()));
}

// The pointer lies in the window's extra bytes at offset 0, where WM_CREATE puts it. It is null
// for a message that comes earlier, so callers must test it.
AppEditor* editorOf(HWND window) {
    return reinterpret_cast<AppEditor*>(GetWindowLongPtrW(window, 0));
}

// Draws the editor's text in the 12-pixel font, wrapping at the window's
// width, with a bar at the cursor.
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
    // The index runs one past the last character so that a cursor at the end of the text, or in an
    // empty text, is drawn too; the break below comes before text[i] is read.
    for (size_t i = 0; i <= text.size(); ++i) {
        // The bar is drawn before the wrap test, so a cursor in front of a character that wraps
        // stands at the end of the line above.
        if (i == editor.cursor()) drawCursor(x, y);
        if (i == text.size()) break;
        auto c = static_cast<WCHAR>(text[i]);
        if (c == TEXT('\n')) {
            x = TEXT_MARGIN;
            y += lineHeight;
            continue;
        }
        // A tab is a fixed advance of four half-width cells, not a jump to a tab stop; other
        // characters take one half-width or one full-width cell.
        int advance = c == TEXT('\t') ? 4 * GetFontHW() : is_hankaku(c) ? GetFontHW() : GetFontZW();
        // In a client area 240 pixels wide the limit is 238. With 6-pixel cells, 39 characters
        // starting at x = 2 end at 236, and the 40th would reach 242, so it starts the next line.
        if (x + advance > client.right - TEXT_MARGIN) {
            x = TEXT_MARGIN;
            y += lineHeight;
        }
        if (c != TEXT('\t')) {
            WCHAR one[2] = {c, 0};
            RECT cell{x, y, x + advance, y + GetFontH()};
            KDrawText(dc, one, 1, &cell, 0);
        }
        x += advance;
    }
}

// Handheld::start passes the address of its AppEditor as the creation parameter; WM_CREATE stores
// it in the window and each paint reads the text through it. The editor must therefore outlive the
// window, which Handheld's destructor ensures by destroying the window before its members go.
LRESULT CALLBACK appWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint and EndPaint run even without an editor, because they validate the
            // window; otherwise WM_PAINT would keep coming back.
            HDC dc = BeginPaint(window, &paint);
            if (AppEditor* editor = editorOf(window)) paintEditor(window, dc, *editor);
            EndPaint(window, &paint);
            return 0;
        }
        default:
            // The platform gets the first say on other messages, and DefWindowProcW sees just
            // those it does not take.
            if (face::appMessage(window, message, wParam, lParam)) return 0;
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK sipWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The flag is shared by the whole process: RegisterClassW refuses a name that is already
// registered, so a second Handheld has to reuse the classes of the first.
bool registerHostClasses() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSW app{};
    app.lpfnWndProc = appWindowProc;
    // Room for the editor pointer that WM_CREATE writes and editorOf reads at offset 0; without it
    // SetWindowLongPtrW has no slot to write to.
    app.cbWndExtra = sizeof(void*);
    app.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    app.lpszClassName = APP_CLASS;
    WNDCLASSW sip{};
    sip.lpfnWndProc = sipWindowProc;
    sip.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    sip.lpszClassName = SIP_CLASS;
    registered = RegisterClassW(&app) != 0 && RegisterClassW(&sip) != 0;
    return registered;
}

// A title longer than 511 units is cut to fit, and the zeroed buffer gives an empty string when
// there is no text.
std::basic_string<WCHAR> windowText(HWND window) {
    WCHAR buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// The keyboards by control id, with the names `state` gives them and their tables.
struct KeyboardName {
    int id;
    const char* name;
    // The table ends at the first entry whose width is 0; keyboardKeys relies on that and knows no
    // count.
    const yomibo::KeyItem* keys;
};
// A keyboard added here also needs an id between IDC_KBD_ROMA and IDC_KBD_ENGLISH_SHIFT, since
// visibleKeyboard looks through that range and not through this table.
const KeyboardName KEYBOARD_NAMES[] = {
    {yomibo::IDC_KBD_ROMA, "roma", yomibo::romajiKeys},
    {yomibo::IDC_KBD_KANA, "kana", yomibo::kanaKeys},
    {yomibo::IDC_KBD_ENGLISH, "english", yomibo::englishKeys},
    {yomibo::IDC_KBD_ENGLISH_SHIFT, "english-shift", yomibo::englishShiftKeys},
};

// Null for an id outside the table, which callers report as "none".
const KeyboardName* keyboardNamed(int id) {
    for (const KeyboardName& keyboard : KEYBOARD_NAMES)
        if (keyboard.id == id) return &keyboard;
    return nullptr;
}

// Key labels and values are Shift-JIS; the screen's text is drawn from them.
std::string sjisToUtf8(const char* sjis) {
    // A Shift-JIS character takes one or two bytes and becomes one unit, so a text of
    // KEY_TEXT_SIZE bytes fits with its terminator. The size handed over is in bytes, not units.
    WCHAR units[yomibo::KEY_TEXT_SIZE + 1] = {};
    sjis2unicode(sjis, units, sizeof units);
    return utf16ToUtf8(units);
}

}  // namespace

// The host's IIMCallback: records every call and hands text and keys to the
// focused application.
class HostCallback final : public IIMCallback {
  public:
    // The window is held by reference because Handheld builds the callback before start creates
    // the window; changed() then sees the handle as soon as it is set.
    HostCallback(AppEditor& editor, HWND& window) : app(editor), appWindow(window) {}

    // Just IID_IUnknown is answered; any other id gets a null object and E_NOINTERFACE. No count
    // is raised, as the callback's lifetime does not depend on references.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = static_cast<IIMCallback*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The host owns the callback for its whole life.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // The call is logged by name alone; the information passed in is not read.
    HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO*) override {
        calls.push_back("SetImInfo");
        return S_OK;
    }
    // The key is logged, recorded if asked for, and then given to the editor. Key 13 with flags 0
    // is logged as "SendVirtualKey(0xD,0)"; the recorded delivery leaves the flags out.
    HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE virtualKey, DWORD flags) override {
        std::string call = "SendVirtualKey(";
        call += hex(virtualKey);
        call += ',';
        call += std::to_string(flags);
        call += ')';
        calls.push_back(call);
        if (recording) delivered.push_back({Handheld::Delivery::VIRTUAL_KEY, {}, virtualKey});
        app.key(virtualKey);
        changed();
        return S_OK;
    }
    // Both arrays must hold `count` entries; with a count of 0 neither is read and the lists are
    // logged as "[]". Flags and shift states are logged in hexadecimal, the key and characters in
    // decimal: one 'A' with everything else 0 gives "SendCharEvents(0,0x0,1,[0x0],[65])".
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
        if (recording) {
            std::u16string units;
            // Each character is narrowed to one 16-bit unit, the same way it is given to the
            // editor below.
            for (UINT i = 0; i < count; ++i) units += static_cast<char16_t>(characters[i]);
            delivered.push_back({Handheld::Delivery::CHAR_EVENTS, units, virtualKey});
        }
        for (UINT i = 0; i < count; ++i) app.character(static_cast<char16_t>(characters[i]));
        changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendString(LPCWSTR text, DWORD length) override {
        // The length decides where the text ends, not a terminator, so the caller's buffer need
        // not have one.
        std::basic_string<WCHAR> received(text, length);
        calls.push_back("SendString(" + utf16ToUtf8(received) + ")");
        std::u16string units(received.begin(), received.end());
        if (recording) delivered.push_back({Handheld::Delivery::STRING, units, 0});
        app.insert(units);
        changed();
        return S_OK;
    }

    // Filled whether or not deliveries are recorded, and emptied by both state() and
    // takeDeliveries().
    std::vector<std::string> calls;
    bool recording = false;
    std::vector<Handheld::Delivery> delivered;

  private:
    // This merely marks the window as out of date; the drawing happens when messages are next
    // pumped, normally by the refresh() that ends the host's command. Before start there is no
    // window to mark.
    void changed() {
        if (appWindow != nullptr) InvalidateRect(appWindow, nullptr, TRUE);
    }
    AppEditor& app;
    HWND& appWindow;
};

Handheld::Handheld() : callback(std::make_unique<HostCallback>(app, appWin)) {}

// The module goes first, while the SIP window it was given and the callback it may hold still
// exist; the callback is a member, so it is destroyed after this body.
Handheld::~Handheld() {
    unload();
    if (appWin != nullptr) DestroyWindow(appWin);
    if (sip != nullptr) DestroyWindow(sip);
}

bool Handheld::start(const std::string& deviceRoot) {
    if (!face::start(deviceRoot, &error)) return false;
    if (!registerHostClasses()) {
        error = "cannot create the screen";
        return false;
    }
    // The application draws its text with the kanji library as well.
    if (!InitKanjiControls(nullptr)) {
        error = "cannot load the font";
        return false;
    }
    // The application takes the rows from 0 to 239 and the SIP window the 80 rows from 240 down.
    // The last argument is what WM_CREATE finds in lpCreateParams.
    appWin = CreateWindowExW(0, APP_CLASS, TEXT("Notes"), face::TOP_LEVEL_STYLE, 0, 0, SCREEN_WIDTH,
                             SIP_TOP, nullptr, nullptr, face::instance(), &app);
    sip = CreateWindowExW(0, SIP_CLASS, TEXT("SIP"), face::TOP_LEVEL_STYLE, 0, SIP_TOP,
                          SCREEN_WIDTH, SIP_HEIGHT, nullptr, nullptr, face::instance(), nullptr);
    refresh();
    return appWin != nullptr && sip != nullptr;
}

// A second call does not load again, even with another path: it reports whether an input method is
// held. A failed load ends with module null, so it can be tried anew.
bool Handheld::load(const std::string& modulePath) {
    if (module != nullptr) return inputMethod != nullptr;
    module = LoadLibraryW(utf8ToUtf16(modulePath).c_str());
    if (module == nullptr) {
        error = "cannot load the module " + modulePath + ": " + face::loadError();
        return false;
    }
    // The watch is set before DllGetClassObject is called, so it is in place by the time the input
    // method is created.
    if (!face::watchModule(module, &error)) {
        unload();
        return false;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectProc>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    // The tests run in order and stop at the first failure, so the factory is used only once it
    // has been obtained.
    if (getClassObject == nullptr ||
        FAILED(getClassObject(yomibo::CLSID_InputMethod, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IInputMethod,
                                       reinterpret_cast<void**>(&inputMethod)))) {
        error = "the module gives no input method";
        // A factory obtained before CreateInstance failed is released here too; `error` keeps its
        // text, as unload does not touch it.
        unload();
        return false;
    }
    return true;
}

// Objects are let go before the library, because the code of their Release lies in the module and
// is gone after FreeLibrary. Each pointer is tested and then cleared, so this also serves a
// half-finished load and a repeated call.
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

// True means that there was an object to ask, not that it agreed: the outcome of Select is kept in
// `selected`, which state() reports once a selection has been tried.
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
    // The input method gets a plain pointer; Handheld keeps ownership, and its destructor unloads
    // the module before the callback is destroyed.
    inputMethod->RegisterCallback(callback.get());
    refresh();
    return true;
}

bool Handheld::show() {
    if (inputMethod == nullptr) return false;
    // The SIP window is made visible before the input method is told, so Showing already runs with
    // its parent on the screen.
    ShowWindow(sip, SW_SHOW);
    inputMethod->Showing();
    refresh();
    return true;
}

// Unlike show, this changes no window of the host; the input method is told and the SIP window
// stays as it is.
bool Handheld::hide() {
    if (inputMethod == nullptr) return false;
    inputMethod->Hiding();
    refresh();
    return true;
}

bool Handheld::options() {
    if (inputMethod == nullptr) return false;
    inputMethod->UserOptionsDlg(appWin);
    face::optionsEnded();
    refresh();
    return true;
}

// Host commands end here so that waiting messages and paints are handled before anyone reads the
// screen; what candidates() and state() report comes from those paints.
void Handheld::refresh() {
    face::pump();
}

// Coordinates are screen pixels, as keyPoint and candidatePoint give them, not those of a window.
void Handheld::penDown(int x, int y) {
    face::pen(x, y, true);
    refresh();
}

void Handheld::penUp(int x, int y) {
    face::pen(x, y, false);
    refresh();
}

// The character bypasses HostCallback, so it appears neither among the logged calls nor among the
// deliveries.
void Handheld::typeIntoApplication(char16_t character) {
    app.character(character);
    if (appWin != nullptr) InvalidateRect(appWin, nullptr, TRUE);
    refresh();
}

// The argument is ignored; the platform finds the panel from the SIP window. Null before start or
// while the module has no panel.
HWND Handheld::findPanelWindow(const wchar_t*) const {
    return sip != nullptr ? face::panel(sip) : nullptr;
}

HWND Handheld::visibleKeyboard() const {
    HWND panel = findPanelWindow();
    if (panel == nullptr) return nullptr;
    // The walk needs the four keyboard ids to be consecutive, and the first visible one wins.
    for (int id = yomibo::IDC_KBD_ROMA; id <= yomibo::IDC_KBD_ENGLISH_SHIFT; ++id) {
        HWND keyboard = GetDlgItem(panel, id);
        if (keyboard != nullptr && IsWindowVisible(keyboard)) return keyboard;
    }
    return nullptr;
}

// A keyboard asked for by name is returned even while hidden; just the empty name requires
// visibility. Null when the name is unknown or there is no panel.
HWND Handheld::keyboardWindow(const std::string& name) const {
    if (name.empty()) return visibleKeyboard();
    HWND panel = findPanelWindow();
    if (panel == nullptr) return nullptr;
    for (const KeyboardName& keyboard : KEYBOARD_NAMES)
        if (name == keyboard.name) return GetDlgItem(panel, keyboard.id);
    return nullptr;
}

// False is for an unknown name alone. A known or empty name without a window returns true with
// "none" and no keys, so callers must not take true to mean that a keyboard was found.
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
    // For a hidden keyboard the positions are still worked out, but no key counts as covered,
    // since a hit test would then find other windows everywhere.
    bool shown = IsWindowVisible(window) != 0;
    for (const yomibo::KeyItem* key = keyboard->keys; key->width != 0; ++key) {
        ScreenKey out{key->label, key->value, {}, {}, false};
        // The table's positions are relative to the keyboard window, so each corner is moved to
        // the screen; the size stays as it is.
        POINT corner{key->left, key->top};
        ClientToScreen(window, &corner);
        out.rect = RECT{corner.x, corner.y, corner.x + key->width, corner.y + key->height};
        // Hit tests exclude the left and top edges, so the centre is rounded inwards.
        out.centre = POINT{key->left + (key->width + 1) / 2, key->top + (key->height + 1) / 2};
        // Up to here the centre is in the keyboard's coordinates: a key 20 wide at left 40 has its
        // centre at 40 + 21 / 2 = 50, and one 1 wide at 41, just off the excluded left edge.
        ClientToScreen(window, &out.centre);
        // The key is covered when the window that would receive a pen at its centre is any other
        // than the keyboard itself.
        out.covered = shown && WindowFromPoint(out.centre) != window;
        keys->push_back(std::move(out));
    }
    return true;
}

// The first key with the label that a pen can reach (the strip covers the
// romaji keyboard's top row, whose - and = come again in its bottom row), else
// the first with the label, where the pen lands on whatever covers it.
bool Handheld::keyPoint(const std::string& sjisLabel, POINT* screen) const {
    std::string shown;
    std::vector<ScreenKey> keys;
    // The result needs no test: the empty name is accepted, and with no visible keyboard the list
    // stays empty and the search below fails.
    keyboardKeys("", &shown, &keys);
    const ScreenKey* found = nullptr;
    for (const ScreenKey& key : keys) {
        // The label is compared byte for byte, so the caller must pass Shift-JIS, not UTF-8.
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

// The point is found once and used for both strokes, so the pen lifts where it went down even if
// the press changed the keyboard.
bool Handheld::tapLabel(const std::string& sjisLabel) {
    POINT centre;
    if (!keyPoint(sjisLabel, &centre)) return false;
    penDown(centre.x, centre.y);
    penUp(centre.x, centre.y);
    return true;
}

// The items are those of the strip's last paint; changes not yet pumped are missing, so a caller
// needs a refresh() beforehand.
std::vector<Handheld::ScreenCandidate> Handheld::candidates() const {
    std::vector<ScreenCandidate> out;
    HWND panel = findPanelWindow();
    HWND strip = panel != nullptr ? GetDlgItem(panel, yomibo::IDC_CANDIDATES) : nullptr;
    if (strip == nullptr || !IsWindowVisible(strip)) return out;
    for (const face::DrawnText& text : face::texts(strip)) {
        const RECT& box = text.rect;
        POINT corner{box.left, box.top};
        // Halves are rounded down: a box from 10 to 31 has its centre at 20.
        POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        ClientToScreen(strip, &corner);
        ClientToScreen(strip, &centre);
        out.push_back({std::u16string(text.text.begin(), text.text.end()),
                       RECT{corner.x, corner.y, corner.x + box.right - box.left,
                            corner.y + box.bottom - box.top},
                       centre});
    }
    return out;
}

bool Handheld::candidatePoint(int n, POINT* screen) const {
    std::vector<ScreenCandidate> drawn = candidates();
    // With five candidates drawn, 1 to 5 are accepted and 0 and 6 refused; the size is made an int
    // so that a negative n compares correctly.
    if (n < 1 || n > static_cast<int>(drawn.size())) return false;
    *screen = drawn[n - 1].centre;
    return true;
}

bool Handheld::pick(int n) {
    POINT centre;
    if (!candidatePoint(n, &centre)) return false;
    penDown(centre.x, centre.y);
    penUp(centre.x, centre.y);
    return true;
}

// Reading the state also uses it up: the logged calls and the beeps are cleared, so the next call
// reports just what came after. Recorded deliveries are left alone.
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

    // Items are counted from 1 in "selected", so 0 stands for none.
    json strip = {{"visible", false}, {"items", json::array()}, {"selected", 0}};
    HWND stripWindow = panel != nullptr ? GetDlgItem(panel, yomibo::IDC_CANDIDATES) : nullptr;
    if (stripWindow != nullptr && IsWindowVisible(stripWindow)) {
        // One reading of the texts serves both the items and the inversion test, which keeps the
        // selected number in step with the list.
        std::vector<face::DrawnText> texts = face::texts(stripWindow);
        strip["visible"] = true;
        for (const face::DrawnText& text : texts) strip["items"].push_back(utf16ToUtf8(text.text));
        strip["selected"] = face::invertedCandidate(stripWindow, texts);
    }
    out["strip"] = strip;

    json composition = {{"visible", false}, {"text", ""}, {"reading", ""}};
    if (HWND confirm = face::composition()) {
        std::basic_string<WCHAR> line, inverted;
        std::unique_ptr<face::InversionProbe> probe = face::inversionProbe(confirm);
        for (const face::DrawnText& text : face::texts(confirm)) {
            line += text.text;
            int x = text.rect.left;
            for (WCHAR c : text.text) {
                // The reading is the part drawn inverted, gathered cell by cell over all the
                // texts. With 6-pixel and 12-pixel cells, a text at 10 with a half-width and then
                // a full-width character is probed at 10 and 16.
                if (probe->inverted(x, text.rect.top, c)) inverted += c;
                x += is_hankaku(c) ? GetFontHW() : GetFontZW();
            }
        }
        composition = {
            {"visible", true}, {"text", utf16ToUtf8(line)}, {"reading", utf16ToUtf8(inverted)}};
    }
    out["composition"] = composition;
    out["app"] = utf8Of(app.text());
    out["calls"] = callback->calls;
    callback->calls.clear();

    json beeps = json::array();
    // Any type other than the error and information ones is reported as "ok".
    for (UINT type : face::takeBeeps())
        beeps.push_back(type == MB_ICONERROR         ? "error"
                        : type == MB_ICONINFORMATION ? "info"
                                                     : "ok");
    out["beeps"] = beeps;

    // The key is absent until select() has been tried, which sets "never asked" apart from
    // "refused".
    if (selectTried) out["selected"] = selected;

    json dialog = nullptr;
    if (HWND active = ceActiveDialog()) {
        WCHAR directory[MAX_PATH] = {};
        GetDlgItemTextW(active, yomibo::IDC_BASEDIR, directory, MAX_PATH);
        LRESULT layout = SendDlgItemMessageW(active, yomibo::IDC_LAYOUT, CB_GETCURSEL, 0, 0);
        WCHAR layoutText[32] = {};
        // CB_GETLBTEXT takes no buffer size, so the length is checked first: 31 units and the
        // terminator just fit. With no selection the index is negative, and then, as with a longer
        // text, the layout stays empty.
        if (layout >= 0 &&
            SendDlgItemMessageW(active, yomibo::IDC_LAYOUT, CB_GETLBTEXTLEN, layout, 0) < 32)
            SendDlgItemMessageW(active, yomibo::IDC_LAYOUT, CB_GETLBTEXT, layout,
                                reinterpret_cast<LPARAM>(layoutText));
        dialog = {
            {"title", utf16ToUtf8(windowText(active))},
            {"dir", utf16ToUtf8(directory)},
            {"layout", utf16ToUtf8(layoutText)},
            {"learn", SendDlgItemMessageW(active, yomibo::IDC_LEARN, BM_GETCHECK, 0, 0) != 0},
            {"predict", SendDlgItemMessageW(active, yomibo::IDC_PREDICT, BM_GETCHECK, 0, 0) != 0}};
    }
    out["dialog"] = dialog;
    return out.dump();
}

// Turning recording off drops deliveries not yet taken; turning it on again starts from an empty
// list.
void Handheld::recordDeliveries(bool on) {
    callback->recording = on;
    if (!on) callback->delivered.clear();
}

std::vector<Handheld::Delivery> Handheld::takeDeliveries() {
    std::vector<Delivery> out;
    // The swap hands over the whole list and leaves an empty one behind, so no delivery is
    // returned twice.
    out.swap(callback->delivered);
    callback->calls.clear();
    return out;
}

bool Handheld::keys(const std::string& name, std::string* text) {
    using json = nlohmann::ordered_json;
    refresh();
    std::string shown;
    std::vector<ScreenKey> keyList;
    // On an unknown name `text` is left untouched.
    if (!keyboardKeys(name, &shown, &keyList)) return false;
    // The rectangle is written as a position and a size, so right and bottom edges have to be
    // added up by the reader; x and y are the point for the pen.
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
    // Candidates are listed just when the keyboard asked for is the one on the screen: asking for
    // "kana" while "roma" is visible gives an empty array.
    if (window != nullptr && window == visibleKeyboard()) {
        for (const ScreenCandidate& candidate : candidates()) {
            json item = {{"text", utf8Of(candidate.text)}};
            rect(item, candidate.rect, candidate.centre);
            out["candidates"].push_back(std::move(item));
        }
    }
    *text = out.dump();
    return true;
}

bool Handheld::shot(const std::string& path) {
    // Waiting paints are handled first, so the image shows the effect of the last event.
    refresh();
    return face::shot(path);
}
