#include "prediction/prediction_state.h"

#include "dictionary/dict_file.h"
#include "prediction/narrowing.h"
#include "prediction/prediction_state_internal.h"

namespace yomibo {

namespace {
// Constant-initialised: the lines come from the bucket images from the start.
PredictionState state = {
    {}, {}, 0, {}, {}, {}, {}, {}, 0, 0, {visitPhraseLines, visitWordLines, followsLetters},
    {}, 0,  0, 0,  {}, 0,  {}, 0};
}  // namespace

const PredictionState& predictionState() {
    return state;
}
PredictionState& writablePredictionState() {
    return state;
}

}  // namespace yomibo
