// Bucket files of the current device root (ceSetDeviceRoot) seen from the
// host, and how the tool replaces them: as the module does, by the platform's
// replacement (platform/files_replace.h) through the device's file services: the
// complete new content written to a temporary file beside the bucket and flushed,
// the bucket moved aside to X.old and the temporary moved in its place, the folder
// flushed, X.old deleted. A reader meets either the old file or the new
// one, and so does the device after a power cut, once the module opens it (a
// missing X beside X.old is put back). Files outside the device root (an export)
// are replaced with the host's rename over them.
//
// Temporary files are named "<bucket>.<pid>.tmp" (word0A.4711.tmp): never
// "<bucket>.new", which the module's own store uses for its rewrites. A
// temporary left by a tool that died is removed the next time a tool writes
// that bucket; the module's files are never touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/dict_file.h"

// The two dictionaries in the order the tool walks them.
constexpr const WCHAR* const DICT_STEMS[] = {yomibo::DICT_STEM_PHRASE, yomibo::DICT_STEM_WORD};

// Whether stem names the phrase dictionary (compared by text: the same name
// may stand at different addresses in different sources).
bool isPhraseStem(const WCHAR* stem);
// "phrase" or "word".
std::string stemName(const WCHAR* stem);
// "word0A": the file name of bucket b.
std::string bucketName(const WCHAR* stem, int b);

// Host path of bucket b of the dictionary `stem` under settings.baseDir;
// false with a one-line error when it does not fit or leaves the root.
bool bucketHostPath(const WCHAR* stem, int b, std::string& path, std::string* error);

// What identifies one version of a file: a file replaced or rewritten in the
// meantime has another identity (a new inode, size or modification time).
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;  // nanoseconds
    mode_t mode = 0644;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a path (exists false when it is missing); false with an error
// when it cannot be examined or is no regular file.
bool stampFile(const std::string& path, FileStamp* stamp, std::string* error);

// The whole content and its stamp; a missing file is empty with exists false.
bool readBucketFile(const std::string& path, std::string& bytes, FileStamp* stamp,
                    std::string* error);

// Fault injection for tests: the write that would take the bytes written past
// this count fails (negative: no limit).
struct WriteBudget {
    int64_t bytes = -1;
};

// "<path>.<pid>.tmp".
std::string temporaryPath(const std::string& path);
// Writes a new file (never following a link) and flushes it to the disk.
bool writeFlushedFile(const std::string& path, const std::string& bytes, mode_t mode,
                      WriteBudget* budget, std::string* error);
// Flushes a folder, so that a rename in it is durable.
void syncFolder(const std::string& folder);
// Removes the temporaries of `path` left by tools no longer running.
void removeStaleTemporaries(const std::string& path);

// The dictionaries' rewrite lock (lockDictionaries, the module's own) held for the
// life of the object, around a tool's read-modify-write of buckets, so that the
// module's learning and the tool never interleave. A tool waits longer than the
// module for it: an import holds it while it merges and writes.
constexpr DWORD TOOL_LOCK_WAIT_MS = 10000;
class DictionaryLock {
  public:
    // held() false with a one-line error when it is not had within the wait.
    explicit DictionaryLock(std::string* error, DWORD waitMilliseconds = TOOL_LOCK_WAIT_MS);
    ~DictionaryLock();
    DictionaryLock(const DictionaryLock&) = delete;
    DictionaryLock& operator=(const DictionaryLock&) = delete;
    bool held() const { return held_; }

  private:
    bool held_ = false;
};

// The module's bucket opening (BucketStore::open) as a tool beside a running
// module must make it, for the life of the object: no mending of a rewrite cut off
// and no creating of a missing bucket (bucketRecovery 0), since an X.new may be the
// module's rewrite under way; a missing bucket fails the open. The setting before
// comes back after, so that linking the tool's library changes nothing else.
class OpenBesideTheModule {
  public:
    OpenBesideTheModule();
    ~OpenBesideTheModule();
    OpenBesideTheModule(const OpenBesideTheModule&) = delete;
    OpenBesideTheModule& operator=(const OpenBesideTheModule&) = delete;

  private:
    int32_t before_;
};

// One file to replace: its path and complete new content.
struct Replacement {
    std::string path;
    std::string bytes;
    mode_t mode = 0644;
};

// Writes every file's temporary first and renames them over the files only
// when all are complete, so a failure before the renames leaves every old file
// whole; the folders are created when missing and flushed after. `beforeMoves`,
// when given, runs once every temporary is complete, before the first rename;
// its failure leaves every old file.
bool replaceFiles(const std::vector<Replacement>& files, WriteBudget* budget, std::string* error,
                  const std::function<bool(std::string* error)>& beforeMoves = nullptr);

// The mark of an import under way, "<baseDir>\import.unfinished": an import (or a
// restore) that replaces several buckets writes it, durably (its data and its
// folder flushed), once its new files are complete and before the first is put in
// place, and removes it, durably, after the last is in place and flushed. So a
// device that holds it holds a part of an import, whatever stopped it: `check`
// reports it, and the next import mends the buckets cut off between their two
// moves (as the module's open does) and finishes it.
constexpr const char IMPORT_MARK_NAME[] = "import.unfinished";
// Host path of the mark; false with a one-line error when it leaves the root.
bool importMarkHostPath(std::string& path, std::string* error);
bool importUnfinished();
bool markImportUnfinished(std::string* error);
// Removes the mark, when there is one.
bool clearImportMark(std::string* error);
// Under the DictionaryLock, with the mark there: every bucket of both dictionaries
// mended as the module's open mends it (ceRecoverReplacement), so that a bucket
// an import left between its moves is whole again before the next one reads it.
void mendUnfinishedImport();

// Rewrites one bucket file: `edit` gets the current content (empty for a
// missing file) and changes it in place, returning false when nothing is to be
// written. When the file changed between the read and the rename (the module or
// another tool wrote it), the edit is made again on the new content, a few
// times at most; all under the DictionaryLock. `beforeRename`, when given, runs once the new
// content is flushed and the old file seen unchanged, just before the rename; its failure leaves
// the old file. False with an error; *changed tells whether it was written.
using BucketEdit = std::function<bool(std::string& bytes, const FileStamp& stamp)>;
using BeforeRename = std::function<bool(std::string* error)>;
bool rewriteFile(const std::string& path, const BucketEdit& edit, bool* changed, std::string* error,
                 WriteBudget* budget = nullptr, const BeforeRename& beforeRename = nullptr);

// Appends bytes to a file (created when missing) and flushes it.
bool appendFlushed(const std::string& path, const std::string& bytes, std::string* error);
