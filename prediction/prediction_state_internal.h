// Write access to the prediction's state, for prediction/'s own operations and
// the tests beside them.
#pragma once

#include "prediction/prediction_state.h"

namespace yomibo {

PredictionState& writablePredictionState();

}  // namespace yomibo
