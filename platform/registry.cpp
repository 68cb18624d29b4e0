// The device registry: a tree of keys with named values, kept in memory and
// persisted in ROOT/registry.dat (format in registry.h). Changes are made in memory
// and written, all together, when a key is closed or flushed; a write that fails
// takes them back, so memory and file agree even then.
#include "platform/registry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/files_replace.h"
#include "platform/registry_codec.h"

namespace {

using registry_file::addHives;
using registry_file::addKey;
using registry_file::fold;
using registry_file::Hive;
using registry_file::HIVES;
using registry_file::Key;
using registry_file::Name;
using registry_file::parse;
using registry_file::serialize;
using registry_file::Tree;
using registry_file::Value;

constexpr char REG_FILE[] = "registry.dat";
// The same file as a device path, for the file services, which replace it
// (files_replace.h).
constexpr const WCHAR* REG_DEVICE_FILE = u"\\registry.dat";
// The device's root folder, which the device in memory has without a host root.
constexpr const WCHAR* REG_DEVICE_FOLDER = u"\\";
// Held without sharing around every write of the file and every read (with its
// recovery), so that a program reading the device's registry never takes another
// program's write in progress for one cut off, nor reads between its two moves.
constexpr const WCHAR* REG_DEVICE_LOCK = u"\\registry.lock";
constexpr DWORD REG_LOCK_WAIT_MS = 2000;
constexpr DWORD REG_LOCK_RETRY_MS = 5;
constexpr char REG_FILE_DAMAGED[] = "registry.dat.damaged";
constexpr const WCHAR* REG_DEVICE_FILE_DAMAGED = u"\\registry.dat.damaged";
// A registry file larger than this is not ours: settings take a few hundred bytes.
constexpr DWORD REG_MAX_FILE_BYTES = 16 << 20;

struct OpenKey {
    Name folded;  // the full path of the key the handle stands for
};

struct Registry {
    std::mutex lock;
    Tree keys;
    Tree saved;          // while dirty: what the file holds, to take the changes back
    bool dirty = false;  // keys has changes the file lacks
    bool loaded = false;
    bool device = false;      // a device root or the device in memory was set
    unsigned generation = 0;  // of the device root the tree was read from
    std::string root;
    std::unordered_map<HKEY, std::unique_ptr<OpenKey>> handles;
};

// Never destroyed: module statics may still close their keys during exit.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

std::string hostPath(const std::string& root, const char* name) {
    return root + "/" + name;
}

// Reads the whole file through the file services, so that the device in memory
// has a registry too. 1: read, 0: missing, -1: unreadable (not a regular file, a
// link, larger than the limit, or a read that fails or falls short).
int readFile(std::string& text) {
    HANDLE file = CreateFileW(REG_DEVICE_FILE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    bool ok = !(low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) && high == 0 &&
              low <= REG_MAX_FILE_BYTES;
    if (ok) {
        text.resize(low);
        size_t done = 0;
        while (ok && done < text.size()) {
            DWORD n = 0;
            ok = ReadFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                          nullptr) &&
                 n > 0;
            done += n;
        }
    }
    CloseHandle(file);
    return ok ? 1 : -1;
}

// The file lock above for one read or write; held is false when another program
// kept it past the wait, or it cannot be made.
struct FileLock {
    HANDLE file = INVALID_HANDLE_VALUE;
    FileLock() {
        const DWORD start = GetTickCount();
        for (;;) {
            file = CreateFileW(REG_DEVICE_LOCK, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
                GetTickCount() - start >= REG_LOCK_WAIT_MS)
                return;
            Sleep(REG_LOCK_RETRY_MS);
        }
    }
    ~FileLock() {
        if (held()) CloseHandle(file);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return file != INVALID_HANDLE_VALUE; }
};

// Finishes or undoes a write cut off by a crash or a power cut (files_replace.h).
// The first write has no registry.dat to move aside: registry.dat.new alone is that
// write cut off, perhaps before its flush, and goes (no registry, as before it).
void recoverFile() {
    ceRecoverReplacement(REG_DEVICE_FILE, CE_RECOVER_DROP_LONE_NEW);
}

// Reads the registry of the current device root when the root has changed since.
void ensureLoaded(Registry& r) {
    unsigned generation = ceDeviceRootGeneration();
    if (r.loaded && r.generation == generation) return;
    r.keys.clear();
    addHives(r.keys);
    r.saved.clear();
    r.dirty = false;
    r.loaded = true;
    r.generation = generation;
    r.root = ceGetDeviceRoot();
    // The device in memory has no host root but a root folder; with neither there is
    // no device and no file.
    r.device = !r.root.empty() || GetFileAttributesW(REG_DEVICE_FOLDER) != INVALID_FILE_ATTRIBUTES;
    if (!r.device) return;
    // Without the lock (a writer stuck past the wait) the file is read as it is,
    // and what lies beside it is left to that writer.
    const FileLock lock;
    if (lock.held()) recoverFile();
    const std::string path = hostPath(r.root, REG_FILE);
    std::string text;
    int read = readFile(text);
    if (read == 0) return;  // first use: an empty registry
    // Read into the empty tree itself; a damaged file leaves it empty again.
    if (read > 0 && parse(text, r.keys)) return;
    r.keys.clear();
    addHives(r.keys);
    const std::string aside = hostPath(r.root, REG_FILE_DAMAGED);
    // Replaces an earlier damaged file, as a rename would.
    DeleteFileW(REG_DEVICE_FILE_DAMAGED);
    if (MoveFileW(REG_DEVICE_FILE, REG_DEVICE_FILE_DAMAGED))
        fprintf(stderr, "ceplatform: registry file %s is damaged; kept as %s, starting empty\n",
                path.c_str(), aside.c_str());
    else
        fprintf(stderr, "ceplatform: registry file %s is damaged (error %lu); starting empty\n",
                path.c_str(), static_cast<unsigned long>(GetLastError()));
}

// Writes the tree atomically and durably (files_replace.h): registry.dat.new written
// and flushed, put in place of registry.dat, the folder flushed.
LONG persist(const Registry& r, const Tree& tree) {
    // A device set since the tree was read (a host root by its name, as before; the
    // device in memory by its generation) gets nothing of it.
    if (!r.device || r.root != ceGetDeviceRoot() ||
        (r.root.empty() && r.generation != ceDeviceRootGeneration()))
        return ERROR_CANTWRITE;
    const FileLock lock;
    if (!lock.held()) return ERROR_CANTWRITE;
    const std::string text = serialize(tree);
    WCHAR newPath[MAX_PATH];
    const bool replaced = ceReplacementPath(REG_DEVICE_FILE, newPath) &&
                          ceWriteReplacement(newPath, text.data(), text.size()) &&
                          ceReplaceFile(REG_DEVICE_FILE, newPath, nullptr);
    return replaced ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Writes the changes made since the last write, once; a failed write takes them back.
LONG flushChanges(Registry& r) {
    if (!r.dirty) return ERROR_SUCCESS;
    r.dirty = false;
    LONG error = persist(r, r.keys);
    if (error != ERROR_SUCCESS) r.keys.swap(r.saved);
    r.saved.clear();
    return error;
}

// ---- keys and names ---------------------------------------------------------------------

// The folded path of an open key or a hive.
LONG keyPath(Registry& r, HKEY key, Name& folded) {
    for (const Hive& hive : HIVES) {
        if (key == hive.key) {
            folded = fold(hive.name);
            return ERROR_SUCCESS;
        }
    }
    auto it = r.handles.find(key);
    if (it == r.handles.end()) return ERROR_INVALID_HANDLE;
    folded = it->second->folded;
    // A reload (a new device root) may have dropped the key under the handle.
    return r.keys.count(folded) != 0 ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Splits a sub-key path into its components; a single trailing backslash is allowed.
LONG splitSubKey(LPCWSTR subKey, std::vector<Name>& components) {
    if (subKey == nullptr) return ERROR_SUCCESS;
    size_t n = 0;
    while (n <= REG_MAX_PATH_UNITS && subKey[n] != 0) ++n;
    if (n > REG_MAX_PATH_UNITS) return ERROR_INVALID_PARAMETER;
    size_t start = 0;
    while (start < n) {
        size_t end = start;
        while (end < n && subKey[end] != u'\\') ++end;
        if (end == start) return ERROR_BAD_PATHNAME;  // leading or doubled backslash
        if (end - start > REG_MAX_NAME_UNITS) return ERROR_INVALID_PARAMETER;
        components.emplace_back(subKey + start, end - start);
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

LONG valueName(LPCWSTR name, Name& out) {
    out.clear();
    if (name == nullptr) return ERROR_SUCCESS;  // the key's default value
    size_t n = 0;
    while (n <= REG_MAX_NAME_UNITS && name[n] != 0) ++n;
    if (n > REG_MAX_NAME_UNITS) return ERROR_INVALID_PARAMETER;
    out.assign(name, n);
    return ERROR_SUCCESS;
}

// The folded path of the key and sub-key, with the sub-key's components.
LONG subKeyPath(Registry& r, HKEY key, LPCWSTR subKey, Name& folded,
                std::vector<Name>& components) {
    LONG error = keyPath(r, key, folded);
    if (error == ERROR_SUCCESS) error = splitSubKey(subKey, components);
    for (const Name& component : components) folded += u'\\' + fold(component);
    return error;
}

// Called before the tree is changed in place: the first change since the file was
// read or written keeps the tree the file holds, which a failed write goes back to.
// The file gets the changes at the next close or flush of a key.
void changing(Registry& r) {
    if (r.dirty) return;
    r.saved = r.keys;
    r.dirty = true;
}

// The folded path of the key and the value name as given.
LONG valuePath(Registry& r, HKEY key, LPCWSTR name, Name& folded, Name& given) {
    LONG error = keyPath(r, key, folded);
    return error == ERROR_SUCCESS ? valueName(name, given) : error;
}

HKEY newHandle(Registry& r, const Name& folded) {
    auto object = std::make_unique<OpenKey>(OpenKey{folded});
    HKEY handle = reinterpret_cast<HKEY>(object.get());
    r.handles.emplace(handle, std::move(object));
    return handle;
}

// Copies a value out as RegQueryValueExW does: the size is always reported, the
// data only when the buffer holds it all (else ERROR_MORE_DATA).
LONG copyValue(const Value& value, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (type != nullptr) *type = value.type;
    if (dataSize == nullptr) return ERROR_SUCCESS;
    const DWORD size = static_cast<DWORD>(value.data.size());
    const DWORD room = *dataSize;
    *dataSize = size;
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < size) return ERROR_MORE_DATA;
    if (size != 0) memcpy(data, value.data.data(), size);
    return ERROR_SUCCESS;
}

// One call's hold on the registry: locked, and read for the current device root.
struct Held {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard{r.lock};
    Held() { ensureLoaded(r); }
};

}  // namespace

extern "C" LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result) {
    Held held;
    Registry& r = held.r;
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Name folded;
    std::vector<Name> components;
    LONG error = subKeyPath(r, key, subKey, folded, components);
    if (error != ERROR_SUCCESS) return error;
    if (r.keys.count(folded) == 0) return ERROR_FILE_NOT_FOUND;
    *result = newHandle(r, folded);
    return ERROR_SUCCESS;
}

extern "C" LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                                DWORD options, DWORD access, SECURITY_ATTRIBUTES* security,
                                HKEY* result, LPDWORD disposition) {
    Held held;
    Registry& r = held.r;
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Name parent, folded;
    std::vector<Name> components;
    LONG error = subKeyPath(r, key, subKey, folded, components);
    if (error != ERROR_SUCCESS) return error;
    // However it is reached (below an open key too), a key's path is bounded.
    if (registry_file::unitsBelowHive(folded) > REG_MAX_PATH_UNITS) return ERROR_INVALID_PARAMETER;
    keyPath(r, key, parent);
    const bool created = r.keys.count(folded) == 0;
    if (created) {
        changing(r);
        addKey(r.keys, parent, r.keys.at(parent).path, components);
    }
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = newHandle(r, folded);
    return ERROR_SUCCESS;
}

extern "C" LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                 LPBYTE data, LPDWORD dataSize) {
    Held held;
    Registry& r = held.r;
    Name folded, wanted;
    LONG error = valuePath(r, key, name, folded, wanted);
    if (error != ERROR_SUCCESS) return error;
    const Key& k = r.keys.at(folded);
    auto it = k.values.find(fold(wanted));
    if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
    return copyValue(it->second, type, data, dataSize);
}

extern "C" LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameUnits,
                              LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    Held held;
    Registry& r = held.r;
    Name folded;
    LONG error = keyPath(r, key, folded);
    if (error != ERROR_SUCCESS) return error;
    if (name == nullptr || nameUnits == nullptr) return ERROR_INVALID_PARAMETER;
    const Key& k = r.keys.at(folded);
    if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k.values.begin();
    std::advance(it, index);
    const Value& value = it->second;
    if (*nameUnits < value.name.size() + 1) return ERROR_MORE_DATA;
    memcpy(name, value.name.data(), value.name.size() * sizeof(WCHAR));
    name[value.name.size()] = 0;
    *nameUnits = static_cast<DWORD>(value.name.size());
    return copyValue(value, type, data, dataSize);
}

extern "C" LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                               DWORD dataSize) {
    Held held;
    Registry& r = held.r;
    Name folded, given;
    LONG error = valuePath(r, key, name, folded, given);
    if (error != ERROR_SUCCESS) return error;
    if ((data == nullptr && dataSize != 0) || dataSize > REG_MAX_DATA_BYTES)
        return ERROR_INVALID_PARAMETER;
    changing(r);
    Value& value = r.keys.at(folded).values[fold(given)];
    if (value.name.empty()) value.name = given;  // a rewritten value keeps its first spelling
    value.type = type;
    value.data.assign(data, data + dataSize);
    return ERROR_SUCCESS;
}

extern "C" LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
    Held held;
    Registry& r = held.r;
    Name folded, given;
    LONG error = valuePath(r, key, name, folded, given);
    if (error != ERROR_SUCCESS) return error;
    auto& values = r.keys.at(folded).values;
    auto value = values.find(fold(given));
    if (value == values.end()) return ERROR_FILE_NOT_FOUND;
    changing(r);
    values.erase(value);
    return ERROR_SUCCESS;
}

extern "C" LONG RegFlushKey(HKEY key) {
    Held held;
    Registry& r = held.r;
    Name folded;
    LONG error = keyPath(r, key, folded);
    return error == ERROR_SUCCESS ? flushChanges(r) : error;
}

extern "C" LONG RegCloseKey(HKEY key) {
    Held held;
    Registry& r = held.r;
    bool known = r.handles.erase(key) != 0;
    for (const Hive& hive : HIVES) known = known || key == hive.key;
    if (!known) return ERROR_INVALID_HANDLE;
    return flushChanges(r);
}

extern "C" void ceRegistryReload() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.loaded = false;
}
