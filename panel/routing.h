// Key command routing: every WM_COMMAND from a key field reaches the panel
// here, and the sending control and the tapped key's label choose the
// editing operation. Named keys are exact, case-sensitive labels tried in a
// fixed order; any other key is a character key whose value is typed. This
// also owns the keyboard mode: the visible keyboard, englishMode and the
// English keyboards' shift state.
#pragma once

#include "panel/input_panel.h"
#include "platform/types.h"
#include "public/yomibo_public.h"

namespace yomibo {

// InputPanel::shiftState: caps lock and a one-shot shift. The upper-case
// keyboard is shown exactly when one of the two is on.
constexpr uint32_t SHIFT_OFF = 0;           // lower case
constexpr uint32_t SHIFT_CAPS_SHIFTED = 1;  // caps lock and shift: lower case
constexpr uint32_t SHIFT_ONCE = 2;          // shift for one key: upper case
constexpr uint32_t SHIFT_CAPS = 3;          // caps lock: upper case

// The panel's WM_COMMAND: low word of wParam the control id, lParam the
// tapped KeyItem. Controls other than the strip and the keyboards are
// ignored. Returns 0.
LRESULT onPanelCommand(InputPanel* panel, WPARAM wParam, LPARAM lParam);

// Runs a key common to all keyboards ("RET", "MOD", "DEL", "CAN", "ALT",
// "PRV", "NXT") and refreshes; false for any other label.
bool handleCommonKey(InputPanel* panel, const KeyItem* key);
void handleJapaneseKey(InputPanel* panel, const KeyItem* key);
void handleEnglishKey(InputPanel* panel, const KeyItem* key);

// Makes keyboard the visible one; the candidate strip and the composition
// window are hidden while an English keyboard is up. Null or the current
// keyboard: nothing.
void showKeyboard(InputPanel* panel, HWND keyboard);

}  // namespace yomibo
