// InputPanel, the state record of the input panel window and the controller
// of text input: pending text, output form, shift state, host callback. The
// editing operations and the key routing work on it; the window creates it.
#pragma once

#include <cstdint>

#include "platform/types.h"

struct IIMCallback;  // the platform's (platform/sip.h)

namespace yomibo {

// Pending text: at most 255 bytes of Shift-JIS and the terminator.
constexpr int PENDING_TEXT_SIZE = 256;

struct InputPanel {
    HWND panelWindow;
    HWND parentWindow;                    // the SIP window
    uint16_t controlId;                   // kept, not used
    IIMCallback* callback;                // null until PNM_SETCALLBACK
    HWND currentKeyboard;                 // the keyboard shown; null while none is
    HWND confirmWindow;                   // IDC_CONFIRM, a popup owned by the SIP window
    HWND candidateStrip;                  // IDC_CANDIDATES
    HWND romajiKeyboard;                  // IDC_KBD_ROMA
    HWND kanaKeyboard;                    // IDC_KBD_KANA
    HWND englishKeyboard;                 // IDC_KBD_ENGLISH
    HWND englishShiftKeyboard;            // IDC_KBD_ENGLISH_SHIFT
    char pendingText[PENDING_TEXT_SIZE];  // confirmed, not yet sent to the host
    uint32_t outputForm;  // FORM_DEFAULT..FORM_HALF_ALNUM: how the composition is confirmed
    uint32_t shiftState;  // SHIFT_OFF..SHIFT_CAPS
};

// True for the two English keyboards (neither may be null to match).
inline bool isEnglishKeyboard(const InputPanel* panel, HWND keyboard) {
    return keyboard != nullptr &&
           (keyboard == panel->englishKeyboard || keyboard == panel->englishShiftKeyboard);
}

}  // namespace yomibo
