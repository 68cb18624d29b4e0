// Write access to the dictionaries' state, for dictionary/'s own operations,
// yomibo-dict (which works on the store with the module's own operations) and
// the tests.
#pragma once

#include "dictionary/dictionary_state.h"

namespace yomibo {

DictionaryState& writableDictionaryState();

}  // namespace yomibo
