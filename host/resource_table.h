// The module's whole resource table: the pictures, the options dialog's
// template (110) and its icon (102), registered with the platform at attach.
#pragma once

#include <cstddef>

#include "platform/resource.h"

namespace yomibo {

// Built once, lives as long as the module.
const CeResource* yomiboResourceTable(size_t* count);

}  // namespace yomibo
