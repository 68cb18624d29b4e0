// Bucket file contents through the dictionaries' line reader, the candidate
// search (new, next and previous pages, prediction from the context) and the
// move to the front of a used line. The first byte picks the reading; the rest
// is written as the word bucket and the phrase bucket of that reading, on the
// device in memory. Bit 0x40 of the first byte indexes the buckets a few bytes
// per lookup; bit 0x20 turns the typed-first order on (word lines' true
// readings), bit 0x10 types the reading voiced (が for か: the same key).
//
// openDictionaries runs once, on the first input, and makes every bucket file.
// Each later input starts from that device: the buckets it does not feed are
// empty and unchanged, those a learned line went to are emptied again, and the
// two it feeds are opened as an open does (the rewrite lock, the recovery check,
// the handle). The other buckets open on demand as after any open.
#include <cstdlib>
#include <cstring>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "composition/cycle.h"
#include "dictionary/dict_file.h"
#include "dictionary/dictionary_state_internal.h"
#include "dictionary/learning.h"
#include "fuzz/fuzz_support.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state.h"
#include "prediction/search.h"
#include "settings/settings.h"

using namespace yomibo;

namespace {

// か, かい (both bucket 9), and a single-byte reading (bucket 0); voiced, が and
// がい, which have the key of か and かい.
const char* const READINGS[] = {"\x82\xa9", "\x82\xa9\x82\xa2", "k"};
const char* const VOICED[] = {"\x82\xaa", "\x82\xaa\x82\xa2", "k"};

std::string bucketFile(const char* stem, int bucket) {
    char name[32];
    std::snprintf(name, sizeof name, "\\Dic\\%s\\%s%02X", stem, stem, bucket);
    return name;
}

void resetModule() {
    resetModuleState();  // \Dic, prediction on; closes the dictionaries
}

// Buckets the last input wrote: the fed pair, and the word bucket of a learned line.
bool phraseBucketWritten[DICT_BUCKETS] = {};
bool wordBucketWritten[DICT_BUCKETS] = {};

// With BUCKET_FUZZ_CHECK_DEVICE set: every input starts from the device a first
// open leaves (every bucket empty, no rewrite's X.new or X.old) but for the two
// fed files.
void checkDeviceAsOpened(int fed, const std::string& contents) {
    static const bool wanted = std::getenv("BUCKET_FUZZ_CHECK_DEVICE") != nullptr;
    if (!wanted) return;
    for (const char* stem : {"phrase", "word"}) {
        for (int b = 0; b < DICT_BUCKETS; ++b) {
            std::string path = bucketFile(stem, b);
            FUZZ_CHECK(readDeviceFile(path) == (b == fed ? contents : std::string()));
            FUZZ_CHECK(GetFileAttributesW(devicePath(path).c_str()) != INVALID_FILE_ATTRIBUTES);
            for (const char* suffix : {".new", ".old"})
                FUZZ_CHECK(GetFileAttributesW(devicePath(path + suffix).c_str()) ==
                           INVALID_FILE_ATTRIBUTES);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    useMemoryDevice();
    FuzzInput input(data, size);
    uint8_t choice = input.byte();
    const char* key = READINGS[choice % 3];
    writableSettings().saveDic = (choice & 0x80) != 0;
    const char* typed = (choice & 0x10) != 0 ? VOICED[choice % 3] : key;
    // Half the inputs: buckets indexed a few bytes per lookup, so that most
    // lookups go through the scan of a bucket not yet indexed.
    static const size_t defaultStep = writableDictionaryState().bucketImageStep;
    writableDictionaryState().bucketImageStep = (choice & 0x40) != 0 ? 64 : defaultStep;
    std::string contents = input.rest();
    int bucket = bucketOf(key);
    static const bool opened = [] {
        resetModule();
        return openDictionaries() == 0;
    }();
    FUZZ_CHECK(opened);
    resetModule();
    writableSettings().typedFirst = (choice & 0x20) != 0;
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        if (phraseBucketWritten[b] && b != bucket) writeDeviceFile(bucketFile("phrase", b), "");
        if (wordBucketWritten[b] && b != bucket) writeDeviceFile(bucketFile("word", b), "");
        phraseBucketWritten[b] = wordBucketWritten[b] = false;
    }
    phraseBucketWritten[bucket] = wordBucketWritten[bucket] = true;
    writeDeviceFile(bucketFile("word", bucket), contents);
    writeDeviceFile(bucketFile("phrase", bucket), contents);
    checkDeviceAsOpened(bucket, contents);
    FUZZ_CHECK(writableDictionaryState().phraseDict.store.open(bucketOf(key)) &&
               writableDictionaryState().wordDict.store.open(bucketOf(key)));

    std::strcpy(writableModuleState().reading, typed);
    searchCandidates(SEARCH_NEW, 1);
    for (int page = 0; page < 4; ++page) searchCandidates(SEARCH_NEXT_PAGE, 1);
    searchCandidates(SEARCH_PREV_PAGE, 1);
    FUZZ_CHECK(predictionState().candidateList.candidateCount >= 0 &&
               predictionState().candidateList.candidateCount <= CANDIDATE_MAX);

    // Learning a candidate moves its line to the front: the file never loses bytes.
    searchCandidates(SEARCH_NEW, 1);
    uint64_t before = deviceFileSize(bucketFile("word", bucket));
    if (predictionState().candidateList.candidateCount > 1) {
        const KeyItem& item = predictionState().candidateList.candidateItems[1];
        setLastCommitted(learnWord(moduleState().lastCommitted, item.label, item.value, 0));
        // No phrase is learned (nothing committed before); the word goes to the
        // bucket of its normalised reading, which may be another than the fed one.
        char normalised[READING_SIZE];
        normalizeReading(item.value, normalised, 0);
        wordBucketWritten[bucketOf(normalised)] = true;
        FUZZ_CHECK(deviceFileSize(bucketFile("word", bucket)) >= before);
        // Prediction from what was just committed reads the phrase bucket.
        std::strncat(writableModuleState().contextText, item.label, CONTEXT_TAIL_BYTES);
        writableModuleState().reading[0] = 0;
        searchCandidates(SEARCH_NEW, 1);
        searchCandidates(SEARCH_NEXT_PAGE, 1);
    }
    closeDictionaries();
    return 0;
}
