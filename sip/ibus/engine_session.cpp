/*
 * Turns a computer key into a pen tap on the module's soft keyboard and reads back what the tap
 * caused. A key passes through target, which finds a point on the screen, and then tap, which
 * collects what the module delivered and rereads its windows. The next key's target depends on the
 * preedit that readView left in `shown`, so the view has to be refreshed after a tap. Selecting
 * and deselecting load and unload the module, and both reset the key cache and the view with it.
 */
#include "sip/ibus/engine_session.h"

#include <sstream>

#include "kctrl/kctrl.h"
#include "platform/sip.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "sip/handheld_face.h"
#include "sip/runner.h"

namespace {

// The labels have to match those of the screen keys exactly, since reachable compares them as
// strings. Null sends the page keys and character keys on to their own rules in target.
const char* namedLabel(EngineKey::Named named) {
    switch (named) {
        case EngineKey::SPACE:
            return "SPC";
        case EngineKey::ENTER:
            return "RET";
        case EngineKey::BACKSPACE:
            return "DEL";
        case EngineKey::ESCAPE:
            return "CAN";
        case EngineKey::UP:
            return "UP";
        case EngineKey::DOWN:
            return "DWN";
        case EngineKey::LEFT:
            return "LFT";
        case EngineKey::RIGHT:
            return "RGT";
        case EngineKey::TAB:
            return "TAB";
        case EngineKey::CAPS_LOCK:
            return "CAP";
        default:
            return nullptr;
    }
}

// The virtual key the module hands back when a key is the application's.
unsigned ownVirtualKey(EngineKey::Named named) {
    // 0 means there is no key to hand back, so tap then always reports the key as consumed. Space
    // and Caps Lock end up here although they have soft keys.
    switch (named) {
        case EngineKey::ENTER:
            return VK_RETURN;
        case EngineKey::BACKSPACE:
            return VK_BACK;
        case EngineKey::ESCAPE:
            return VK_ESCAPE;
        case EngineKey::TAB:
            return VK_TAB;
        case EngineKey::UP:
            return VK_UP;
        case EngineKey::DOWN:
            return VK_DOWN;
        case EngineKey::LEFT:
            return VK_LEFT;
        case EngineKey::RIGHT:
            return VK_RIGHT;
        default:
            return 0;
    }
}

bool japanese(const std::string& keyboard) {
    return keyboard == "roma" || keyboard == "kana";
}

}  // namespace

// The device is kept by reference and has to outlive the session.
EngineSession::EngineSession(Handheld& device, std::string module)
    : handheld(device), modulePath(std::move(module)) {}

bool EngineSession::select(std::string* error) {
    if (isSelected) return true;
    if (!handheld.load(modulePath)) {
        *error = handheld.error;
        return false;
    }
    // Recording is switched on before the module is selected, so that what it delivers while
    // starting can be taken and dropped below.
    handheld.recordDeliveries(true);
    handheld.select();
    handheld.registerCallback();
    handheld.show();
    // A module that loads can still fail to come up; a missing panel is the sign of it. Unloading
    // here lets a later call start again from load.
    if (face::panel(handheld.sipWindow()) == nullptr) {
        *error = "the input method could not be selected (its dictionaries cannot be opened)";
        handheld.unload();
        return false;
    }
    isSelected = true;
    keyCache = {};
    // The result is dropped on purpose: deliveries from the start answer no key and must not be
    // reported with the first one.
    collect();
    readView();
    return true;
}

void EngineSession::deselect() {
    if (!isSelected) return;
    handheld.deselect();
    handheld.unload();
    isSelected = false;
    keyCache = {};
    // Whatever the module delivers while it is deselected is dropped too, and the empty view keeps
    // target from seeing an old preedit.
    collect();
    shown = {};
}

bool EngineSession::setLayout(int softKey, std::string* error) {
    std::ostringstream unused;
    ScriptRunner runner(handheld, {}, unused, modulePath);
    if (!runner.execute(ScriptCommand{0, "reg", "SoftKey dword " + std::to_string(softKey)})) {
        *error = runner.errorText();
        return false;
    }
    // Read before deselect clears the flag. A session that was not selected only has its setting
    // written and stays unselected.
    bool wasSelected = isSelected;
    deselect();
    return !wasSelected || select(error);
}

std::string EngineSession::keyboardName() const {
    std::string name;
    shownKeys(&name);
    return name;
}

// Looks up the cheap window state first and asks for the keys again only if it differs from the
// cached state. The returned reference points into the cache, so a later call that refills it
// changes the list under the caller.
const std::vector<Handheld::ScreenKey>& EngineSession::shownKeys(std::string* name) const {
    KeyCache now;
    HWND panel = face::panel(handheld.sipWindow());
    if (panel != nullptr) {
        for (int id = yomibo::IDC_KBD_ROMA; id <= yomibo::IDC_KBD_ENGLISH_SHIFT; ++id) {
            HWND keyboard = GetDlgItem(panel, id);
            if (keyboard != nullptr && IsWindowVisible(keyboard)) {
                now.keyboard = keyboard;
                break;
            }
        }
        HWND strip = GetDlgItem(panel, yomibo::IDC_CANDIDATES);
        now.stripShown = strip != nullptr && IsWindowVisible(strip);
    }
    now.compositionShown = face::composition() != nullptr;
    // A missing keyboard never counts as a match; otherwise null would equal the null of an empty
    // cache. The strip and the composition window are compared because they decide which keys are
    // covered.
    if (now.keyboard == nullptr || now.keyboard != keyCache.keyboard ||
        now.stripShown != keyCache.stripShown ||
        now.compositionShown != keyCache.compositionShown) {
        handheld.keyboardKeys("", &now.name, &now.keys);
        keyCache = std::move(now);
    }
    *name = keyCache.name;
    return keyCache.keys;
}

bool EngineSession::reachable(const std::string& label, POINT* point) const {
    std::string name;
    for (const Handheld::ScreenKey& key : shownKeys(&name)) {
        // A covered key is passed over, as a tap at its centre would not reach it.
        if (key.label == label && !key.covered) {
            *point = key.centre;
            return true;
        }
    }
    return false;
}

// The page's rule (sip/web/page.js, `target`): named keys where the keyboard
// shown has them; on the Japanese keyboards, whose digit row the strip covers,
// 1 to 9 are the strip's candidates while something is composed (with nothing
// composed the strip's next words are for the pointer alone, and a digit,
// which no soft key takes then, is the application's); the romaji keyboard
// takes letters of either case, the kana keyboard no characters; on the
// English keyboards a character that only the other one has is typed after SFT.
EngineSession::Target EngineSession::target(const EngineKey& key) const {
    Target out;
    if (const char* label = namedLabel(key.named)) {
        if (reachable(label, &out.point)) out.kind = TargetKind::POINT;
        return out;
    }
    if (key.named == EngineKey::PAGE_UP || key.named == EngineKey::PAGE_DOWN) {
        bool next = key.named == EngineKey::PAGE_DOWN;
        // The arrows are tried only with a preedit: Page Down while "k" is composed taps DWN if
        // the keyboard has no reachable NXT.
        if (reachable(next ? "NXT" : "PRV", &out.point) ||
            (!shown.preedit.empty() && reachable(next ? "DWN" : "UP", &out.point)))
            out.kind = TargetKind::POINT;
        return out;
    }
    char32_t c = key.character;
    // Space is outside the range because it comes as a named key; a character of 0 leaves here as
    // well.
    if (c < 0x21 || c > 0x7E) return out;
    std::string keyboard;
    shownKeys(&keyboard);
    if (japanese(keyboard) && c >= '1' && c <= '9' && !shown.preedit.empty()) {
        if (handheld.candidatePoint(static_cast<int>(c - '0'), &out.point))
            out.kind = TargetKind::POINT;
        // Returns even without such a candidate: 5 with three candidates gives no target, and
        // press then swallows it because something is composed. 0 is not in this rule and is
        // looked up as a label.
        return out;
    }
    if (keyboard == "kana") return out;
    char typed = static_cast<char>(keyboard == "roma" && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (reachable(std::string(1, typed), &out.point)) {
        out.kind = TargetKind::POINT;
        return out;
    }
    const char* other = keyboard == "english"         ? "english-shift"
                        : keyboard == "english-shift" ? "english"
                                                      : nullptr;
    POINT shift;
    if (other == nullptr || !reachable("SFT", &shift)) return out;
    std::string shownName;
    std::vector<Handheld::ScreenKey> otherKeys;
    // Looks at the other keyboard without switching to it, so SFT is tapped only if the character
    // is there. The point returned is that of SFT; the character's own point is found after the
    // switch.
    handheld.keyboardKeys(other, &shownName, &otherKeys);
    for (const Handheld::ScreenKey& candidate : otherKeys) {
        if (candidate.label == std::string(1, typed)) {
            out.kind = TargetKind::SHIFT_FIRST;
            out.point = shift;
            break;
        }
    }
    return out;
}

// For 'A' on the english keyboard the first target is SFT; once that is tapped, the second lookup
// finds 'A' on english-shift and taps it.
EngineOutcome EngineSession::press(const EngineKey& key) {
    EngineOutcome out;
    if (!isSelected) return out;
    Target where = target(key);
    if (where.kind == TargetKind::SHIFT_FIRST) {
        EngineOutcome shift = tap(where.point, 0);
        where = target(key);
        // The shift has already been tapped and may have changed the keyboard, so the key counts
        // as used even though nothing was typed.
        if (where.kind != TargetKind::POINT) {
            shift.consumed = true;
            return shift;
        }
        EngineOutcome typed = tap(where.point, ownVirtualKey(key.named));
        // The shift's actions go first to keep the order of delivery, while the character's tap
        // alone decides whether the key was consumed.
        shift.actions.insert(shift.actions.end(), typed.actions.begin(), typed.actions.end());
        shift.consumed = typed.consumed;
        return shift;
    }
    if (where.kind == TargetKind::NOTHING) {
        // A key with no soft key is the application's, unless it would land
        // in the middle of what is being composed.
        out.consumed = !shown.preedit.empty();
        return out;
    }
    return tap(where.point, ownVirtualKey(key.named));
}

EngineOutcome EngineSession::pick(int n) {
    POINT point;
    if (!isSelected || !handheld.candidatePoint(n, &point)) return {};
    return tap(point, 0);
}

// Shares target's page rule by making up a page key. Unlike press, it reports nothing consumed
// when there is no point to tap, even during a composition.
EngineOutcome EngineSession::page(bool next) {
    EngineKey key;
    key.named = next ? EngineKey::PAGE_DOWN : EngineKey::PAGE_UP;
    Target where = target(key);
    if (!isSelected || where.kind != TargetKind::POINT) return {};
    return tap(where.point, 0);
}

EngineOutcome EngineSession::tap(POINT point, unsigned handedBack) {
    handheld.penDown(point.x, point.y);
    handheld.penUp(point.x, point.y);
    EngineOutcome out;
    out.actions = collect();
    readView();
    out.consumed = true;
    // Only the last action can be the key handed back. If the module commits text and then returns
    // Enter for an Enter, the commit stays in the list and the key itself goes on to the
    // application.
    if (handedBack != 0 && !out.actions.empty() && out.actions.back().kind == EngineAction::KEY &&
        out.actions.back().virtualKey == handedBack) {
        out.actions.pop_back();
        out.consumed = false;
    }
    return out;
}

std::vector<EngineAction> EngineSession::collect() {
    std::vector<EngineAction> actions;
    // Joins neighbouring strings: "か" then "き" becomes one commit "かき", but a key between them
    // keeps them apart. Empty text adds no action.
    auto commit = [&actions](const std::u16string& text) {
        if (text.empty()) return;
        if (!actions.empty() && actions.back().kind == EngineAction::COMMIT)
            actions.back().text += text;
        else
            actions.push_back({EngineAction::COMMIT, text, 0});
    };
    for (const Handheld::Delivery& delivery : handheld.takeDeliveries()) {
        switch (delivery.kind) {
            case Handheld::Delivery::STRING:
                commit(delivery.text);
                break;
            case Handheld::Delivery::VIRTUAL_KEY:
                actions.push_back({EngineAction::KEY, {}, delivery.virtualKey});
                break;
            case Handheld::Delivery::CHAR_EVENTS: {
                // Enter and Escape come as their key with its control character.
                bool control = !delivery.text.empty();
                // Every unit has to be a control character: "\r" becomes a key, while text with a
                // single printable unit is committed whole. Empty text is not control and is then
                // dropped by commit.
                for (char16_t unit : delivery.text) control = control && unit < 0x20;
                if (control)
                    actions.push_back({EngineAction::KEY, {}, delivery.virtualKey});
                else
                    commit(delivery.text);
                break;
            }
        }
    }
    // The screen's own application is not shown here: its text would only grow.
    handheld.editor().clear();
    face::takeBeeps();
    return actions;
}

// The composition window draws the pending text, then the reading inverted,
// or an underscore after the pending text when there is no reading.
void EngineSession::readView() {
    // Built aside and moved into `shown` at the end. Without a composition window the preedit
    // stays empty and the reading starts at 0.
    EngineView view;
    if (HWND confirm = face::composition()) {
        std::unique_ptr<face::InversionProbe> probe = face::inversionProbe(confirm);
        bool inReading = false;
        for (const face::DrawnText& text : face::texts(confirm)) {
            int x = text.rect.left;
            for (WCHAR c : text.text) {
                // The first inverted character starts the reading and all that follows belongs to
                // it, so probing stops there. With "き" pending and "k" inverted, readingStart is
                // 1.
                if (!inReading && probe->inverted(x, text.rect.top, c)) {
                    inReading = true;
                    view.readingStart = view.preedit.size();
                }
                view.preedit += static_cast<char16_t>(c);
                // x has to advance by the width each character is drawn with, or the next probe
                // would test the wrong place.
                x += is_hankaku(c) ? GetFontHW() : GetFontZW();
            }
        }
        if (!inReading) {
            // The underscore is a cursor mark and not text: "き_" gives the preedit "き" with
            // readingStart 1. Inside a reading an underscore is kept.
            if (!view.preedit.empty() && view.preedit.back() == u'_') view.preedit.pop_back();
            view.readingStart = view.preedit.size();
        }
    }
    // Read whether or not something is composed, since the strip can offer next words after a
    // commit.
    for (const Handheld::ScreenCandidate& candidate : handheld.candidates())
        view.candidates.push_back(candidate.text);
    if (!view.candidates.empty()) {
        HWND panel = face::panel(handheld.sipWindow());
        HWND strip = panel != nullptr ? GetDlgItem(panel, yomibo::IDC_CANDIDATES) : nullptr;
        if (strip != nullptr) view.selected = face::invertedCandidate(strip, face::texts(strip));
    }
    shown = std::move(view);
}
