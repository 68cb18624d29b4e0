// The device registry: a tree of keys with named values, kept in memory and
// persisted in ROOT/registry.dat (format in registry.h). Changes are made in memory
// and written, all together, when a key is closed or flushed; a write that fails
// takes them back, so memory and file agree even then.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace {

constexpr char REG_FILE[] = "registry.dat";
// The same file as device paths, for the file services: the beside-files of an
// atomic replacement (the new content, and the old one moved aside).
constexpr const WCHAR* REG_DEVICE_FILE = u"\\registry.dat";
constexpr const WCHAR* REG_DEVICE_FILE_NEW = u"\\registry.dat.new";
constexpr const WCHAR* REG_DEVICE_FILE_OLD = u"\\registry.dat.old";
constexpr const WCHAR* REG_DEVICE_FOLDER = u"\\";
constexpr char REG_FILE_DAMAGED[] = "registry.dat.damaged";
constexpr char REG_HEADER[] = "yomibo-registry 1";
// A registry file larger than this is not ours: settings take a few hundred bytes.
constexpr off_t REG_MAX_FILE_BYTES = 16 << 20;

using Name = std::u16string;

struct Value {
    Name name;  // as first written
    DWORD type;
    std::vector<BYTE> data;
};

struct Key {
    Name path;                     // full path as created: "HKEY_CURRENT_USER\Software"
    std::map<Name, Value> values;  // by folded name
};

// Keys by folded full path; a parent always exists before its children.
using Tree = std::map<Name, Key>;

struct OpenKey {
    Name folded;  // the full path of the key the handle stands for
};

struct Registry {
    std::mutex lock;
    Tree keys;
    Tree saved;          // what the file holds
    bool dirty = false;  // keys has changes the file lacks
    bool loaded = false;
    unsigned generation = 0;  // of the device root the tree was read from
    std::string root;
    std::unordered_map<HKEY, std::unique_ptr<OpenKey>> handles;
};

// Never destroyed: module statics may still close their keys during exit.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

struct Hive {
    HKEY key;
    const char16_t* name;
};
const Hive HIVES[] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
};

// Names compare as on the device: ASCII letters without case, everything else exactly.
Name fold(const Name& name) {
    Name folded = name;
    for (char16_t& u : folded)
        if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - u'a' + u'A');
    return folded;
}

void addHives(Tree& tree) {
    for (const Hive& hive : HIVES) tree.try_emplace(fold(hive.name), Key{hive.name, {}});
}

// Adds the key below an existing one (its folded and shown paths), with every
// missing key between them.
void addKey(Tree& tree, Name folded, Name shown, const std::vector<Name>& components) {
    for (const Name& component : components) {
        folded += u'\\' + fold(component);
        auto found = tree.find(folded);
        if (found != tree.end()) {
            shown = found->second.path;
        } else {
            shown += u'\\' + component;
            tree.emplace(folded, Key{shown, {}});
        }
    }
}

// ---- the file ---------------------------------------------------------------------------

// Escapes what the format reserves: printable ASCII stands as it is, everything
// else and % " [ ] \ as %XXXX (the UTF-16 unit in hex).
void appendEscaped(std::string& out, const Name& name) {
    for (char16_t u : name) {
        if (u >= 0x20 && u < 0x7F && u != u'%' && u != u'"' && u != u'[' && u != u']' &&
            u != u'\\') {
            out += static_cast<char>(u);
        } else {
            char escape[6];
            snprintf(escape, sizeof escape, "%%%04X", static_cast<unsigned>(u));
            out += escape;
        }
    }
}

std::string serialize(const Tree& tree) {
    static const char HEX[] = "0123456789abcdef";
    std::string text = std::string(REG_HEADER) + "\n";
    for (const auto& [folded, key] : tree) {
        text += '[';
        size_t start = 0;
        while (true) {  // components escaped one by one, joined by a plain backslash
            size_t end = key.path.find(u'\\', start);
            appendEscaped(text, key.path.substr(start, end - start));
            if (end == Name::npos) break;
            text += '\\';
            start = end + 1;
        }
        text += "]\n";
        for (const auto& [valueFolded, value] : key.values) {
            text += '"';
            appendEscaped(text, value.name);
            text += "\"=" + std::to_string(value.type) + ":";
            for (BYTE b : value.data) {
                text += HEX[b >> 4];
                text += HEX[b & 15];
            }
            text += '\n';
        }
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string& text, Name& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 4 >= text.size()) return false;
            unsigned unit = 0;
            for (size_t k = 1; k <= 4; ++k) {
                int d = hexDigit(text[i + k]);
                if (d < 0) return false;
                unit = unit * 16 + static_cast<unsigned>(d);
            }
            out += static_cast<char16_t>(unit);
            i += 4;
        } else if (c >= 0x20 && c < 0x7F && c != '"' && c != '[' && c != ']' && c != '\\') {
            out += static_cast<char16_t>(c);
        } else {
            return false;
        }
    }
    return out.size() <= REG_MAX_NAME_UNITS;
}

// Reads the text of a registry file into tree; false when it is damaged.
bool parse(const std::string& text, Tree& tree) {
    size_t start = 0;
    bool first = true;
    Name current;  // folded path of the key the value lines belong to; empty before the first
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != REG_HEADER) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']') return false;
            std::vector<Name> components;
            std::string inner = line.substr(1, line.size() - 2);
            size_t from = 0;
            while (true) {
                size_t to = inner.find('\\', from);
                Name component;
                if (!unescape(inner.substr(from, to - from), component) || component.empty() ||
                    component.find(u'\\') != Name::npos)  // key names hold no backslash
                    return false;
                components.push_back(component);
                if (to == std::string::npos) break;
                from = to + 1;
            }
            current = fold(components[0]);
            if (tree.count(current) == 0) return false;  // not a hive
            addKey(tree, current, tree.at(current).path,
                   {components.begin() + 1, components.end()});
            for (size_t i = 1; i < components.size(); ++i) current += u'\\' + fold(components[i]);
            continue;
        }
        if (line.front() != '"' || current.empty()) return false;
        size_t close = line.find('"', 1);
        size_t colon = close == std::string::npos ? close : line.find(':', close);
        if (close == std::string::npos || colon == std::string::npos ||
            line.compare(close, 2, "\"=") != 0)
            return false;
        Value value;
        if (!unescape(line.substr(1, close - 1), value.name)) return false;
        std::string type = line.substr(close + 2, colon - close - 2);
        if (type.empty() || type.size() > 10) return false;
        uint64_t number = 0;
        for (char c : type) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<uint64_t>(c - '0');
        }
        if (number > 0xFFFFFFFFu) return false;
        value.type = static_cast<DWORD>(number);
        std::string hex = line.substr(colon + 1);
        if (hex.size() % 2 != 0 || hex.size() / 2 > REG_MAX_DATA_BYTES) return false;
        for (size_t i = 0; i < hex.size(); i += 2) {
            int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
            if (high < 0 || low < 0) return false;
            value.data.push_back(static_cast<BYTE>(high * 16 + low));
        }
        tree[current].values[fold(value.name)] = std::move(value);
    }
    return !first;
}

std::string hostPath(const std::string& root, const char* name) {
    return root + "/" + name;
}

// Reads the whole file. 1: read, 0: missing, -1: unreadable.
int readFile(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= REG_MAX_FILE_BYTES;
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < text.size()) {
            ssize_t n = read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok ? 1 : -1;
}

bool isFile(const WCHAR* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Finishes or undoes a write cut off by a crash or a power cut: with registry.dat
// present, the new and old files beside it are left over. Without it but with
// registry.dat.old, it was moved aside after the new file had been flushed: the new
// file is complete and put in place, or, without one, the old file is moved back.
// Without either, the cut came in the first write, whose new file may be incomplete:
// it is removed (no registry, as before the write).
void recoverFile() {
    const bool hasNew = isFile(REG_DEVICE_FILE_NEW);
    const bool hasOld = isFile(REG_DEVICE_FILE_OLD);
    if (!hasNew && !hasOld) return;
    if (GetFileAttributesW(REG_DEVICE_FILE) != INVALID_FILE_ATTRIBUTES ||
        GetLastError() != ERROR_FILE_NOT_FOUND) {
        if (hasNew) DeleteFileW(REG_DEVICE_FILE_NEW);
        if (hasOld) DeleteFileW(REG_DEVICE_FILE_OLD);
    } else if (!hasOld) {
        DeleteFileW(REG_DEVICE_FILE_NEW);
    } else if (hasNew) {
        if (MoveFileW(REG_DEVICE_FILE_NEW, REG_DEVICE_FILE)) DeleteFileW(REG_DEVICE_FILE_OLD);
    } else {
        MoveFileW(REG_DEVICE_FILE_OLD, REG_DEVICE_FILE);
    }
}

// Reads the registry of the current device root when the root has changed since.
void ensureLoaded(Registry& r) {
    unsigned generation = ceDeviceRootGeneration();
    if (r.loaded && r.generation == generation) return;
    r.keys.clear();
    addHives(r.keys);
    r.saved = r.keys;
    r.dirty = false;
    r.loaded = true;
    r.generation = generation;
    r.root = ceGetDeviceRoot();
    if (r.root.empty()) return;
    recoverFile();
    const std::string path = hostPath(r.root, REG_FILE);
    std::string text;
    int read = readFile(path, text);
    if (read == 0) return;  // first use: an empty registry
    Tree tree;
    addHives(tree);
    if (read > 0 && parse(text, tree)) {
        r.keys.swap(tree);
        r.saved = r.keys;
        return;
    }
    const std::string aside = hostPath(r.root, REG_FILE_DAMAGED);
    if (rename(path.c_str(), aside.c_str()) == 0)
        fprintf(stderr, "ceplatform: registry file %s is damaged; kept as %s, starting empty\n",
                path.c_str(), aside.c_str());
    else
        fprintf(stderr, "ceplatform: registry file %s is damaged (%s); starting empty\n",
                path.c_str(), strerror(errno));
}

// Writes the tree atomically and durably: registry.dat.new written and flushed,
// registry.dat moved aside to registry.dat.old and the new file moved in its place,
// the folder flushed (both moves durable), the old file deleted (a power cut may
// bring it back; recoverFile removes it).
LONG persist(const Registry& r, const Tree& tree) {
    if (r.root.empty() || r.root != ceGetDeviceRoot()) return ERROR_CANTWRITE;
    const std::string text = serialize(tree);
    HANDLE file = CreateFileW(REG_DEVICE_FILE_NEW, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ERROR_CANTWRITE;
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    bool aside = false;
    if (ok) {
        aside = MoveFileW(REG_DEVICE_FILE, REG_DEVICE_FILE_OLD);
        if (!aside && GetLastError() == ERROR_ALREADY_EXISTS) {
            DeleteFileW(REG_DEVICE_FILE_OLD);
            aside = MoveFileW(REG_DEVICE_FILE, REG_DEVICE_FILE_OLD);
        }
        const bool missing = !aside && GetLastError() == ERROR_FILE_NOT_FOUND;
        ok = (aside || missing) && MoveFileW(REG_DEVICE_FILE_NEW, REG_DEVICE_FILE);
    }
    if (!ok) {
        if (aside) MoveFileW(REG_DEVICE_FILE_OLD, REG_DEVICE_FILE);
        DeleteFileW(REG_DEVICE_FILE_NEW);
        return ERROR_CANTWRITE;
    }
    HANDLE folder = CreateFileW(REG_DEVICE_FOLDER, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ok = folder != INVALID_HANDLE_VALUE && FlushFileBuffers(folder);
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (aside) DeleteFileW(REG_DEVICE_FILE_OLD);
    return ok ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Writes the changes made since the last write, once; a failed write takes them back.
LONG flushChanges(Registry& r) {
    if (!r.dirty) return ERROR_SUCCESS;
    r.dirty = false;
    LONG error = persist(r, r.keys);
    if (error == ERROR_SUCCESS)
        r.saved = r.keys;
    else
        r.keys = r.saved;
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

// Makes a changed copy of the tree the registry; the file gets it at the next close
// or flush of a key.
LONG commit(Registry& r, Tree& next) {
    r.keys.swap(next);
    r.dirty = true;
    return ERROR_SUCCESS;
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
    keyPath(r, key, parent);
    const bool created = r.keys.count(folded) == 0;
    if (created) {
        Tree next = r.keys;
        addKey(next, parent, next.at(parent).path, components);
        error = commit(r, next);
        if (error != ERROR_SUCCESS) return error;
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
    Tree next = r.keys;
    Value& value = next.at(folded).values[fold(given)];
    if (value.name.empty()) value.name = given;  // a rewritten value keeps its first spelling
    value.type = type;
    value.data.assign(data, data + dataSize);
    return commit(r, next);
}

extern "C" LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
    Held held;
    Registry& r = held.r;
    Name folded, given;
    LONG error = valuePath(r, key, name, folded, given);
    if (error != ERROR_SUCCESS) return error;
    if (r.keys.at(folded).values.count(fold(given)) == 0) return ERROR_FILE_NOT_FOUND;
    Tree next = r.keys;
    next.at(folded).values.erase(fold(given));
    return commit(r, next);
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
