// The module's resource table (bitmaps now; icon 102 and dialog 110 join it),
// generated at build time by yomibo-resources into the build tree. The module
// entry registers it with ceRegisterResources under the module's instance.
#pragma once

#include <cstddef>

#include "platform/resource.h"

namespace yomibo {

extern const CeResource moduleResources[];
extern const size_t moduleResourceCount;

}  // namespace yomibo
