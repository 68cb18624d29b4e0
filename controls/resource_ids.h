// The pictures' size; their resource numbers are shared with hosts (public/yomibo_public.h).
#pragma once

#include "public/yomibo_public.h"

// Size of the four keyboard pictures (the key field copies 240 x 80).
constexpr int KEYBOARD_PICTURE_WIDTH = 238;
constexpr int KEYBOARD_PICTURE_HEIGHT = 80;
