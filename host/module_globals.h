// Values the module keeps for the COM server's whole life.
#pragma once

#include "platform/types.h"

// Server lock count, changed only by LockServer with atomic operations.
extern LONG lockCount;
