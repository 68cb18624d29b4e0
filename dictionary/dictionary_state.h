// The dictionaries' module-wide state, in one record that dictionary/ owns: the
// two file sets, the word that learning returns, the settings of the bucket
// images and of recovery, and the working state of lookups, rewrites and
// learning. Only the folder's operations write it (BucketStore's and
// DictFileSet's operations, the line writes, openDictionaries,
// closeDictionaries, lockDictionaries, LookupRound, RewriteBatch, learnWord);
// every other folder reads it through dictionaryState().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/dict_file.h"

namespace yomibo {

struct DictionaryState {
    DictFileSet phraseDict{DICT_PHRASE};  // stem "phrase"
    DictFileSet wordDict{DICT_WORD};      // stem "word"
    // The word of the last successful learnWord call, with its terminator
    // (LEARN_WORD_SIZE bytes).
    char learnedWord[DICT_FIELD_SIZE] = {};

    // Bytes of a bucket image indexed per lookup (BucketImage::advance): a bucket
    // up to this size is indexed at its first lookup; a larger one is scanned by
    // the lookups until its index is complete. Tests make it small.
    size_t bucketImageStep = static_cast<size_t>(96) * 1024;
    // 1 (the module): opening a bucket first finishes or undoes a rewrite cut off
    // before and creates a missing file. A tool working beside a running module
    // sets 0: it must neither remove an X.new, which may be the module's rewrite
    // under way, nor create a bucket the module is about to move into place; then
    // a missing bucket fails the open.
    int32_t bucketRecovery = 1;

    // Open LookupRound records, and the number of the outermost one (counted from 1;
    // a bucket image notes the round in which its file was last looked at).
    int lookupDepth = 0;
    uint32_t lookupRound = 0;
    // Open RewriteBatch records, and the buckets rewritten under them.
    int rewriteBatchDepth = 0;
    std::vector<std::basic_string<WCHAR>> batchedRewrites;
    // Whether the outermost batch holds one count of the lock, taken by its first
    // rewrite and given back at its end.
    bool batchHoldsLock = false;
    // The rewrite lock, held by this process while lockDepth > 0.
    HANDLE lockFile = nullptr;
    int lockDepth = 0;
    // Whether the last learnWord meant to write a missing line and could not (its
    // bucket's rewrite failed): the panel refuses a registration that was not written.
    bool learnWriteFailed = false;
};

const DictionaryState& dictionaryState();

}  // namespace yomibo
