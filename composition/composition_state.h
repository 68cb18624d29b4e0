// The composition's module-wide state: the composition buffer and one
// conversion context per table. composition/ owns it and only its operations
// write it (composition.h, conversion.h); every other folder reads it here.
#pragma once

#include "composition/composition.h"
#include "composition/conversion.h"

namespace yomibo {

struct CompositionState {
    // Cleared at load and by clear().
    Composition composition;
    // One context per table, set up at load with its table and null pointers.
    ConversionContext romajiContext;
    ConversionContext katakanaContext;
    ConversionContext halfKatakanaContext;
    ConversionContext fullWidthContext;
};

const CompositionState& compositionState();

}  // namespace yomibo
