// What the fault injection (files_faults.cpp) and the power-cut model
// (files_power.cpp) share: their counts, and the file hooks through which the
// layer's calls reach them (platform/internal/hooks.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace ce::testing {

struct PowerModel;

struct PendingFault {
    int op;            // CE_FAULT_READ or CE_FAULT_WRITE
    uint64_t at;       // the transfer count of that kind at which it strikes
    int partialBytes;  // < 0: fail
};

struct FileTesting {
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t flushes = 0;
    uint64_t deletes = 0;
    uint64_t moves = 0;
    std::vector<PendingFault> faults;
    int crashOps = 0;  // kinds counted towards the crash; 0: none pending
    uint64_t crashCountdown = 0;
    int crashExitCode = 0;
    uint64_t changes = 0;         // calls that may change the device
    PowerModel* power = nullptr;  // armed power-cut model; null: none
};

// The one record, read and changed with the file store's lock held. The first
// use fills the layer's file hooks, so the counts start there; call it without
// that lock held.
FileTesting& fileTesting();

// The hooks (files_faults.cpp): the bytes a transfer of kind op may move, -1 to fail.
int64_t faultHook(int op, DWORD requested);

// The power-cut model's hooks (files_power.cpp), called with the store locked; each
// does nothing while no model is armed. powerStep counts a call that may change the
// device and cuts the power when it is the chosen one; the others record what a call did.
void powerStep();
void powerCreated(int dirFd, const std::string& name, int fd);
void powerTruncated(int fd);
void powerWrote(int fd, int64_t at, const char* bytes, size_t count);
void powerFlushedFile(int fd);
void powerFlushedFolder(int dirFd);
void powerDeleted(int dirFd, const std::string& name);
void powerMoved(int fromDirFd, const std::string& fromName, int toDirFd, const std::string& toName);
void powerMadeFolder(int dirFd, const std::string& name);

}  // namespace ce::testing
