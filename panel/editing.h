// The editing and commit operations behind the panel's keys and candidate
// taps: they edit the composition and the pending text, move the candidate
// selection, start searches, teach the dictionaries, keep the composition
// window current and deliver text and keys to the host's IIMCallback.
//
// Limits: pendingText holds 255 bytes. An append that would not fit (flush,
// candidate, space, English character, paste) is refused with the error beep
// and changes nothing. Every host call is skipped while no callback is set.
#pragma once

#include <cstddef>

#include "panel/input_panel.h"
#include "platform/types.h"
#include "public/yomibo_public.h"

namespace yomibo {

// Output form commands of the "KAT", "HAN" and "ZEN" keys.
constexpr int CMD_KATAKANA = 40039;
constexpr int CMD_HANKAKU = 40040;
constexpr int CMD_ZENKAKU = 40041;

// Text handed to the host is converted into this many UTF-16 units.
constexpr int HOST_TEXT_UNITS = 256;
// The clipboard is read into a buffer of this many bytes (127 units and the terminator).
constexpr int PASTE_BUFFER_BYTES = 256;

// Host delivery; nothing happens while panel->callback is null.
void hostSendVirtualKey(InputPanel* panel, BYTE virtualKey, DWORD flags);
void hostSendCharEvents(InputPanel* panel, UINT virtualKey, UINT keyFlags, UINT count,
                        UINT* shiftStates, UINT* characters);
void hostSendString(InputPanel* panel, LPCWSTR text, DWORD length);

// Delivers Shift-JIS text: a leading Backspace, line break (CR, LF or CR LF)
// or Escape goes as its key, and the rest follows the same way; other text
// goes in one SendString. The composition window is hidden meanwhile. Text
// that is not whole Shift-JIS characters is refused with the error beep and
// nothing is sent; returns 0 then, 1 otherwise.
int sendTextToHost(InputPanel* panel, const char* text);

// Sends the non-null texts to the composition window, then shows it unless an
// English keyboard is up or it has nothing to show.
void updateConfirmWindow(InputPanel* panel, const char* pending, const char* readingText);

// The composition window's reading as "RET" would confirm it: with no
// candidate selected, the composition in outputForm, so a converted view stays
// until the composition changes; with a selection, the reading.
void showComposition(InputPanel* panel);

// Confirms the composition into pendingText in outputForm. Returns 1 when it
// did; 0 when there was no composition or it did not fit (error beep).
int flushComposition(InputPanel* panel);
// Sends pendingText to the host and empties it; 0 when it was empty. Text the
// host delivery refuses stays pending (the beep has told the user).
int sendPendingText(InputPanel* panel);
// Moves a candidate (label: text, value: reading) into pendingText in place of
// the composition, and learns it. Nothing reaches the host. Returns 0 (error
// beep, nothing changed) when pendingText has no room for it.
int commitCandidate(InputPanel* panel, const KeyItem* candidate);

void onReturnKey(InputPanel* panel);
void onCancelKey(InputPanel* panel);
void onDeleteKey(InputPanel* panel);

// The strip's 1-based selection, 0 for none.
int currentSelection(InputPanel* panel);
void nextPage(InputPanel* panel);
void previousPage(InputPanel* panel);
void selectPreviousCandidate(InputPanel* panel);
void selectNextCandidate(InputPanel* panel);

// One space after the confirmed composition; a second space in a row turns
// the half-width space into a full-width one.
void onSpaceKey(InputPanel* panel);
// Registers pendingText as a word for the reading when both are non-empty,
// otherwise replaces pendingText by the clipboard's text.
void registerOrPaste(InputPanel* panel);
// Reads the clipboard's Unicode text into buffer (size bytes) as
// zero-terminated UTF-16, at most size / 2 - 1 units. 0 on failure.
int pasteClipboard(InputPanel* panel, void* buffer, size_t size);

void onVoicingKey(InputPanel* panel);
void applyFormCommand(InputPanel* panel, int command);

// Appends text to pendingText. Returns 0, beeping the error and changing
// nothing, when the result would not fit.
int appendPendingText(InputPanel* panel, const char* text);

// A character typed in English mode: confirms the composition, appends value
// and sends all pending text at once. Returns 0 (error beep, nothing changed)
// when the composition and value together would not fit pendingText.
int typeEnglishCharacter(InputPanel* panel, const char* value);

}  // namespace yomibo
