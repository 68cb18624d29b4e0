// Folder change notifications: FindFirstChangeNotificationW,
// FindNextChangeNotification, FindCloseChangeNotification, and
// WaitForSingleObject, which waits on them. A notification is an inotify
// descriptor watching one folder of the device root.
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/files.h"
#include "platform/internal/file_store.h"

using namespace ce::files;

namespace {

struct Notification {
    int fd;               // the inotify descriptor, non-blocking
    unsigned generation;  // the device root's when it was made
    unsigned forks;       // forkCount() when it was made
    bool signalled = false;
    // The folder went away (deleted, moved, the root set anew) or events were
    // lost: nothing would tell of later changes, so it stays signalled.
    bool lost = false;
};

struct Notifications {
    std::mutex lock;
    std::unordered_map<HANDLE, std::unique_ptr<Notification>> all;
};

// Never destroyed, as the file store: module statics may close theirs during exit.
Notifications& notifications() {
    static Notifications* table = new Notifications;
    return *table;
}

// A child of fork shares the parent's descriptors: were it to read the events, the
// parent would miss them. In a child every notification stays signalled and reads
// nothing.
std::atomic<unsigned> forksSeen{0};
void countFork() {
    forksSeen.fetch_add(1, std::memory_order_relaxed);
}
unsigned forkCount() {
    static const bool registered = pthread_atfork(nullptr, nullptr, countFork) == 0;
    (void)registered;
    return forksSeen.load(std::memory_order_relaxed);
}

uint32_t eventsOf(DWORD filter) {
    uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF;
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) mask |= IN_ATTRIB;
    if (filter & FILE_NOTIFY_CHANGE_SIZE) mask |= IN_MODIFY;
    // A write time changes with a write, or is set (IN_ATTRIB).
    if (filter & FILE_NOTIFY_CHANGE_LAST_WRITE) mask |= IN_MODIFY | IN_ATTRIB;
    return mask;
}

// Reads what is queued, one read (what does not fit signals at the next wait);
// true when anything was.
bool readQueued(Notification& n) {
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    do {
        got = read(n.fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0 && errno != EAGAIN) n.lost = true;
        return false;
    }
    for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW))
            n.lost = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return true;
}

Notification* findNotification(Notifications& table, HANDLE handle) {
    auto it = table.all.find(handle);
    return it == table.all.end() ? nullptr : it->second.get();
}

// Whether the notification is signalled now, reading what is queued.
bool signalledNow(Notification& n) {
    if (n.generation != ceDeviceRootGeneration() || n.forks != forkCount()) n.lost = true;
    if (n.lost) return true;
    if (!n.signalled && readQueued(n)) n.signalled = true;
    return n.signalled || n.lost;
}

}  // namespace

extern "C" HANDLE FindFirstChangeNotificationW(LPCWSTR pathName, BOOL watchSubtree,
                                               DWORD notifyFilter) {
    if (watchSubtree || (notifyFilter & ~FILE_NOTIFY_CHANGE_ALL) != 0 || notifyFilter == 0) {
        SetLastError(watchSubtree ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int folder = -1;
    unsigned generation = 0;
    {
        FileStore& store = fileStore();
        std::lock_guard<std::mutex> guard(store.lock);
        if (store.memory) {  // nothing in memory tells of its changes
            SetLastError(ERROR_NOT_SUPPORTED);
            return INVALID_HANDLE_VALUE;
        }
        DevicePath parsed;
        Fd dir;
        if (!openParent(store, pathName, parsed, dir)) return INVALID_HANDLE_VALUE;
        folder = parsed.parts.empty() ? dir.release()
                                      : openat(dir.get(), parsed.parts.back().c_str(),
                                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            const int e = errno;
            struct stat st;
            // A link is refused as the walk refuses it; a file is not a folder.
            const bool link =
                fstatat(dir.get(), parsed.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode);
            SetLastError(link           ? ERROR_ACCESS_DENIED
                         : e == ENOTDIR ? ERROR_DIRECTORY
                                        : errorOf(e, false));
            return INVALID_HANDLE_VALUE;
        }
        generation = store.generation;
    }
    // The folder as the walk found it (never through a link), by its descriptor.
    const Fd held(folder);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    char byDescriptor[40];
    std::snprintf(byDescriptor, sizeof byDescriptor, "/proc/self/fd/%d", held.get());
    if (inotify_add_watch(fd, byDescriptor, eventsOf(notifyFilter) | IN_ONLYDIR) < 0) {
        close(fd);
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_unique<Notification>(Notification{fd, generation, forkCount()});
    HANDLE handle = object.get();
    Notifications& table = notifications();
    std::lock_guard<std::mutex> guard(table.lock);
    table.all.emplace(handle, std::move(object));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL FindNextChangeNotification(HANDLE changeHandle) {
    Notifications& table = notifications();
    std::lock_guard<std::mutex> guard(table.lock);
    Notification* n = findNotification(table, changeHandle);
    if (n == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // What came after the events that signalled is still queued and signals
    // again at the next wait, as on the device.
    n->signalled = false;
    return TRUE;
}

extern "C" BOOL FindCloseChangeNotification(HANDLE changeHandle) {
    Notifications& table = notifications();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.all.find(changeHandle);
    if (it == table.all.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    close(it->second->fd);
    table.all.erase(it);
    return TRUE;
}

extern "C" DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int fd = -1;
        {
            Notifications& table = notifications();
            std::lock_guard<std::mutex> guard(table.lock);
            Notification* n = findNotification(table, object);
            if (n == nullptr) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            if (signalledNow(*n)) return WAIT_OBJECT_0;
            fd = n->fd;
        }
        int wait = -1;
        if (milliseconds != INFINITE) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            if (spent >= milliseconds) return WAIT_TIMEOUT;
            wait = static_cast<int>(milliseconds - spent);
        }
        // Closing a handle while another thread waits on it is the caller's fault,
        // as on the device.
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, wait);
    }
}
