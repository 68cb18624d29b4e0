// Sharing of the device's files: a share mode of 0 is an exclusive host lock on
// the open file, any other share mode a shared one, so that opens conflict as
// the device's do, across processes too; and the wait of a writer that met one.
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/internal/file_store.h"

namespace ce::files {

bool takeShareLock(int fd, DWORD shareMode) {
    const int kind = shareMode == 0 ? LOCK_EX : LOCK_SH;
    for (;;) {
        if (flock(fd, kind | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        // A file system without locks shares everything, as before.
        if (errno != EWOULDBLOCK) return true;
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
}

}  // namespace ce::files

extern "C" void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

extern "C" DWORD GetTickCount() {
    using namespace std::chrono;
    const auto now = steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(duration_cast<milliseconds>(now).count());
}
