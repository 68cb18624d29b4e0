// The emulated handheld: a 240 x 320 screen with the focused application (a
// text editor) above a 240 x 80 SIP window. It loads the input method module
// only through LoadLibraryW and its exports, drives it as a SIP host does, and
// reports what the screen shows and what the application received.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sip.h"
#include "sip/app_editor.h"

constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 320;
constexpr int SIP_HEIGHT = 80;
constexpr int SIP_TOP = SCREEN_HEIGHT - SIP_HEIGHT;

class HostCallback;

class Handheld {
  public:
    Handheld();
    ~Handheld();
    Handheld(const Handheld&) = delete;
    Handheld& operator=(const Handheld&) = delete;

    // Sets up the screen and the application; the device root must exist.
    bool start(const std::string& deviceRoot);

    // Loading: LoadLibraryW, DllGetClassObject, CreateInstance. False when the
    // module cannot be loaded or gives no input method (reason in `error`).
    bool load(const std::string& modulePath);
    void unload();
    bool loaded() const { return inputMethod != nullptr; }

    // The host's calls to the input method; false when there is no object.
    bool select();
    bool deselect();
    bool registerCallback();
    bool show();
    bool hide();
    bool options();  // UserOptionsDlg: returns when the dialog has ended

    void penDown(int x, int y);
    void penUp(int x, int y);
    // Taps the centre of the first key with this Shift-JIS label on the
    // visible keyboard; false when there is no such key.
    bool tapLabel(const std::string& sjisLabel);
    // Taps the n-th candidate (1-based) of the strip as drawn; false when absent.
    bool pick(int n);
    // The screen points that tapLabel and pick tap, for drivers that time the
    // pen alone; false when there is no such key or candidate.
    bool keyPoint(const std::string& sjisLabel, POINT* screen) const;
    bool candidatePoint(int n, POINT* screen) const;

    // A keyboard's keys where they lie on the screen, from the module's key
    // table: the visible keyboard when `name` is empty, else the one named as
    // in `state` (roma, kana, english, english-shift); false for an unknown
    // name or no keyboard.
    struct ScreenKey {
        std::string label, value;  // Shift-JIS, as in the table
        RECT rect;                 // screen pixels
        POINT centre;              // where tapLabel puts the pen
        bool covered;              // another window (the candidate strip) takes a pen there
    };
    bool keyboardKeys(const std::string& name, std::string* shownName,
                      std::vector<ScreenKey>* keys) const;
    // The candidate strip's items as drawn: the text and the rectangle it is
    // drawn in; empty while the strip is hidden.
    struct ScreenCandidate {
        std::u16string text;
        RECT rect;     // screen pixels
        POINT centre;  // where pick puts the pen
    };
    std::vector<ScreenCandidate> candidates() const;
    // One line of JSON: `keyboardKeys` and, for the visible keyboard,
    // `candidates`; false for an unknown keyboard name.
    bool keys(const std::string& name, std::string* json);

    // One line of JSON built from the screen, the host's calls and the beeps.
    std::string state();

    // What the input method delivered to the application, in order, for a
    // host that hands it on elsewhere (the IBus engine): recorded only once
    // asked for, and taking them clears the calls `state` would report, so a
    // host that never asks for `state` keeps no growing log.
    struct Delivery {
        enum Kind { STRING, VIRTUAL_KEY, CHAR_EVENTS } kind;
        std::u16string text;      // STRING: the text; CHAR_EVENTS: the characters
        unsigned virtualKey = 0;  // VIRTUAL_KEY, CHAR_EVENTS
    };
    void recordDeliveries(bool on);
    std::vector<Delivery> takeDeliveries();
    bool shot(const std::string& pngPath);

    // Repaints whatever changed; called after every event.
    void refresh();

    // A key of a keyboard the handheld itself has, not the input panel's: its
    // character goes straight to the focused application.
    void typeIntoApplication(char16_t character);

    AppEditor& editor() { return app; }
    HWND sipWindow() const { return sip; }
    HWND appWindow() const { return appWin; }
    std::string error;

  private:
    HWND findPanelWindow(const wchar_t* unused = nullptr) const;
    HWND visibleKeyboard() const;
    HWND keyboardWindow(const std::string& name) const;

    AppEditor app;
    std::unique_ptr<HostCallback> callback;
    HMODULE module = nullptr;
    IClassFactory* factory = nullptr;
    IInputMethod* inputMethod = nullptr;
    HWND appWin = nullptr;
    HWND sip = nullptr;
    bool selected = false;
    bool selectTried = false;
};
