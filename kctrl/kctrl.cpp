#include "kctrl/kctrl.h"
