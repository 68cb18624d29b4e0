// The device root and device paths: the path rules, the walk from the root, and
// the host's calls that set the root and map a device path to its host file.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/internal/file_store.h"
#include "platform/utf.h"

namespace ce::files {

// The store is built on first use and never deleted, so it stays usable while other static objects
// are being destroyed at exit. Initialising a function-local static is thread-safe; access to the
// contents is guarded by the store's own lock.
FileStore& fileStore() {
    static FileStore* store = new FileStore;
    return *store;
}

namespace {

// The backslash is not listed because parseDevicePath has already split on it, so no component can
// contain one.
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
    // Reading the last unit needs count to be at least 1, which parseDevicePath ensures by
    // refusing empty components first. This one test also refuses "." and "..", so no component
    // can step upwards on the host.
    if (unit[count - 1] == u'.' || unit[count - 1] == u' ') return ERROR_INVALID_NAME;
    std::string part;
    part.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char16_t u = unit[i];
        if (isForbiddenUnit(u)) return ERROR_INVALID_NAME;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == count || unit[i + 1] < 0xDC00 || unit[i + 1] > 0xDFFF)
                return ERROR_INVALID_NAME;
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra ++i then skips the low half, which would otherwise be
            // refused as a lone surrogate.
            ceAppendUtf8(part, 0x10000 + ((u - 0xD800u) << 10) + (unit[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return ERROR_INVALID_NAME;
        } else if (u < 0x80) {
            part += static_cast<char>(u);
        } else {
            ceAppendUtf8(part, u);
        }
    }
    out.parts.push_back(std::move(part));
    return ERROR_SUCCESS;
}

}  // namespace

// Splits a device path into UTF-8 components: "\Dic\word\" gives "Dic" and "word" with
// trailingSeparator set, and "\" alone gives no components. Components are appended as they are
// accepted, so pass a fresh DevicePath and ignore its content after an error.
DWORD parseDevicePath(LPCWSTR path, DevicePath& out) {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    size_t n = 0;
    while (n < MAX_PATH && path[n] != 0) ++n;
    // No terminator was found among the first MAX_PATH units. The scan stops there, so the longest
    // accepted path has MAX_PATH - 1 units.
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
        if (start == n) out.trailingSeparator = true;
    }
    return ERROR_SUCCESS;
}

// Maps a host errno to a device error. ENOENT alone depends on the caller: missingMeansPath is
// true when a folder on the way was looked up, false when the file itself was.
DWORD errorOf(int e, bool missingMeansPath) {
    switch (e) {
        case ENOENT:
            return missingMeansPath ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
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

namespace {

constexpr size_t MAX_HELD_FOLDERS = 16;

}  // namespace

// Leaves in dir the folder that holds the last component; that component itself is neither opened
// nor checked here. Descriptors the store keeps (the root, held folders) are lent with borrow,
// because the store closes them itself; others are handed over with reset. On failure the last
// error is set.
bool openParent(FileStore& store, LPCWSTR path, DevicePath& parsed, Fd& dir, bool checked) {
    if (store.rootFd < 0) {
        SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return false;
    }
    DWORD error = parseDevicePath(path, parsed);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    // The common case in one call: the parent resolved below the root without
    // following any link (as the walk below, which a miss or a link takes, so
    // that it tells the reasons apart).
    if (parsed.parts.size() <= 1) {
        // The root and anything directly in it have the root as parent: "\" has no components,
        // "\a" has one.
        dir.borrow(store.rootFd);
        return true;
    }
    std::string relative;
    for (size_t i = 0; i + 1 < parsed.parts.size(); ++i)
        relative.append(i == 0 ? "" : "/").append(parsed.parts[i]);
    // A folder held open serves while it is still in place (one that was removed
    // has no links left).
    auto held = store.folders.find(relative);
    if (held != store.folders.end()) {
        struct stat folder;
        // With checked false the held descriptor is used without asking the host; otherwise a
        // folder whose link count fell to 0 is dropped and the path is opened afresh below.
        if (!checked || (fstat(held->second, &folder) == 0 && folder.st_nlink > 0)) {
            dir.borrow(held->second);
            return true;
        }
        close(held->second);
        store.folders.erase(held);
    }
    struct open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW covers only the last component; RESOLVE_NO_SYMLINKS extends the refusal to all of
    // them, and RESOLVE_BENEATH keeps the lookup under rootFd.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int found =
        static_cast<int>(syscall(SYS_openat2, store.rootFd, relative.c_str(), &how, sizeof how));
    if (found >= 0) {
        // A few folders at most (a dictionary's two, the registry's); beyond them
        // a folder is opened for the one operation.
        if (store.folders.size() < MAX_HELD_FOLDERS) {
            store.folders.emplace(relative, found);
            dir.borrow(found);
        } else {
            dir.reset(found);
        }
        return true;
    }
    // Any failure of openat2 lands here, including a kernel that lacks the call, so the walk must
    // be able to succeed by itself. A folder found this way is not added to the held ones.
    dir.borrow(store.rootFd);
    for (size_t i = 0; i + 1 < parsed.parts.size(); ++i) {
        const char* name = parsed.parts[i].c_str();
        int next = openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // errno is saved first because fstatat may overwrite it. Opening a link with these
            // flags can report ENOTDIR, which errorOf would turn into a missing path, so the link
            // is looked for explicitly.
            int e = errno;
            struct stat st;
            bool link =
                fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            SetLastError(link ? ERROR_ACCESS_DENIED : errorOf(e, true));
            return false;
        }
        dir.reset(next);
    }
    return true;
}

// Needed whenever the root changes: the keys are relative, so "Dic/word" would otherwise still
// lead to the old root's folder.
void forgetFolders(FileStore& store) {
    for (const auto& [relative, fd] : store.folders) close(fd);
    store.folders.clear();
}

}  // namespace ce::files

using namespace ce::files;

// All steps that can fail come before the store is touched, so a failed call leaves the former
// root in force. A null directory passes through with fd -1 and an empty root string, and still
// advances the generation.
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
        root = canonical;
        free(canonical);
        fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
    }
    if (store.rootFd >= 0) close(store.rootFd);
    forgetFolders(store);
    store.memory = false;
    store.entries.clear();
    store.rootFd = fd;
    store.root = std::move(root);
    ++store.generation;
    return TRUE;
}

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
        // Nothing can exist below a missing name, so the remaining components need no link check.
        if (fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISLNK(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (!S_ISDIR(st.st_mode)) break;
        dir.reset(openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    std::string host = store.root;
    for (const std::string& part : parsed.parts) host += "/" + part;
    // With root "/srv/dev", "\Dic\word\" becomes "/srv/dev/Dic/word", without the trailing
    // separator: 17 bytes, so hostPathSize must be at least 18. On failure hostPath is left
    // unwritten.
    if (host.size() + 1 > hostPathSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(hostPath, host.c_str(), host.size() + 1);
    return TRUE;
}
