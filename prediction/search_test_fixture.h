// Test support for the search: the dictionary fixture (a temporary device
// root with small bucket files, module state reset) and the listed labels.
#pragma once

#include <string>
#include <vector>

#include "dictionary/test_dict_fixture.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state_internal.h"
#include "prediction/search.h"

namespace yomibo {

// The labels of the listed candidates, in order.
inline std::vector<std::string> candidateLabels() {
    std::vector<std::string> labels;
    for (int i = 0; i < writablePredictionState().candidateList.candidateCount; ++i) {
        labels.push_back(writablePredictionState().candidateList.candidateItems[i].label);
    }
    return labels;
}

}  // namespace yomibo
