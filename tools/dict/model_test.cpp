/*
 * Tests the model loader at two levels. One group writes a small model to a temporary folder,
 * reads it back whole, damages one file at a time, and compares loading from files with parsing
 * the same bytes in memory. Another feeds hand-built child replies to the reply parser without
 * starting a process. The last reads an installed model, if there is one, and checks that its
 * numbers behave as probabilities.
 */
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

// Gives each test its own folder holding a small valid model made from WORDS and PAIRS. Both ends
// of each pair are also in WORDS, since the loader refuses a pair whose id lies outside the
// vocabulary.
class Model : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        folder = root.host("model");
        std::filesystem::create_directories(folder);
        writeModel(folder, WORDS, PAIRS);
    }
    std::string file(const char* name) const { return folder + "/" + name; }

    // The position in this list is not the key id, which comes from the trie, so tests look words
    // up by their text. The cost 65535 is the largest that fits the field, a probability of 10^-8.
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
    // Keying by text makes the comparison independent of the ids the trie gave out.
    for (size_t id = 0; id < model.keys.size(); ++id) costs[model.keys[id]] = model.costs[id];
    for (const Word& w : WORDS) EXPECT_EQ(costs[w.key], w.cost) << w.key;
    ASSERT_EQ(model.bigrams.size(), PAIRS.size());
    // Ids are turned back into text on both sides, so a mix-up of word and previous would show as
    // a missing pair, which reads as cost 0.
    std::map<std::pair<std::string, std::string>, uint16_t> pairs;
    for (const ModelBigram& b : model.bigrams)
        pairs[{model.keys[b.previous], model.keys[b.word]}] = b.cost;
    for (const Pair& p : PAIRS) EXPECT_EQ((pairs[{p.previous, p.word}]), p.cost) << p.word;
    EXPECT_DOUBLE_EQ(modelProbability(0), 1.0);
    // Costs are whole units, so the round trip is not exact. One unit shifts a probability by
    // about 0.03 percent, here about 0.00001, well inside the tolerance.
    EXPECT_NEAR(modelProbability(costOf(0.035)), 0.035, 0.0001);
}

// Each damage gives false, an empty model and one line that names the file.
TEST_F(Model, AMissingCutOffOrForeignFileIsOneLineAndNoModel) {
    // With 4 words the unigram file is 24 bytes. Cutting one byte leaves 23; adding six gives 30,
    // which is whole records but one too many for the index. The 3 pairs take 36 bytes, and
    // cutting five leaves 31, not a multiple of 12.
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
             // Ids are little-endian, so byte 3 is the highest: the id becomes at least
             // 0x7F000000, far beyond the 4 keys, while the file size stays valid.
             b[3] = '\x7F';  // the first record's word id
             writeFile(p, b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has removed or changed a file, so the whole model is written afresh.
        writeModel(folder, WORDS, PAIRS);
        c.damage(file(c.file));
        LanguageModel model;
        std::string error;
        EXPECT_FALSE(readLanguageModel(folder, model, &error));
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // Damage to the bigrams is found after keys and costs were loaded, so this also checks
        // that they are cleared again.
        EXPECT_TRUE(model.keys.empty() && model.costs.empty() && model.bigrams.empty());
    }
}

// The child's reply: the key count, then (id, length, bytes) per key.
std::string reply(uint32_t count, const std::vector<std::pair<uint32_t, std::string>>& keys) {
    std::string out;
    // The count is the caller's number, not keys.size(), so that a test can build a reply whose
    // count is false.
    put32(out, count);
    for (const auto& [id, key] : keys) {
        put32(out, id);
        put32(out, static_cast<uint32_t>(key.size()));
        out += key;
    }
    return out;
}

TEST(TrieReply, KeysGoByTheirIds) {
    // The ids are out of order on purpose, and id 1 has an empty key: a length of 0 is valid and
    // still fills its slot.
    TrieReply got{TrieChildEnd::Sent, reply(3, {{2, "の/の"}, {0, "<s>"}, {1, ""}})};
    std::vector<std::string> keys;
    std::string error;
    ASSERT_TRUE(parseTrieReply("m/index", got, keys, &error)) << error;
    EXPECT_EQ(keys, (std::vector<std::string>{"<s>", "", "の/の"}));
}

// Each refusal is the one line that names the index, and how the child ended.
TEST(TrieReply, AChildThatFailedOrAReplyThatDoesNotAddUpIsRefused) {
    // The full reply is 4 + 8 + 3 = 15 bytes. Without the last one, the length still says 3 while
    // 2 bytes remain.
    const std::string cutKey = reply(1, {{0, "abc"}});
    // Unsent and crashed carry well-formed replies, to show that the ending is checked first. "No
    // count" becomes a one-byte string, as the conversion stops at the first zero byte. The count
    // 0xFFFFFFFF meets 9 remaining bytes, room for one key at most. The key "abcdefgh" is eight
    // bytes long so that 16 remain after the count: that passes the early check for 2 keys, and
    // the loop then runs out at the second.
    struct Case {
        const char* name;
        TrieReply reply;
        const char* error;
    } cases[] = {
        {"refused",
         {TrieChildEnd::Refused, "MARISA_FORMAT_ERROR:\nbad header\n"},
         "m/index is no MARISA trie (MARISA_FORMAT_ERROR:bad header)"},
        {"unsent",
         {TrieChildEnd::Unsent, reply(1, {{0, "a"}})},
         "m/index is damaged: reading it failed"},
        {"out of memory",
         {TrieChildEnd::OutOfMemory, ""},
         "m/index is damaged: reading it asked for too much memory"},
        {"crashed", {TrieChildEnd::Crashed, reply(0, {})}, "m/index is damaged: reading it failed"},
        {"timed out", {TrieChildEnd::TimedOut, ""}, "m/index is damaged: reading it took too long"},
        {"no count", {TrieChildEnd::Sent, "\1\0\0"}, "m/index is damaged: no key count"},
        {"count beyond the bytes",
         {TrieChildEnd::Sent, reply(0xFFFFFFFF, {{0, "a"}})},
         "m/index is damaged: its keys do not match its key count"},
        {"fewer keys than counted",
         {TrieChildEnd::Sent, reply(2, {{0, "abcdefgh"}})},
         "m/index is damaged: its keys do not match its key count"},
        {"id repeated",
         {TrieChildEnd::Sent, reply(2, {{1, "a"}, {1, "b"}})},
         "m/index is damaged: its keys do not match its key count"},
        {"id beyond the count",
         {TrieChildEnd::Sent, reply(1, {{1, "a"}})},
         "m/index is damaged: its keys do not match its key count"},
        {"key cut off",
         {TrieChildEnd::Sent, cutKey.substr(0, cutKey.size() - 1)},
         "m/index is damaged: its keys do not match its key count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> keys;
        std::string error;
        EXPECT_FALSE(parseTrieReply("m/index", c.reply, keys, &error));
        // The whole text is compared, so a change of wording in parseTrieReply has to be made here
        // too.
        EXPECT_EQ(error, c.error);
    }
}

// The bytes of the three files read in this process give what the files give.
TEST_F(Model, TheFilesBytesGiveTheModelTheFilesGive) {
    LanguageModel fromFiles;
    std::string error;
    ASSERT_TRUE(readLanguageModel(folder, fromFiles, &error)) << error;
    TrieReply trie;
    ASSERT_TRUE(readTrieInChild(readFile(file(MODEL_UNIGRAM_INDEX)), trie));
    LanguageModel fromBytes;
    ASSERT_TRUE(parseLanguageModel(folder, trie, readFile(file(MODEL_UNIGRAMS)),
                                   readFile(file(MODEL_BIGRAMS)), fromBytes, &error))
        << error;
    EXPECT_EQ(fromBytes.keys, fromFiles.keys);
    EXPECT_EQ(fromBytes.costs, fromFiles.costs);
    // The sizes must agree before the loop, which indexes both vectors by the same i.
    ASSERT_EQ(fromBytes.bigrams.size(), fromFiles.bigrams.size());
    // ModelBigram defines no comparison, so its fields are compared one by one.
    for (size_t i = 0; i < fromBytes.bigrams.size(); ++i) {
        EXPECT_EQ(fromBytes.bigrams[i].word, fromFiles.bigrams[i].word);
        EXPECT_EQ(fromBytes.bigrams[i].previous, fromFiles.bigrams[i].previous);
        EXPECT_EQ(fromBytes.bigrams[i].cost, fromFiles.bigrams[i].cost);
    }
    // A cut-off record refuses the whole model, as from the files.
    EXPECT_FALSE(parseLanguageModel(folder, trie, readFile(file(MODEL_UNIGRAMS)),
                                    readFile(file(MODEL_BIGRAMS)) + "x", fromBytes, &error));
    // The 3 pairs make 36 bytes, so the message says 37.
    EXPECT_EQ(error, folder + "/" + MODEL_BIGRAMS + " is cut off: " +
                         std::to_string(readFile(file(MODEL_BIGRAMS)).size() + 1) +
                         " bytes, not whole records of 12");
    // fromBytes held a full model from the call before, so this shows that a refusal also clears
    // old contents.
    EXPECT_TRUE(fromBytes.keys.empty() && fromBytes.costs.empty() && fromBytes.bigrams.empty());
}

// The layout read from the model Debian ships: unigram probabilities that sum
// to 1, the costs the common words have, and conditional probabilities after
// a word that stay below 1.
TEST(RealModel, CostsAreProbabilitiesAndPairsFollowTheirPreviousWord) {
    const std::string folder = YOMIBO_DEFAULT_MODEL;
    // A machine without the model skips the test instead of failing it.
    if (!std::filesystem::exists(folder + "/" + MODEL_UNIGRAM_INDEX))
        GTEST_SKIP() << "no model at " << folder;
    LanguageModel model;
    std::string error;
    ASSERT_TRUE(readLanguageModel(folder, model, &error)) << error;
    double sum = 0;
    // The way back from text to id, which the model itself does not offer.
    std::map<std::string, uint32_t> ids;
    for (size_t id = 0; id < model.keys.size(); ++id) {
        sum += modelProbability(model.costs[id]);
        ids[model.keys[id]] = static_cast<uint32_t>(id);
    }
    // Costs are rounded to whole units, so the sum is close to 1 rather than equal to it.
    EXPECT_NEAR(sum, 1.0, 0.01);
    const std::pair<const char*, uint16_t> costs[] = {
        {"の/の", 11924}, {"は/は", 13927}, {"ひと/人", 31878}, {"かいしゃ/会社", 33828}};
    // at throws for a word the model lacks, where [] would add it with id 0 and compare the wrong
    // cost.
    for (auto [key, cost] : costs) EXPECT_EQ(model.costs[ids.at(key)], cost) << key;
    // After 会社 the particle の is the likeliest word, and the words that follow
    // it hold less than all of the probability (the rest is the backoff's).
    const uint32_t kaisha = ids.at("かいしゃ/会社");
    double after = 0;
    uint16_t best = 65535;
    uint32_t bestWord = 0;
    for (const ModelBigram& b : model.bigrams) {
        // Keeps the pairs that come after 会社. If the loader swapped the two ids, this would gather
        // the words before it instead.
        if (b.previous != kaisha) continue;
        after += modelProbability(b.cost);
        // The lowest cost is the highest probability. On a tie the first pair stays.
        if (b.cost < best) best = b.cost, bestWord = b.word;
    }
    EXPECT_GT(after, 0.5);
    EXPECT_LT(after, 1.0);
    EXPECT_EQ(model.keys[bestWord], "の/の");
}

}  // namespace
