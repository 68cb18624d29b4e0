// The composition window ("CONFIRM"): one line showing the pending text, then
// the reading still being typed, inverted; with no reading an underscore marks
// where typing continues. Characters typed into it go to its owner as
// WM_COMMAND.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace yomibo {

constexpr UINT CFM_SETREADING = 0x500;  // lParam: Shift-JIS reading; repaints what changed
constexpr UINT CFM_SETTEXT = 0x501;     // lParam: Shift-JIS pending text; as CFM_SETREADING
constexpr UINT CFM_SETCOLOR = 0x502;    // lParam: inversion colour 0x00BBGGRR; no repaint
constexpr UINT CFM_ISEMPTY = 0x503;     // 1 when reading and text are both empty

// Each shown field holds at most 127 bytes and its terminator. A longer text
// keeps its end, the part nearest the cursor, cut at a character boundary.
constexpr int CONFIRM_TEXT_SIZE = 128;
// High word of the WM_COMMAND wParam that forwards a typed character.
constexpr WORD CONFIRM_CHAR_NOTIFY = 0x100;
// WM_GETDLGCODE answer: the window wants character messages.
constexpr LRESULT CONFIRM_DLGCODE = 0x80;
constexpr COLORREF CONFIRM_DEFAULT_HIGHLIGHT = 0x808080;

struct ConfirmView {
    HWND window;
    HWND notifyWindow;  // receives forwarded characters; the owner at creation
    uint16_t controlId;
    char shownReading[CONFIRM_TEXT_SIZE];  // shown inverted
    char shownText[CONFIRM_TEXT_SIZE];
    HBRUSH highlightBrush;
    // What the window shows since its last paint, so that a change repaints
    // only from the first character that differs; painted false: nothing known.
    bool painted;
    char paintedReading[CONFIRM_TEXT_SIZE];
    char paintedText[CONFIRM_TEXT_SIZE];
};

// Registers "CONFIRM" (4 window extra bytes, white background).
ATOM registerConfirmViewClass(HINSTANCE instance);

}  // namespace yomibo
