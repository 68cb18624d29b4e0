// The replacement of a file by its complete new content, and its mending
// (files_replace.h). Only file calls, so that it builds against the real system too.
#include "platform/files_replace.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// path + suffix into sidePath (MAX_PATH units); FALSE, with sidePath empty, when it
// does not fit.
BOOL sidePathOf(LPCWSTR path, LPCWSTR suffix, LPWSTR sidePath) {
    int used = 0;
    for (LPCWSTR part : {path, suffix}) {
        for (int i = 0; part[i] != 0; ++i) {
            if (used + 1 >= MAX_PATH) {
                sidePath[0] = 0;
                return FALSE;
            }
            sidePath[used++] = part[i];
        }
    }
    sidePath[used] = 0;
    return TRUE;
}

const WCHAR NEW_SUFFIX[] = TEXT(".new");
const WCHAR OLD_SUFFIX[] = TEXT(".old");

BOOL isFile(LPCWSTR path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Step 2, telling whether there was an X to move aside.
BOOL putInPlace(LPCWSTR path, LPCWSTR newPath, BOOL* aside) {
    *aside = FALSE;
    WCHAR oldPath[MAX_PATH];
    if (!sidePathOf(path, OLD_SUFFIX, oldPath)) return FALSE;
    *aside = MoveFileW(path, oldPath);
    if (!*aside && GetLastError() == ERROR_ALREADY_EXISTS) {
        // An X.old whose delete did not happen: X is the file, X.old nothing.
        DeleteFileW(oldPath);
        *aside = MoveFileW(path, oldPath);
    }
    const bool missing = !*aside && GetLastError() == ERROR_FILE_NOT_FOUND;
    if ((*aside || missing) && MoveFileW(newPath, path)) return TRUE;
    if (*aside) MoveFileW(oldPath, path);
    *aside = FALSE;
    DeleteFileW(newPath);
    return FALSE;
}

// The folder that holds path into folder (MAX_PATH units): up to its last backslash,
// which a root keeps ("\", or a drive's "Y:\" on Win32); "\" for a path without one.
void folderOf(LPCWSTR path, LPWSTR folder) {
    int end = 0;
    for (int i = 0; i < MAX_PATH && path[i] != 0; ++i)
        if (path[i] == WCHAR('\\')) end = i;
    const int length = end == 0 || path[end - 1] == WCHAR(':') ? end + 1 : end;
    std::memcpy(folder, path, static_cast<size_t>(length) * sizeof(WCHAR));
    if (end == 0) folder[0] = WCHAR('\\');
    folder[length] = 0;
}

BOOL sameFolder(LPCWSTR a, LPCWSTR b) {
    WCHAR folderA[MAX_PATH];
    WCHAR folderB[MAX_PATH];
    folderOf(a, folderA);
    folderOf(b, folderB);
    for (int i = 0; folderA[i] == folderB[i]; ++i)
        if (folderA[i] == 0) return TRUE;
    return FALSE;
}

// Writes pieces of this size.
constexpr size_t WRITE_CHUNK = static_cast<size_t>(64) * 1024;

}  // namespace

BOOL ceReplacementPath(LPCWSTR path, LPWSTR newPath) {
    return sidePathOf(path, NEW_SUFFIX, newPath);
}

BOOL ceWriteReplacement(LPCWSTR newPath, const void* data, size_t size) {
    HANDLE file = CreateFileW(newPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    const char* bytes = static_cast<const char*>(data);
    bool written = true;
    for (size_t done = 0; written && done < size;) {
        const DWORD chunk = static_cast<DWORD>(std::min(size - done, WRITE_CHUNK));
        DWORD wrote = 0;
        written = WriteFile(file, bytes + done, chunk, &wrote, nullptr) && wrote == chunk;
        done += chunk;
    }
    // Flushed before any move: once X is moved aside, X.new must be complete.
    written = written && FlushFileBuffers(file);
    written = CloseHandle(file) && written;
    if (!written) DeleteFileW(newPath);
    return written ? TRUE : FALSE;
}

BOOL cePutReplacement(LPCWSTR path, LPCWSTR newPath) {
    BOOL aside = FALSE;
    return putInPlace(path, newPath, &aside);
}

BOOL ceFlushFolderOf(LPCWSTR path) {
    WCHAR folder[MAX_PATH];
    folderOf(path, folder);
    HANDLE handle =
        CreateFileW(folder, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FALSE;
    const BOOL flushed = FlushFileBuffers(handle);
    CloseHandle(handle);
    return flushed;
}

void ceDropReplaced(LPCWSTR path) {
    WCHAR oldPath[MAX_PATH];
    if (sidePathOf(path, OLD_SUFFIX, oldPath)) DeleteFileW(oldPath);
}

BOOL ceFinishReplacements(const LPCWSTR* paths, size_t count) {
    BOOL flushed = TRUE;
    // The last folder first: its flush may carry the earlier folders' moves along.
    for (size_t i = count; i-- > 0;) {
        bool seen = false;
        for (size_t j = i + 1; j < count && !seen; ++j) seen = sameFolder(paths[i], paths[j]);
        if (!seen) flushed = ceFlushFolderOf(paths[i]) && flushed;
    }
    // Only now: until the moves are durable, X.old may be all that a cut leaves.
    for (size_t i = 0; i < count; ++i) ceDropReplaced(paths[i]);
    return flushed;
}

BOOL ceReplaceFile(LPCWSTR path, LPCWSTR newPath, BOOL* placed) {
    BOOL aside = FALSE;
    const BOOL put = putInPlace(path, newPath, &aside);
    if (placed != nullptr) *placed = put;
    if (!put) return FALSE;
    // Nothing was moved aside: no X.old to delete.
    return aside ? ceFinishReplacements(&path, 1) : ceFlushFolderOf(path);
}

void ceRecoverReplacement(LPCWSTR path, CeRecoverRule rule) {
    WCHAR newPath[MAX_PATH];
    WCHAR oldPath[MAX_PATH];
    if (!sidePathOf(path, NEW_SUFFIX, newPath) || !sidePathOf(path, OLD_SUFFIX, oldPath)) return;
    const BOOL hasNew = isFile(newPath);
    const BOOL hasOld = isFile(oldPath);
    if (!hasNew && !hasOld) return;
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ||
        GetLastError() != ERROR_FILE_NOT_FOUND) {
        // X is whole, old or new: what lies beside it is left over.
        if (hasNew) DeleteFileW(newPath);
        if (hasOld) DeleteFileW(oldPath);
        return;
    }
    if (hasNew && !hasOld && rule == CE_RECOVER_DROP_LONE_NEW) {
        DeleteFileW(newPath);
        return;
    }
    // X, durable before, is missing only once it was moved aside, which follows the
    // flush of X.new: a present X.new is complete and the newer.
    if (hasNew) {
        if (MoveFileW(newPath, path) && hasOld) DeleteFileW(oldPath);
    } else {
        MoveFileW(oldPath, path);
    }
}
