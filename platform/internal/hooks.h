// The one table of hooks where test-only libraries plug into the layer: the
// fault injection and the power-cut model wrap the file calls, the per-pixel
// reference stands in for the drawing's fast paths, a failure is injected into
// LocalAlloc (platform/testing/). The shipped library holds every entry empty
// and has nothing of what fills them; a test library fills them at its first
// use, never by being linked. Not for use outside platform/ and its test-only
// libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace ce {

namespace gdi {
struct Target;
}

// Called with the file store's lock held, on a device root on the host; the
// step and the fault also on the device in memory.
struct FileHooks {
    // A call that may change the device, before it acts.
    void (*step)() = nullptr;
    // A call of kind op (CE_FAULT_*: a transfer on a valid handle, a flush, a
    // delete, a move) before it acts: the bytes a transfer may move (requested
    // or fewer), or -1 to fail the call.
    int64_t (*fault)(int op, DWORD requested) = nullptr;
    // What a call did, by the host descriptors of its folders and files.
    void (*created)(int dirFd, const std::string& name, int fd) = nullptr;
    void (*truncated)(int fd) = nullptr;
    void (*wrote)(int fd, int64_t at, const char* bytes, size_t count) = nullptr;
    void (*flushedFile)(int fd) = nullptr;
    void (*flushedFolder)(int dirFd) = nullptr;
    void (*deleted)(int dirFd, const std::string& name) = nullptr;
    void (*moved)(int fromDirFd, const std::string& fromName, int toDirFd,
                  const std::string& toName) = nullptr;
    void (*madeFolder)(int dirFd, const std::string& name) = nullptr;
};

// The per-pixel versions of the drawing's row fast paths. While they are set,
// a blit also takes the per-pixel loop and the window manager works out every
// clip afresh (referenceDrawing, internal/gdi.h).
struct DrawHooks {
    void (*patternFill)(const gdi::Target& t, const RECT& r, uint32_t pattern, DWORD rop) = nullptr;
    void (*monoBitmap)(const gdi::Target& t, int x, int y, const BYTE* bits, int width, int height,
                       int stride, uint32_t fore, uint32_t back, bool opaque) = nullptr;
};

struct Hooks {
    FileHooks files;
    DrawHooks drawing;
    // Asked at every LocalAlloc: true makes it fail as if out of memory.
    bool (*allocationFails)() = nullptr;
};

// The table the layer calls through.
const Hooks& hooks();
// Replace a part of it: the file hooks under the file store's lock, so that no
// call is halfway through; the others from the thread that draws and allocates.
void setFileHooks(const FileHooks& files);
void setDrawHooks(const DrawHooks& drawing);
void setAllocationHook(bool (*allocationFails)());

// The calls' use of the file hooks, each doing nothing while its hook is empty.
inline void stepHook() {
    if (auto step = hooks().files.step) step();
}
inline int64_t transferHook(int op, DWORD requested) {
    auto fault = hooks().files.fault;
    return fault != nullptr ? fault(op, requested) : requested;
}
// Whether the flush, delete or move of kind op must fail now (ERROR_WRITE_FAULT set).
bool failureHook(int op);

}  // namespace ce
