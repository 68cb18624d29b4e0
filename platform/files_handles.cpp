// File handles: opening, reading, writing, seeking, sizing, flushing and closing
// the files of the device root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/files.h"
#include "platform/internal/file_store.h"
#include "platform/internal/hooks.h"

using namespace ce::files;

namespace {

// Keeps each open file or folder as a FileObject in store.files under its own address, which is
// the HANDLE given out. CreateFileW adds objects, CloseHandle removes them, and the calls between
// look the handle up here, so an unknown one is refused without being dereferenced. An object
// works on a host descriptor, whose offset the kernel keeps, or on a memory file with a position
// of its own; a folder in memory has neither. The pointer returned is good only under the store's
// lock, which every exported call holds while it works, ReadFile and WriteFile by way of transfer.
FileObject* findFile(FileStore& store, HANDLE handle) {
    auto it = store.files.find(handle);
    return it == store.files.end() ? nullptr : it->second.get();
}

}  // namespace

// Goes from folder handle to plain open or create, then type check, share lock, truncation and
// registration. The descriptor stays in fd until release() passes it to the FileObject, so a
// failure on the way registers no handle.
extern "C" HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                              SECURITY_ATTRIBUTES* security, DWORD disposition,
                              DWORD flagsAndAttributes, HANDLE templateFile) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    // The Win32 dispositions are consecutive numbers, so two comparisons cover them. Both the
    // memory and the host branch rely on this check.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (store.memory) {
        if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 &&
            disposition == OPEN_EXISTING &&
            memoryGetFileAttributes(store, fileName) == FILE_ATTRIBUTE_DIRECTORY) {
            // A folder in memory is always durable: its handle flushes nothing.
            auto object =
                std::make_unique<FileObject>(FileObject{-1, false, false, nullptr, 0, true});
            // The address is taken before the move; moving a unique_ptr leaves the object where it
            // is, so the handle stays valid.
            HANDLE handle = object.get();
            store.files.emplace(handle, std::move(object));
            SetLastError(ERROR_SUCCESS);
            return handle;
        }
        return memoryCreateFile(store, fileName, access, disposition);
    }
    DevicePath parsed;
    Fd dir;
    if (!openParent(store, fileName, parsed, dir)) return INVALID_HANDLE_VALUE;
    // The root gives up the descriptor already open, having no name to open. For any other name
    // O_DIRECTORY makes a regular file fail with ENOTDIR, and the call goes on to open it as a
    // file.
    if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 && disposition == OPEN_EXISTING) {
        // A folder handle, for flushing the folder's entries.
        Fd folder(parsed.parts.empty() ? dir.release()
                                       : openat(dir.get(), parsed.parts.back().c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() >= 0) {
            // With neither read nor write allowed, transfer refuses this handle; the last field
            // marks it as a folder for FlushFileBuffers.
            auto object = std::make_unique<FileObject>(
                FileObject{folder.release(), false, false, nullptr, 0, true});
            HANDLE handle = object.get();
            store.files.emplace(handle, std::move(object));
            SetLastError(ERROR_SUCCESS);
            return handle;
        }
        if (errno != ENOTDIR) {
            SetLastError(errorOf(errno, false));
            return INVALID_HANDLE_VALUE;
        }
    }
    if (parsed.parts.empty()) {  // the root directory
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (parsed.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const bool canRead = (access & GENERIC_READ) != 0;
    const bool canWrite = (access & GENERIC_WRITE) != 0;
    const bool mayCreate =
        disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    int mode = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    // ftruncate needs a writable descriptor, even if the caller asked only to read. canWrite stays
    // false in the object, so WriteFile on that handle is still refused.
    if (truncates && !canWrite) mode = O_RDWR;
    // O_NONBLOCK keeps a fifo in the root from blocking the open; it is refused below.
    const int flags = mode | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const char* name = parsed.parts.back().c_str();
    // A step of the device only when the call will create or truncate a file
    // (looked at only when a hook counts the steps).
    if ((mayCreate || truncates) && ce::hooks().files.step != nullptr) {
        // CREATE_ALWAYS is a step whether the file exists or not, OPEN_ALWAYS only when it is
        // missing, TRUNCATE_EXISTING only when it is present, and CREATE_NEW only when it is
        // missing. The look changes nothing and does not decide the open below.
        struct stat present;
        const bool exists = fstatat(dir.get(), name, &present, AT_SYMLINK_NOFOLLOW) == 0;
        if ((mayCreate && !exists) || (truncates && exists)) ce::stepHook();
    }

    Fd fd;
    bool existed = false;
    bool created = false;
    // Open first, create only when missing, so that "existed" is known exactly.
    for (int attempt = 0; attempt < 3 && fd.get() < 0; ++attempt) {
        // CREATE_NEW skips the open and makes at most one attempt, since an existing name ends it
        // below.
        if (disposition != CREATE_NEW) {
            fd.reset(openat(dir.get(), name, flags));
            if (fd.get() >= 0) {
                existed = true;
                break;
            }
            // Only a missing file that may be created goes on to the create; TRUNCATE_EXISTING and
            // OPEN_EXISTING stop here.
            if (errno != ENOENT || !mayCreate) {
                SetLastError(errorOf(errno, false));
                return INVALID_HANDLE_VALUE;
            }
        }
        // O_EXCL makes the create fail if another program made the file after the open above
        // missed it. That EEXIST leads to another round, whose open then finds the file and sets
        // existed. Without the flag such a file would be taken for a new one.
        fd.reset(openat(dir.get(), name, flags | O_CREAT | O_EXCL, 0666));
        created = fd.get() >= 0;
        if (fd.get() < 0 && (errno != EEXIST || disposition == CREATE_NEW)) {
            SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errorOf(errno, false));
            return INVALID_HANDLE_VALUE;
        }
    }
    // Reached when the file came and went between open and create in all three rounds.
    if (fd.get() < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Asks the descriptor rather than the name, so the answer is about the very file opened. A
    // folder opened read-only gets this far and is refused here, as is a fifo.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A file made here exists now, whether or not its share mode can be had.
    if (created)
        if (auto hook = ce::hooks().files.created) hook(dir.get(), name, fd.get());
    // Must come before the truncation: an open refused for its share mode must not have emptied
    // the file. For the same reason the open flags carry no O_TRUNC.
    if (!takeShareLock(fd.get(), shareMode)) return INVALID_HANDLE_VALUE;
    // O_NONBLOCK stays: a regular file's reads and writes do not heed it.
    if (truncates && existed && ftruncate(fd.get(), 0) != 0) {
        SetLastError(errorOf(errno, false));
        return INVALID_HANDLE_VALUE;
    }
    if (truncates && existed)
        if (auto hook = ce::hooks().files.truncated) hook(fd.get());
    auto object =
        std::make_unique<FileObject>(FileObject{fd.release(), canRead, canWrite, nullptr, 0});
    HANDLE handle = object.get();
    store.files.emplace(handle, std::move(object));
    bool reportsExisting = existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
    // An error code accompanies a valid handle here: CREATE_ALWAYS or OPEN_ALWAYS on a present
    // file succeeds with ERROR_ALREADY_EXISTS, so callers must judge success by the handle.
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
    // Cleared before the checks, so a refused call reports 0 bytes and not a stale count.
    if (moved != nullptr) *moved = 0;
    FileObject* object = findFile(store, file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only synchronous calls are served. A null buffer passes when count is 0.
    if (overlapped != nullptr || (buffer == nullptr && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Folder handles allow neither direction and stop here, so the code below has a memory file or
    // a host file to work on.
    if (!(reading ? object->canRead : object->canWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const DWORD fault = reading ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
    if (!reading) ce::stepHook();
    const auto wrote = reading ? nullptr : ce::hooks().files.wrote;
    // The offset before the write, kept for the hook because the write itself moves it.
    const int64_t at = wrote == nullptr ? 0 : lseek(object->fd, 0, SEEK_CUR);
    // A negative limit fails the call with nothing moved; a smaller one shortens it. With count
    // 100 and limit 40 the call moves at most 40 bytes and still returns TRUE, so callers must
    // compare the count moved.
    int64_t limit = ce::transferHook(op, count);
    if (limit < 0) {
        SetLastError(fault);
        return FALSE;
    }
    auto* bytes = static_cast<char*>(buffer);
    if (object->memory != nullptr) {
        std::string& content = object->memory->bytes;
        size_t n = static_cast<size_t>(limit);
        if (reading) {
            // With 10 bytes of content, position 8 and n 5, the read yields 2. The test for a
            // position at or past the end also keeps the unsigned subtraction from wrapping.
            n = object->position >= content.size()
                    ? 0
                    : std::min<size_t>(n, content.size() - object->position);
            if (n != 0) memcpy(bytes, content.data() + object->position, n);
        } else if (n != 0) {  // a gap before the position reads as zeros, as on the host
            // Grows the content only when the write passes its end: 4 bytes, position 10 and n 3
            // give a size of 13. A write inside the content keeps its size.
            if (content.size() < object->position + n) content.resize(object->position + n);
            memcpy(content.data() + object->position, bytes, n);
            // The clock is a counter, so each write that moves bytes gets a later time than the
            // one before; a write of none leaves the time alone.
            object->memory->writeTime = CLOCK_START + ++store.clock;
        }
        object->position += n;
        if (moved != nullptr) *moved = static_cast<DWORD>(n);
        return TRUE;
    }
    size_t done = 0;
    // The host may move fewer bytes than asked, so the rest is asked for again until the limit,
    // the end of the file or an error.
    while (done < static_cast<size_t>(limit)) {
        size_t rest = static_cast<size_t>(limit) - done;
        ssize_t n = reading ? ::read(object->fd, bytes + done, rest)
                            : ::write(object->fd, bytes + done, rest);
        // Interrupted before any byte moved; done is unchanged and the same request is made again.
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && reading) break;  // the end of the file
        // A write that returns 0 counts as a failure, or the loop might never end.
        if (n <= 0) {
            if (wrote != nullptr) wrote(object->fd, at, bytes, done);
            // Bytes moved before the failure are still reported, and the file offset has advanced
            // past them.
            if (moved != nullptr) *moved = static_cast<DWORD>(done);
            SetLastError(n < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : fault);
            return FALSE;
        }
        done += static_cast<size_t>(n);
    }
    if (wrote != nullptr) wrote(object->fd, at, bytes, done);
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

extern "C" DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    FileObject* object = findFile(store, file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high half the distance is signed by itself. With one it is the unsigned low half
    // of a 64-bit number: high 1 and low 5 give 4294967301, high -1 and low -10 give -10.
    int64_t move = distance;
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
            base = object->memory != nullptr ? static_cast<int64_t>(object->position)
                                             : lseek(object->fd, 0, SEEK_CUR);
            break;
        case FILE_END:
            // The size is taken at the time of the call; a failed fstat gives -1, which the check
            // below the switch turns into an error.
            if (object->memory != nullptr)
                base = static_cast<int64_t>(object->memory->bytes.size());
            else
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
    // Base 10 and move -20 would land at -10; the call is refused and the position stays as it
    // was.
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // The bound is one below 0xFFFFFFFF, as that value is INVALID_SET_FILE_POINTER.
    if (distanceHigh == nullptr && target > 0xFFFFFFFELL) {  // would not fit the result
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (object->memory != nullptr) {
        // The position may lie past the end; the content grows only with a later write there.
        object->position = static_cast<uint64_t>(target);
    } else if (lseek(object->fd, target, SEEK_SET) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Written back only after the seek succeeded, so a refused call leaves the caller's high half
    // as it was.
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(target >> 32);
    // With a high half in use, the low half may equal INVALID_SET_FILE_POINTER on success; the
    // cleared error tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
}

extern "C" DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    FileObject* object = findFile(store, file);
    struct stat st;
    // fstat runs only for objects without a memory file. A folder in memory has descriptor -1, so
    // it fails here with ERROR_GEN_FAILURE.
    if (object == nullptr || (object->memory == nullptr && fstat(object->fd, &st) != 0)) {
        SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_GEN_FAILURE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = object->memory != nullptr ? object->memory->bytes.size()
                                              : static_cast<uint64_t>(st.st_size);
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A file of 4294967295 bytes has a low half equal to INVALID_FILE_SIZE; callers tell it from a
    // failure by this cleared error.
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
    // Objects of the memory store hold -1 and have nothing to close. Erasing the entry destroys
    // the FileObject, but a memory file lives on while its path entry or another handle shares it.
    if (it->second->fd >= 0) close(it->second->fd);
    store.files.erase(it);
    return TRUE;
}

// Access rights are not checked, so folder handles and read-only ones can be flushed too.
extern "C" BOOL FlushFileBuffers(HANDLE file) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    FileObject* object = findFile(store, file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ce::stepHook();
    if (ce::failureHook(CE_FAULT_FLUSH)) return FALSE;
    // Without a descriptor, as in memory, there is nothing to sync and the call goes on to the
    // hooks.
    if (object->fd >= 0 && fsync(object->fd) != 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    const ce::FileHooks& hooks = ce::hooks().files;
    // Reported only after the sync succeeded, and to one hook at most, chosen by the kind of
    // handle. For objects in memory the hook receives -1.
    if (object->folder && hooks.flushedFolder != nullptr)
        hooks.flushedFolder(object->fd);
    else if (!object->folder && hooks.flushedFile != nullptr)
        hooks.flushedFile(object->fd);
    return TRUE;
}
