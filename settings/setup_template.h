// The options dialog's template (resource IDD_SETUP) as standard dialog
// template bytes, in dialog units.
#pragma once

#include <vector>

#include "platform/types.h"

std::vector<BYTE> buildSetupTemplate();
