// The hook table (internal/hooks.h), empty until a test library fills it.
#include "platform/internal/hooks.h"

#include <mutex>

#include "platform/internal/file_store.h"

namespace ce {

namespace {

Hooks table;

}  // namespace

const Hooks& hooks() {
    return table;
}

void setFileHooks(const FileHooks& files) {
    files::FileStore& store = files::fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    table.files = files;
}

void setDrawHooks(const DrawHooks& drawing) {
    table.drawing = drawing;
}

void setAllocationHook(bool (*allocationFails)()) {
    table.allocationFails = allocationFails;
}

bool failureHook(int op) {
    if (transferHook(op, 0) >= 0) return false;
    SetLastError(ERROR_WRITE_FAULT);
    return true;
}

}  // namespace ce
