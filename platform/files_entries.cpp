// Directory entries by path: attributes, times and sizes, new directories,
// deletion and moves (durable once their folder is flushed).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/internal/file_store.h"
#include "platform/internal/hooks.h"

using namespace ce::files;

// Serves the Win32 calls that name a file by path, using POSIX calls on the host. Each call takes
// the store's lock, hands over to its memory counterpart if the store is in memory, and otherwise
// lets openParent take the path apart and open the parent folder, so the last component is reached
// relative to that descriptor. Empty parts mean the root itself. Looks at a name do not follow
// links, so a link is refused as neither file nor folder. Changes keep one order: checks, step
// hook, fault hook for deletes and moves, the host call, then the hook that reports it.
extern "C" DWORD GetFileAttributesW(LPCWSTR fileName) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (store.memory) return memoryGetFileAttributes(store, fileName);
    DevicePath parsed;
    Fd dir;
    if (!openParent(store, fileName, parsed, dir)) return INVALID_FILE_ATTRIBUTES;
    // The root has no last component, so this must come before parts.back(), which is undefined on
    // an empty list.
    if (parsed.parts.empty()) return FILE_ATTRIBUTE_DIRECTORY;
    struct stat st;
    if (fstatat(dir.get(), parsed.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(errorOf(errno, false));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(st.st_mode)) {  // a link, fifo or device: nothing the device may reach
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Tested only after the directory case: a folder may be named with a separator at its end, a
    // regular file may not.
    if (parsed.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Read-only means that no one has a write bit: 0444 & 0222 is 0, while 0644 & 0222 leaves 0200
    // and counts as normal.
    return (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// Leaves the check for an existing name to mkdirat, which tests and creates in one step, so no
// earlier look can go stale. A trailing separator is accepted, as the name is a folder's.
extern "C" BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES* security) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (store.memory) return memoryCreateDirectory(store, pathName);
    DevicePath parsed;
    Fd dir;
    if (!openParent(store, pathName, parsed, dir)) return FALSE;
    if (!parsed.parts.empty()) ce::stepHook();
    if (parsed.parts.empty() || mkdirat(dir.get(), parsed.parts.back().c_str(), 0777) != 0) {
        // The root is told apart again because mkdirat was not called for it, and errno would then
        // hold something unrelated.
        SetLastError(parsed.parts.empty() ? ERROR_ALREADY_EXISTS : errorOf(errno, true));
        return FALSE;
    }
    if (auto hook = ce::hooks().files.madeFolder) hook(dir.get(), parsed.parts.back());
    return TRUE;
}

extern "C" BOOL DeleteFileW(LPCWSTR fileName) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (store.memory) return memoryDeleteFile(store, fileName);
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
    // Folders are refused here along with links and devices; only regular files reach unlinkat.
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The step comes before the fault, so a delete made to fail has still called the step hook. No
    // error is set here on that failure: the caller sees what the hook left.
    ce::stepHook();
    if (ce::failureHook(CE_FAULT_DELETE)) return FALSE;
    if (unlinkat(dir.get(), name, 0) != 0) {
        SetLastError(errorOf(errno, false));
        return FALSE;
    }
    if (auto hook = ce::hooks().files.deleted) hook(dir.get(), name);
    return TRUE;
}

extern "C" BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (store.memory) return memoryMoveFile(store, existingFileName, newFileName);
    DevicePath from, to;
    Fd fromDir, toDir;
    if (!openParent(store, existingFileName, from, fromDir)) return FALSE;
    // A move within one folder (a replacement's) walks to it once.
    const bool sameFolder = !from.parts.empty() &&
                            parseDevicePath(newFileName, to) == ERROR_SUCCESS &&
                            to.parts.size() == from.parts.size() &&
                            std::equal(from.parts.begin(), from.parts.end() - 1, to.parts.begin());
    // Moving a/b/x to a/b/y gives three parts each with the first two equal, so the folder already
    // open serves both names. Any other target, or one that does not parse, takes the full walk,
    // which also reports its error.
    if (!sameFolder) {
        // The trial parse may have left parts behind; the walk starts from an empty path.
        to = DevicePath();
        if (!openParent(store, newFileName, to, toDir)) return FALSE;
    }
    // Borrowed, not owned: fromDir or toDir must outlive each use of this descriptor.
    const int toFolder = sameFolder ? fromDir.get() : toDir.get();
    if (from.parts.empty() || to.parts.empty() || from.trailingSeparator || to.trailingSeparator) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const char* fromName = from.parts.back().c_str();
    const char* toName = to.parts.back().c_str();
    struct stat st;
    // This look serves twice: it refuses links and devices now, and after the move it still tells
    // whether a folder was moved.
    if (fstatat(fromDir.get(), fromName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(errorOf(errno, false));
        return FALSE;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ce::stepHook();
    if (ce::failureHook(CE_FAULT_MOVE)) return FALSE;
    // renameat2's RENAME_NOREPLACE refuses an existing target atomically; where the
    // host file system lacks it, link and unlink give the same without replacing.
    if (renameat2(fromDir.get(), fromName, toFolder, toName, RENAME_NOREPLACE) != 0) {
        // These two can mean that the flag is not supported; any other error, such as EEXIST, is
        // the final answer. EINVAL also comes from moving a folder below itself, which linkat then
        // refuses, since it does not link folders.
        if (errno != EINVAL && errno != ENOSYS) {
            SetLastError(errorOf(errno, false));
            return FALSE;
        }
        if (linkat(fromDir.get(), fromName, toFolder, toName, 0) != 0) {
            SetLastError(errorOf(errno, false));
            return FALSE;
        }
        // Only now is the old name dropped, so the file has at least one name throughout.
        unlinkat(fromDir.get(), fromName, 0);
    }
    if (auto hook = ce::hooks().files.moved) hook(fromDir.get(), fromName, toFolder, toName);
    // A folder moved takes the folders held open below it along.
    if (S_ISDIR(st.st_mode)) forgetFolders(store);
    return TRUE;
}

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;

// Converts to 100-ns ticks since 1601: 1 s and 500 ns after the Unix epoch gives
// 116444736000000000 + 10000000 + 5. The sum is then split into its low and high 32 bits.
FILETIME fileTimeOf(const struct timespec& t) {
    uint64_t ticks = FILETIME_UNIX_EPOCH;
    // A time before 1970 is reported as the epoch itself, since a negative tv_sec would wrap when
    // cast to unsigned.
    if (t.tv_sec >= 0)
        ticks +=
            static_cast<uint64_t>(t.tv_sec) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Times and size of a stat result; the attributes of a regular file.
void fillAttributeData(const struct stat& st, WIN32_FILE_ATTRIBUTE_DATA* data) {
    // Holds for regular files only; GetFileAttributesExW overwrites it with the attributes it
    // worked out.
    data->dwFileAttributes =
        (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    // POSIX stat has no creation time, so the inode's last status change is reported here.
    data->ftCreationTime = fileTimeOf(st.st_ctim);
    data->ftLastAccessTime = fileTimeOf(st.st_atim);
    data->ftLastWriteTime = fileTimeOf(st.st_mtim);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    // A size of 5368709120 bytes (0x140000000) gives 1 in the high half and 0x40000000 in the low
    // one.
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
}

}  // namespace

extern "C" BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                                     LPVOID information) {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    // Checked ahead of the memory branch, so both kinds of store refuse a bad level or a null
    // buffer alike.
    if (infoLevel != GetFileExInfoStandard || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (store.memory)
        return memoryGetFileAttributesEx(store, fileName,
                                         static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
    DevicePath parsed;
    Fd dir;
    struct stat st;
    // The folder held open is taken without its look (the call then is one look
    // at the file); a miss looks again from a folder checked to be in place, as
    // the held one may have been removed and made anew by another program.
    for (const bool checked : {false, true}) {
        parsed = DevicePath();
        if (!openParent(store, fileName, parsed, dir, checked)) return FALSE;
        if (parsed.parts.empty()) {
            // The root has no name to look up, so its open descriptor is asked instead.
            if (fstat(dir.get(), &st) != 0) {
                SetLastError(errorOf(errno, true));
                return FALSE;
            }
            break;
        }
        if (fstatat(dir.get(), parsed.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) break;
        // Only a missing name on the first pass earns a second look; other errors, and any error
        // on the checked pass, are final.
        if (checked || (errno != ENOENT && errno != ENOTDIR)) {
            SetLastError(errorOf(errno, false));
            return FALSE;
        }
    }
    // st is filled on reaching this point: the loop's second pass either breaks after a successful
    // look or returns.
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
    static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information)->dwFileAttributes = attributes;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
