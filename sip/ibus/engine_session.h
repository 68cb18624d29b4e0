// The input method as one IBus engine process uses it, free of IBus itself:
// the handheld's module driven by keys, as the page's computer keyboard
// drives it (a key is a tap on the soft key it names), and what the module
// shows read back as a preedit and a candidate list.
#pragma once

#include <string>
#include <vector>

#include "sip/handheld.h"

// A key of the computer's keyboard, as far as the soft keyboards have it.
struct EngineKey {
    enum Named {
        NONE,  // a character key: `character`
        SPACE,
        ENTER,
        BACKSPACE,
        ESCAPE,
        UP,
        DOWN,
        LEFT,
        RIGHT,
        PAGE_UP,
        PAGE_DOWN,
        TAB,
        CAPS_LOCK,
    };
    Named named = NONE;
    char32_t character = 0;  // printable ASCII, or 0 for a key no soft key has
};

// What the module shows: the composition window's text as a preedit (the
// pending text, then the reading, which the window draws inverted; typing
// continues at the end) and the candidate strip.
struct EngineView {
    std::u16string preedit;
    size_t readingStart = 0;  // in UTF-16 units; preedit.size() when there is no reading
    std::vector<std::u16string> candidates;
    int selected = 0;  // 1-based, 0 for none
    bool operator==(const EngineView&) const = default;
};

// What the module handed to the application, in order.
struct EngineAction {
    enum Kind { COMMIT, KEY } kind;
    std::u16string text;      // COMMIT
    unsigned virtualKey = 0;  // KEY: a virtual key (VK_RETURN, VK_BACK, ...)
};

struct EngineOutcome {
    // False when the key is the application's: no soft key took it and
    // nothing is composed, or the module handed that very key back (Enter or
    // Backspace with nothing composed), in which case the key goes on and
    // `actions` holds only what came before it.
    bool consumed = false;
    std::vector<EngineAction> actions;
};

class EngineSession {
  public:
    EngineSession(Handheld& handheld, std::string modulePath);

    // Selects the input method from a clean start, as a host that switches
    // input methods back to it: load, Select, RegisterCallback, Showing. The
    // device (dictionaries, options) stays; false with the reason.
    bool select(std::string* error);
    // Deselects and releases the module, so nothing composed survives.
    void deselect();
    bool selected() const { return isSelected; }

    EngineOutcome press(const EngineKey& key);
    // Taps the n-th (1-based) candidate of the strip; false when there is none.
    EngineOutcome pick(int n);
    // The module's paging, as the keyboard shown has it: PRV and NXT, else
    // UP and DWN, which page while something is composed.
    EngineOutcome page(bool next);

    // The keyboard switch of the page: SoftKey 1 (kana) or 2 (romaji), then
    // selected again so that the panel shows it.
    bool setLayout(int softKey, std::string* error);
    // The SoftKey value the panel was made with (1 kana, 2 romaji).
    std::string keyboardName() const;

    const EngineView& view() const { return shown; }

  private:
    enum class TargetKind { NOTHING, POINT, SHIFT_FIRST };
    struct Target {
        TargetKind kind = TargetKind::NOTHING;
        POINT point{};
    };
    Target target(const EngineKey& key) const;
    bool reachable(const std::string& label, POINT* point) const;
    // The visible keyboard's keys on the screen, kept while the panel's
    // windows that decide them stay as they were (finding them is a good
    // part of a key's cost).
    const std::vector<Handheld::ScreenKey>& shownKeys(std::string* name) const;
    EngineOutcome tap(POINT point, unsigned handedBack);
    std::vector<EngineAction> collect();
    void readView();

    Handheld& handheld;
    std::string modulePath;
    bool isSelected = false;
    EngineView shown;
    struct KeyCache {
        HWND keyboard = nullptr;
        bool stripShown = false, compositionShown = false;
        std::string name;
        std::vector<Handheld::ScreenKey> keys;
    };
    mutable KeyCache keyCache;
};
