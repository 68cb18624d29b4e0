// The conversion model file built from a language model: what the module's
// reader finds in it (readings, costs, renormalised backoffs, bigrams,
// trigrams), what the limits leave out, and that the reader refuses the file
// cut short or with any byte changed. The import writes it beside the buckets.
#include "tools/dict/conversion_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dictionary/conversion_model.h"
#include "platform/test_device_root.h"
#include "tools/dict/import.h"
#include "tools/dict/test_fixtures.h"

namespace {

using yomibo::ConversionModel;

// Keys in UTF-8, as the model holds them; the file holds Shift-JIS.
LanguageModel smallModel() {
    LanguageModel m;
    m.keys = {"<s>",   "</s>",      "きょう/今日", "きょう/教",
              "は/は", "いい/いい", "てんき/天気", "ぷろぐらむ/プログラム"};
    m.costs = {65535, 20000, 37000, 34000, 14000, 38000, 36000, 39000};
    m.backoffs = {1600, 0, 2800, 2800, 4100, 3000, 2000, 2000};
    m.bigrams = {ModelBigram{4, 2, 9150, 3000}, ModelBigram{5, 4, 38000, 1000},
                 ModelBigram{6, 5, 14000, 500}, ModelBigram{2, 0, 37300, 800}};
    // 今日 は いい, after the bigram 今日 → は (index 0).
    m.trigrams = {ModelTrigram{5, 0, 17000}};
    return m;
}

std::string sjis(const std::string& utf8) {
    Recoder recoder("CP932", "UTF-8");
    std::string out;
    EXPECT_TRUE(recoder.convert(utf8, out));
    return out;
}

uint32_t wordOf(const ConversionModel& model, const std::string& reading,
                const std::string& surface) {
    uint32_t first = 0, last = 0;
    const std::string r = sjis(reading), s = sjis(surface);
    if (!model.findReading(r.data(), r.size(), &first, &last)) return UINT32_MAX;
    for (uint32_t w = first; w < last; ++w) {
        char text[64];
        size_t length = model.wordSurface(w, r.data(), r.size(), text, sizeof text);
        if (std::string(text, length) == s) return w;
    }
    return UINT32_MAX;
}

bool parsed(const std::string& image, ConversionModel& model) {
    return model.parse(reinterpret_cast<const uint8_t*>(image.data()), image.size());
}

TEST(ConversionImage, ReaderFindsWordsCostsAndNgrams) {
    std::string image;
    ConversionImageFigures figures;
    ASSERT_TRUE(buildConversionImage(smallModel(), ConversionImageLimits(), image, &figures));
    EXPECT_EQ(figures.bytes, image.size());
    EXPECT_EQ(figures.words, 8u);
    EXPECT_EQ(figures.bigrams, 4u);
    EXPECT_EQ(figures.trigrams, 1u);
    ConversionModel model;
    ASSERT_TRUE(parsed(image, model));
    // A reading's words likeliest first.
    uint32_t first = 0, last = 0;
    const std::string kyou = sjis("きょう");
    ASSERT_TRUE(model.findReading(kyou.data(), kyou.size(), &first, &last));
    ASSERT_EQ(last - first, 2u);
    const uint32_t today = wordOf(model, "きょう", "今日"), teach = wordOf(model, "きょう", "教");
    EXPECT_EQ(teach, first);
    EXPECT_EQ(today, first + 1);
    EXPECT_EQ(model.cost(today), 37000);
    const uint32_t ha = wordOf(model, "は", "は"), ii = wordOf(model, "いい", "いい");
    // Written as the reading, or as its katakana: spelt out from the reading.
    size_t stored = 0;
    model.surface(ha, &stored);
    EXPECT_EQ(stored, 0u);
    const uint32_t program = wordOf(model, "ぷろぐらむ", "プログラム");
    ASSERT_NE(program, UINT32_MAX);
    EXPECT_EQ(*model.surface(program, &stored), yomibo::MODEL_KATAKANA_SURFACE);
    EXPECT_EQ(stored, 1u);
    const std::string none = sjis("きょ");
    EXPECT_FALSE(model.findReading(none.data(), none.size(), &first, &last));
    uint32_t cost = 0;
    ASSERT_TRUE(model.bigramCost(today, ha, &cost));
    EXPECT_NEAR(cost, 9150, 16);
    EXPECT_FALSE(model.bigramCost(teach, ha, &cost));
    ASSERT_TRUE(model.bigramCost(model.beginWord(), today, &cost));
    // The trigram, through the bigram that the lattice follows into は.
    uint32_t context = yomibo::MODEL_NO_BIGRAM;
    model.forEachBigram(today, ha, ha + 1,
                        [&](uint32_t, uint32_t, uint32_t index) { context = index; });
    ASSERT_NE(context, yomibo::MODEL_NO_BIGRAM);
    ASSERT_TRUE(model.trigramCost(context, ii, &cost));
    EXPECT_NEAR(cost, 17000, 16);
    EXPECT_FALSE(model.trigramCost(context, today, &cost));
    // A history with every bigram kept backs off by the mass they leave:
    // 今日 keeps は only, P(は | 今日) = 10^-1.117, so weight (1 - p) / (1 - P(は)),
    // unless the source's own backoff is dearer (2800 here): that one stays.
    const double weight = (1 - modelProbability(9150)) / (1 - modelProbability(14000));
    const double renormalised = -std::log10(weight) * MODEL_COST_UNITS_PER_DECADE;
    EXPECT_NEAR(model.backoff(today), 2800, 256);
    LanguageModel cheap = smallModel();
    cheap.backoffs[2] = 0;  // 今日's source backoff below the renormalised one
    ASSERT_TRUE(buildConversionImage(cheap, ConversionImageLimits(), image, &figures));
    ConversionModel renormalisedModel;
    ASSERT_TRUE(parsed(image, renormalisedModel));
    EXPECT_NEAR(renormalisedModel.backoff(wordOf(renormalisedModel, "きょう", "今日")),
                renormalised, 256);
}

TEST(ConversionImage, LimitsKeepTheLikeliestWordsAndFitTheSize) {
    std::string image;
    ConversionImageFigures figures;
    ConversionImageLimits limits;
    limits.maxWords = 4;  // <s>, </s>, は, 教
    ASSERT_TRUE(buildConversionImage(smallModel(), limits, image, &figures));
    ConversionModel model;
    ASSERT_TRUE(parsed(image, model));
    EXPECT_EQ(model.wordCount(), 4u);
    EXPECT_NE(wordOf(model, "きょう", "教"), UINT32_MAX);
    EXPECT_EQ(wordOf(model, "きょう", "今日"), UINT32_MAX);
    // Room for the words and one bigram: the one that adds most is kept.
    limits = ConversionImageLimits();
    ASSERT_TRUE(buildConversionImage(smallModel(), limits, image, &figures));
    const uint32_t full = figures.bytes;
    limits.maxBytes = full - 3 * 5 - 8 + 3;  // the sizing rounds up to 4 bytes
    limits.trigramShare = 0;
    ASSERT_TRUE(buildConversionImage(smallModel(), limits, image, &figures));
    EXPECT_LE(image.size(), limits.maxBytes);
    EXPECT_EQ(figures.bigrams, 1u);
    EXPECT_EQ(figures.trigrams, 0u);
    // Nothing fits: no file.
    limits.maxBytes = 60;
    EXPECT_FALSE(buildConversionImage(smallModel(), limits, image, &figures));
    EXPECT_TRUE(image.empty());
}

// The import's katakana words the language model lacks go in as words of their
// own (a loanword otherwise cut into kanji of its kana), whatever the cut by
// likelihood; the model's own words and other unknown words do not.
TEST(ConversionImage, KatakanaWordsTheModelLacksAreKeptAsWords) {
    const LanguageModel source = smallModel();
    ModelWords words;
    modelWords(source, words);
    ImportSet set;
    set.model = &words;
    for (const auto& [reading, word] : {std::pair{"でふぉーると", "デフォールト"},
                                        {"でふぉーると", "デフォールト"},  // a repeat
                                        {"ぷろぐらむ", "プログラム"},      // the model's
                                        {"かいしゃ", "会社"},              // not katakana
                                        {"かいしゃ", "カイシャ会"},
                                        {"ぱぱ", "パ"}})  // read otherwise
        addEntry(set, sjis(reading), sjis(word), 100, "", "", true, "", NOT_PROPER);
    const std::vector<ConversionExtraWord> extra = katakanaWordsUnknownToModel(set);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].reading, sjis("でふぉーると"));
    EXPECT_EQ(extra[0].surface, sjis("デフォールト"));

    for (uint32_t maxWords : {100000u, 4u}) {
        SCOPED_TRACE(maxWords);
        ConversionImageLimits limits;
        limits.maxWords = maxWords;
        std::vector<ConversionExtraWord> given = extra;
        given.push_back({sjis("ぷろぐらむ"), sjis("プログラム")});  // the model has it
        std::string image;
        ConversionImageFigures figures;
        ASSERT_TRUE(buildConversionImage(source, limits, image, &figures, given));
        EXPECT_EQ(figures.extraWords, 1u);
        EXPECT_EQ(figures.words, (maxWords == 4 ? 4u : 8u) + 1);
        ConversionModel model;
        ASSERT_TRUE(parsed(image, model));
        const uint32_t word = wordOf(model, "でふぉーると", "デフォールト");
        ASSERT_NE(word, UINT32_MAX);
        EXPECT_EQ(model.cost(word), limits.extraWordCost);
        EXPECT_EQ(model.backoff(word), 0u);
        size_t stored = 0;
        EXPECT_EQ(*model.surface(word, &stored), yomibo::MODEL_KATAKANA_SURFACE);
        uint32_t cost = 0;
        EXPECT_FALSE(model.bigramCost(word, model.endWord(), &cost));
    }
}

TEST(ConversionImage, ReaderRefusesTheFileCutOrChanged) {
    std::string image;
    ConversionImageFigures figures;
    ASSERT_TRUE(buildConversionImage(smallModel(), ConversionImageLimits(), image, &figures));
    ConversionModel model;
    for (size_t size = 0; size < image.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(parsed(image.substr(0, size), model));
        EXPECT_FALSE(model.loaded());
    }
    for (size_t at = 0; at < image.size(); ++at) {
        SCOPED_TRACE(at);
        std::string changed = image;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(parsed(changed, model));
    }
    EXPECT_FALSE(parsed(image + '\0', model));
    EXPECT_TRUE(parsed(image, model));
}

TEST(ConversionImage, ImportWritesTheFileBesideTheBuckets) {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    std::filesystem::create_directories(root.host("Dic/word"));
    ImportSet set;
    ConversionImageFigures figures;
    ASSERT_TRUE(
        buildConversionImage(smallModel(), ConversionImageLimits(), set.conversionImage, &figures));
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(writeBuckets(set, WriteOptions(), nullptr, &error, &warnings)) << error;
    std::ifstream in(root.host("Dic/model.dat"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), set.conversionImage);
}

}  // namespace
