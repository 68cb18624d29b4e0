/*
 * Storage for the shared text state, which starts empty, zero and null.
 */
#include "panel/module_state.h"

char reading[READING_SIZE];
char contextText[READING_SIZE];
int englishMode;
const char* lastCommitted;
