// Values the module keeps for the COM server's whole life.
#pragma once

#include "platform/types.h"

namespace yomibo {

struct HostState {
    // Server lock count, changed only by ClassFactory::LockServer with atomic operations.
    LONG lockCount;
};

// DllCanUnloadNow reads it here.
const HostState& hostState();

}  // namespace yomibo
