/*
 * Logs beep types in a fixed array and keeps counting once it is full, so the count can exceed
 * what is readable.
 */
#include "platform/beep.h"

namespace {
UINT beepLog[CE_BEEP_LOG_SIZE];
int beepCount;
}  // namespace

extern "C" BOOL MessageBeep(UINT type) {
    if (beepCount < CE_BEEP_LOG_SIZE) beepLog[beepCount] = type;
    // Stops at the largest int, so the count cannot overflow.
    if (beepCount < 0x7FFFFFFF) ++beepCount;
    return TRUE;
}

extern "C" int ceBeepCount() {
    return beepCount;
}

extern "C" UINT ceBeepType(int index) {
    if (index < 0 || index >= beepCount || index >= CE_BEEP_LOG_SIZE) return 0xFFFFFFFFu;
    return beepLog[index];
}

extern "C" void ceClearBeeps() {
    beepCount = 0;
}
