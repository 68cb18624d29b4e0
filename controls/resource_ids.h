// The pictures' size; their resource numbers are shared with hosts (public/yomibo_public.h).
#pragma once

#include "public/yomibo_public.h"

namespace yomibo {

// Size of the four keyboard pictures: two columns narrower than the key field's
// block (KEY_FIELD_BITMAP_WIDTH), which copies past their right edge.
constexpr int KEYBOARD_PICTURE_WIDTH = KEYBOARD_WIDTH - 2;
constexpr int KEYBOARD_PICTURE_HEIGHT = KEYBOARD_HEIGHT;

}  // namespace yomibo
