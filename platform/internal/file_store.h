// What the file services' files share: the one store of open files, the device
// path rules and the walk from the root. Not for use outside platform/ (and its
// test-only libraries, which reach the calls through internal/hooks.h).
//
// Every operation walks the device path component by component from an open
// descriptor of the root with O_NOFOLLOW, so neither "..", nor a link, nor a
// rename during the walk can take it outside the root.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace ce::files {

// A file of the device in memory: its bytes and a write time from the store's clock.
struct MemoryFile {
    std::string bytes;
    uint64_t writeTime = 0;
};

struct FileObject {
    int fd;  // -1 for a file of the device in memory
    bool canRead;
    bool canWrite;
    std::shared_ptr<MemoryFile> memory;  // the file when the device is in memory
    uint64_t position = 0;
    bool folder = false;  // a folder handle: only flushed and closed
};

// An entry of the device in memory: a directory when file is null.
struct MemoryEntry {
    std::shared_ptr<MemoryFile> file;
};

struct FileStore {
    std::mutex lock;
    std::string root;  // canonical host directory; empty when none is set
    int rootFd = -1;
    unsigned generation = 0;
    std::unordered_map<HANDLE, std::unique_ptr<FileObject>> files;
    // Folders below the root held open by their relative path ("Dic/word"), so that
    // a path's walk is one look at its folder; a folder removed since is opened
    // again. Emptied with the root and whenever a folder is moved.
    std::unordered_map<std::string, int> folders;

    // The device in memory (ceSetMemoryDevice): entries by their UTF-8 path below
    // the root, components joined by "/"; the root itself is not listed.
    bool memory = false;
    std::map<std::string, MemoryEntry> entries;
    uint64_t clock = 0;  // write times of the files in memory
};

// The one store; never destroyed: module statics may still close their files
// during exit.
FileStore& fileStore();

struct DevicePath {
    std::vector<std::string> parts;  // UTF-8 components below the root
    bool trailingSeparator = false;
};

// Splits a device path; ERROR_SUCCESS or the reason it is refused.
DWORD parseDevicePath(LPCWSTR path, DevicePath& out);

// The device's error for the host's errno e.
DWORD errorOf(int e, bool missingMeansPath);

// Owns a host descriptor for the length of one operation, or borrows one the
// store keeps (the root, a folder it holds open).
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(-1); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // A borrowed descriptor is handed over as a copy of its own.
    int release() {
        int fd = borrowed_ ? fcntl(fd_, F_DUPFD_CLOEXEC, 0) : fd_;
        fd_ = -1;
        borrowed_ = false;
        return fd;
    }
    void reset(int fd) {
        if (fd_ >= 0 && !borrowed_) close(fd_);
        fd_ = fd;
        borrowed_ = false;
    }
    void borrow(int fd) {
        reset(fd);
        borrowed_ = true;
    }

  private:
    int fd_;
    bool borrowed_ = false;
};

// Parses the path and opens the directory that holds its last component
// (the root itself for "\"), never through a link. Fails with SetLastError.
// A folder held open is first looked at (checked) that it is still in place;
// unchecked, the caller must look again, checked, where the folder shows no file.
bool openParent(FileStore& store, LPCWSTR path, DevicePath& parsed, Fd& dir, bool checked = true);
// Closes the folders the store holds open.
void forgetFolders(FileStore& store);

// Takes the host lock that stands for a share mode on a newly opened descriptor:
// exclusive for share mode 0, shared otherwise, never waiting. False with
// ERROR_SHARING_VIOLATION set when another open of the file conflicts.
bool takeShareLock(int fd, DWORD shareMode);

// Write times of the device in memory count from 2001-01-01 in ticks of the store's clock.
constexpr uint64_t CLOCK_START = 126227808000000000ull;

// The same calls on the device in memory, with the host versions' checks and
// errors; the store's lock is held. The host calls hand over to them.
HANDLE memoryCreateFile(FileStore& store, LPCWSTR fileName, DWORD access, DWORD disposition);
DWORD memoryGetFileAttributes(FileStore& store, LPCWSTR fileName);
BOOL memoryCreateDirectory(FileStore& store, LPCWSTR pathName);
BOOL memoryDeleteFile(FileStore& store, LPCWSTR fileName);
BOOL memoryMoveFile(FileStore& store, LPCWSTR existingFileName, LPCWSTR newFileName);
BOOL memoryGetFileAttributesEx(FileStore& store, LPCWSTR fileName,
                               WIN32_FILE_ATTRIBUTE_DATA* information);

}  // namespace ce::files
