// What the window manager asks of the layers above it. They register here, so
// that the window manager never calls up into them.
// Not for use outside platform/.
#pragma once

#include "platform/types.h"

namespace ce {

// The window that takes all pen input now (a running modal dialog), or null;
// pen input for any other window is dropped. The dialog manager registers it.
using ModalWindowQuery = HWND (*)();
void setModalWindowQuery(ModalWindowQuery query);

}  // namespace ce
