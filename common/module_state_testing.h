// Write access to the whole module-wide record, for tests, fuzz targets and
// benchmarks that set up a case. The module itself writes through the named
// writers of module_state.h.
#pragma once

#include "common/module_state.h"

namespace yomibo {

ModuleState& writableModuleState();

}  // namespace yomibo
