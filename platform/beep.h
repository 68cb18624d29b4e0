// MessageBeep: the system sounds, the only signal the input method gives the
// user. The layer plays nothing; it records every beep with its type so that
// the host (emulator, tests) can report what was heard.
#pragma once

#include "platform/types.h"

#ifndef MB_OK
#define MB_OK 0x00000000u
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#endif

// The most beeps kept between two clears; later ones are counted, not kept.
constexpr int CE_BEEP_LOG_SIZE = 1024;

extern "C" {
BOOL MessageBeep(UINT type);

// Host side: beeps since the last clear, and the type of beep `index`
// (0 = oldest; 0xFFFFFFFF for an index not kept).
int ceBeepCount();
UINT ceBeepType(int index);
void ceClearBeeps();
}
