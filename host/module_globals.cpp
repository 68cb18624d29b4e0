/*
 * Defines one global LONG, which is zero before any code runs.
 */
#include "host/module_globals.h"

LONG lockCount;
