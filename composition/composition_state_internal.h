// Write access to the composition's state, for composition/'s own operations
// and the tests beside them.
#pragma once

#include "composition/composition_state.h"

namespace yomibo {

CompositionState& writableCompositionState();

}  // namespace yomibo
