// A language model's three files (two little-endian 16-bit lengths, then the
// trie, the unigram records and the bigram records): read as the import reads
// libkkc's model, then turned into word lines and phrase lines over a small
// word set. A model that is refused gives one line and nothing; one that is
// read holds a cost per key and bigrams of its own keys only.
#include "fuzz/fuzz_support.h"
#include "tools/dict/device.h"
#include "tools/dict/import.h"
#include "tools/dict/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    size_t indexLength = input.byte() | (input.byte() << 8);
    size_t unigramLength = input.byte() | (input.byte() << 8);
    const std::string index = input.bytes(indexLength);
    const std::string unigrams = input.bytes(unigramLength);
    const std::string bigrams = input.rest();

    TempDeviceRoot& root = fuzzDevice();
    const std::string folder = root.host("model");
    std::filesystem::create_directories(folder);
    writeHostFile(folder + "/" + MODEL_UNIGRAM_INDEX, index);
    writeHostFile(folder + "/" + MODEL_UNIGRAMS, unigrams);
    writeHostFile(folder + "/" + MODEL_BIGRAMS, bigrams);

    LanguageModel model;
    std::string error;
    if (!readLanguageModel(folder, model, &error)) {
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
