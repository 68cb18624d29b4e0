// What each handheld's platform gives the shared host (sip/handheld.cpp): the
// device root and the screen, the pen, the message pump, reading what the
// windows drew, the beeps and the screenshot. The Linux layer's is
// handheld_linux.cpp, the Win32 one's win32/handheld_win32.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wince.h"

namespace face {

// Top-level windows of the host: their style and instance.
extern const DWORD TOP_LEVEL_STYLE;
HINSTANCE instance();

// Uses the device root and sets up the screen; false with the reason.
bool start(const std::string& deviceRoot, std::string* error);
// A message of the application's window that the platform takes; true when taken.
bool appMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Why LoadLibraryW failed, after ": ".
std::string loadError();
// Watches a loaded module (its beeps); false with the reason.
bool watchModule(HMODULE module, std::string* error);
// After UserOptionsDlg has returned.
void optionsEnded();

// Handles whatever is waiting, paints included.
void pump();
void pen(int x, int y, bool down);

// The panel window that the module made in the SIP window, if any.
HWND panel(HWND sip);
// The visible composition window, if any.
HWND composition();

// A text that a window's last paint drew, in its client coordinates.
struct DrawnText {
    RECT rect;
    std::basic_string<WCHAR> text;
};
std::vector<DrawnText> texts(HWND window);
// The 1-based text of the candidate strip drawn inverted, or 0.
int invertedCandidate(HWND strip, const std::vector<DrawnText>& texts);
// Whether the character cell of `unit` at (x, top) of a window is drawn inverted.
class InversionProbe {
  public:
    virtual ~InversionProbe() = default;
    virtual bool inverted(int x, int top, WCHAR unit) = 0;
};
std::unique_ptr<InversionProbe> inversionProbe(HWND window);

// The beeps since the last call (MessageBeep types).
std::vector<UINT> takeBeeps();

// The whole screen as an image file.
bool shot(const std::string& path);

}  // namespace face
