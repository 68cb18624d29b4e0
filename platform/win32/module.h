// Win32 face: the system provides all of it (platform/types.h).
#pragma once

#include "platform/types.h"
