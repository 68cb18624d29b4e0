#include "panel/routing.h"

#include <cstring>

#include "common/module_state.h"
#include "common/sjis.h"
#include "composition/composition.h"
#include "controls/key_field.h"
#include "panel/editing.h"
#include "platform/beep.h"
#include "platform/sip.h"
#include "platform/wince.h"
#include "prediction/search.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

// The label chains, in the order they are tried.

struct CommonKey {
    const char* label;
    void (*run)(InputPanel*);
};
constexpr CommonKey COMMON_KEYS[] = {
    {"RET", onReturnKey},  {"MOD", registerOrPaste}, {"DEL", onDeleteKey}, {"CAN", onCancelKey},
    {"ALT", onVoicingKey}, {"PRV", previousPage},    {"NXT", nextPage},
};

// On a Japanese keyboard a cursor key reaches the host only while nothing is
// composed or pending; otherwise it pages or moves the selection.
struct CursorKey {
    const char* label;
    BYTE virtualKey;
    void (*whileComposing)(InputPanel*);
};
constexpr CursorKey JAPANESE_CURSOR_KEYS[] = {
    {"UP", VK_UP, previousPage},
    {"DWN", VK_DOWN, nextPage},
    {"LFT", VK_LEFT, selectPreviousCandidate},
    {"RGT", VK_RIGHT, selectNextCandidate},
};

struct FormKey {
    const char* label;
    int command;
};
constexpr FormKey FORM_KEYS[] = {
    {"HAN", CMD_HANKAKU},
    {"ZEN", CMD_ZENKAKU},
    {"KAT", CMD_KATAKANA},
};

// On an English keyboard these always reach the host.
struct HostKey {
    const char* label;
    BYTE virtualKey;
};
constexpr HostKey ENGLISH_HOST_KEYS[] = {
    {"UP", VK_UP}, {"DWN", VK_DOWN}, {"LFT", VK_LEFT}, {"RGT", VK_RIGHT}, {"TAB", VK_TAB},
};

// The shift state machine, indexed by the state.
constexpr uint32_t AFTER_SHIFT[] = {SHIFT_ONCE, SHIFT_CAPS, SHIFT_OFF, SHIFT_CAPS_SHIFTED};
constexpr uint32_t AFTER_CAPS[] = {SHIFT_CAPS, SHIFT_ONCE, SHIFT_CAPS_SHIFTED, SHIFT_OFF};
constexpr uint32_t AFTER_CHARACTER[] = {SHIFT_OFF, SHIFT_CAPS, SHIFT_OFF, SHIFT_CAPS};
constexpr uint32_t SHIFT_STATES = 4;

bool is(const KeyItem* key, const char* label) {
    return std::strcmp(key->label, label) == 0;
}

// Shows the composition window for the composition and repaints the strip.
void refresh(InputPanel* panel) {
    showComposition(panel);
    invalidateChangedItems(panel->candidateStrip);
}

void showKeyboardForShift(InputPanel* panel) {
    bool upperCase = panel->shiftState == SHIFT_ONCE || panel->shiftState == SHIFT_CAPS;
    showKeyboard(panel, upperCase ? panel->englishShiftKeyboard : panel->englishKeyboard);
}

void shiftTo(InputPanel* panel, const uint32_t* transitions) {
    uint32_t next = transitions[panel->shiftState % SHIFT_STATES];
    bool changed = next != panel->shiftState;
    panel->shiftState = next;
    if (changed) showKeyboardForShift(panel);
}

// A Japanese character key: romaji letters or kana join the composition and
// start a new search. A kana value goes in whole whatever the layout setting
// (the kana keyboard may still be up after the options dialog switched it to
// romaji); only an ASCII value follows the setting.
void typeCharacter(InputPanel* panel, const char* value) {
    bool kana = settings.softKey == LAYOUT_KANA || static_cast<unsigned char>(value[0]) >= 0x80;
    int added;
    if (kana) {
        // An empty value (the kana keyboard's JPN key) closes an empty segment; another
        // right after it would change nothing the user sees and only use up the
        // composition's segments, until no kana fits and DEL and CAN, the reading
        // empty, go to the application.
        added = value[0] == 0 && endsInEmptySegment() ? 1 : addKana(value);
    } else {
        added = value[0] != 0 ? addLetter(value[0]) : 1;  // an empty value types nothing
    }
    if (!added) {
        MessageBeep(MB_ICONERROR);  // the composition is full
        return;
    }
    panel->outputForm = FORM_DEFAULT;
    char shown[READING_SIZE];
    display(shown);
    storeReading(shown);
    searchCandidates(SEARCH_NEW, 0);
    SendMessageW(panel->candidateStrip, KFM_SETSEL, 0, 0);
}

enum class NamedKey { NONE, DONE, DONE_NO_REFRESH };

// The Japanese keyboards' own named keys, in the order they are tried.
NamedKey runJapaneseNamedKey(InputPanel* panel, const KeyItem* key) {
    for (const CursorKey& cursor : JAPANESE_CURSOR_KEYS) {
        if (!is(key, cursor.label)) continue;
        if (moduleState().reading[0] == 0 && panel->pendingText[0] == 0) {
            hostSendVirtualKey(panel, cursor.virtualKey, KEYEVENTF_SILENT);
        } else {
            cursor.whileComposing(panel);
        }
        return NamedKey::DONE;
    }
    for (const FormKey& form : FORM_KEYS) {
        if (!is(key, form.label)) continue;
        applyFormCommand(panel, form.command);
        return NamedKey::DONE_NO_REFRESH;  // the converted view stays until the next edit
    }
    if (is(key, "ENG")) {
        setEnglishMode(1);
        panel->shiftState = SHIFT_OFF;
        showKeyboard(panel, panel->englishKeyboard);
        return NamedKey::DONE;
    }
    return NamedKey::NONE;
}

// Any other key types its value: straight to the host in English mode, a
// space, or a letter or kana for the composition. A value that is not whole
// Shift-JIS characters is refused, so no half character enters the reading
// or the pending text.
void typeCharacterKey(InputPanel* panel, const char* value) {
    if (!isWellFormedSjis(value)) {
        MessageBeep(MB_ICONERROR);
        return;
    }
    if (moduleState().englishMode != 0) {
        typeEnglishCharacter(panel, value);
    } else if (std::strcmp(value, " ") == 0) {
        onSpaceKey(panel);
    } else {
        typeCharacter(panel, value);
    }
}

}  // namespace

LRESULT onPanelCommand(InputPanel* panel, WPARAM wParam, LPARAM lParam) {
    const auto* key = reinterpret_cast<const KeyItem*>(lParam);
    if (key == nullptr) return 0;
    switch (LOWORD(wParam)) {
        case IDC_CANDIDATES:
            commitCandidate(panel, key);
            break;
        case IDC_KBD_ROMA:
        case IDC_KBD_KANA:
            handleJapaneseKey(panel, key);
            break;
        case IDC_KBD_ENGLISH:
        case IDC_KBD_ENGLISH_SHIFT:
            handleEnglishKey(panel, key);
            break;
        default:
            break;
    }
    return 0;
}

bool handleCommonKey(InputPanel* panel, const KeyItem* key) {
    for (const CommonKey& common : COMMON_KEYS) {
        if (is(key, common.label)) {
            common.run(panel);
            refresh(panel);
            return true;
        }
    }
    return false;
}

void handleJapaneseKey(InputPanel* panel, const KeyItem* key) {
    if (handleCommonKey(panel, key)) return;
    NamedKey named = runJapaneseNamedKey(panel, key);
    if (named == NamedKey::DONE_NO_REFRESH) return;
    if (named == NamedKey::NONE) typeCharacterKey(panel, key->value);
    refresh(panel);
}

void handleEnglishKey(InputPanel* panel, const KeyItem* key) {
    if (handleCommonKey(panel, key)) return;

    for (const HostKey& host : ENGLISH_HOST_KEYS) {
        if (is(key, host.label)) {
            hostSendVirtualKey(panel, host.virtualKey, KEYEVENTF_SILENT);
            return;
        }
    }
    if (is(key, "JPN")) {
        setEnglishMode(0);
        panel->shiftState = SHIFT_OFF;
        showKeyboard(panel,
                     settings.softKey == LAYOUT_KANA ? panel->kanaKeyboard : panel->romajiKeyboard);
        refresh(panel);
    } else if (is(key, "SFT")) {
        shiftTo(panel, AFTER_SHIFT);
    } else if (is(key, "CAP")) {
        shiftTo(panel, AFTER_CAPS);
    } else {
        handleJapaneseKey(panel, key);
        shiftTo(panel, AFTER_CHARACTER);  // the one-shot shift is used up
    }
}

void showKeyboard(InputPanel* panel, HWND keyboard) {
    if (keyboard == nullptr || keyboard == panel->currentKeyboard) return;
    ShowWindow(keyboard, SW_SHOW);
    if (panel->currentKeyboard != nullptr) ShowWindow(panel->currentKeyboard, SW_HIDE);
    panel->currentKeyboard = keyboard;
    ShowWindow(panel->candidateStrip, isEnglishKeyboard(panel, keyboard) ? SW_HIDE : SW_SHOWNA);
    updateConfirmWindow(panel, nullptr, nullptr);
}

}  // namespace yomibo
