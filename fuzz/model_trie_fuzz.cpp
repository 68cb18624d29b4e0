// A language model's trie image, read by libmarisa in a child process as the
// import reads libkkc's, the child's reply checked by the parent. A refused trie
// gives one line naming the file and no keys; a read one gives the keys the
// child sent, exactly its whole reply. One fork a run: the model target fuzzes
// the reply and the records in this process.
#include "fuzz/fuzz_support.h"
#include "tools/dict/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string index(reinterpret_cast<const char*>(data), size);
    TrieReply reply;
    // No child (no pipe or process left): the reader's "cannot read" line, not the trie's doing.
    if (!readTrieInChild(index, reply)) return 0;
    const std::string path = std::string("model/") + MODEL_UNIGRAM_INDEX;
    std::vector<std::string> keys;
    std::string error;
    if (!parseTrieReply(path, reply, keys, &error)) {
        FUZZ_CHECK(error.rfind(path, 0) == 0 && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(error.empty() && reply.end == TrieChildEnd::Sent);
    // The child sends exactly the keys it counted, nothing more.
    size_t sent = 4;
    for (const std::string& key : keys) sent += 8 + key.size();
    FUZZ_CHECK(sent == reply.bytes.size());
    return 0;
}
