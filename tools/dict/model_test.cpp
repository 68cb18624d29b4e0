#include "tools/dict/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "platform/test_device_root.h"
#include "tools/dict/test_fixtures.h"
#include "tools/dict/test_model.h"

namespace {

using namespace test_fixtures;
using namespace test_model;

class Model : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        folder = root.host("model");
        std::filesystem::create_directories(folder);
        writeModel(folder, WORDS, PAIRS);
    }
    std::string file(const char* name) const { return folder + "/" + name; }

    const std::vector<Word> WORDS = {
        {"<s>", 65535}, {"の/の", 11924}, {"かいしゃ/会社", 33828}, {"ひと/人", 31878}};
    const std::vector<Pair> PAIRS = {
        {"かいしゃ/会社", "の/の", 7275}, {"<s>", "ひと/人", 20000}, {"ひと/人", "の/の", 8675}};
    TempDeviceRoot root;
    std::string folder;
};

TEST_F(Model, ReadsTheKeysTheirCostsAndThePairsByKey) {
    LanguageModel model;
    std::string error;
    ASSERT_TRUE(readLanguageModel(folder, model, &error)) << error;
    ASSERT_EQ(model.keys.size(), WORDS.size());
    std::map<std::string, uint16_t> costs;
    for (size_t id = 0; id < model.keys.size(); ++id) costs[model.keys[id]] = model.costs[id];
    for (const Word& w : WORDS) EXPECT_EQ(costs[w.key], w.cost) << w.key;
    ASSERT_EQ(model.bigrams.size(), PAIRS.size());
    std::map<std::pair<std::string, std::string>, uint16_t> pairs;
    for (const ModelBigram& b : model.bigrams)
        pairs[{model.keys[b.previous], model.keys[b.word]}] = b.cost;
    for (const Pair& p : PAIRS) EXPECT_EQ((pairs[{p.previous, p.word}]), p.cost) << p.word;
    EXPECT_DOUBLE_EQ(modelProbability(0), 1.0);
    EXPECT_NEAR(modelProbability(costOf(0.035)), 0.035, 0.0001);
}

// Each damage gives false, an empty model and one line that names the file.
TEST_F(Model, AMissingCutOffOrForeignFileIsOneLineAndNoModel) {
    struct Case {
        const char* name;
        const char* file;
        void (*damage)(const std::string& path);
    } cases[] = {
        {"missing index", MODEL_UNIGRAM_INDEX,
         [](const std::string& p) { std::filesystem::remove(p); }},
        {"foreign index", MODEL_UNIGRAM_INDEX,
         [](const std::string& p) { writeFile(p, "<html>not a trie</html>\n"); }},
        {"cut-off index", MODEL_UNIGRAM_INDEX,
         [](const std::string& p) { writeFile(p, readFile(p).substr(0, 40)); }},
        {"missing unigrams", MODEL_UNIGRAMS,
         [](const std::string& p) { std::filesystem::remove(p); }},
        {"cut-off unigrams", MODEL_UNIGRAMS,
         [](const std::string& p) { writeFile(p, readFile(p).substr(0, readFile(p).size() - 1)); }},
        {"unigrams of another vocabulary", MODEL_UNIGRAMS,
         [](const std::string& p) { writeFile(p, readFile(p) + std::string(6, '\0')); }},
        {"missing bigrams", MODEL_BIGRAMS,
         [](const std::string& p) { std::filesystem::remove(p); }},
        {"cut-off bigrams", MODEL_BIGRAMS,
         [](const std::string& p) { writeFile(p, readFile(p).substr(0, readFile(p).size() - 5)); }},
        {"bigram beyond the vocabulary", MODEL_BIGRAMS,
         [](const std::string& p) {
             std::string b = readFile(p);
             b[3] = '\x7F';  // the first record's word id
             writeFile(p, b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeModel(folder, WORDS, PAIRS);
        c.damage(file(c.file));
        LanguageModel model;
        std::string error;
        EXPECT_FALSE(readLanguageModel(folder, model, &error));
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(model.keys.empty() && model.costs.empty() && model.bigrams.empty());
    }
}

// The layout read from the model Debian ships: unigram probabilities that sum
// to 1, the costs the common words have, and conditional probabilities after
// a word that stay below 1.
TEST(RealModel, CostsAreProbabilitiesAndPairsFollowTheirPreviousWord) {
    const std::string folder = YOMIBO_DEFAULT_MODEL;
    if (!std::filesystem::exists(folder + "/" + MODEL_UNIGRAM_INDEX))
        GTEST_SKIP() << "no model at " << folder;
    LanguageModel model;
    std::string error;
    ASSERT_TRUE(readLanguageModel(folder, model, &error)) << error;
    double sum = 0;
    std::map<std::string, uint32_t> ids;
    for (size_t id = 0; id < model.keys.size(); ++id) {
        sum += modelProbability(model.costs[id]);
        ids[model.keys[id]] = static_cast<uint32_t>(id);
    }
    EXPECT_NEAR(sum, 1.0, 0.01);
    const std::pair<const char*, uint16_t> costs[] = {
        {"の/の", 11924}, {"は/は", 13927}, {"ひと/人", 31878}, {"かいしゃ/会社", 33828}};
    for (auto [key, cost] : costs) EXPECT_EQ(model.costs[ids.at(key)], cost) << key;
    // After 会社 the particle の is the likeliest word, and the words that follow
    // it hold less than all of the probability (the rest is the backoff's).
    const uint32_t kaisha = ids.at("かいしゃ/会社");
    double after = 0;
    uint16_t best = 65535;
    uint32_t bestWord = 0;
    for (const ModelBigram& b : model.bigrams) {
        if (b.previous != kaisha) continue;
        after += modelProbability(b.cost);
        if (b.cost < best) best = b.cost, bestWord = b.word;
    }
    EXPECT_GT(after, 0.5);
    EXPECT_LT(after, 1.0);
    EXPECT_EQ(model.keys[bestWord], "の/の");
}

}  // namespace
