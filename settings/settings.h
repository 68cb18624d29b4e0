// The five user options persisted under HKEY_CURRENT_USER\Software\Hobrin\Yomibo.
// The record itself, `settings`, is module-wide state (common/settings_record.h).
#pragma once

#include "common/settings_record.h"

namespace yomibo {

// Reads the registry values that exist; every other setting keeps its value, and so does
// one whose value does not fit its buffer ("BaseDir" of 256 units or more, a number of
// more than 4 bytes). A "BaseDir" without terminator ends at the 512-byte buffer's end.
// Returns 1.
int loadSettings();
// Writes all five values. Returns 0, or the first registry error met (creating the key,
// a failed write, closing the key).
LONG saveSettings();

}  // namespace yomibo
