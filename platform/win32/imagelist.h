// Win32 face: image lists are the common controls library's.
#pragma once

#include <commctrl.h>

#include "platform/types.h"
