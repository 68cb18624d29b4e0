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
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/internal/file_store.h"
#include "platform/internal/hooks.h"

namespace ce::files {

namespace {

// A device path taken apart: parsing depends on the path's units alone, so each
// path is parsed once (the calls of a run name the same few paths again and
// again); only the walk through its parents is done at every call.
struct ParsedPath {
    DWORD error = ERROR_SUCCESS;
    bool root = false;  // no component: the root itself
    bool trailingSeparator = false;
    std::string key;                   // the components joined by "/"
    std::vector<std::string> parents;  // the keys of the directories above it
};

// Parsed paths kept at the most; past it they are parsed afresh.
constexpr size_t PARSED_PATHS_KEPT = 4096;

ParsedPath parse(LPCWSTR path) {
    ParsedPath out;
    DevicePath parsed;
    out.error = parseDevicePath(path, parsed);
    if (out.error != ERROR_SUCCESS) return out;
    out.root = parsed.parts.empty();
    out.trailingSeparator = parsed.trailingSeparator;
    for (size_t i = 0; i < parsed.parts.size(); ++i) {
        if (i != 0) {
            out.parents.push_back(out.key);
            out.key += '/';
        }
        out.key += parsed.parts[i];
    }
    return out;
}

// Under the store's lock. The answer stays valid until the next call.
const ParsedPath& parsedPath(LPCWSTR path) {
    static auto* kept = new std::unordered_map<std::u16string, ParsedPath>;
    static auto* once = new ParsedPath;
    size_t n = 0;
    while (path != nullptr && n < MAX_PATH && path[n] != 0) ++n;
    if (path == nullptr || n == MAX_PATH) {  // refused; not worth keeping
        *once = parse(path);
        return *once;
    }
    std::u16string units(path, n);
    auto it = kept->find(units);
    if (it != kept->end()) return it->second;
    if (kept->size() >= PARSED_PATHS_KEPT) kept->clear();
    return kept->emplace(std::move(units), parse(path)).first->second;
}

// Parses the path and checks that every directory above its last component
// exists, as the host's walk does; the parsed path's key is the entry's path.
// Null on failure, with SetLastError. The answer stays valid until the next call.
const ParsedPath* findParent(FileStore& store, LPCWSTR path) {
    const ParsedPath& parsed = parsedPath(path);
    if (parsed.error != ERROR_SUCCESS) {
        SetLastError(parsed.error);
        return nullptr;
    }
    for (const std::string& parent : parsed.parents) {
        auto it = store.entries.find(parent);
        if (it == store.entries.end() || it->second.file != nullptr) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
    }
    return &parsed;
}

FILETIME fileTimeOf(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

uint64_t tick(FileStore& store) {
    return CLOCK_START + ++store.clock;
}

}  // namespace

HANDLE memoryCreateFile(FileStore& store, LPCWSTR fileName, DWORD access, DWORD disposition) {
    const ParsedPath* parsed = findParent(store, fileName);
    if (parsed == nullptr) return INVALID_HANDLE_VALUE;
    const std::string& key = parsed->key;
    if (parsed->root) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (parsed->trailingSeparator) {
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
    const ParsedPath* parsed = findParent(store, fileName);
    if (parsed == nullptr) return INVALID_FILE_ATTRIBUTES;
    const std::string& key = parsed->key;
    if (parsed->root) return FILE_ATTRIBUTE_DIRECTORY;
    auto it = store.entries.find(key);
    if (it == store.entries.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (it->second.file == nullptr) return FILE_ATTRIBUTE_DIRECTORY;
    if (parsed->trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL memoryCreateDirectory(FileStore& store, LPCWSTR pathName) {
    const ParsedPath* parsed = findParent(store, pathName);
    if (parsed == nullptr) return FALSE;
    const std::string& key = parsed->key;
    if (parsed->root || store.entries.count(key) != 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    store.entries.emplace(key, MemoryEntry{});
    return TRUE;
}

BOOL memoryDeleteFile(FileStore& store, LPCWSTR fileName) {
    const ParsedPath* parsed = findParent(store, fileName);
    if (parsed == nullptr) return FALSE;
    const std::string& key = parsed->key;
    if (parsed->root || parsed->trailingSeparator) {
        SetLastError(parsed->root ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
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
    if (ce::failureHook(CE_FAULT_DELETE)) return FALSE;
    store.entries.erase(it);  // open handles keep the file, as on the host
    return TRUE;
}

BOOL memoryMoveFile(FileStore& store, LPCWSTR existingFileName, LPCWSTR newFileName) {
    const ParsedPath* found = findParent(store, existingFileName);
    if (found == nullptr) return FALSE;
    const ParsedPath from = *found;  // the next call may drop what it points to
    const ParsedPath* to = findParent(store, newFileName);
    if (to == nullptr) return FALSE;
    const std::string& fromKey = from.key;
    const std::string& toKey = to->key;
    if (from.root || to->root || from.trailingSeparator || to->trailingSeparator) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto it = store.entries.find(fromKey);
    if (it == store.entries.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (ce::failureHook(CE_FAULT_MOVE)) return FALSE;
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
    const ParsedPath* parsed = findParent(store, fileName);
    if (parsed == nullptr) return FALSE;
    const std::string& key = parsed->key;
    std::shared_ptr<MemoryFile> file;
    if (!parsed->root) {
        auto it = store.entries.find(key);
        if (it == store.entries.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        file = it->second.file;
    }
    if (file != nullptr && parsed->trailingSeparator) {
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
