// The options dialog's template (resource IDD_SETUP) as standard dialog
// template bytes, in dialog units.
#pragma once

#include <vector>

#include "platform/types.h"

namespace yomibo {

std::vector<BYTE> buildSetupTemplate();

}  // namespace yomibo
