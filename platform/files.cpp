// File services over the device root, one host directory.
//
// Every operation walks the device path component by component from an open
// descriptor of the root with O_NOFOLLOW, so neither "..", nor a link, nor a
// rename during the walk can take it outside the root.
#include "platform/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/utf.h"

namespace {

// An open file behind a HANDLE. The rights are kept beside the descriptor because CreateFileW may
// open it with a wider mode than the caller asked for. There is no destructor, so CloseHandle
// closes fd itself.
struct FileObject {
    int fd;
    bool canRead;
    bool canWrite;
};

// A one-shot fault, erased when it strikes. injectedFailure ignores partialBytes, which matters
// for reads and writes alone.
struct PendingFault {
    int op;            // CE_FAULT_READ or CE_FAULT_WRITE
    uint64_t at;       // the transfer count of that kind at which it strikes
    int partialBytes;  // < 0: fail
};

// The shared state behind all the calls here. The exported functions take lock for their whole
// run, and the helpers that receive a FileStore& rely on it being held. std::mutex is not
// recursive, so a helper must not call fileStore() and lock again.
struct FileStore {
    std::mutex lock;
    std::string root;  // canonical host directory; empty when none is set
    // Negative exactly while no root is set; openParent then refuses any path.
    int rootFd = -1;
    unsigned generation = 0;
    // Keyed by the address of the owned object, which stays put when the map rehashes.
    std::unordered_map<HANDLE, std::unique_ptr<FileObject>> files;
    // The counters grow just before a call takes effect, after its arguments have passed the
    // checks, and are never reset. PendingFault::at is measured against them.
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t flushes = 0;
    uint64_t deletes = 0;
    uint64_t moves = 0;
    std::vector<PendingFault> faults;
    int crashOps = 0;  // kinds counted towards the crash; 0: none pending
    // Calls still to come until the crash, the crashing one included.
    uint64_t crashCountdown = 0;
    int crashExitCode = 0;
};

// Never destroyed: module statics may still close their files during exit.
FileStore& fileStore() {
    static FileStore* store = new FileStore;
    return *store;
}

// A parsed path. No parts means the root itself; a trailing separator is noted rather than
// refused, since directories may carry one and files may not.
struct DevicePath {
    std::vector<std::string> parts;  // UTF-8 components below the root
    bool trailingSeparator = false;
};

// The backslash is not listed because parseDevicePath has already split on it and it cannot occur
// inside a component.
bool isForbiddenUnit(char16_t u) {
    if (u < 0x20 || u == 0x7F) return true;
    switch (u) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'/':
        case u'|':
        case u'?':
        case u'*':
            return true;
        default:
            return false;
    }
}

// One component, UTF-16 to UTF-8. Refuses what the device could not name and
// what the host would read as something else ("..", "/").
DWORD appendComponent(const WCHAR* unit, size_t count, DevicePath& out) {
    // This one test on the last unit also covers "." and "..", which the host would resolve as
    // directories.
    if (unit[count - 1] == u'.' || unit[count - 1] == u' ') return ERROR_INVALID_NAME;
    std::string part;
    for (size_t i = 0; i < count; ++i) {
        char16_t u = unit[i];
        if (isForbiddenUnit(u)) return ERROR_INVALID_NAME;
        // A high surrogate must be followed by a low one, and the pair gives one code point: D83D
        // DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone half has no valid UTF-8
        // form and is refused here or in the branch below.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == count || unit[i + 1] < 0xDC00 || unit[i + 1] > 0xDFFF)
                return ERROR_INVALID_NAME;
            ceAppendUtf8(part, 0x10000 + ((u - 0xD800u) << 10) + (unit[i + 1] - 0xDC00u));
            // Skips the low surrogate that was just consumed; otherwise the next round would
            // refuse it as a lone half.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return ERROR_INVALID_NAME;
        } else {
            ceAppendUtf8(part, u);
        }
    }
    out.parts.push_back(std::move(part));
    return ERROR_SUCCESS;
}

// Splits a device path; ERROR_SUCCESS or the reason it is refused.
DWORD parseDevicePath(LPCWSTR path, DevicePath& out) {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    size_t n = 0;
    while (n < MAX_PATH && path[n] != 0) ++n;
    // The scan stops at MAX_PATH units even without a terminator, so the longest accepted path has
    // MAX_PATH - 1 units.
    if (n == MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (n == 0 || path[0] != u'\\') return ERROR_INVALID_NAME;  // only rooted paths
    size_t start = 1;
    while (start < n) {
        size_t end = start;
        while (end < n && path[end] != u'\\') ++end;
        if (end == start) return ERROR_INVALID_NAME;  // "\\server" or "\a\\b"
        DWORD error = appendComponent(path + start, end - start, out);
        if (error != ERROR_SUCCESS) return error;
        if (end == n) break;
        start = end + 1;
        // The path ended in a separator. start now equals n, which ends the loop before an empty
        // component could be refused.
        if (start == n) out.trailingSeparator = true;
    }
    return ERROR_SUCCESS;
}

// Maps a host errno to a device error. missingMeansPath chooses the meaning of ENOENT: true while
// opening directories on the way, false when the last component itself is missing.
DWORD errorOf(int e, bool missingMeansPath) {
    switch (e) {
        case ENOENT:
            return missingMeansPath ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        // With O_NOFOLLOW a link as the last component fails with ELOOP, so links come out as
        // access denied.
        case ELOOP:
        case EROFS:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Owns a host descriptor for the length of one operation.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor twice, perhaps after the number had been reused for
    // another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: the destructor then does nothing and the caller must close the
    // descriptor.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // The argument is evaluated before the old descriptor is closed, so a walk can open the next
    // directory from the current one in the same call. On an empty Fd no close happens, so the
    // errno of a failed openat in the argument is still intact afterwards.
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// Parses the path and opens the directory that holds its last component
// (the root itself for "\"), never through a link. Fails with SetLastError.
bool openParent(FileStore& store, LPCWSTR path, DevicePath& parsed, Fd& dir) {
    // A null path is reported as a bad parameter even when no root is set, the same answer
    // parseDevicePath gives when there is one.
    if (store.rootFd < 0) {
        SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return false;
    }
    DWORD error = parseDevicePath(path, parsed);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    // Opens the root anew instead of borrowing rootFd, because dir closes what it holds at each
    // step and must not close the store's descriptor.
    dir.reset(openat(store.rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        SetLastError(errorOf(errno, true));
        return false;
    }
    // Stops before the last component, which is left to the caller: for "\a\b\c.txt" it opens a,
    // then b. Writing i + 1 < size() rather than i < size() - 1 keeps an empty list from wrapping
    // around.
    for (size_t i = 0; i + 1 < parsed.parts.size(); ++i) {
        const char* name = parsed.parts[i].c_str();
        int next = openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved at once, since the fstatat below may overwrite errno.
            int e = errno;
            struct stat st;
            // Opening a link with O_DIRECTORY and O_NOFOLLOW can fail just as a plain file does,
            // so the entry is looked at again to report a link as access denied rather than as a
            // missing path.
            bool link =
                fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            SetLastError(link ? ERROR_ACCESS_DENIED : errorOf(e, true));
            return false;
        }
        dir.reset(next);
    }
    return true;
}

// The handle serves as a map key and is not dereferenced, so a null, closed or invented value
// yields nullptr when it is not in the map. The result is valid while the lock is held, as
// CloseHandle destroys the object.
FileObject* findFile(FileStore& store, HANDLE handle) {
    auto it = store.files.find(handle);
    return it == store.files.end() ? nullptr : it->second.get();
}

// Counts a call of kind op towards a pending crash, and ends the process when it is
// the one chosen.
void crashPoint(FileStore& store, int op) {
    if ((store.crashOps & op) == 0) return;
    // _exit runs no exit handlers and flushes no stdio buffers, so the process stops as abruptly
    // as in a real crash. It happens before the chosen call touches the file.
    if (--store.crashCountdown == 0) _exit(store.crashExitCode);
}

// The size a transfer may move after the fault of this kind that strikes now, if any:
// -1 when it must fail.
int64_t faultLimit(FileStore& store, int op, uint64_t count, DWORD requested) {
    crashPoint(store, op);
    for (auto it = store.faults.begin(); it != store.faults.end(); ++it) {
        if (it->op != op || it->at != count) continue;
        // Read out before erase, which invalidates the iterator.
        int partial = it->partialBytes;
        store.faults.erase(it);
        if (partial < 0) return -1;
        // A partial size larger than the request has no effect beyond using up the fault. The
        // comparison is made in 64 bits because DWORD is unsigned.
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

// op must be a single kind, not a combination; what is not listed falls to the move counter.
// Returning a reference avoids a second copy of the mapping.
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

// The single kinds that a combined mask is split into; a kind absent from this list could be
// neither injected by ceInjectFileFault nor counted by ceFileCallCount.
constexpr int FAULT_KINDS[] = {CE_FAULT_READ, CE_FAULT_WRITE, CE_FAULT_FLUSH, CE_FAULT_DELETE,
                               CE_FAULT_MOVE};

}  // namespace

// Opens in stages: find the parent, open or create the entry, check that it is a regular file,
// truncate, then register the handle. Until registration fd owns the descriptor, so an early
// return closes it.
extern "C" HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                              SECURITY_ATTRIBUTES* security, DWORD disposition,
                              DWORD flagsAndAttributes, HANDLE templateFile) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DevicePath parsed;
    Fd dir;
    if (!openParent(store, fileName, parsed, dir)) return INVALID_HANDLE_VALUE;
    if (parsed.parts.empty()) {  // the root directory
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (parsed.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // With neither right the file is still opened, read-only on the host, but transfer refuses
    // both directions on the handle.
    const bool canRead = (access & GENERIC_READ) != 0;
    const bool canWrite = (access & GENERIC_WRITE) != 0;
    const bool mayCreate =
        disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    int mode = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    // ftruncate needs a writable descriptor. canWrite stays false, so WriteFile on this handle is
    // still refused.
    if (truncates && !canWrite) mode = O_RDWR;
    // O_NONBLOCK keeps a fifo in the root from blocking the open; it is refused below.
    const int flags = mode | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const char* name = parsed.parts.back().c_str();

    Fd fd;
    bool existed = false;
    // Open first, create only when missing, so that "existed" is known exactly.
    for (int attempt = 0; attempt < 3 && fd.get() < 0; ++attempt) {
        // CREATE_NEW goes straight to the exclusive create, whose EEXIST is the answer wanted.
        if (disposition != CREATE_NEW) {
            fd.reset(openat(dir.get(), name, flags));
            if (fd.get() >= 0) {
                existed = true;
                break;
            }
            if (errno != ENOENT || !mayCreate) {
                SetLastError(errorOf(errno, false));
                return INVALID_HANDLE_VALUE;
            }
        }
        fd.reset(openat(dir.get(), name, flags | O_CREAT | O_EXCL, 0666));
        // EEXIST here means that someone created the file after the open above missed it, so the
        // loop goes round and opens it. With CREATE_NEW it is final.
        if (fd.get() < 0 && (errno != EEXIST || disposition == CREATE_NEW)) {
            SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errorOf(errno, false));
            return INVALID_HANDLE_VALUE;
        }
    }
    // The entry appeared and vanished between the two calls on all three attempts; giving up keeps
    // the loop finite.
    if (fd.get() < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Checks the opened object rather than its name, so a rename in between cannot change the
    // answer. This also refuses directories, which open without error for reading.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK was needed for the open alone and is taken off before any transfer. Truncation
    // waits until here so that it touches nothing but a regular file, and it is skipped for a
    // newly created one, which is already empty.
    int status = fcntl(fd.get(), F_GETFL);
    if (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) < 0 ||
        (truncates && existed && ftruncate(fd.get(), 0) != 0)) {
        SetLastError(errorOf(errno, false));
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_unique<FileObject>(FileObject{fd.release(), canRead, canWrite});
    // Taken before the move below leaves object empty.
    HANDLE handle = object.get();
    store.files.emplace(handle, std::move(object));
    // The call succeeds either way; the last error tells the caller whether the file was there
    // before. OPEN_EXISTING and TRUNCATE_EXISTING report plain success, since for them it had to
    // exist.
    bool reportsExisting = existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

namespace {

// Moves up to count bytes between the handle's file and buffer, for ReadFile and
// WriteFile: checks the call, applies an injected fault, reports the bytes moved.
BOOL transfer(int op, HANDLE file, void* buffer, DWORD count, LPDWORD moved,
              OVERLAPPED* overlapped) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    const bool reading = op == CE_FAULT_READ;
    // Cleared first, so that a refused call reports 0 bytes moved.
    if (moved != nullptr) *moved = 0;
    FileObject* object = findFile(store, file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(reading ? object->canRead : object->canWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const DWORD fault = reading ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
    // Counted only after the checks above, so a refused call neither uses up an injected fault nor
    // brings a crash nearer.
    int64_t limit = faultLimit(store, op, reading ? ++store.reads : ++store.writes, count);
    if (limit < 0) {
        SetLastError(fault);
        return FALSE;
    }
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    // The host may move fewer bytes than asked, so the loop continues until the limit. A limit
    // below count ends as a short but successful transfer; a limit of 0 succeeds without touching
    // the file.
    while (done < static_cast<size_t>(limit)) {
        size_t rest = static_cast<size_t>(limit) - done;
        ssize_t n = reading ? ::read(object->fd, bytes + done, rest)
                            : ::write(object->fd, bytes + done, rest);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && reading) break;  // the end of the file
        // A write that moves nothing counts as a failure, otherwise the loop could spin forever.
        // The bytes moved before the failure are still reported, and the file position has
        // advanced by them.
        if (n <= 0) {
            if (moved != nullptr) *moved = static_cast<DWORD>(done);
            SetLastError(n < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : fault);
            return FALSE;
        }
        done += static_cast<size_t>(n);
    }
    if (moved != nullptr) *moved = static_cast<DWORD>(done);
    return TRUE;
}

}  // namespace

extern "C" BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                         OVERLAPPED* overlapped) {
    return transfer(CE_FAULT_READ, file, buffer, toRead, read, overlapped);
}

extern "C" BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                          OVERLAPPED* overlapped) {
    // The buffer is only read from: transfer writes through it only when reading.
    return transfer(CE_FAULT_WRITE, file, const_cast<void*>(buffer), toWrite, written, overlapped);
}

// Works out an absolute target first and seeks once at the end, so a refused call leaves the
// position unchanged.
extern "C" DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    FileObject* object = findFile(store, file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t move = distance;
    // With distanceHigh the two halves form one signed 64-bit distance: high -1 and low -10 give
    // 0xFFFFFFFFFFFFFFF6, which is -10. The casts to uint32_t keep the sign of the low half from
    // spilling over the high half. Without it, distance alone is sign-extended.
    if (distanceHigh != nullptr)
        move = static_cast<int64_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
            static_cast<uint32_t>(distance));
    int64_t base = 0;
    struct stat st;
    switch (moveMethod) {
        case FILE_BEGIN:
            break;
        case FILE_CURRENT:
            base = lseek(object->fd, 0, SEEK_CUR);
            break;
        case FILE_END:
            // A failed fstat becomes -1, so the check after the switch handles it together with a
            // failed lseek.
            base = fstat(object->fd, &st) == 0 ? st.st_size : -1;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target;
    if (__builtin_add_overflow(base, move, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // The largest target allowed is 0xFFFFFFFE, because 0xFFFFFFFF as a result would read as
    // INVALID_SET_FILE_POINTER.
    if (distanceHigh == nullptr && target > 0xFFFFFFFELL) {  // would not fit the result
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(object->fd, target, SEEK_SET) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // A target of 0x100000005 is returned as high half 1 and low half 5.
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(target >> 32);
    // With distanceHigh a valid low half may equal INVALID_SET_FILE_POINTER; the cleared last
    // error lets the caller tell that from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
}

extern "C" DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    FileObject* object = findFile(store, file);
    struct stat st;
    if (object == nullptr || fstat(object->fd, &st) != 0) {
        SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_GEN_FAILURE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A low half of 0xFFFFFFFF is also a valid size, so success must be visible in the last error.
    // A file of 5 GiB gives high 1 and low 0x40000000.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

extern "C" BOOL CloseHandle(HANDLE object) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    auto it = store.files.find(object);
    if (it == store.files.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Closed before erase, which destroys the object holding the descriptor number. Once erased,
    // the handle is unknown and closing it again gives ERROR_INVALID_HANDLE.
    close(it->second->fd);
    store.files.erase(it);
    return TRUE;
}

extern "C" DWORD GetFileAttributesW(LPCWSTR fileName) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    DevicePath parsed;
    Fd dir;
    if (!openParent(store, fileName, parsed, dir)) return INVALID_FILE_ATTRIBUTES;
    // The root has no last component to look up, and back() on an empty list would be undefined.
    if (parsed.parts.empty()) return FILE_ATTRIBUTE_DIRECTORY;
    struct stat st;
    if (fstatat(dir.get(), parsed.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(errorOf(errno, false));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Comes before the trailing separator check, so "\a\" is accepted for a directory and refused
    // below for a file.
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(st.st_mode)) {  // a link, fifo or device: nothing the device may reach
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (parsed.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Read-only means that no write bit is set for owner, group or others: 0444 is read-only, 0644
    // is normal.
    return (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

extern "C" BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES* security) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    DevicePath parsed;
    Fd dir;
    if (!openParent(store, pathName, parsed, dir)) return FALSE;
    // The root is tested first so that back() is not reached on an empty list. A trailing
    // separator is accepted: "\a\b\" creates b.
    if (parsed.parts.empty() || mkdirat(dir.get(), parsed.parts.back().c_str(), 0777) != 0) {
        SetLastError(parsed.parts.empty() ? ERROR_ALREADY_EXISTS : errorOf(errno, true));
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL DeleteFileW(LPCWSTR fileName) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    DevicePath parsed;
    Fd dir;
    if (!openParent(store, fileName, parsed, dir)) return FALSE;
    if (parsed.parts.empty() || parsed.trailingSeparator) {
        SetLastError(parsed.parts.empty() ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
        return FALSE;
    }
    const char* name = parsed.parts.back().c_str();
    struct stat st;
    if (fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(errorOf(errno, false));
        return FALSE;
    }
    // Directories, links and special files are refused before the call is counted, so they use up
    // no injected fault.
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Strikes before unlinkat, so an injected failure leaves the file in place.
    if (injectedFailure(store, CE_FAULT_DELETE, ++store.deletes)) return FALSE;
    if (unlinkat(dir.get(), name, 0) != 0) {
        SetLastError(errorOf(errno, false));
        return FALSE;
    }
    // Removing a name changes the directory, so the directory is synced to make it last through a
    // power loss. The name is already gone here: FALSE at this point does not mean that the file
    // still exists.
    if (fsync(dir.get()) != 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL FlushFileBuffers(HANDLE file) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    FileObject* object = findFile(store, file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Strikes before fsync, so the data written so far stays unsynced by this call.
    if (injectedFailure(store, CE_FAULT_FLUSH, ++store.flushes)) return FALSE;
    if (fsync(object->fd) != 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

// Renames a file or directory within the root and never replaces an existing target, which gives
// ERROR_ALREADY_EXISTS. Both parents stay open during the call, so the rename and the syncs work
// on the same directories.
extern "C" BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    DevicePath from, to;
    Fd fromDir, toDir;
    if (!openParent(store, existingFileName, from, fromDir) ||
        !openParent(store, newFileName, to, toDir))
        return FALSE;
    if (from.parts.empty() || to.parts.empty() || from.trailingSeparator || to.trailingSeparator) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const char* fromName = from.parts.back().c_str();
    const char* toName = to.parts.back().c_str();
    struct stat st;
    if (fstatat(fromDir.get(), fromName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(errorOf(errno, false));
        return FALSE;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (injectedFailure(store, CE_FAULT_MOVE, ++store.moves)) return FALSE;
    // renameat2's RENAME_NOREPLACE refuses an existing target atomically; where the
    // host file system lacks it, link and unlink give the same without replacing.
    if (renameat2(fromDir.get(), fromName, toDir.get(), toName, RENAME_NOREPLACE) != 0) {
        // These two codes lead to the fallback; any other one, EEXIST included, is the real
        // answer.
        if (errno != EINVAL && errno != ENOSYS) {
            SetLastError(errorOf(errno, false));
            return FALSE;
        }
        // linkat also fails when the target exists. Linking before unlinking means the file has at
        // least one name throughout.
        if (linkat(fromDir.get(), fromName, toDir.get(), toName, 0) != 0) {
            SetLastError(errorOf(errno, false));
            return FALSE;
        }
        unlinkat(fromDir.get(), fromName, 0);
    }
    struct stat toSt, fromSt;
    // The paths may differ in spelling, so the folders are compared by device and inode. If a stat
    // fails they count as different, which costs one extra sync.
    bool sameFolder = fstat(toDir.get(), &toSt) == 0 && fstat(fromDir.get(), &fromSt) == 0 &&
                      toSt.st_dev == fromSt.st_dev && toSt.st_ino == fromSt.st_ino;
    // The target folder is synced first, so that the new name is on disk before the removal of the
    // old one is forced out.
    if (fsync(toDir.get()) != 0 || (!sameFolder && fsync(fromDir.get()) != 0)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;

// Counts 100-ns ticks from 1601, low half first. One second and 250 ns after the Unix epoch adds
// 10000000 + 2 ticks, the remainder being dropped. Times before 1970 are reported as the epoch
// itself.
FILETIME fileTimeOf(const struct timespec& t) {
    uint64_t ticks = FILETIME_UNIX_EPOCH;
    if (t.tv_sec >= 0)
        ticks +=
            static_cast<uint64_t>(t.tv_sec) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Times and size of a stat result; the attributes of a regular file.
void fillAttributeData(const struct stat& st, WIN32_FILE_ATTRIBUTE_DATA* data) {
    data->dwFileAttributes =
        (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    // struct stat has no birth time, so this reports the time of the last inode change, which also
    // moves on a chmod or a rename.
    data->ftCreationTime = fileTimeOf(st.st_ctim);
    data->ftLastAccessTime = fileTimeOf(st.st_atim);
    data->ftLastWriteTime = fileTimeOf(st.st_mtim);
    // The host gives directories a size of their own; callers see 0 instead.
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
}

}  // namespace

extern "C" BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                                     LPVOID information) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (infoLevel != GetFileExInfoStandard || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DevicePath parsed;
    Fd dir;
    struct stat st;
    // The common case in one look: the whole path resolved below the root without
    // following any link; anything else (a miss, a link) takes the walk below,
    // which tells the reasons apart.
    if (store.rootFd >= 0 && parseDevicePath(fileName, parsed) == ERROR_SUCCESS &&
        !parsed.parts.empty() && !parsed.trailingSeparator) {
        // Joined without a leading slash, since RESOLVE_BENEATH refuses absolute paths: "\a\b.txt"
        // becomes "a/b.txt".
        std::string relative;
        for (const std::string& part : parsed.parts)
            relative += (relative.empty() ? "" : "/") + part;
        // Zeroed because the kernel refuses a call with unexpected non-zero fields.
        struct open_how how = {};
        // O_PATH gives a descriptor good enough for fstat without needing read permission on the
        // file or blocking on a fifo.
        how.flags = O_PATH | O_CLOEXEC | O_NOFOLLOW;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        Fd found(static_cast<int>(
            syscall(SYS_openat2, store.rootFd, relative.c_str(), &how, sizeof how)));
        // Directories also fall through to the walk, as fillAttributeData sets the attributes of
        // regular files. On a kernel without openat2 the call fails and the walk answers alone.
        if (found.get() >= 0 && fstat(found.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            fillAttributeData(st, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
    }
    // The attempt above may have filled parsed, and parsing appends: without this reset "\a" would
    // end up as the parts a and a.
    parsed = DevicePath();
    if (!openParent(store, fileName, parsed, dir)) return FALSE;
    if (parsed.parts.empty()) {
        // For the root, openParent has opened the root itself, so dir is the object asked about.
        if (fstat(dir.get(), &st) != 0) {
            SetLastError(errorOf(errno, true));
            return FALSE;
        }
    } else if (fstatat(dir.get(), parsed.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(errorOf(errno, false));
        return FALSE;
    }
    DWORD attributes;
    if (S_ISDIR(st.st_mode)) {
        attributes = FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(st.st_mode) && !parsed.trailingSeparator) {
        attributes = (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    } else {
        SetLastError(S_ISREG(st.st_mode) ? ERROR_INVALID_NAME : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    fillAttributeData(st, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
    // Overwrites what fillAttributeData stored, which is wrong for a directory.
    static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information)->dwFileAttributes = attributes;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// A null hostDirectory clears the root. The new directory is resolved and opened before the old
// one is closed, so a failure leaves the former root in use. Files already open keep their own
// descriptors and are unaffected.
extern "C" BOOL ceSetDeviceRoot(const char* hostDirectory) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    std::string root;
    int fd = -1;
    if (hostDirectory != nullptr) {
        char* canonical = realpath(hostDirectory, nullptr);
        if (canonical == nullptr) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        // realpath allocated the buffer with malloc, so it is copied and then freed here.
        root = canonical;
        free(canonical);
        fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
    }
    if (store.rootFd >= 0) close(store.rootFd);
    store.rootFd = fd;
    store.root = std::move(root);
    // Advances on each successful call, even when the root is cleared or set to the same directory
    // again.
    ++store.generation;
    return TRUE;
}

// Points into the store's own string, so the text must be copied before the next ceSetDeviceRoot.
// It is empty when no root is set.
extern "C" const char* ceGetDeviceRoot() {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.root.c_str();
}

extern "C" unsigned ceDeviceRootGeneration() {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.generation;
}

// Builds the host name as text, checking on the way that no existing component is a link. On
// failure hostPath is not written.
extern "C" BOOL ceDevicePathToHost(LPCWSTR devicePath, char* hostPath, size_t hostPathSize) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (hostPath == nullptr || hostPathSize == 0 || devicePath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (store.rootFd < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    DevicePath parsed;
    DWORD error = parseDevicePath(devicePath, parsed);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // The path may name what does not exist yet; what exists of it must hold no link.
    Fd dir(openat(store.rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = 0; i < parsed.parts.size() && dir.get() >= 0; ++i) {
        struct stat st;
        const char* name = parsed.parts[i].c_str();
        // Nothing can exist below a missing component, so there is no further link to look for.
        if (fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISLNK(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (!S_ISDIR(st.st_mode)) break;
        // If the directory cannot be opened, dir becomes negative and the loop condition ends the
        // walk.
        dir.reset(openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // With the root /srv/dev, "\a\b.txt" gives /srv/dev/a/b.txt, which needs 17 bytes with the
    // terminator. A trailing separator is not carried over, and "\" gives the root alone.
    std::string host = store.root;
    for (const std::string& part : parsed.parts) host += "/" + part;
    if (host.size() + 1 > hostPathSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(hostPath, host.c_str(), host.size() + 1);
    return TRUE;
}

extern "C" void ceInjectFileFault(int op, int nth, int partialBytes) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    // Faults lie in the future by definition; 1 means the very next call of the kind.
    if (nth < 1) return;
    // Each kind in op gets its own fault counted on its own calls, so reads and writes with nth 1
    // fail the next read and also the next write.
    for (int kind : FAULT_KINDS)
        if (op & kind)
            store.faults.push_back(
                {kind, callCounter(store, kind) + static_cast<uint64_t>(nth), partialBytes});
}

// One countdown is shared by all the kinds in ops, unlike the faults. With writes and flushes and
// nth 3, the sequence write, flush, write ends the process at the second write, before it happens.
// A new call replaces the pending crash, and nth below 1 cancels it.
extern "C" void ceInjectFileCrash(int ops, int nth, int exitCode) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.crashOps = nth < 1 ? 0 : ops;
    store.crashCountdown = nth < 1 ? 0 : static_cast<uint64_t>(nth);
    store.crashExitCode = exitCode;
}

// Sums calls since the process started, including those made to fail by an injected fault; take
// the difference of two results to count a stretch of work.
extern "C" unsigned long long ceFileCallCount(int ops) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    unsigned long long total = 0;
    for (int kind : FAULT_KINDS)
        if (ops & kind) total += callCounter(store, kind);
    return total;
}

// The call counters are left alone, so ceFileCallCount continues without a break. The exit code
// may stay too, as it is not used while crashOps is 0.
extern "C" void ceClearFileFaults() {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.faults.clear();
    store.crashOps = 0;
    store.crashCountdown = 0;
}
