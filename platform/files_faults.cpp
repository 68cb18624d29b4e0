// Fault and crash injection for tests: the nth read, write, flush, delete or move
// fails, moves fewer bytes, or ends the process before it happens.
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "platform/files.h"
#include "platform/internal/file_store.h"

namespace ce::files {

namespace {

// Counts a call of kind op towards a pending crash, and ends the process when it is
// the one chosen.
void crashPoint(FileStore& store, int op) {
    if ((store.crashOps & op) == 0) return;
    if (--store.crashCountdown == 0) _exit(store.crashExitCode);
}

}  // namespace

// The size a transfer may move after the fault of this kind that strikes now, if any:
// -1 when it must fail.
int64_t faultLimit(FileStore& store, int op, uint64_t count, DWORD requested) {
    crashPoint(store, op);
    for (auto it = store.faults.begin(); it != store.faults.end(); ++it) {
        if (it->op != op || it->at != count) continue;
        int partial = it->partialBytes;
        store.faults.erase(it);
        if (partial < 0) return -1;
        return partial < static_cast<int64_t>(requested) ? partial : requested;
    }
    return requested;
}

// Whether the call of kind op numbered count must fail now (ERROR_WRITE_FAULT set).
bool injectedFailure(FileStore& store, int op, uint64_t count) {
    crashPoint(store, op);
    for (auto it = store.faults.begin(); it != store.faults.end(); ++it) {
        if (it->op != op || it->at != count) continue;
        store.faults.erase(it);
        SetLastError(ERROR_WRITE_FAULT);
        return true;
    }
    return false;
}

}  // namespace ce::files

using namespace ce::files;

namespace {

uint64_t& callCounter(FileStore& store, int op) {
    switch (op) {
        case CE_FAULT_READ:
            return store.reads;
        case CE_FAULT_WRITE:
            return store.writes;
        case CE_FAULT_FLUSH:
            return store.flushes;
        case CE_FAULT_DELETE:
            return store.deletes;
        default:
            return store.moves;
    }
}

constexpr int FAULT_KINDS[] = {CE_FAULT_READ, CE_FAULT_WRITE, CE_FAULT_FLUSH, CE_FAULT_DELETE,
                               CE_FAULT_MOVE};

}  // namespace

extern "C" void ceInjectFileFault(int op, int nth, int partialBytes) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (nth < 1) return;
    for (int kind : FAULT_KINDS)
        if (op & kind)
            store.faults.push_back(
                {kind, callCounter(store, kind) + static_cast<uint64_t>(nth), partialBytes});
}

extern "C" void ceInjectFileCrash(int ops, int nth, int exitCode) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.crashOps = nth < 1 ? 0 : ops;
    store.crashCountdown = nth < 1 ? 0 : static_cast<uint64_t>(nth);
    store.crashExitCode = exitCode;
}

extern "C" unsigned long long ceFileCallCount(int ops) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    unsigned long long total = 0;
    for (int kind : FAULT_KINDS)
        if (ops & kind) total += callCounter(store, kind);
    return total;
}

extern "C" void ceClearFileFaults() {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.faults.clear();
    store.crashOps = 0;
    store.crashCountdown = 0;
}
