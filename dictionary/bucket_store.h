// The files of one dictionary in its directory: bucket b of `stem` is
// "<directory>\<stem>\<stem><b as %02X>" (a directory ending with its
// backslash, "\Dic\" or the root, gets no second one). The store opens them
// (mending a replacement cut off, creating a missing one), reads them whole,
// tells whether one changed since it was read (size and write time; looked at
// only when the folder's change notification says something changed), and
// replaces them through platform/files_replace.h. Every writer, the module
// and yomibo-dict, holds the lock "<directory>\dict.lock" around a rewrite.
// Lines are read and edited only in the bucket images (bucket_image.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace yomibo {

constexpr int DICT_BUCKETS = 16;
// A bucket path with its terminator, in UTF-16 units; a longer one fails the open.
constexpr int DICT_PATH_UNITS = 260;

// Formats the path of bucket b of the dictionary `stem` under baseDir into
// path (DICT_PATH_UNITS units). False, with path empty, when it does not fit.
bool formatBucketPath(const WCHAR* baseDir, const WCHAR* stem, int b, WCHAR* path);

// A version of a bucket file as its path shows it: another program's
// replacement or rewrite changes its size or write time.
struct BucketStamp {
    uint64_t size = 0;
    uint64_t time = 0;
    bool operator==(const BucketStamp&) const = default;
};

struct BucketStore {
    explicit BucketStore(const WCHAR* fileStem) : stem(fileStem) {}
    // Closes the files at module unload, so no handle outlives the module.
    ~BucketStore() { closeAll(); }
    BucketStore(const BucketStore&) = delete;
    BucketStore& operator=(const BucketStore&) = delete;

    const WCHAR* const stem;
    HANDLE files[DICT_BUCKETS] = {};  // null while not open
    // The base directory in force when the first file was opened: every path
    // of the store is formed from it until closeAll, so that a directory changed
    // in the settings acts at the next open, not under the files held open.
    WCHAR directory[DICT_PATH_UNITS] = {};
    bool directoryFixed = false;
    // The change notification of the folder "<directory>\<stem>" while the files
    // are open (null without one: then every look goes to the files), made at the
    // first changesSeen after closeAll; the count of the signals it gave; the
    // lookup round in which it was last looked at.
    HANDLE watch = nullptr;
    bool watchTried = false;
    uint32_t changes = 1;
    uint32_t watchedRound = 0;

    // Bucket b's path (the directory fixed from settings.baseDir first); false
    // when it does not fit DICT_PATH_UNITS.
    bool path(int b, WCHAR* out);
    // Opens bucket b (0..15) unless open, under the lock: a replacement cut off
    // is mended first and a missing file created empty and made durable (both
    // only with bucketRecovery). False when it cannot be opened.
    bool open(int b);
    // The file's content through a new handle (a file another program put in
    // place is a new file), with the stamp it was read at: the stamps before and
    // after the read must agree, else another writer was busy and it is read again.
    bool read(int b, std::string& content, BucketStamp* stamp);
    // The stamp of bucket b's file by its path; false when it is missing.
    bool stampOf(int b, BucketStamp* stamp);
    // The count of changes that the folder's notification has told of: a file
    // looked at (or read) while the count was the same is unchanged since, with
    // no look. Looked at once per lookup round (round 0: every time); when it is
    // signalled, it is re-armed first and the count moves on, so that the looks
    // after it see every change. 0 without a notification: every file is looked at.
    // The module's own rewrites signal too, so each costs one look afterwards.
    uint32_t changesSeen(uint32_t round);
    // Under the lock: the file replaced by content, atomically and durably (under
    // a RewriteBatch its folder flush and the delete of X.old wait for the
    // batch's end), and *stamp the new file's. The handle, which would still
    // read the file moved aside, is closed. False: the file as it was.
    bool replace(int b, const std::string& content, BucketStamp* stamp);
    // Closes the 16 files and the notification, and lets the next open take the
    // directory afresh.
    void closeAll();
};

// The lock every writer of the dictionaries holds around a rewrite, from reading
// the bucket to putting its new content in place, so that the module's learning
// and a tool working beside it never interleave (the module's opens of the
// buckets, which mend a cut-off rewrite, hold it too): the file "<baseDir>\dict.lock"
// held open without sharing (created when missing, never removed). A holder may
// take it again (counted). False when another writer keeps it for longer than
// waitMilliseconds (by the clock, tried every DICT_LOCK_RETRY_MS), or it cannot be opened.
constexpr const WCHAR* DICT_LOCK_NAME = TEXT("dict.lock");
// The module's wait: far longer than any other writer's rewrite of a bucket.
constexpr DWORD DICT_LOCK_WAIT_MS = 2000;
constexpr DWORD DICT_LOCK_RETRY_MS = 5;
bool lockDictionaries(DWORD waitMilliseconds);
void unlockDictionaries();

// The lock for one rewrite (or, taken false, not at all), with the module's
// wait; under a RewriteBatch the first one lasts to the batch's end.
struct RewriteLock {
    bool held;
    explicit RewriteLock(bool take = true);
    ~RewriteLock();
    RewriteLock(const RewriteLock&) = delete;
    RewriteLock& operator=(const RewriteLock&) = delete;
};

// While a batch lives (a commit's phrase and word rewrite), the bucket rewrites
// put their new files in place at once but leave the folder flushes and the
// deletes of X.old to the end of the outermost batch, which does them once per
// folder: every rewrite is whole at any instant, and all are durable when the
// batch ends.
struct RewriteBatch {
    RewriteBatch();
    ~RewriteBatch();
    RewriteBatch(const RewriteBatch&) = delete;
    RewriteBatch& operator=(const RewriteBatch&) = delete;
};

}  // namespace yomibo
