// A language model as the import reads libkkc's: how the child that read its
// trie ended (a byte), the child's reply, the unigram and the bigram records
// (two little-endian 16-bit lengths before the reply and the unigrams, the
// bigrams the rest), checked in this process as the reader checks them after
// the child and the files, then turned into word lines and phrase lines over a
// small word set. A model that is refused gives one line and nothing; one that
// is read holds a cost per key and bigrams of its own keys only. The trie's own
// bytes go through the child in model_trie_fuzz.cpp.
#include "fuzz/fuzz_support.h"
#include "tools/dict/device.h"
#include "tools/dict/import.h"
#include "tools/dict/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    TrieReply reply;
    reply.end =
        static_cast<TrieChildEnd>(input.byte() % (static_cast<int>(TrieChildEnd::TimedOut) + 1));
    size_t replyLength = input.byte() | (input.byte() << 8);
    size_t unigramLength = input.byte() | (input.byte() << 8);
    reply.bytes = input.bytes(replyLength);
    const std::string unigrams = input.bytes(unigramLength);
    const std::string bigrams = input.rest();

    LanguageModel model;
    std::string error;
    if (!parseLanguageModel("model", reply, unigrams, bigrams, model, &error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        FUZZ_CHECK(model.keys.empty() && model.costs.empty() && model.bigrams.empty());
        return 0;
    }
    FUZZ_CHECK(model.costs.size() == model.keys.size());
    for (const ModelBigram& b : model.bigrams)
        FUZZ_CHECK(b.word < model.keys.size() && b.previous < model.keys.size());

    ModelWords words;
    modelWords(model, words);
    FUZZ_CHECK(words.pairOf.size() == model.keys.size());
    ImportSet set;
    set.model = &words;
    // Every word line the model gives, so that its pairs can be next words.
    for (const ModelPair& pair : words.pairs) addEntry(set, pair.reading, pair.word, 0);
    addPhraseSeeds(model, words, set);
    for (const auto& bucket : set.phrases) {
        for (const PhraseSeed& seed : bucket) {
            FUZZ_CHECK(seed.context.size() <= 8 && !seed.context.empty());
            FUZZ_CHECK(!formatPhraseLine(seed.context, seed.word, seed.reading).empty());
        }
    }
    return 0;
}
