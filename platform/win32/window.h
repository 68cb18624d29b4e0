// Win32 face: the system's window manager (platform/types.h has the one
// desktop difference it covers).
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"
