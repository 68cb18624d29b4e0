// For tests: the test-only library ceplatform_testing (platform/testing/), which
// plugs into the layer's hooks (platform/internal/hooks.h). The shipped library
// has none of it. Its first call fills the hooks it needs; linking it changes
// nothing, and the counts below start at that first call.
#pragma once

#include "platform/files.h"

extern "C" {
// Fault injection for tests: the nth following ReadFile or WriteFile (1 = the
// next one) fails, or, with partialBytes >= 0, transfers only that many bytes
// and reports success. A failed transfer moves nothing and sets ERROR_READ_FAULT or
// ERROR_WRITE_FAULT. op may name both kinds; several faults may be pending at once.
// Only transfers on valid handles count. ceClearFileFaults cancels pending faults.
// CE_FAULT_FLUSH, CE_FAULT_DELETE and CE_FAULT_MOVE make the nth FlushFileBuffers,
// DeleteFileW or MoveFileW fail (ERROR_WRITE_FAULT) without effect; partialBytes
// is ignored for them.
void ceInjectFileFault(int op, int nth, int partialBytes);
// Crash simulation for tests: counting the calls of the kinds in ops together
// (1 = the next one), the nth one ends the process at once with _exit(exitCode),
// before it has any effect: the state a flat battery leaves. Use in a child process.
void ceInjectFileCrash(int ops, int nth, int exitCode);
// Calls of the kinds in ops made so far (successful or not), for counting the
// steps of an operation.
unsigned long long ceFileCallCount(int ops);
void ceClearFileFaults();

// Power-cut model for tests (use in a child process). From the arming on, the file
// services keep what is durable under the rules of files.h: the device root as it stands
// when armed counts as durable; then per file its flushed data, per folder its flushed
// entries. The nth following call that may change the device (CreateFileW that will
// create or truncate, WriteFile, FlushFileBuffers, DeleteFileW, MoveFileW,
// CreateDirectoryW; 1 = the next one), before it acts, or cePowerCutNow, cuts the
// power: every device that the model allows is written, each a whole device root, into
// statesDirectory/0, /1, ... (distinct ones only), and the process ends with
// _exit(exitCode). Allowed: everything durable; of the rest, each file's unflushed data
// absent or present as written, and any set of the unflushed creates, deletes and moves
// that keeps the order of the changes to each name. nth 0: only cePowerCutNow cuts.
// More than CE_POWER_CUT_MAX_PENDING unflushed entry changes, or more than
// CE_POWER_CUT_MAX_DATA files with unflushed data in one device, end the process with
// exit code 125 instead: the states would be too many to visit.
#define CE_POWER_CUT_MAX_PENDING 16
#define CE_POWER_CUT_MAX_DATA 8
void ceArmPowerCut(int nth, const char* statesDirectory, int exitCode);
void cePowerCutNow();
// Calls made so far that may change the device (the steps ceArmPowerCut counts).
unsigned long long ceDeviceChangeCount();

// Draws with the plain per-pixel loops instead of the row-at-a-time fast
// paths (the same pixels, slower): the reference that tests hold the fast
// paths to. Returns the previous setting.
BOOL ceSetReferenceDrawing(BOOL on);

// The nth following LocalAlloc (1 = the next one) fails as if out of memory; 0 cancels.
void ceFailLocalAlloc(int nth);
}
