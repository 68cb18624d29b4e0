// Fault and crash injection for tests: the nth read, write, flush, delete or move
// fails, moves fewer bytes, or ends the process before it happens.
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "platform/internal/file_store.h"
#include "platform/internal/hooks.h"
#include "platform/test_hooks.h"
#include "platform/testing/file_testing.h"

namespace ce::testing {

namespace {

FileTesting record;

uint64_t& callCounter(FileTesting& t, int op) {
    switch (op) {
        case CE_FAULT_READ:
            return t.reads;
        case CE_FAULT_WRITE:
            return t.writes;
        case CE_FAULT_FLUSH:
            return t.flushes;
        case CE_FAULT_DELETE:
            return t.deletes;
        default:
            return t.moves;
    }
}

// Counts a call of kind op towards a pending crash, and ends the process when it is
// the one chosen.
void crashPoint(FileTesting& t, int op) {
    if ((t.crashOps & op) == 0) return;
    if (--t.crashCountdown == 0) _exit(t.crashExitCode);
}

}  // namespace

FileTesting& fileTesting() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        FileHooks files;
        files.step = powerStep;
        files.fault = faultHook;
        files.created = powerCreated;
        files.truncated = powerTruncated;
        files.wrote = powerWrote;
        files.flushedFile = powerFlushedFile;
        files.flushedFolder = powerFlushedFolder;
        files.deleted = powerDeleted;
        files.moved = powerMoved;
        files.madeFolder = powerMadeFolder;
        setFileHooks(files);
    });
    return record;
}

// Counts the call; the size a transfer may move after the fault of this kind that
// strikes now, if any: -1 when it must fail.
int64_t faultHook(int op, DWORD requested) {
    FileTesting& t = record;
    const uint64_t count = ++callCounter(t, op);
    crashPoint(t, op);
    for (auto it = t.faults.begin(); it != t.faults.end(); ++it) {
        if (it->op != op || it->at != count) continue;
        int partial = it->partialBytes;
        t.faults.erase(it);
        if (partial < 0) return -1;
        return partial < static_cast<int64_t>(requested) ? partial : requested;
    }
    return requested;
}

}  // namespace ce::testing

using namespace ce::testing;

namespace {

constexpr int FAULT_KINDS[] = {CE_FAULT_READ, CE_FAULT_WRITE, CE_FAULT_FLUSH, CE_FAULT_DELETE,
                               CE_FAULT_MOVE};

std::mutex& storeLock() {
    return ce::files::fileStore().lock;
}

}  // namespace

extern "C" void ceInjectFileFault(int op, int nth, int partialBytes) {
    FileTesting& t = fileTesting();
    std::lock_guard<std::mutex> guard(storeLock());
    if (nth < 1) return;
    for (int kind : FAULT_KINDS)
        if (op & kind)
            t.faults.push_back(
                {kind, callCounter(t, kind) + static_cast<uint64_t>(nth), partialBytes});
}

extern "C" void ceInjectFileCrash(int ops, int nth, int exitCode) {
    FileTesting& t = fileTesting();
    std::lock_guard<std::mutex> guard(storeLock());
    t.crashOps = nth < 1 ? 0 : ops;
    t.crashCountdown = nth < 1 ? 0 : static_cast<uint64_t>(nth);
    t.crashExitCode = exitCode;
}

extern "C" unsigned long long ceFileCallCount(int ops) {
    FileTesting& t = fileTesting();
    std::lock_guard<std::mutex> guard(storeLock());
    unsigned long long total = 0;
    for (int kind : FAULT_KINDS)
        if (ops & kind) total += callCounter(t, kind);
    return total;
}

extern "C" void ceClearFileFaults() {
    FileTesting& t = fileTesting();
    std::lock_guard<std::mutex> guard(storeLock());
    t.faults.clear();
    t.crashOps = 0;
    t.crashCountdown = 0;
}

namespace {

// Counts down to an injected LocalAlloc failure; 0: none pending.
int allocationsUntilFailure;

bool allocationFails() {
    return allocationsUntilFailure > 0 && --allocationsUntilFailure == 0;
}

}  // namespace

extern "C" void ceFailLocalAlloc(int nth) {
    ce::setAllocationHook(allocationFails);
    allocationsUntilFailure = nth > 0 ? nth : 0;
}
