/*
 * Keeps the module's state and settings records private, giving readers const references and
 * writers either one-field setters or a writable reference to the whole record. Other parts
 * register reset functions in a fixed table. A reset puts both records back to their load values,
 * then runs that table.
 */
#include "common/module_state.h"

#include <cstring>

#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "common/sjis.h"

namespace yomibo {

namespace {
// The font height until the first attach measures it: 18, so that the
// composition window (the height plus 2) is 20 pixels high.
constexpr int FONT_HEIGHT_AT_LOAD = 18;

ModuleState state = {{}, {}, 0, nullptr, nullptr, FONT_HEIGHT_AT_LOAD};

constexpr int MAX_RESETS = 32;
// Constant-initialised, so registrations from other files' static initialisers
// find it ready whatever the order of initialisation.
using StateReset = void (*)();
constinit StateReset resets[MAX_RESETS] = {};
constinit int resetCount = 0;
}  // namespace

const ModuleState& moduleState() {
    return state;
}
ModuleState& writableModuleState() {
    return state;
}

void storeReading(const char* display) {
    size_t length = std::strlen(display);
    if (length >= READING_SIZE) length = READING_SIZE - 1;
    std::memcpy(state.reading, display, length);
    state.reading[length] = 0;
}

void appendContextText(const char* text) {
    size_t length = std::strlen(text);
    if (length >= READING_SIZE) return;
    // With 126 bytes held and 2 to add, 128 would leave no room for the terminator, so the old
    // text is first cut to at most 127 - 2 = 125 bytes.
    if (std::strlen(state.contextText) + length >= READING_SIZE)
        trimToTail(state.contextText, static_cast<int>(READING_SIZE - 1 - length));
    std::strcat(state.contextText, text);
}

void trimContextText() {
    trimToTail(state.contextText, CONTEXT_TAIL_BYTES);
}

void setEnglishMode(int on) {
    state.englishMode = on;
}
// Keeps the pointer, not a copy, so the word must outlive its use here.
void setLastCommitted(const char* word) {
    state.lastCommitted = word;
}
void setModuleInstance(HINSTANCE instance) {
    state.moduleInstance = instance;
}
void setModuleFontHeight(int height) {
    state.moduleFontHeight = height;
}

namespace {
constexpr Settings DEFAULTS = {TEXT("\\Dic"), LAYOUT_KANA, 0, 1, 0x00FFFFFF, 0, 0, 0, 0};
}  // namespace
extern const Settings SETTINGS_DEFAULTS = DEFAULTS;
namespace {
// Constant-initialised, so static initialisers elsewhere can already read it.
Settings options = DEFAULTS;
}  // namespace
const Settings& settings = options;
Settings& writableSettings() {
    return options;
}

// The result lets a static variable's initialiser make the call. A function registered twice runs
// twice per reset.
int registerModuleStateReset(void (*reset)()) {
    if (resetCount < MAX_RESETS) resets[resetCount++] = reset;
    return 1;
}

void resetModuleState() {
    state = ModuleState{{}, {}, 0, nullptr, nullptr, FONT_HEIGHT_AT_LOAD};
    options = SETTINGS_DEFAULTS;
    for (int i = 0; i < resetCount; ++i) resets[i]();
}

}  // namespace yomibo
