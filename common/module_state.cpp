#include "common/module_state.h"

#include <cstring>

char reading[READING_SIZE];
char contextText[READING_SIZE];
int englishMode;
const char* lastCommitted;

HINSTANCE moduleInstance;
namespace {
// The font height until the first attach measures it: 18, so that the
// composition window (the height plus 2) is 20 pixels high.
constexpr int FONT_HEIGHT_AT_LOAD = 18;

constexpr int MAX_RESETS = 32;
// Constant-initialised, so registrations from other files' static initialisers
// find it ready whatever the order of initialisation.
using StateReset = void (*)();
constinit StateReset resets[MAX_RESETS] = {};
constinit int resetCount = 0;
}  // namespace
int moduleFontHeight = FONT_HEIGHT_AT_LOAD;

namespace {
constexpr Settings DEFAULTS = {TEXT("\\Dic"), LAYOUT_KANA, 0, 1, 0x00FFFFFF};
}  // namespace
extern const Settings SETTINGS_DEFAULTS = DEFAULTS;
Settings settings = DEFAULTS;

int registerModuleStateReset(void (*reset)()) {
    if (resetCount < MAX_RESETS) resets[resetCount++] = reset;
    return 1;
}

void resetModuleState() {
    reading[0] = 0;
    contextText[0] = 0;
    englishMode = 0;
    lastCommitted = nullptr;
    moduleInstance = nullptr;
    moduleFontHeight = FONT_HEIGHT_AT_LOAD;
    settings = SETTINGS_DEFAULTS;
    for (int i = 0; i < resetCount; ++i) resets[i]();
}
