// Putting the module's state back to its load-time values. Each folder that
// keeps state of its own registers how it is reset, next to that state:
//
//   const int layoutRegistered = registerModuleStateReset([] { layout = LAYOUT_AT_LOAD; });
//
// resetModuleState() then resets the common state (module_state.h, the settings
// record) and every registered part: the module calls it at process attach,
// tests call it before each case, so a new global cannot be forgotten in one of them.
#pragma once

namespace yomibo {

// Adds a reset to the ones resetModuleState() runs (at most 32); returns 1,
// so that it can initialise a namespace-scope constant beside the state it resets.
int registerModuleStateReset(void (*reset)());

// Puts the common state and every registered part back to its load-time values.
void resetModuleState();

}  // namespace yomibo
