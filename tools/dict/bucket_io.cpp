/*
 * Reads a bucket whole with a stamp, lets an edit change the bytes and puts the result in place
 * through a temporary in the same folder, so the old file is not overwritten where it stands.
 * Files below the device root go through the device's file services, others through the host's own
 * calls. rewriteFile takes the dictionary lock itself; replaceFiles, for many files, does not, and
 * writes every temporary before it moves the first. An import is bracketed by a mark file: set
 * before the moves, cleared after the last. Failures come back as false with the reason in *error.
 */
#include "tools/dict/bucket_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "common/settings_record.h"
#include "dictionary/dictionary_state_internal.h"
#include "platform/files.h"
#include "platform/files_replace.h"
#include "platform/utf.h"
#include "tools/dict/device.h"

namespace fs = std::filesystem;

namespace {

// Written by temporaryPath and matched by removeStaleTemporaries: leftovers are found only while
// both use the same ending.
constexpr const char* TEMPORARY_SUFFIX = ".tmp";
// Edits made again when the file keeps changing under the tool.
constexpr int REWRITE_ATTEMPTS = 5;

// Reads errno as it stands now, so build the message before close, unlink or another call that may
// set it.
std::string errnoText() {
    return std::strerror(errno);
}

std::string folderOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// The device path of a host path below the device root; false for one outside it
// (an export written elsewhere), which the host's own calls replace.
bool devicePathOf(const std::string& host, std::u16string& device) {
    // The root itself is refused, and the character after it must be a slash, so root /tmp/d does
    // not claim /tmp/d2/x. With that root, /tmp/d/Dic/word/word09 becomes \Dic\word\word09.
    const std::string root = ceGetDeviceRoot();
    if (root.empty() || host.size() <= root.size() + 1 || host.compare(0, root.size(), root) != 0 ||
        host[root.size()] != '/')
        return false;
    std::string rest = host.substr(root.size());
    std::replace(rest.begin(), rest.end(), '/', '\\');
    device = ceUtf8ToUtf16(rest);
    // Counted in UTF-16 units, strictly below the limit so that a terminating zero still fits.
    return device.size() < yomibo::DICT_PATH_UNITS;
}

// For the device's file services, which report through GetLastError; errnoText serves the host's
// calls.
std::string lastErrorText() {
    return "error " + std::to_string(GetLastError());
}

// A file of the device replaced as the module replaces its buckets
// (platform/files_replace.h), with the tool's own temporary as the new file.
struct DeviceReplacement {
    std::u16string path;
    std::u16string temporary;
};

// Both names must convert. The temporary's is longer by the process number and suffix, so it can
// exceed the limit where the file's own name fits; the caller then takes the host route.
bool deviceReplacementOf(const std::string& path, DeviceReplacement* r) {
    return devicePathOf(path, r->path) && devicePathOf(temporaryPath(path), r->temporary);
}

// Writes and flushes the temporary through the device's file services.
bool writeDeviceTemporary(const DeviceReplacement& r, const std::string& path,
                          const std::string& bytes, mode_t mode, WriteBudget* budget,
                          std::string* error) {
    const std::string temporary = temporaryPath(path);
    // The budget is checked for the whole file before anything is written, where writeFlushedFile
    // charges it chunk by chunk. A null or negative budget sets no limit.
    if (budget != nullptr && budget->bytes >= 0 &&
        static_cast<int64_t>(bytes.size()) > budget->bytes) {
        // No call has failed here, so errno is set by hand to give the message a reason.
        errno = EIO;
        *error = "cannot write " + temporary + ": " + errnoText();
        return false;
    }
    if (!ceWriteReplacement(r.temporary.c_str(), bytes.data(), bytes.size())) {
        *error = "cannot write " + temporary + ": " + lastErrorText();
        return false;
    }
    if (budget != nullptr && budget->bytes >= 0)
        budget->bytes -= static_cast<int64_t>(bytes.size());
    // The device call takes no mode, so the replaced file's permissions are carried over
    // afterwards; a failure here does not fail the write.
    chmod(temporary.c_str(), mode);
    return true;
}

}  // namespace

// Compares the text, not the pointers, so an equal stem held elsewhere matches too.
bool isPhraseStem(const WCHAR* stem) {
    return std::u16string_view(stem) == std::u16string_view(yomibo::DICT_STEM_PHRASE);
}

std::string stemName(const WCHAR* stem) {
    std::string name;
    // Each unit is cut to one byte, which keeps the name intact only for ASCII stems.
    for (const WCHAR* unit = stem; *unit != 0; ++unit) name += static_cast<char>(*unit);
    return name;
}

std::string bucketName(const WCHAR* stem, int b) {
    static const char HEX[] = "0123456789ABCDEF";
    // Two upper-case hex digits: for the stem "word", bucket 9 is word09 and bucket 15 is word0F.
    return stemName(stem) + HEX[(b >> 4) & 0xF] + HEX[b & 0xF];
}

bool bucketHostPath(const WCHAR* stem, int b, std::string& path, std::string* error) {
    std::u16string device;
    if (!bucketDevicePath(stem, b, device)) {
        *error = "the " + stemName(stem) + " dictionary's path does not fit";
        return false;
    }
    return deviceToHost(device, path, error);
}

// A missing file is a success with exists false; callers must look at that field and not only at
// the result. lstat does not follow links, so a symbolic link is refused as no file.
bool stampFile(const std::string& path, FileStamp* stamp, std::string* error) {
    *stamp = FileStamp();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        *error = "cannot examine " + path + ": " + errnoText();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + " is not a file";
        return false;
    }
    stamp->exists = true;
    stamp->device = st.st_dev;
    stamp->inode = st.st_ino;
    stamp->size = st.st_size;
    // Nanoseconds, so that two writes within one second can still differ: 5 s and 20 ns give
    // 5000000020. The cast makes the product 64 bits wide.
    stamp->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Keeps the permission bits and drops the file type, so the value can be handed to open or
    // chmod for the new file.
    stamp->mode = st.st_mode & 07777;
    return true;
}

// A missing bucket reads as empty bytes with exists false, so an edit can start a new one. On a
// failed read, bytes may hold the part that came before the error.
bool readBucketFile(const std::string& path, std::string& bytes, FileStamp* stamp,
                    std::string* error) {
    bytes.clear();
    if (!stampFile(path, stamp, error)) return false;
    if (!stamp->exists) {
        // X is missing only between its move aside to X.old and the move of the new
        // file into place: its lines are beside it, and an edit from nothing would
        // lose them.
        struct stat pending;
        if (lstat((path + ".new").c_str(), &pending) == 0 ||
            lstat((path + ".old").c_str(), &pending) == 0) {
            *error = path +
                     " is being rewritten by the input method, or its rewrite was cut off "
                     "(selecting the input method finishes it); try again";
            return false;
        }
        return true;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {  // removed since the stamp
            *stamp = FileStamp();
            return true;
        }
        *error = "cannot read " + path + ": " + errnoText();
        return false;
    }
    // The stamp of what is read: the file open now.
    struct stat st;
    // The path may have been given a new file between the lstat and the open. Taking these values
    // from the descriptor, before the first read, ties the stamp to the bytes read: a write during
    // the loop shows as a difference when rewriteFile stamps the path again.
    if (fstat(fd, &st) == 0) {
        stamp->inode = st.st_ino;
        stamp->size = st.st_size;
        stamp->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    char chunk[1 << 16];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came; that is no error.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read " + path + ": " + errnoText();
            close(fd);
            return false;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// word09 written by process 4711 goes to word09.4711.tmp. The number keeps running processes apart
// and tells removeStaleTemporaries whose file it is; the shared folder keeps the rename within one
// directory.
std::string temporaryPath(const std::string& path) {
    return path + "." + std::to_string(getpid()) + TEMPORARY_SUFFIX;
}

// Leaves a partial file behind on failure; removing it is the caller's task.
bool writeFlushedFile(const std::string& path, const std::string& bytes, mode_t mode,
                      WriteBudget* budget, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = "cannot create " + path + ": " + errnoText();
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // Chunks of 1 MiB let the budget run out inside a file: with 1048576 bytes allowed, a file
        // of 2.5 MiB gets its first chunk written, then fails on the second with EIO.
        size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 20);
        if (budget != nullptr && budget->bytes >= 0 &&
            static_cast<int64_t>(chunk) > budget->bytes) {
            errno = EIO;
            ok = false;
            break;
        }
        ssize_t wrote = write(fd, bytes.data() + done, chunk);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(wrote);
        // Charges what was really written, as write may take less than the chunk.
        if (budget != nullptr && budget->bytes >= 0) budget->bytes -= wrote;
    }
    // The data must be on disk before the caller renames the file, or a crash could leave the new
    // name on incomplete contents.
    if (ok && fsync(fd) != 0) ok = false;
    if (!ok) *error = "cannot write " + path + ": " + errnoText();
    // close can report a late write error. It counts only when nothing failed before, so the first
    // reason is kept.
    if (close(fd) != 0 && ok) {
        *error = "cannot write " + path + ": " + errnoText();
        ok = false;
    }
    return ok;
}

// A rename lasts through a crash only once its directory is flushed. Failures are ignored, as the
// file is already in place by then.
void syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void removeStaleTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix = fs::path(path).filename().string() + ".";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    // Names are gathered first and unlinked after closedir, so the directory does not change while
    // it is being read.
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(TEMPORARY_SUFFIX)) continue;
        // For word09.tmp the prefix and the suffix share the dot, so the length is 10 - 7 - 4 and
        // wraps to the largest value. substr then yields "tmp", which the digit test turns away.
        std::string_view digits =
            name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(TEMPORARY_SUFFIX));
        // At most nine digits, so the number fits a 32-bit pid_t and stol cannot overflow.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it
        // gone; a refusal for lack of permission means it still runs, and its file stays.
        pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
        // Ours is stale too: this process writes it only after this clean-up.
        if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH))
            stale.emplace_back(folder + "/" + std::string(name));
    }
    closedir(dir);
    for (const std::string& file : stale) unlink(file.c_str());
}

// Holds bucketRecovery at 0 for the lifetime of this object and then puts back the value found, so
// nested objects restore in the right order.
OpenBesideTheModule::OpenBesideTheModule()
    : before_(yomibo::writableDictionaryState().bucketRecovery) {
    yomibo::writableDictionaryState().bucketRecovery = 0;
}

OpenBesideTheModule::~OpenBesideTheModule() {
    yomibo::writableDictionaryState().bucketRecovery = before_;
}

DictionaryLock::DictionaryLock(std::string* error, DWORD waitMilliseconds) {
    // The lock file lies in the dictionary directory, which a new device may lack yet.
    std::string folder;
    std::u16string base(yomibo::settings.baseDir);
    if (deviceToHost(base, folder, error)) {
        // A failure to create the folder is not reported here; the attempt to lock decides.
        std::error_code failure;
        fs::create_directories(folder, failure);
    }
    // Waits at most waitMilliseconds. The constructor cannot return a failure, so callers must ask
    // held() before touching a bucket.
    held_ = yomibo::lockDictionaries(waitMilliseconds);
    if (!held_)
        *error = "the dictionaries are busy: another program has held " + folder + "/" +
                 stemName(yomibo::DICT_LOCK_NAME) + " for " + std::to_string(waitMilliseconds) +
                 " ms; try again";
}

DictionaryLock::~DictionaryLock() {
    if (held_) yomibo::unlockDictionaries();
}

// Up to the first move, a failure leaves every old file as it was. After that there is no way
// back: files already moved stay new, and false may mean a mixed set. The lock is not taken here.
bool replaceFiles(const std::vector<Replacement>& files, WriteBudget* budget, std::string* error,
                  const std::function<bool(std::string* error)>& beforeMoves) {
    std::vector<std::string> folders;
    for (const Replacement& file : files) {
        std::string folder = folderOf(file.path);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        std::error_code failure;
        fs::create_directories(folder, failure);
        if (failure) {
            *error = "cannot create " + folder + ": " + failure.message();
            return false;
        }
        folders.push_back(folder);
    }
    // One route for the whole set: a single file without a device path sends all of them through
    // the host's calls.
    std::vector<DeviceReplacement> device(files.size());
    bool onDevice = true;
    for (size_t i = 0; i < files.size(); ++i)
        onDevice = onDevice && deviceReplacementOf(files[i].path, &device[i]);
    // Counts the temporaries that may exist. If the second of three files fails, it is 2, and
    // discard(0) unlinks the first two.
    size_t written = 0;
    auto discard = [&](size_t from) {
        for (size_t i = from; i < written; ++i) unlink(temporaryPath(files[i].path).c_str());
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const Replacement& file = files[i];
        removeStaleTemporaries(file.path);
        ++written;  // the failed file may exist in part
        bool ok =
            onDevice
                ? writeDeviceTemporary(device[i], file.path, file.bytes, file.mode, budget, error)
                : writeFlushedFile(temporaryPath(file.path), file.bytes, file.mode, budget, error);
        if (!ok) {
            discard(0);
            return false;
        }
    }
    // The last point at which a refusal still leaves all old files in place.
    if (beforeMoves && !beforeMoves(error)) {
        discard(0);
        return false;
    }
    if (!onDevice) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (rename(temporaryPath(files[i].path).c_str(), files[i].path.c_str()) != 0) {
                *error = "cannot replace " + files[i].path + ": " + errnoText();
                // Temporaries before i have already become the real files, so only those from i on
                // are left to remove.
                discard(i);
                return false;
            }
        }
        for (const std::string& folder : folders) syncFolder(folder);
        return true;
    }
    // Every new file complete and flushed before any bucket is moved aside.
    size_t placed = 0;
    for (; placed < files.size(); ++placed) {
        if (!cePutReplacement(device[placed].path.c_str(), device[placed].temporary.c_str())) {
            // Files put in place so far are whole new ones, the others whole old ones.
            *error = "cannot replace " + files[placed].path + ": " + lastErrorText();
            discard(placed + 1);
            break;
        }
    }
    // One flush per folder makes all its moves durable.
    std::vector<LPCWSTR> paths;
    // These pointers refer to the strings inside device, which must stay unchanged until
    // ceFinishReplacements returns.
    paths.reserve(placed);
    // Runs after a failed move too, so the files already placed are finished; the result is then
    // false because placed stopped short.
    for (size_t i = 0; i < placed; ++i) paths.push_back(device[i].path.c_str());
    ceFinishReplacements(paths.data(), paths.size());
    return placed == files.size();
}

namespace {

std::u16string importMarkPath() {
    std::u16string path(yomibo::settings.baseDir);
    // A base directory with or without a closing backslash gives the same mark path.
    if (path.empty() || path.back() != u'\\') path += u'\\';
    for (const char* c = IMPORT_MARK_NAME; *c != 0; ++c) path += static_cast<char16_t>(*c);
    return path;
}

// The mark's host path for messages, its device path when it has none.
std::string shownMarkPath() {
    std::string host, error;
    return importMarkHostPath(host, &error) ? host : ceUtf16ToUtf8(importMarkPath().c_str());
}

}  // namespace

bool importMarkHostPath(std::string& path, std::string* error) {
    return deviceToHost(importMarkPath(), path, error);
}

// The mark's presence alone counts; its text is for people and is not read.
bool importUnfinished() {
    return GetFileAttributesW(importMarkPath().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool markImportUnfinished(std::string* error) {
    static const char TEXT_OF_MARK[] =
        "An import into these dictionaries began and has not finished: some buckets may "
        "hold its lines, others not yet. Running the import again finishes it.\r\n";
    const std::u16string path = importMarkPath();
    // CREATE_ALWAYS overwrites the mark of an earlier unfinished import, so the import can simply
    // be run again.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD written = 0;
        // Leaves out the terminating zero of the array.
        const DWORD size = sizeof TEXT_OF_MARK - 1;
        ok = WriteFile(file, TEXT_OF_MARK, size, &written, nullptr) && written == size &&
             FlushFileBuffers(file);
        CloseHandle(file);
    }
    // Its folder flushed, the mark lasts before any bucket is moved.
    ok = ok && ceFlushFolderOf(path.c_str());
    if (!ok) *error = "cannot write " + shownMarkPath() + ": " + lastErrorText();
    return ok;
}

// To be called only once all buckets are in place, as its error text says the import is complete.
// No mark is a success, and the removal is flushed so that a crash does not bring the mark back.
bool clearImportMark(std::string* error) {
    const std::u16string path = importMarkPath();
    if (!importUnfinished()) return true;
    if (!DeleteFileW(path.c_str()) || !ceFlushFolderOf(path.c_str())) {
        *error = "the import is complete, but its mark " + shownMarkPath() +
                 " cannot be removed: " + lastErrorText();
        return false;
    }
    return true;
}

// Goes over the buckets of every stem, not just those an import touched. A bucket whose path does
// not fit is passed over, and no result is reported.
void mendUnfinishedImport() {
    for (const WCHAR* stem : DICT_STEMS) {
        for (int b = 0; b < yomibo::DICT_BUCKETS; ++b) {
            std::u16string path;
            if (bucketDevicePath(stem, b, path))
                ceRecoverReplacement(path.c_str(), CE_RECOVER_TAKE_LONE_NEW);
        }
    }
}

// The lock is held from the read to the move. edit may run up to REWRITE_ATTEMPTS times, each time
// on freshly read bytes, so it must not carry counts or other results over from an earlier run.
// When it returns false, nothing is written and the call succeeds with *changed false.
bool rewriteFile(const std::string& path, const BucketEdit& edit, bool* changed, std::string* error,
                 WriteBudget* budget, const BeforeRename& beforeRename) {
    *changed = false;
    DictionaryLock lock(error);
    if (!lock.held()) return false;
    for (int attempt = 0; attempt < REWRITE_ATTEMPTS; ++attempt) {
        std::string bytes;
        FileStamp before;
        if (!readBucketFile(path, bytes, &before, error)) return false;
        if (!edit(bytes, before)) return true;
        std::error_code failure;
        fs::create_directories(folderOf(path), failure);
        if (failure) {
            *error = "cannot create " + folderOf(path) + ": " + failure.message();
            return false;
        }
        removeStaleTemporaries(path);
        const std::string temporary = temporaryPath(path);
        DeviceReplacement device;
        const bool onDevice = deviceReplacementOf(path, &device);
        if (!(onDevice ? writeDeviceTemporary(device, path, bytes, before.mode, budget, error)
                       : writeFlushedFile(temporary, bytes, before.mode, budget, error))) {
            unlink(temporary.c_str());
            return false;
        }
        // The lock restrains only programs that take it; comparing stamps right before the move
        // also catches a writer that does not.
        FileStamp now;
        if (!stampFile(path, &now, error)) {
            unlink(temporary.c_str());
            return false;
        }
        if (!(now == before)) {  // written by someone else meanwhile: edit that
            unlink(temporary.c_str());
            continue;
        }
        // Called once the new file is complete and the old one still stands. The move can still
        // fail afterwards, so what beforeRename records may not have happened.
        if (beforeRename && !beforeRename(error)) {
            unlink(temporary.c_str());
            return false;
        }
        if (onDevice) {
            // A failed folder flush leaves the new bucket in place: a change made.
            BOOL placed = FALSE;
            // The outcome is judged by placed, not by the return value.
            ceReplaceFile(device.path.c_str(), device.temporary.c_str(), &placed);
            if (!placed) {
                *error = "cannot replace " + path + ": " + lastErrorText();
                return false;
            }
            *changed = true;
            return true;
        }
        if (rename(temporary.c_str(), path.c_str()) != 0) {
            *error = "cannot replace " + path + ": " + errnoText();
            unlink(temporary.c_str());
            return false;
        }
        syncFolder(folderOf(path));
        *changed = true;
        return true;
    }
    *error = path + " keeps changing; nothing was written";
    return false;
}

// Appends in place without a temporary, so a failure midway can leave part of the bytes at the end
// of the file. O_APPEND sets each write at the file's current end.
bool appendFlushed(const std::string& path, const std::string& bytes, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + errnoText();
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (!ok) *error = "cannot write " + path + ": " + errnoText();
    if (close(fd) != 0 && ok) {
        *error = "cannot write " + path + ": " + errnoText();
        ok = false;
    }
    // The call may have created the file, and a new name needs its folder flushed to last.
    if (ok) syncFolder(folderOf(path));
    return ok;
}
