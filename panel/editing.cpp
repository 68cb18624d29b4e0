#include "panel/editing.h"

#include <cstring>

#include "common/module_state.h"
#include "common/sjis.h"
#include "composition/composition.h"
#include "composition/composition_state.h"
#include "composition/cycle.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "dictionary/dictionary_state.h"
#include "dictionary/learning.h"
#include "kctrl/kctrl.h"
#include "platform/beep.h"
#include "platform/clipboard.h"
#include "platform/sip.h"
#include "platform/wince.h"
#include "prediction/candidates.h"
#include "prediction/conversion.h"
#include "prediction/conversion_parts.h"
#include "prediction/prediction_state.h"
#include "prediction/search.h"

namespace yomibo {

// The longest clipboard text (127 units) always fits pendingText.
static_assert((PASTE_BUFFER_BYTES / 2 - 1) * 2 < PENDING_TEXT_SIZE);
// pendingText converts to UTF-16 within the host buffer.
static_assert(PENDING_TEXT_SIZE <= HOST_TEXT_UNITS);

namespace {

// The two-byte Shift-JIS full-width space (U+3000).
constexpr const char* FULL_WIDTH_SPACE = "\x81\x40";
// Texts sent as keys: Enter, Escape, Backspace.
constexpr const char* ENTER_TEXT = "\n";
constexpr const char* ESCAPE_TEXT = "\x1B";
constexpr const char* BACKSPACE_TEXT = "\x08";

// Signals by sound alone; the caller still has to return without making its change.
void refuse() {
    MessageBeep(MB_ICONERROR);
}

// Refills the candidate list, so a KeyItem pointer taken from it earlier must not be used
// afterwards.
void newSearch() {
    searchCandidates(SEARCH_NEW, 0);
}
// Call this after the composition has changed: it stores what display() yields at that moment, and
// the handlers decide by the stored reading whether a composition exists.
void storeCompositionReading() {
    char shown[READING_SIZE];
    display(shown);
    storeReading(shown);
}

// Index 0 means no candidate is selected; candidates count from 1.
void setSelection(InputPanel* panel, int index) {
    SendMessageW(panel->candidateStrip, KFM_SETSEL, 0, index);
}

void repaintStrip(InputPanel* panel) {
    invalidateChangedItems(panel->candidateStrip);
}

// Drops the composition: the typed reading goes, the output form resets.
void discardComposition(InputPanel* panel) {
    panel->outputForm = FORM_DEFAULT;
    clear();
    setConversionContext(LATTICE_UNKNOWN);
    storeCompositionReading();
}

// Enter or Escape as one key down with its character.
void sendKeyCharacter(InputPanel* panel, UINT virtualKey, UINT character) {
    // The host takes arrays of shift states and characters; these hold one element each and live
    // only for the call.
    UINT shiftState = KeyStateDownFlag;
    UINT characters = character;
    hostSendCharEvents(panel, virtualKey, KeyStateDownFlag, 1, &shiftState, &characters);
}

// Counts 16-bit units up to the terminator, which must be there. wcslen would not do on platforms
// whose wchar_t is wider than WCHAR.
size_t unitLength(const WCHAR* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Copies a KeyItem text field, which may lack its terminator.
void copyKeyText(char* dst, const char* field) {
    // At most KEY_TEXT_SIZE - 1 bytes are copied, so a dst of KEY_TEXT_SIZE bytes has room for the
    // terminator even when the field is full.
    size_t length = strnlen(field, KEY_TEXT_SIZE - 1);
    std::memcpy(dst, field, length);
    dst[length] = 0;
}

// Copies a READING_SIZE text into a READING_SIZE buffer.
void copyText(char* dst, const char* text) {
    size_t length = strnlen(text, READING_SIZE - 1);
    std::memcpy(dst, text, length);
    dst[length] = 0;
}

}  // namespace

// Host delivery.

void hostSendVirtualKey(InputPanel* panel, BYTE virtualKey, DWORD flags) {
    // With no callback set the event is dropped silently, as in the two functions below.
    if (panel->callback != nullptr) panel->callback->SendVirtualKey(virtualKey, flags);
}

void hostSendCharEvents(InputPanel* panel, UINT virtualKey, UINT keyFlags, UINT count,
                        UINT* shiftStates, UINT* characters) {
    if (panel->callback != nullptr)
        panel->callback->SendCharEvents(virtualKey, keyFlags, count, shiftStates, characters);
}

// The length counts UTF-16 units, without the terminator.
void hostSendString(InputPanel* panel, LPCWSTR text, DWORD length) {
    if (panel->callback != nullptr) panel->callback->SendString(text, length);
}

// Returns 0 only for malformed Shift-JIS, with nothing delivered; otherwise 1. The confirm window
// is hidden during delivery and comes back, without being activated, if it was visible before.
int sendTextToHost(InputPanel* panel, const char* text) {
    // Half a character would reach the application as something else, or
    // vanish with its neighbour in the conversion.
    if (!isWellFormedSjis(text)) {
        refuse();
        return 0;
    }
    bool wasVisible = IsWindowVisible(panel->confirmWindow);
    if (wasVisible) ShowWindow(panel->confirmWindow, SW_HIDE);

    WCHAR units[HOST_TEXT_UNITS];
    sjis2unicode(text, units, sizeof units);
    // A leading control character goes as its key; what follows it is
    // delivered the same way, so no text is lost.
    const WCHAR* rest = units;
    // Handles leading control characters one by one, then sends the remainder as one string. CR LF
    // followed by "ab" becomes one Return key and the string "ab"; in "ab" followed by LF the line
    // feed stays inside the string.
    while (*rest != 0) {
        if (*rest == 8) {
            hostSendVirtualKey(panel, VK_BACK, KEYEVENTF_SILENT);
            ++rest;
        } else if (*rest == 10 || *rest == 13) {
            sendKeyCharacter(panel, VK_RETURN, 13);
            rest += (rest[0] == 13 && rest[1] == 10) ? 2 : 1;  // CR LF is one line break
        } else if (*rest == 27) {
            sendKeyCharacter(panel, VK_ESCAPE, 27);
            ++rest;
        } else {
            hostSendString(panel, rest, static_cast<DWORD>(unitLength(rest)));
            break;
        }
    }

    if (wasVisible) ShowWindow(panel->confirmWindow, SW_SHOWNA);
    return 1;
}

// A null argument leaves that part of the window as it is, while an empty string clears it.
void updateConfirmWindow(InputPanel* panel, const char* pending, const char* readingText) {
    HWND confirm = panel->confirmWindow;
    if (pending != nullptr)
        SendMessageW(confirm, CFM_SETTEXT, 0, reinterpret_cast<LPARAM>(pending));
    if (readingText != nullptr)
        SendMessageW(confirm, CFM_SETREADING, 0, reinterpret_cast<LPARAM>(readingText));
    // Asked after the texts are set, so that CFM_ISEMPTY answers for the new content. An English
    // keyboard hides the window whatever it holds.
    bool hide = isEnglishKeyboard(panel, panel->currentKeyboard) ||
                SendMessageW(confirm, CFM_ISEMPTY, 0, 0) != 0;
    ShowWindow(confirm, hide ? SW_HIDE : SW_SHOWNA);
}

// Shows the reading converted to the chosen output form. It stays as typed when the form is the
// default, when there is no reading, or while a candidate is selected.
void showComposition(InputPanel* panel) {
    bool selected =
        predictionState().candidateList.candidateCount != 0 && currentSelection(panel) != 0;
    if (moduleState().reading[0] == 0 || panel->outputForm == FORM_DEFAULT || selected) {
        updateConfirmWindow(panel, nullptr, moduleState().reading);
        return;
    }
    char converted[COMPOSITION_OUTPUT_SIZE];
    output(static_cast<int>(panel->outputForm), converted);
    updateConfirmWindow(panel, nullptr, converted);
}

int appendPendingText(InputPanel* panel, const char* text) {
    // Reaching PENDING_TEXT_SIZE is already too much, since the terminator needs a byte: if the
    // size were 256, at most 255 bytes of text would fit. Text is appended whole or not at all.
    if (std::strlen(panel->pendingText) + std::strlen(text) >= PENDING_TEXT_SIZE) {
        refuse();
        return 0;
    }
    std::strcat(panel->pendingText, text);
    return 1;
}

// Confirming and sending.

int flushComposition(InputPanel* panel) {
    // 0 means that nothing moved: either there is no reading, or the result does not fit and the
    // composition is kept. Callers cannot tell the two apart.
    if (moduleState().reading[0] == 0) return 0;
    char confirmed[COMPOSITION_OUTPUT_SIZE];
    output(static_cast<int>(panel->outputForm), confirmed);
    if (!appendPendingText(panel, confirmed)) return 0;
    discardComposition(panel);
    newSearch();
    updateConfirmWindow(panel, panel->pendingText, nullptr);
    return 1;
}

int sendPendingText(InputPanel* panel) {
    // 0 says that there was nothing to send. A refused send still returns 1, so that onReturnKey
    // does not follow it with an Enter.
    if (panel->pendingText[0] == 0) return 0;
    if (!sendTextToHost(panel, panel->pendingText)) return 1;  // refused: kept for the user
    panel->pendingText[0] = 0;
    updateConfirmWindow(panel, panel->pendingText, nullptr);
    return 1;
}

int typeEnglishCharacter(InputPanel* panel, const char* value) {
    char confirmed[COMPOSITION_OUTPUT_SIZE] = "";
    if (moduleState().reading[0] != 0) output(static_cast<int>(panel->outputForm), confirmed);
    // Checks the pending text, the converted composition and the new character together, so
    // neither the flush nor the append below can run out of room halfway.
    if (std::strlen(panel->pendingText) + std::strlen(confirmed) + std::strlen(value) >=
        PENDING_TEXT_SIZE) {
        refuse();
        return 0;
    }
    // The result can be ignored: with the room checked, 0 just means there was no reading.
    flushComposition(panel);
    appendPendingText(panel, value);
    sendPendingText(panel);
    return 1;
}

namespace {

// Whether the candidate is the conversion the strip lists, second (its
// segments are still the search's until the next search); its label may show
// the text's end only.
bool isListedConversion(const KeyItem* candidate) {
    return predictionState().conversionListed &&
           candidate == &predictionState().candidateList.candidateItems[1];
}

void learnConversion(int segmentLimit = CONVERT_MAX_KANA) {
    static char words[CONVERT_MAX_KANA][READING_SIZE];
    static char wordReadings[CONVERT_MAX_KANA][READING_SIZE];
    int count = conversionWordsToLearn(words, wordReadings, segmentLimit);
    for (int i = 0; i < count; ++i)
        setLastCommitted(learnWord(moduleState().lastCommitted, words[i], wordReadings[i], 0));
}

}  // namespace

int commitCandidate(InputPanel* panel, const KeyItem* candidate) {
    // Copies: the search below refills the list the candidate lives in.
    char label[READING_SIZE];
    char value[KEY_TEXT_SIZE];
    copyKeyText(label, candidate->label);
    copyKeyText(value, candidate->value);
    // A part of the conversion commits its text and leaves the rest composed.
    ConversionPart part{};
    const ConversionPart* listedPart = conversionPartOf(candidate);
    if (listedPart != nullptr) part = *listedPart;
    // The reading and the conversion may show their ends only; each commits whole.
    bool conversion = isListedConversion(candidate);
    if (conversion) {
        copyText(label, predictionState().conversion.text);
    } else if (predictionState().readingShortened &&
               candidate == &predictionState().candidateList.candidateItems[0]) {
        copyText(label, moduleState().reading);
    }
    const char* separator = moduleState().englishMode == 1 ? " " : "";
    if (std::strlen(panel->pendingText) + std::strlen(separator) + std::strlen(label) >=
        PENDING_TEXT_SIZE) {
        refuse();
        return 0;
    }

    // The conversion is learnt word by word, as if each had been chosen in turn.
    if (listedPart != nullptr && !dropLeadingKana(2 * static_cast<size_t>(part.kanaEnd))) {
        refuse();
        return 0;
    }
    appendContextText(label);
    std::strcat(panel->pendingText, separator);
    if (listedPart == nullptr) clear();
    storeCompositionReading();
    if (conversion) {
        learnConversion();
    } else if (listedPart != nullptr && part.segmentEnd > 0) {
        learnConversion(part.segmentEnd);
    } else {
        setLastCommitted(learnWord(moduleState().lastCommitted, label, value, 0));
    }
    // The rest of the reading converts after the part's last word; any other
    // commit ends the sentence as far as the conversion knows.
    setConversionContext(listedPart == nullptr || moduleState().reading[0] == 0 ? LATTICE_UNKNOWN
                         : part.segmentEnd > 0
                             ? predictionState().conversion.segments[part.segmentEnd - 1].word
                             : part.word);
    std::strcat(panel->pendingText, label);
    newSearch();
    updateConfirmWindow(panel, panel->pendingText, moduleState().reading);
    setSelection(panel, 0);
    repaintStrip(panel);
    return 1;
}

// Each press does the first thing that applies: commit the selected candidate, move the
// composition to the pending text, send the pending text, or send Enter. A reading typed with
// nothing selected or pending thus takes one press to become pending and a second to reach the
// host.
void onReturnKey(InputPanel* panel) {
    if (predictionState().candidateList.candidateCount != 0 && currentSelection(panel) != 0) {
        auto* selected = reinterpret_cast<const KeyItem*>(
            SendMessageW(panel->candidateStrip, KFM_GETSELITEM, 0, 0));
        if (selected != nullptr) {
            commitCandidate(panel, selected);
            return;
        }
        // The strip reported a selection but gave no item, so the selection is dropped and the key
        // acts as if there were none.
        setSelection(panel, 0);
    }
    // A flush refused for room falls through to sending, which makes room.
    if (!flushComposition(panel) && !sendPendingText(panel)) sendTextToHost(panel, ENTER_TEXT);
    updateConfirmWindow(panel, nullptr, moduleState().reading);
    repaintStrip(panel);
}

// Undoes one layer per press: the selection, then the composition, then the pending text. With
// none of them left, the host gets Escape.
void onCancelKey(InputPanel* panel) {
    if (predictionState().candidateList.candidateCount != 0 && currentSelection(panel) != 0) {
        setSelection(panel, 0);
        // Only the selection changed, so no new search is needed.
        return;
    }
    if (moduleState().reading[0] != 0) {
        discardComposition(panel);
    } else if (panel->pendingText[0] != 0) {
        panel->pendingText[0] = 0;
        updateConfirmWindow(panel, panel->pendingText, nullptr);
    } else {
        sendTextToHost(panel, ESCAPE_TEXT);
        return;
    }
    newSearch();
    updateConfirmWindow(panel, nullptr, moduleState().reading);
    repaintStrip(panel);
}

void onDeleteKey(InputPanel* panel) {
    if (moduleState().reading[0] != 0) {
        if (currentSelection(panel) != 0) {
            setSelection(panel, 0);
            return;
        }
        panel->outputForm = FORM_DEFAULT;
        backspace();
        storeCompositionReading();
        if (moduleState().reading[0] == 0) setConversionContext(LATTICE_UNKNOWN);
        newSearch();
    } else {
        // Through UTF-16, so that a two-byte character goes whole.
        WCHAR units[HOST_TEXT_UNITS];
        int count = sjis2unicode(panel->pendingText, units, sizeof units);
        if (count > 0) {
            units[count - 1] = 0;
            unicode2sjis(units, panel->pendingText, PENDING_TEXT_SIZE);
            updateConfirmWindow(panel, panel->pendingText, nullptr);
        } else {
            sendTextToHost(panel, BACKSPACE_TEXT);
        }
    }
    updateConfirmWindow(panel, nullptr, moduleState().reading);
    repaintStrip(panel);
}

// Candidate selection and paging.

int currentSelection(InputPanel* panel) {
    return static_cast<int>(SendMessageW(panel->candidateStrip, KFM_GETSEL, 0, 0));
}

void nextPage(InputPanel* panel) {
    searchCandidates(SEARCH_NEXT_PAGE, 0);
    setSelection(panel, 1);
}

// Selects the first candidate of the page, whereas selectPreviousCandidate enters an earlier page
// at its last one.
void previousPage(InputPanel* panel) {
    searchCandidates(SEARCH_PREV_PAGE, 0);
    setSelection(panel, 1);
}

// Steps back one candidate. From the first one, or from none, it goes to the end of the previous
// page; on page 0 the first gives way to no selection, and with none selected nothing happens.
void selectPreviousCandidate(InputPanel* panel) {
    int selection = currentSelection(panel);
    if (selection > 1) {
        --selection;
    } else if (predictionState().pageIndex > 0) {
        searchCandidates(SEARCH_PREV_PAGE, 0);
        // Read after the search, so this is the count of the page just loaded.
        selection = predictionState().candidateList.candidateCount;
    } else if (selection == 1) {
        selection = 0;
    } else {
        return;
    }
    setSelection(panel, selection);
}

// Steps forward one candidate; from no selection it goes to the first.
void selectNextCandidate(InputPanel* panel) {
    int selection = currentSelection(panel) + 1;
    if (isSearchInterrupted()) searchCandidates(SEARCH_NEW, 1);
    if (predictionState().candidateList.candidateCount == 0) return;
    // With five candidates and the fifth selected, 6 is past the end, so the next page is loaded
    // and its first candidate selected.
    if (selection > predictionState().candidateList.candidateCount) {
        searchCandidates(SEARCH_NEXT_PAGE, 0);
        selection = 1;
    }
    setSelection(panel, selection);
}

// Spaces, registration and paste.

void onSpaceKey(InputPanel* panel) {
    // Built aside first, so that a result that would not fit changes nothing.
    char text[PENDING_TEXT_SIZE + COMPOSITION_OUTPUT_SIZE + 2];
    // The buffer has room for the longest pending text, the longest conversion, a two-byte space
    // and the terminator.
    std::strcpy(text, panel->pendingText);
    if (moduleState().reading[0] != 0)
        output(static_cast<int>(panel->outputForm), text + std::strlen(text));
    size_t length = std::strlen(text);
    // A Shift-JIS trail byte is never below 0x40, so a final 0x20 is a real space. A second press
    // turns it into the full-width space; a third finds 0x40 at the end and appends a new
    // half-width one.
    if (length > 0 && text[length - 1] == ' ') {
        std::strcpy(text + length - 1, FULL_WIDTH_SPACE);
    } else {
        std::strcpy(text + length, " ");
    }
    if (std::strlen(text) >= PENDING_TEXT_SIZE) {
        refuse();
        return;
    }

    std::strcpy(panel->pendingText, text);
    // The converted reading is already part of text, so the composition can go.
    if (moduleState().reading[0] != 0) discardComposition(panel);
    newSearch();
    updateConfirmWindow(panel, panel->pendingText, moduleState().reading);
    setSelection(panel, 0);
    repaintStrip(panel);
}

void registerOrPaste(InputPanel* panel) {
    if (moduleState().reading[0] != 0 && panel->pendingText[0] != 0) {
        // A word that would break the word dictionary's line format is never written.
        if (!isLearnableWord(panel->pendingText, moduleState().reading)) {
            refuse();
            return;
        }
        const char* learned =
            learnWord(moduleState().lastCommitted, panel->pendingText, moduleState().reading, 1);
        // A word whose line could not be written is not registered: the error beep, and
        // the word stays pending for another try.
        if (learned == nullptr || dictionaryState().learnWriteFailed) {
            refuse();
            return;
        }
        setLastCommitted(learned);
        forgetLastSearch();  // the strip shows the registered word at once
        newSearch();         // before the clear: the strip shows the word just registered
        discardComposition(panel);
        updateConfirmWindow(panel, nullptr, moduleState().reading);
        setSelection(panel, 0);
        repaintStrip(panel);
        MessageBeep(MB_ICONINFORMATION);
        return;
    }

    WCHAR pasted[PASTE_BUFFER_BYTES / 2];
    if (!pasteClipboard(panel, pasted, sizeof pasted)) {
        refuse();
        return;
    }
    unicode2sjis(pasted, panel->pendingText, PENDING_TEXT_SIZE);
    updateConfirmWindow(panel, panel->pendingText, nullptr);
}

// Returns 0 when the buffer cannot hold one unit and a terminator, the clipboard does not open, or
// it has no Unicode text. The data handle belongs to the clipboard, so it is unlocked but not
// freed.
int pasteClipboard(InputPanel* panel, void* buffer, size_t size) {
    if (size / 2 <= 1) return 0;
    if (!OpenClipboard(panel->panelWindow)) return 0;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    size_t bytes = data != nullptr ? LocalSize(data) : 0;
    if (bytes == 0) {
        CloseClipboard();
        return 0;
    }
    auto* units = static_cast<const WCHAR*>(LocalLock(data));
    setup_codeconv(buffer);
    // Counted from the block's size, so data without a terminator is not read past its end.
    size_t available = bytes / 2;
    // Keeps the last unit for the terminator: a 256-byte buffer takes 127 units.
    size_t limit = size / 2 - 1;
    for (size_t i = 0; i < available && i < limit; ++i) {
        jis_unicode_char(units[i]);
        if (units[i] == 0) break;
    }
    // Ends the text here because the loop may stop at a limit without having seen a zero.
    jis_unicode_char(0);
    putchar_codeconv(0);
    LocalUnlock(data);
    CloseClipboard();
    return 1;
}

// Voicing and output forms.

void onVoicingKey(InputPanel* panel) {
    if (moduleState().reading[0] == 0) return;
    char cycled[COMPOSITION_TEXT_SIZE];
    // Cycles into a local buffer, which setKana then makes the new composition.
    cycleCharacters(compositionState().composition.kana, cycled);
    setKana(cycled);
    storeCompositionReading();
    updateConfirmWindow(panel, nullptr, moduleState().reading);
    repaintStrip(panel);
}

void applyFormCommand(InputPanel* panel, int command) {
    uint32_t form = panel->outputForm;
    if (moduleState().reading[0] != 0) {
        if (command == CMD_KATAKANA) {
            form = FORM_KATAKANA;
        } else if (command == CMD_ZENKAKU) {
            form = FORM_FULL_ALNUM;
        } else if (command == CMD_HANKAKU) {
            // Half width depends on the present form: alphanumeric output stays alphanumeric, and
            // any other form becomes half-width katakana.
            bool alphanumeric =
                panel->outputForm == FORM_FULL_ALNUM || panel->outputForm == FORM_HALF_ALNUM;
            form = alphanumeric ? FORM_HALF_ALNUM : FORM_HALF_KATAKANA;
        }
    }
    // Also the way out when there is no reading, since form then keeps its old value.
    if (form == panel->outputForm) return;
    panel->outputForm = form;
    char converted[COMPOSITION_OUTPUT_SIZE];
    // Only the displayed text changes; the reading stays, and a later flush converts it with the
    // stored form.
    output(static_cast<int>(form), converted);
    updateConfirmWindow(panel, nullptr, converted);
}

}  // namespace yomibo
