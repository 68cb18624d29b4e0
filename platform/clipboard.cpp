/*
 * Keeps an in-process clipboard on top of a tracked local heap. Allocation records each block's
 * address and requested size in one process-wide table, and the size, lock and free calls answer
 * by looking the address up there. The clipboard maps a format to one such block and frees it
 * through the same table when it is replaced or emptied. Reading, storing and emptying need the
 * clipboard open; asking whether a format is available does not.
 */
#include "platform/clipboard.h"

#include <cstring>
#include <map>
#include <new>

#include "platform/internal/hooks.h"

namespace {

struct ClipboardState {
    bool open = false;
    HWND owner = nullptr;
    std::map<UINT, HLOCAL> data;
};

// Every live LocalAlloc block with its requested size, so that LocalSize and
// LocalFree recognise what they are given instead of trusting a header.
struct LocalHeap {
    std::map<void*, size_t> blocks;
    ClipboardState clipboard;

    // Runs before the members are destroyed, so the block table is still there for freeBlock to
    // search. Blocks that callers never freed are left alone.
    ~LocalHeap() {
        // What the clipboard still holds at exit is its own, not a leak.
        for (auto& entry : clipboard.data) freeBlock(entry.second);
    }

    // Matches the exact address returned by LocalAlloc; a pointer into the middle of a block is
    // not found. False means nothing was freed.
    bool freeBlock(void* block) {
        auto found = blocks.find(block);
        if (found == blocks.end()) return false;
        delete[] static_cast<char*>(block);
        blocks.erase(found);
        return true;
    }
};

LocalHeap& heap() {
    static LocalHeap instance;
    return instance;
}

}  // namespace

extern "C" HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    // The hook is asked once per call, before any memory is taken, so an injected failure leaves
    // the table unchanged.
    if (auto fails = ce::hooks().allocationFails; fails != nullptr && fails()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A zero-byte request still yields a distinct block.
    char* block = new (std::nothrow) char[bytes ? bytes : 1];
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & LMEM_ZEROINIT) std::memset(block, 0, bytes ? bytes : 1);
    // Records the requested size, not the allocated one: a zero-byte request takes 1 byte but
    // reports 0.
    heap().blocks[block] = bytes;
    return block;
}

extern "C" HLOCAL LocalFree(HLOCAL block) {
    if (block == nullptr) return nullptr;
    if (!heap().freeBlock(block)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    return nullptr;
}

extern "C" size_t LocalSize(HLOCAL block) {
    auto& blocks = heap().blocks;
    auto found = blocks.find(block);
    return found == blocks.end() ? 0 : found->second;
}

extern "C" LPVOID LocalLock(HLOCAL block) {
    return heap().blocks.count(block) ? block : nullptr;
}

// Fixed blocks have no lock count.
extern "C" BOOL LocalUnlock(HLOCAL block) {
    return FALSE;
}

extern "C" BOOL OpenClipboard(HWND owner) {
    ClipboardState& clipboard = heap().clipboard;
    if (clipboard.open) return FALSE;
    clipboard.open = true;
    clipboard.owner = owner;
    return TRUE;
}

extern "C" BOOL CloseClipboard() {
    ClipboardState& clipboard = heap().clipboard;
    if (!clipboard.open) return FALSE;
    clipboard.open = false;
    return TRUE;
}

extern "C" BOOL EmptyClipboard() {
    LocalHeap& h = heap();
    if (!h.clipboard.open) return FALSE;
    // Handles obtained earlier from GetClipboardData are dead after this.
    for (auto& entry : h.clipboard.data) h.freeBlock(entry.second);
    h.clipboard.data.clear();
    return TRUE;
}

extern "C" HANDLE GetClipboardData(UINT format) {
    ClipboardState& clipboard = heap().clipboard;
    if (!clipboard.open) return nullptr;
    auto found = clipboard.data.find(format);
    return found == clipboard.data.end() ? nullptr : found->second;
}

extern "C" HANDLE SetClipboardData(UINT format, HANDLE data) {
    LocalHeap& h = heap();
    if (!h.clipboard.open) return nullptr;
    auto found = h.clipboard.data.find(format);
    if (found != h.clipboard.data.end()) {
        // Storing the same handle again must not free it, or the entry would point to released
        // memory.
        if (found->second != data) h.freeBlock(found->second);
        // Null data removes the format; its old block was freed just above.
        if (data == nullptr) {
            h.clipboard.data.erase(found);
            return nullptr;
        }
        found->second = data;
    } else if (data != nullptr) {
        h.clipboard.data[format] = data;
    }
    return data;
}

extern "C" BOOL IsClipboardFormatAvailable(UINT format) {
    return heap().clipboard.data.count(format) ? TRUE : FALSE;
}
