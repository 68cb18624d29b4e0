#include "host/module_globals.h"

HINSTANCE moduleInstance;
// The composition window is 20 pixels high until the first attach measures the font.
int moduleFontHeight = 18;
LONG lockCount;
