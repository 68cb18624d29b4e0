// The options dialog: dictionary directory, keyboard layout, learning and
// prediction. Settings change in memory only when the user confirms.
#pragma once

#include "public/yomibo_public.h"
#include "settings/dialog_base.h"

namespace yomibo {

// Shown as major versionNumber / 100 and two-digit minor versionNumber % 100.
constexpr int versionNumber = 10;

class OptionsDialog final : public DialogBase {
  public:
    INT_PTR onInitDialog(HWND dialog) override;
    INT_PTR onCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Runs the dialog modally; 1 when the user confirmed valid settings, 0 when cancelled
// (or when the template is missing or the dialog could not be created).
INT_PTR runOptionsDialog(HINSTANCE instance, HWND parent);

}  // namespace yomibo
