// The atomic, durable replacement of a file X by its complete new content, and the
// mending of one cut off: the one sequence that the dictionaries' store, the
// registry, yomibo-dict and the Win32 handheld use. Written only in file calls
// (CreateFileW, WriteFile, FlushFileBuffers, MoveFileW, DeleteFileW,
// GetFileAttributesW), so that the same source runs on the device's file services
// here (fault injection and the power-cut model see every step) and on the real
// system in the Win32 build.
//
// Why it holds (platform/README.md, "Durability and the power-cut model"): a file's
// data is durable only once the file is flushed; a create, delete or move only once
// its folder is flushed; the changes to one name become durable in their order. So:
//   1. the new content goes to X.new (or a name of the caller's), flushed;
//   2. X is moved aside to X.old, then X.new to X (MoveFileW never replaces);
//   3. the folder is flushed: from here the new content lasts;
//   4. X.old is deleted, unflushed (a cut may bring it back).
// A cut keeps the durable state plus any unflushed changes that keep each name's
// order. With X present, X is whole (old or new) and X.new and X.old are left over.
// Without X, its move aside was kept, which came after the flush of X.new: X.new is
// complete and goes to X, or, without it, X.old comes back. That needs X durable
// before its first replacement; a file whose first write is itself a replacement
// (nothing to move aside) tells the mending so (CE_RECOVER_DROP_LONE_NEW).
#pragma once

#include <cstddef>

#include "platform/files.h"

// Step 1's name: path + ".new" into newPath (MAX_PATH units); FALSE when it does
// not fit. The mending looks for this name.
BOOL ceReplacementPath(LPCWSTR path, LPWSTR newPath);

// Step 1 for content in memory: newPath created without sharing (truncated when
// there), written, flushed and closed. FALSE when a call fails: newPath deleted again.
BOOL ceWriteReplacement(LPCWSTR newPath, const void* data, size_t size);

// Steps 2 to 4, from a flushed newPath (ceWriteReplacement, or written and flushed by
// the caller). TRUE: the new content is path, durably. FALSE with *placed FALSE (when
// given): nothing changed, path as it was, newPath deleted; FALSE with *placed TRUE:
// the new content is path but the folder's flush failed, so a cut may still undo it.
// X.old is deleted only when there was an X to move aside.
BOOL ceReplaceFile(LPCWSTR path, LPCWSTR newPath, BOOL* placed);

// The same for several files (a commit's two buckets, an import), each whole at
// every instant: step 2 for each (cePutReplacement), then steps 3 and 4 for all
// (ceFinishReplacements), which flushes each folder once.
// Step 2; a stale X.old (its delete lost) is deleted first. FALSE: path as it was,
// newPath deleted.
BOOL cePutReplacement(LPCWSTR path, LPCWSTR newPath);
// Steps 3 and 4 for the files put in place: each of their folders flushed once,
// the last file's first (on a journalling file system its flush may carry the
// others' moves along), then each path's X.old deleted. FALSE when a flush failed
// (the new files stay in place).
BOOL ceFinishReplacements(const LPCWSTR* paths, size_t count);
// Step 3 alone: the folder that holds path flushed ("\" at the root; a drive's
// root keeps its backslash, "Y:\"). A file created is durable once this returns.
BOOL ceFlushFolderOf(LPCWSTR path);
// Step 4 alone: path + ".old" deleted.
void ceDropReplaced(LPCWSTR path);

// How the mending takes an X.new found without X and without X.old.
enum CeRecoverRule {
    // X was durable before its first replacement (a bucket: created empty, its folder
    // flushed): then X is missing only after its move aside (or its delete by an older
    // store), past the flush of X.new, so that X.new is complete and goes to X.
    CE_RECOVER_TAKE_LONE_NEW,
    // X's first write is a replacement of nothing (the registry): a lone X.new is that
    // write cut off, perhaps before its flush, and is deleted (no X, as before it).
    CE_RECOVER_DROP_LONE_NEW,
};

// Makes whatever a crash or power cut left of a replacement of path whole, before
// path is read: path, path.new and path.old in each combination, by the argument
// above. Its own steps lead from one such state to another, so a cut during the
// mending is mended by the next call, to the same result. Paths longer than
// MAX_PATH units with the suffix are left alone.
void ceRecoverReplacement(LPCWSTR path, CeRecoverRule rule);
