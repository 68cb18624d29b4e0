#include "dictionary/dictionary_state.h"

#include "dictionary/dictionary_state_internal.h"

namespace yomibo {

// Made at its first use, so that a tool's setting made while its own statics
// are initialised (bucketRecovery) cannot be undone by this record's start.
DictionaryState& writableDictionaryState() {
    static DictionaryState state;
    return state;
}

const DictionaryState& dictionaryState() {
    return writableDictionaryState();
}

}  // namespace yomibo
