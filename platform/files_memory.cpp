// The device in memory: the file services' calls on a tree of entries kept in
// the store, with the path rules, dispositions and errors of a host root, so
// that a caller runs the same way on either. For tests and fuzzing, where the
// host's files would take most of each run.
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/internal/file_store.h"

namespace ce::files {

namespace {

// Parses the path and checks that every directory above its last component
// exists, as the host's walk does; key is the entry's path. Fails with SetLastError.
bool findParent(FileStore& store, LPCWSTR path, DevicePath& parsed, std::string& key) {
    DWORD error = parseDevicePath(path, parsed);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    key.clear();
    for (size_t i = 0; i < parsed.parts.size(); ++i) {
        if (i != 0) {
            auto it = store.entries.find(key);
            if (it == store.entries.end() || it->second.file != nullptr) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return false;
            }
            key += '/';
        }
        key += parsed.parts[i];
    }
    return true;
}

FILETIME fileTimeOf(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

uint64_t tick(FileStore& store) {
    return CLOCK_START + ++store.clock;
}

}  // namespace

HANDLE memoryCreateFile(FileStore& store, LPCWSTR fileName, DWORD access, DWORD disposition) {
    DevicePath parsed;
    std::string key;
    if (!findParent(store, fileName, parsed, key)) return INVALID_HANDLE_VALUE;
    if (parsed.parts.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (parsed.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const bool mayCreate =
        disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    auto it = store.entries.find(key);
    const bool existed = it != store.entries.end();
    if (existed && disposition == CREATE_NEW) {  // a directory too, as on the host
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && it->second.file == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!existed && !mayCreate) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<MemoryFile> file;
    if (existed) {
        file = it->second.file;
        if (truncates) {
            file->bytes.clear();
            file->writeTime = tick(store);
        }
    } else {
        file = std::make_shared<MemoryFile>();
        file->writeTime = tick(store);
        store.entries.emplace(key, MemoryEntry{file});
    }
    auto object = std::make_unique<FileObject>(
        FileObject{-1, (access & GENERIC_READ) != 0, (access & GENERIC_WRITE) != 0, file, 0});
    HANDLE handle = object.get();
    store.files.emplace(handle, std::move(object));
    bool reportsExisting = existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

DWORD memoryGetFileAttributes(FileStore& store, LPCWSTR fileName) {
    DevicePath parsed;
    std::string key;
    if (!findParent(store, fileName, parsed, key)) return INVALID_FILE_ATTRIBUTES;
    if (parsed.parts.empty()) return FILE_ATTRIBUTE_DIRECTORY;
    auto it = store.entries.find(key);
    if (it == store.entries.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (it->second.file == nullptr) return FILE_ATTRIBUTE_DIRECTORY;
    if (parsed.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL memoryCreateDirectory(FileStore& store, LPCWSTR pathName) {
    DevicePath parsed;
    std::string key;
    if (!findParent(store, pathName, parsed, key)) return FALSE;
    if (parsed.parts.empty() || store.entries.count(key) != 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    store.entries.emplace(key, MemoryEntry{});
    return TRUE;
}

BOOL memoryDeleteFile(FileStore& store, LPCWSTR fileName) {
    DevicePath parsed;
    std::string key;
    if (!findParent(store, fileName, parsed, key)) return FALSE;
    if (parsed.parts.empty() || parsed.trailingSeparator) {
        SetLastError(parsed.parts.empty() ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
        return FALSE;
    }
    auto it = store.entries.find(key);
    if (it == store.entries.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (it->second.file == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (injectedFailure(store, CE_FAULT_DELETE, ++store.deletes)) return FALSE;
    store.entries.erase(it);  // open handles keep the file, as on the host
    return TRUE;
}

BOOL memoryMoveFile(FileStore& store, LPCWSTR existingFileName, LPCWSTR newFileName) {
    DevicePath from, to;
    std::string fromKey, toKey;
    if (!findParent(store, existingFileName, from, fromKey) ||
        !findParent(store, newFileName, to, toKey))
        return FALSE;
    if (from.parts.empty() || to.parts.empty() || from.trailingSeparator || to.trailingSeparator) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto it = store.entries.find(fromKey);
    if (it == store.entries.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (injectedFailure(store, CE_FAULT_MOVE, ++store.moves)) return FALSE;
    if (store.entries.count(toKey) != 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    const bool directory = it->second.file == nullptr;
    const std::string below = fromKey + "/";
    if (directory && toKey.compare(0, below.size(), below) == 0) {  // into itself
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    store.entries.emplace(toKey, it->second);
    store.entries.erase(it);
    if (directory) {
        // Everything below goes along.
        for (auto child = store.entries.lower_bound(below);
             child != store.entries.end() && child->first.compare(0, below.size(), below) == 0;) {
            store.entries.emplace(toKey + "/" + child->first.substr(below.size()), child->second);
            child = store.entries.erase(child);
        }
    }
    return TRUE;
}

BOOL memoryGetFileAttributesEx(FileStore& store, LPCWSTR fileName,
                               WIN32_FILE_ATTRIBUTE_DATA* information) {
    DevicePath parsed;
    std::string key;
    if (!findParent(store, fileName, parsed, key)) return FALSE;
    std::shared_ptr<MemoryFile> file;
    if (!parsed.parts.empty()) {
        auto it = store.entries.find(key);
        if (it == store.entries.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        file = it->second.file;
    }
    if (file != nullptr && parsed.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    const uint64_t time = file != nullptr ? file->writeTime : CLOCK_START;
    const uint64_t size = file != nullptr ? file->bytes.size() : 0;
    information->dwFileAttributes =
        file != nullptr ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DIRECTORY;
    information->ftCreationTime = fileTimeOf(time);
    information->ftLastAccessTime = fileTimeOf(time);
    information->ftLastWriteTime = fileTimeOf(time);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace ce::files

using namespace ce::files;

extern "C" BOOL ceSetMemoryDevice() {
    FileStore& store = fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (store.rootFd >= 0) close(store.rootFd);
    store.rootFd = -1;
    store.root.clear();
    store.memory = true;
    store.entries.clear();
    ++store.generation;
    return TRUE;
}
