// The panel's test host, without a test framework: what the module's attach sets
// up, a screen with a SIP window, the module state as a fresh load leaves it, a
// panel in the SIP window, taps through the platform's pen input, the clipboard,
// and the small dictionary the panel runs over. Shared by the panel tests, the
// input method's test and the panel fuzz target; not part of the module.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "panel/panel_window.h"
#include "platform/resource.h"
#include "platform/sip.h"

namespace yomibo {

namespace panel_test {

// The handheld's screen.
constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 320;
// Where the panel's SIP window lies when the test does not choose.
constexpr int SIP_TOP = 172;

// A host callback that takes every call and does nothing; a test's own
// callback overrides what it looks at. One object lives as long as the test.
class SilentCallback : public IIMCallback {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SendCharEvents(UINT, UINT, UINT, UINT*, UINT*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendString(LPCWSTR, DWORD) override { return S_OK; }
};

// The instance the host process stands in for the loaded module with.
HINSTANCE instance();

// What the module's process attach does, once per process: the kanji controls,
// these resources, the three window classes, and the SIP window's class. False
// when the controls could not be set up (every later call answers the same).
bool attach(const CeResource* resources, size_t count);
// The same with the module's own pictures.
bool attach();

// The screen; false when it cannot be made.
bool createScreen();
// The SIP window, from top to the bottom of the screen; null on failure.
HWND createSipWindow(int top = SIP_TOP);

// The module's state as a fresh load leaves it (resetModuleState, then the
// instance and font height its attach sets).
void resetModule();

// A panel window in the SIP window, as the input method makes it; with a
// callback, registered. Null on failure.
HWND createPanel(HWND sipWindow, IIMCallback* callback);
InputPanel* panelOf(HWND panelWindow);
// The key table of the keyboard the panel shows; null for none.
const KeyItem* shownTable(const InputPanel* panel);

// Pen down and up at a point of a window's client area.
void tapAt(HWND window, int x, int y);
// Pen down and up in the middle of a key (its left and top edges belong to the
// keys before it).
void tapKey(HWND keyboard, const KeyItem& key);

// Puts UTF-16 text (terminated, unless asked not to) on the clipboard; empty
// text: no data at all. False when the clipboard cannot be opened.
bool setClipboard(const std::u16string& text, bool terminated = true);

// Twelve two-kanji words with the reading さ, for paging (i is 1..12).
std::string pagingWord(int i);
// One bucket file of the dictionary below.
struct SeedBucket {
    const char* stem;  // "word" or "phrase"
    int bucket;
    std::string bytes;
};
// The dictionary the panel runs over: か かんし 漢字, かつこう 学校, き 木 気,
// さ with the twelve paging words, and a phrase line (学校 after 漢字). Word lines
// are "reading word", phrase lines "context word reading"; the readings
// normalised (がっこう is stored as かつこう). Every other bucket is empty or
// missing. Each host writes the files its own way (a host root or the device in
// memory).
std::vector<SeedBucket> seedBuckets();

}  // namespace panel_test

}  // namespace yomibo
