// The power-cut model for tests: what a flat battery leaves of the device.
//
// From the arming on, every file and folder of the device root is a node, known by
// its host inode when it is met: a file keeps its durable data (as at the arming, or
// at its last flush) and its current data (every write mirrored); the folders' durable
// entries are kept as a map, and every create, delete and move since is a pending
// change of one or two entries until its folders are flushed. A power cut then writes
// every device that can result: the durable entries with any set of pending changes
// that holds, for each entry it holds, every earlier change of that entry; and each
// reachable file with unflushed data either as durable or as current.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/internal/file_store.h"
#include "platform/test_hooks.h"
#include "platform/testing/file_testing.h"

namespace ce::testing {

namespace {

using NodeId = uint64_t;
constexpr NodeId NO_NODE = 0;
// The exit code of a cut that would have too many states to visit.
constexpr int TOO_MANY_STATES_EXIT = 125;

struct PowerNode {
    bool folder = false;
    std::string durable;  // what a power cut keeps for sure
    std::string current;  // as written
};

using EntryKey = std::pair<NodeId, std::string>;  // folder, name

struct EntryChange {
    EntryKey entry;
    NodeId node;  // NO_NODE: the entry is removed
};

struct PendingChange {
    std::vector<EntryChange> changes;  // made together (a move: two entries)
    std::set<NodeId> unflushed;        // folders still to be flushed before it is durable
};

}  // namespace

struct PowerModel {
    std::string statesDirectory;
    int exitCode = 0;
    uint64_t cutAt = 0;  // the store's change count at which the power goes; 0: never
    NodeId root = NO_NODE;
    NodeId next = 1;
    std::map<std::pair<dev_t, ino_t>, NodeId> byInode;
    std::map<NodeId, PowerNode> nodes;
    std::map<EntryKey, NodeId> durable;
    std::vector<PendingChange> pending;
};

namespace {

std::string readAll(int fd) {
    std::string bytes;
    char chunk[1 << 16];
    for (off_t at = 0;;) {
        ssize_t got = pread(fd, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
        at += got;
    }
    return bytes;
}

NodeId newNode(PowerModel& m, const struct stat& st, bool folder) {
    NodeId id = m.next++;
    m.byInode[{st.st_dev, st.st_ino}] = id;
    m.nodes[id].folder = folder;
    return id;
}

// The node of an open descriptor; one met for the first time (made outside these
// calls) counts as durable as it is.
NodeId nodeOf(PowerModel& m, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return NO_NODE;
    auto it = m.byInode.find({st.st_dev, st.st_ino});
    if (it != m.byInode.end()) return it->second;
    NodeId id = newNode(m, st, S_ISDIR(st.st_mode));
    if (!S_ISDIR(st.st_mode)) m.nodes[id].durable = m.nodes[id].current = readAll(fd);
    return id;
}

NodeId nodeAt(PowerModel& m, int dirFd, const std::string& name) {
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return NO_NODE;
    NodeId id = nodeOf(m, fd);
    close(fd);
    return id;
}

// Everything below the folder open as dirFd, taken as durable.
void snapshot(PowerModel& m, int dirFd, NodeId folder) {
    int listFd = dup(dirFd);
    DIR* dir = listFd < 0 ? nullptr : fdopendir(listFd);
    if (dir == nullptr) {
        if (listFd >= 0) close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            NodeId id = newNode(m, st, false);
            m.nodes[id].durable = m.nodes[id].current = readAll(fd);
            close(fd);
            m.durable[{folder, name}] = id;
        } else if (S_ISDIR(st.st_mode)) {
            int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            NodeId id = newNode(m, st, true);
            m.durable[{folder, name}] = id;
            snapshot(m, fd, id);
            close(fd);
        }
    }
}

void addPending(PowerModel& m, std::vector<EntryChange> changes) {
    PendingChange change;
    for (const EntryChange& c : changes) change.unflushed.insert(c.entry.first);
    change.changes = std::move(changes);
    m.pending.push_back(std::move(change));
}

bool sharesEntry(const PendingChange& a, const PendingChange& b) {
    for (const EntryChange& x : a.changes)
        for (const EntryChange& y : b.changes)
            if (x.entry == y.entry) return true;
    return false;
}

void applyChange(std::map<EntryKey, NodeId>& entries, const PendingChange& change) {
    for (const EntryChange& c : change.changes) {
        if (c.node == NO_NODE)
            entries.erase(c.entry);
        else
            entries[c.entry] = c.node;
    }
}

struct Reached {
    std::string path;  // below the root, '/'-separated
    NodeId node;
};

void walk(const std::map<EntryKey, NodeId>& entries, const PowerModel& m, NodeId folder,
          const std::string& prefix, std::vector<Reached>& out, int depth) {
    if (depth > 64) return;
    for (auto it = entries.lower_bound({folder, std::string()});
         it != entries.end() && it->first.first == folder; ++it) {
        std::string path = prefix + it->first.second;
        out.push_back({path, it->second});
        auto node = m.nodes.find(it->second);
        if (node != m.nodes.end() && node->second.folder)
            walk(entries, m, it->second, path + "/", out, depth + 1);
    }
}

bool writeState(const std::string& directory, const std::vector<Reached>& reached,
                const PowerModel& m, const std::map<NodeId, bool>& asWritten) {
    if (mkdir(directory.c_str(), 0777) != 0) return false;
    for (const Reached& r : reached) {
        const std::string path = directory + "/" + r.path;
        const PowerNode& node = m.nodes.at(r.node);
        if (node.folder) {
            if (mkdir(path.c_str(), 0777) != 0) return false;
            continue;
        }
        auto chosen = asWritten.find(r.node);
        const std::string& bytes =
            chosen != asWritten.end() && chosen->second ? node.current : node.durable;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        ok = std::fclose(file) == 0 && ok;
        if (!ok) return false;
    }
    return true;
}

[[noreturn]] void tooMany(const char* what) {
    std::fprintf(stderr, "ceplatform: power cut with too many %s to visit\n", what);
    _exit(TOO_MANY_STATES_EXIT);
}

[[noreturn]] void cutPower(PowerModel& m) {
    const size_t count = m.pending.size();
    if (count > CE_POWER_CUT_MAX_PENDING) tooMany("unflushed entry changes");
    std::vector<uint32_t> earlier(count, 0);  // the earlier changes sharing an entry
    for (size_t j = 0; j < count; ++j)
        for (size_t i = 0; i < j; ++i)
            if (sharesEntry(m.pending[i], m.pending[j])) earlier[j] |= 1u << i;
    std::set<std::pair<size_t, size_t>> seen;  // hash and size of each state written
    int written = 0;
    for (uint32_t held = 0; held < (1u << count); ++held) {
        bool ordered = true;
        for (size_t j = 0; j < count && ordered; ++j)
            ordered = (held & (1u << j)) == 0 || (earlier[j] & ~held) == 0;
        if (!ordered) continue;
        std::map<EntryKey, NodeId> entries = m.durable;
        for (size_t j = 0; j < count; ++j)
            if (held & (1u << j)) applyChange(entries, m.pending[j]);
        std::vector<Reached> reached;
        walk(entries, m, m.root, std::string(), reached, 0);
        std::vector<NodeId> unflushed;
        for (const Reached& r : reached) {
            const PowerNode& node = m.nodes.at(r.node);
            if (!node.folder && node.durable != node.current) unflushed.push_back(r.node);
        }
        if (unflushed.size() > CE_POWER_CUT_MAX_DATA) tooMany("files with unflushed data");
        for (uint32_t data = 0; data < (1u << unflushed.size()); ++data) {
            std::map<NodeId, bool> asWritten;
            for (size_t k = 0; k < unflushed.size(); ++k)
                asWritten[unflushed[k]] = (data & (1u << k)) != 0;
            std::string text;
            for (const Reached& r : reached) {
                const PowerNode& node = m.nodes.at(r.node);
                text += (node.folder ? "D " : "F ") + r.path + '\0';
                if (node.folder) continue;
                auto chosen = asWritten.find(r.node);
                const std::string& bytes =
                    chosen != asWritten.end() && chosen->second ? node.current : node.durable;
                text += std::to_string(bytes.size()) + '\0' + bytes;
            }
            if (!seen.insert({std::hash<std::string>()(text), text.size()}).second) continue;
            const std::string directory = m.statesDirectory + "/" + std::to_string(written++);
            if (!writeState(directory, reached, m, asWritten)) {
                std::fprintf(stderr, "ceplatform: cannot write the power-cut state %s\n",
                             directory.c_str());
                _exit(TOO_MANY_STATES_EXIT);
            }
        }
    }
    _exit(m.exitCode);
}

}  // namespace

void powerStep() {
    FileTesting& t = fileTesting();
    ++t.changes;
    PowerModel* m = t.power;
    if (m != nullptr && m->cutAt != 0 && t.changes == m->cutAt) cutPower(*m);
}

void powerCreated(int dirFd, const std::string& name, int fd) {
    PowerModel* m = fileTesting().power;
    if (m == nullptr) return;
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    NodeId folder = nodeOf(*m, dirFd);
    NodeId id = newNode(*m, st, false);  // a new inode, even where the host reuses a number
    addPending(*m, {{{folder, name}, id}});
}

void powerTruncated(int fd) {
    PowerModel* m = fileTesting().power;
    if (m == nullptr) return;
    m->nodes[nodeOf(*m, fd)].current.clear();
}

void powerWrote(int fd, int64_t at, const char* bytes, size_t count) {
    PowerModel* m = fileTesting().power;
    if (m == nullptr || at < 0 || count == 0) return;
    std::string& data = m->nodes[nodeOf(*m, fd)].current;
    const size_t start = static_cast<size_t>(at);
    if (data.size() < start + count) data.resize(start + count);
    data.replace(start, count, bytes, count);
}

void powerFlushedFile(int fd) {
    PowerModel* m = fileTesting().power;
    if (m == nullptr) return;
    PowerNode& node = m->nodes[nodeOf(*m, fd)];
    node.durable = node.current;
}

void powerFlushedFolder(int dirFd) {
    PowerModel* m = fileTesting().power;
    if (m == nullptr) return;
    const NodeId folder = nodeOf(*m, dirFd);
    const size_t count = m->pending.size();
    std::vector<bool> durable(count);
    for (size_t i = 0; i < count; ++i) {
        m->pending[i].unflushed.erase(folder);
        durable[i] = m->pending[i].unflushed.empty();
    }
    // A durable change takes every earlier change of its entries with it.
    for (size_t j = count; j-- > 0;)
        if (durable[j])
            for (size_t i = 0; i < j; ++i)
                if (!durable[i] && sharesEntry(m->pending[i], m->pending[j])) durable[i] = true;
    std::vector<PendingChange> still;
    for (size_t i = 0; i < count; ++i) {
        if (durable[i])
            applyChange(m->durable, m->pending[i]);
        else
            still.push_back(std::move(m->pending[i]));
    }
    m->pending = std::move(still);
}

void powerDeleted(int dirFd, const std::string& name) {
    PowerModel* m = fileTesting().power;
    if (m == nullptr) return;
    addPending(*m, {{{nodeOf(*m, dirFd), name}, NO_NODE}});
}

void powerMoved(int fromDirFd, const std::string& fromName, int toDirFd,
                const std::string& toName) {
    PowerModel* m = fileTesting().power;
    if (m == nullptr) return;
    NodeId moved = nodeAt(*m, toDirFd, toName);
    addPending(
        *m, {{{nodeOf(*m, fromDirFd), fromName}, NO_NODE}, {{nodeOf(*m, toDirFd), toName}, moved}});
}

void powerMadeFolder(int dirFd, const std::string& name) {
    PowerModel* m = fileTesting().power;
    if (m == nullptr) return;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    NodeId folder = nodeOf(*m, dirFd);
    addPending(*m, {{{folder, name}, newNode(*m, st, true)}});
}

}  // namespace ce::testing

using namespace ce::testing;

extern "C" void ceArmPowerCut(int nth, const char* statesDirectory, int exitCode) {
    FileTesting& t = fileTesting();
    ce::files::FileStore& store = ce::files::fileStore();
    std::lock_guard<std::mutex> guard(store.lock);
    delete t.power;
    t.power = nullptr;
    if (store.rootFd < 0 || statesDirectory == nullptr) return;
    auto* m = new PowerModel;
    m->statesDirectory = statesDirectory;
    m->exitCode = exitCode;
    m->cutAt = nth > 0 ? t.changes + static_cast<uint64_t>(nth) : 0;
    struct stat st;
    if (fstat(store.rootFd, &st) == 0) m->root = newNode(*m, st, true);
    snapshot(*m, store.rootFd, m->root);
    t.power = m;
}

extern "C" void cePowerCutNow() {
    FileTesting& t = fileTesting();
    std::lock_guard<std::mutex> guard(ce::files::fileStore().lock);
    if (t.power != nullptr) cutPower(*t.power);
}

extern "C" unsigned long long ceDeviceChangeCount() {
    FileTesting& t = fileTesting();
    std::lock_guard<std::mutex> guard(ce::files::fileStore().lock);
    return t.changes;
}
