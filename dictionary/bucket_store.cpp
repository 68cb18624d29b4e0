#include "dictionary/bucket_store.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "dictionary/dictionary_state_internal.h"
#include "platform/files.h"
#include "platform/files_replace.h"

namespace yomibo {

namespace {

// What GetFileSize returns when it fails.
constexpr DWORD FILE_SIZE_UNKNOWN = 0xFFFFFFFFu;
// Reads take the files in pieces of this size.
constexpr DWORD WHOLE_FILE_CHUNK = 64 * 1024;

DictionaryState& dictionary() {
    return writableDictionaryState();
}

// Appends src to path at *used; false when it (with the terminator) would not fit.
bool appendUnits(WCHAR* path, int* used, const WCHAR* src, int srcLimit) {
    for (int i = 0; i < srcLimit && src[i] != 0; ++i) {
        if (*used + 1 >= DICT_PATH_UNITS) return false;
        path[(*used)++] = src[i];
    }
    path[*used] = 0;
    return true;
}

// Appends the backslash before a name, unless the directory already ends with one
// ("\Dic\", a directory the options dialog accepts), which would make a doubled
// separator.
bool appendSeparator(WCHAR* path, int* used) {
    if (*used > 0 && path[*used - 1] == TEXT('\\')) return true;
    return appendUnits(path, used, TEXT("\\"), 1);
}

// The whole content of an open file; false on a failed or short read.
bool readWholeFile(HANDLE file, std::string& content) {
    const DWORD size = GetFileSize(file, nullptr);
    if (size == FILE_SIZE_UNKNOWN ||
        SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    content.resize(size);
    for (DWORD done = 0; done < size;) {
        const DWORD chunk = std::min(size - done, WHOLE_FILE_CHUNK);
        DWORD got = 0;
        if (!ReadFile(file, content.data() + done, chunk, &got, nullptr) || got != chunk)
            return false;
        done += chunk;
    }
    return true;
}

bool statPath(const WCHAR* path, BucketStamp* stamp) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &a) ||
        (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    stamp->size = static_cast<uint64_t>(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
    stamp->time = static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32 |
                  a.ftLastWriteTime.dwLowDateTime;
    return true;
}

}  // namespace

bool formatBucketPath(const WCHAR* baseDir, const WCHAR* stem, int b, WCHAR* path) {
    static const WCHAR HEX[] = TEXT("0123456789ABCDEF");
    const WCHAR separator[] = TEXT("\\");
    const WCHAR digits[] = {HEX[(b >> 4) & 0xF], HEX[b & 0xF], 0};
    int used = 0;
    path[0] = 0;
    bool fits =
        appendUnits(path, &used, baseDir, BASE_DIR_UNITS) && appendSeparator(path, &used) &&
        appendUnits(path, &used, stem, DICT_PATH_UNITS) && appendUnits(path, &used, separator, 1) &&
        appendUnits(path, &used, stem, DICT_PATH_UNITS) && appendUnits(path, &used, digits, 2);
    if (!fits) path[0] = 0;
    return fits;
}

bool BucketStore::path(int b, WCHAR* out) {
    if (!directoryFixed) {
        static_assert(BASE_DIR_UNITS <= DICT_PATH_UNITS);
        int i = 0;
        for (; i < BASE_DIR_UNITS - 1 && settings.baseDir[i] != 0; ++i)
            directory[i] = settings.baseDir[i];
        directory[i] = 0;
        directoryFixed = true;
    }
    return b >= 0 && b < DICT_BUCKETS && formatBucketPath(directory, stem, b, out);
}

bool BucketStore::open(int b) {
    if (b < 0 || b >= DICT_BUCKETS) return false;
    if (files[b] != nullptr) return true;
    WCHAR at[DICT_PATH_UNITS];
    if (!path(b, at)) return false;
    // Another program's replacement leaves X missing for a moment, beside X.old and
    // X.new: mending or creating X then would undo that program's change, so the
    // module mends and opens under the lock that every writer holds.
    const bool recovery = dictionary().bucketRecovery != 0;
    const RewriteLock lock(recovery);
    if (recovery) ceRecoverReplacement(at, CE_RECOVER_TAKE_LONE_NEW);
    HANDLE file =
        CreateFileW(at, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    recovery ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // A bucket created here is made durable before anything rewrites it, so that a
    // missing X beside X.new always means a rewrite past its flush (ceRecoverReplacement).
    if (GetLastError() != ERROR_ALREADY_EXISTS && recovery) ceFlushFolderOf(at);
    files[b] = file;
    return true;
}

bool BucketStore::read(int b, std::string& content, BucketStamp* stamp) {
    WCHAR at[DICT_PATH_UNITS];
    if (!path(b, at)) return false;
    BucketStamp before;
    bool known = statPath(at, &before);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (files[b] != nullptr) CloseHandle(files[b]);
        files[b] = nullptr;
        BucketStamp after;
        if (!open(b) || !readWholeFile(files[b], content) || !statPath(at, &after)) return false;
        if (known && after == before && content.size() == after.size) {
            *stamp = after;
            return true;
        }
        known = true;
        before = after;
    }
    return false;
}

bool BucketStore::stampOf(int b, BucketStamp* stamp) {
    WCHAR at[DICT_PATH_UNITS];
    return path(b, at) && statPath(at, stamp);
}

uint32_t BucketStore::changesSeen(uint32_t round) {
    if (!watchTried) {
        watchTried = true;
        // The folder "<directory>\<stem>", the directory fixed as the paths fix it.
        WCHAR folder[DICT_PATH_UNITS];
        int used = 0;
        constexpr DWORD CHANGES =
            FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE;
        if (path(0, folder) && appendUnits(folder, &used, directory, DICT_PATH_UNITS) &&
            appendSeparator(folder, &used) && appendUnits(folder, &used, stem, DICT_PATH_UNITS)) {
            HANDLE made = FindFirstChangeNotificationW(folder, FALSE, CHANGES);
            if (made != INVALID_HANDLE_VALUE && made != nullptr) {
                watch = made;
                // Files looked at before it are looked at again.
                if (++changes == 0) changes = 1;
            }
        }
    }
    if (watch == nullptr) return 0;
    if (round == 0 || round != watchedRound) {
        watchedRound = round;
        const DWORD state = WaitForSingleObject(watch, 0);
        if (state != WAIT_TIMEOUT) {
            // Re-armed before anything is looked at, so that a change made during
            // the looks signals again.
            if (state != WAIT_OBJECT_0 || !FindNextChangeNotification(watch)) {
                FindCloseChangeNotification(watch);
                watch = nullptr;
                return 0;
            }
            if (++changes == 0) changes = 1;
        }
    }
    return changes;
}

bool BucketStore::replace(int b, const std::string& content, BucketStamp* stamp) {
    WCHAR at[DICT_PATH_UNITS];
    WCHAR newPath[MAX_PATH];
    if (!path(b, at) || !ceReplacementPath(at, newPath) ||
        !ceWriteReplacement(newPath, content.data(), content.size()))
        return false;
    // An open file cannot be moved on the device.
    if (files[b] != nullptr) CloseHandle(files[b]);
    files[b] = nullptr;
    BOOL moved = FALSE;
    DictionaryState& state = dictionary();
    if (state.rewriteBatchDepth > 0) {
        moved = cePutReplacement(at, newPath);
        if (moved) state.batchedRewrites.emplace_back(at);
    } else {
        // A failed folder flush is not a failed rewrite: the new content is in place.
        ceReplaceFile(at, newPath, &moved);
    }
    if (moved && (!statPath(at, stamp) || stamp->size != content.size())) *stamp = BucketStamp{};
    return moved;
}

void BucketStore::closeAll() {
    for (HANDLE& file : files) {
        if (file != nullptr) CloseHandle(file);
        file = nullptr;
    }
    if (watch != nullptr) FindCloseChangeNotification(watch);
    watch = nullptr;
    watchTried = false;
    watchedRound = 0;
    directoryFixed = false;
}

RewriteLock::RewriteLock(bool take) : held(take && lockDictionaries(DICT_LOCK_WAIT_MS)) {
    // Under a batch the first rewrite's lock lasts to the batch's end, so that
    // a commit opens the lock once for its rewrites.
    DictionaryState& state = dictionary();
    if (held && state.rewriteBatchDepth > 0 && !state.batchHoldsLock) {
        ++state.lockDepth;
        state.batchHoldsLock = true;
    }
}

RewriteLock::~RewriteLock() {
    if (held) unlockDictionaries();
}

RewriteBatch::RewriteBatch() {
    ++dictionary().rewriteBatchDepth;
}

RewriteBatch::~RewriteBatch() {
    DictionaryState& state = dictionary();
    if (--state.rewriteBatchDepth > 0) return;
    std::vector<LPCWSTR> paths;
    paths.reserve(state.batchedRewrites.size());
    for (const std::basic_string<WCHAR>& path : state.batchedRewrites)
        paths.push_back(path.c_str());
    ceFinishReplacements(paths.data(), paths.size());
    state.batchedRewrites.clear();
    if (state.batchHoldsLock) {
        state.batchHoldsLock = false;
        unlockDictionaries();
    }
}

bool lockDictionaries(DWORD waitMilliseconds) {
    DictionaryState& state = dictionary();
    if (state.lockDepth > 0) {
        ++state.lockDepth;
        return true;
    }
    WCHAR path[DICT_PATH_UNITS];
    int used = 0;
    path[0] = 0;
    // The directory whose files are open, so that a directory chosen meanwhile locks
    // nothing until the next open; before any open (a tool), the settings' own.
    const BucketStore& open = state.wordDict.store;
    const WCHAR* directory = open.directoryFixed ? open.directory : settings.baseDir;
    if (!appendUnits(path, &used, directory, BASE_DIR_UNITS) || !appendSeparator(path, &used) ||
        !appendUnits(path, &used, DICT_LOCK_NAME, DICT_PATH_UNITS))
        return false;
    const DWORD start = GetTickCount();
    for (;;) {
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            state.lockFile = file;
            state.lockDepth = 1;
            return true;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION || GetTickCount() - start >= waitMilliseconds)
            return false;
        Sleep(DICT_LOCK_RETRY_MS);
    }
}

void unlockDictionaries() {
    DictionaryState& state = dictionary();
    if (state.lockDepth == 0 || --state.lockDepth > 0) return;
    CloseHandle(state.lockFile);
    state.lockFile = nullptr;
}

}  // namespace yomibo
