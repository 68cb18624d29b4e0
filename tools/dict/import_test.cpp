#include "tools/dict/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "composition/cycle.h"
#include "composition/test_kana.h"
#include "platform/test_device_root.h"
#include "tools/dict/bucket_io.h"
#include "tools/dict/test_fixtures.h"
#include "tools/dict/test_model.h"

using namespace yomibo;

using test_kana::kana;

namespace {

using namespace test_fixtures;

std::string euc(const std::string& sjis) {
    Recoder recoder("EUC-JP", "CP932");
    std::string out;
    EXPECT_TRUE(recoder.convert(sjis, out)) << sjis;
    return out;
}

// An ipadic row from Shift-JIS surface and katakana reading, in EUC-JP.
std::string row(const std::string& surface, int cost, const std::string& reading) {
    return euc(surface) + ",1285,1285," + std::to_string(cost) + ",p,p,*,*,*,*," + euc(surface) +
           "," + euc(reading) + "," + euc(reading) + "\n";
}

std::string line(const std::string& reading, const std::string& word) {
    return reading + " " + word + "\r\n";
}

// A word line as the import writes it, from its true reading (hiragana): the
// reading normalised, the word, the true reading or "=" when they are the same.
std::string imported(const std::string& trueReading, const std::string& word) {
    char normal[DICT_LINE_MAX];
    normalizeReading(trueReading.c_str(), normal, 0);
    return std::string(normal) + " " + word + " " +
           (trueReading == normal ? std::string("=") : trueReading) + "\r\n";
}

// An ipadic row of a word that conjugates: its conjugation type and form (EUC-JP).
std::string conjugatedRow(const std::string& surface, int cost, const std::string& reading,
                          const char* type, const char* form, const std::string& base) {
    return euc(surface) + ",1,1," + std::to_string(cost) + ",p,p,*,*," + type + "," + form + "," +
           euc(base) + "," + euc(reading) + "," + euc(reading) + "\n";
}

// An ipadic row with its part of speech and two subclasses (Shift-JIS) and its
// conjugation form (EUC-JP; "*" for a word that does not conjugate).
std::string posRow(const std::string& surface, int cost, const std::string& reading,
                   const std::string& pos, const std::string& sub, const std::string& sub2,
                   const char* form = "*") {
    const bool conjugates = std::string(form) != "*";
    return euc(surface) + ",1,1," + std::to_string(cost) + "," + euc(pos) + "," + euc(sub) + "," +
           euc(sub2) + ",*," + (conjugates ? "x" : "*") + "," + form + "," + euc(surface) + "," +
           euc(reading) + "," + euc(reading) + "\n";
}

// Parts of speech in Shift-JIS: 名詞, 一般, 固有名詞, 地域, 組織, 代名詞, 縮約, 動詞, 自立.
const std::string NOUN = codes("96BC 8E8C"), COMMON = codes("88EA 94CA"),
                  PROPER = codes("8CC5 974C 96BC 8E8C"), REGION = codes("926E 88E6"),
                  ORGANISATION = codes("9167 9044"), PRONOUN = codes("91E3 96BC 8E8C"),
                  CONTRACTION = codes("8F6B 96F1"), VERB = codes("93AE 8E8C"),
                  INDEPENDENT = codes("8EA9 97A7");
// EUC-JP 仮定縮約１ and 連用タ接続: the forms of 会しゃ (会せば) and 使っ.
constexpr const char* CONTRACTED_CONDITIONAL = "\xB2\xBE\xC4\xEA\xBD\xCC\xCC\xF3\xA3\xB1";
constexpr const char* CONTINUATIVE_TA = "\xCF\xA2\xCD\xD1\xA5\xBF\xC0\xDC\xC2\xB3";

// EUC-JP 一段 and the forms 基本形, 仮定形.
constexpr const char* ICHIDAN = "\xB0\xEC\xC3\xCA";
constexpr const char* BASE_FORM = "\xB4\xF0\xCB\xDC\xB7\xC1";
constexpr const char* HYPOTHETICAL = "\xB2\xBE\xC4\xEA\xB7\xC1";

// A model key "reading/word" in UTF-8 from Shift-JIS.
std::string key(const std::string& reading, const std::string& word) {
    Recoder recoder("UTF-8", "CP932");
    std::string r, w;
    EXPECT_TRUE(recoder.convert(reading, r) && recoder.convert(word, w));
    return r + "/" + w;
}

class Import : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        source = root.host("source");
        std::filesystem::create_directories(source);
    }
    std::string bucket(int b) const {
        static const char HEX[] = "0123456789ABCDEF";
        return root.host(std::string("Dic/word/word0") + HEX[b]);
    }
    // Imports the ipadic folder; false when the import failed.
    bool importIpadic(ImportTally* tally = nullptr, const WriteOptions& options = WriteOptions()) {
        ImportSet set;
        std::string error;
        std::vector<std::string> warnings;
        bool ok = readIpadic(source, set, nullptr, &error) &&
                  writeBuckets(set, options, nullptr, &error, &warnings);
        lastError = error;
        if (tally) *tally = set.tally;
        return ok;
    }
    TempDeviceRoot root;
    std::string source;
    std::string lastError;
};

TEST_F(Import, NormalisedHiraganaReadingsInTheirBucketsLowestCostFirst) {
    // Across two files; 学校 (ガッコウ) goes by its normalised reading かつこう to
    // bucket 9 with the other か words, not to bucket 10 of が.
    writeFile(source + "/A.csv",
              row(KAISHA, 3000, kana("KA I SI XYA")) + row(KAIGARA, 100, kana("KA I GA RA")));
    writeFile(source + "/B.csv",
              row(UMI, 50, kana("U MI")) + row(GAKKOU, 2000, kana("GA XTU KO U")));
    ImportTally tally;
    ASSERT_TRUE(importIpadic(&tally)) << lastError;
    EXPECT_EQ(readFile(bucket(9)), imported(kana("ka i ga ra"), KAIGARA) +
                                       imported(kana("ga xtu ko u"), GAKKOU) +
                                       imported(kana("ka i si xya"), KAISHA));
    EXPECT_EQ(readFile(bucket(4)), imported(kana("u mi"), UMI));
    for (int b : {0, 10, 15}) EXPECT_EQ(readFile(bucket(b)), "") << b;
    EXPECT_TRUE(std::filesystem::is_directory(root.host("Dic/phrase")));
    EXPECT_EQ(tally.read, 4);
    EXPECT_EQ(tally.written, 4);
    EXPECT_EQ(importSummary("ipadic", tally),
              "ipadic: 4 entries read, 4 lines written, 0 duplicates, 0 already present, "
              "0 skipped (0 not in CP932, 0 space or control byte, 0 too long, 0 empty field, "
              "0 malformed)");
}

// The third field is the reading as the source gives it, in hiragana, of the
// pair's lowest-cost entry (会社: かいしゃ, not がいしゃ); "=" when it is the
// stored reading; none when the line would not fit with it.
TEST_F(Import, EachLineCarriesItsTrueReading) {
    const std::string longWord(120, 'w');
    std::string ga60, ka60;
    for (int i = 0; i < 60; ++i) {
        ga60 += kana("GA");
        ka60 += kana("ka");
    }
    writeFile(source + "/A.csv", row(KAISHA, 900, kana("GA I SI XYA")) +
                                     row(KAISHA, 100, kana("KA I SI XYA")) +
                                     row(UMI, 50, kana("U MI")) + row(longWord, 10, ga60));
    ASSERT_TRUE(importIpadic()) << lastError;
    EXPECT_EQ(readFile(bucket(9)), line(ka60, longWord) + kana("ka i si ya") + " " + KAISHA + " " +
                                       kana("ka i si xya") + "\r\n");
    EXPECT_EQ(readFile(bucket(4)), kana("u mi") + " " + UMI + " =\r\n");
}

// ipadic's contracted forms of words that are no noun (会しゃ for 会せば), and the
// nouns it calls contractions (私ゃ), are left out and counted; a noun written
// half in kana (急きょ) and a form ending in っ (使っ) stay.
TEST_F(Import, ContractedFormsAreLeftOutAndCounted) {
    const std::string kaisha = codes("89EF 82B5 82E1"), watasha = codes("8E84 82E1"),
                      kyuukyo = codes("8B7D 82AB 82E5"), tsuka = codes("8E67 82C1");
    writeFile(
        source + "/A.csv",
        posRow(kaisha, 10, kana("KA I SI XYA"), VERB, INDEPENDENT, "*", CONTRACTED_CONDITIONAL) +
            posRow(watasha, 10, kana("WA TA SI XYA"), NOUN, PRONOUN, CONTRACTION) +
            posRow(kyuukyo, 10, kana("KI XYU U KI XYO"), NOUN, COMMON, "*") +
            posRow(tsuka, 10, kana("TU KA XTU"), VERB, INDEPENDENT, "*", CONTINUATIVE_TA) +
            posRow(KAISHA, 20, kana("KA I SI XYA"), NOUN, COMMON, "*"));
    ImportTally tally;
    ASSERT_TRUE(importIpadic(&tally)) << lastError;
    EXPECT_EQ(readFile(bucket(9)), imported(kana("ka i si xya"), KAISHA));
    EXPECT_EQ(readFile(bucket(bucketOf(kana("ki").c_str()))),
              imported(kana("ki xyu u ki xyo"), kyuukyo));
    EXPECT_EQ(readFile(bucket(bucketOf(kana("tu").c_str()))), imported(kana("tu ka xtu"), tsuka));
    EXPECT_EQ(readFile(bucket(bucketOf(kana("wa").c_str()))), "");
    EXPECT_EQ(tally.read, 5);
    EXPECT_EQ(tally.fragments, 2);
    EXPECT_EQ(tally.written, 3);
    const std::string summary = importSummary("ipadic", tally);
    EXPECT_EQ(summary.substr(summary.find("malformed)")),
              "malformed), 2 contracted forms left out");

    struct Case {
        std::string surface;
        bool contracted;
    } cases[] = {
        {kaisha, true},
        {watasha, true},
        {codes("94FC 82B5 82E3 82A3"), true},  // 美しゅぅ
        {tsuka, false},                        // っ
        {kana("si xya"), false},               // no kanji
        {KAISHA, false},
        {codes("89EF 8383"), false},             // 会ャ: katakana
        {codes("8B7D 82AB 82E5") + "a", false},  // ends otherwise
    };
    for (const Case& c : cases)
        EXPECT_EQ(isContractedSurface(c.surface), c.contracted) << c.surface;
}

TEST_F(Import, SkipsEntriesByReasonAndKeepsTheRest) {
    const std::string longWord(128, 'w');
    struct Case {
        std::string row;
        int reason;
    } cases[] = {
        {"\x8F\xAB\xB1,1,1,10,p,p,*,*,*,*,x,\xA5\xA2,\xA5\xA2\n", SKIP_NOT_CP932},  // é
        {"a b,1,1,10,p,p,*,*,*,*,x," + euc(kana("A")) + ",x\n", SKIP_SPACE_OR_CONTROL},
        {"a\tb,1,1,10,p,p,*,*,*,*,x," + euc(kana("A")) + ",x\n", SKIP_SPACE_OR_CONTROL},
        {longWord + ",1,1,10,p,p,*,*,*,*,x," + euc(kana("A")) + ",x\n", SKIP_TOO_LONG},
        {"x,1,1,10,p,p,*,*,*,*,x,,x\n", SKIP_EMPTY},
        {"x,1,1,10,p,p,*,*,*,*,x," + euc(kana("A")) + "\n", SKIP_MALFORMED},      // 12 fields
        {"x,1,1,ten,p,p,*,*,*,*,x," + euc(kana("A")) + ",x\n", SKIP_MALFORMED},   // cost
        {"x,1,1,10,p,p,*,*,*,*,x," + euc(kana("A")) + ",x,y\n", SKIP_MALFORMED},  // 14 fields
    };
    std::string rows = row(UMI, 50, kana("U MI"));
    int expected[SKIP_REASON_COUNT] = {};
    for (const Case& c : cases) {
        rows += c.row;
        ++expected[c.reason];
    }
    writeFile(source + "/A.csv", rows);
    ImportTally tally;
    ASSERT_TRUE(importIpadic(&tally)) << lastError;
    for (int r = 0; r < SKIP_REASON_COUNT; ++r)
        EXPECT_EQ(tally.skipped[r], expected[r]) << SKIP_REASON_NAMES[r];
    EXPECT_EQ(tally.read, 1 + static_cast<int64_t>(std::size(cases)));
    EXPECT_EQ(tally.written, 1);
    EXPECT_EQ(readFile(bucket(4)), imported(kana("u mi"), UMI));
    EXPECT_EQ(readFile(bucket(0)), "");
}

TEST_F(Import, ARepeatedPairIsWrittenOnceAtItsLowestCost) {
    writeFile(source + "/A.csv",
              row(KAISHA, 900, kana("KA I SI XYA")) + row(KAIGARA, 500, kana("KA I GA RA")) +
                  row(KAISHA, 100, kana("KA I SI XYA")) + row(KAISHA, 700, kana("KA I SI XYA")));
    ImportTally tally;
    ASSERT_TRUE(importIpadic(&tally)) << lastError;
    EXPECT_EQ(readFile(bucket(9)),
              imported(kana("ka i si xya"), KAISHA) + imported(kana("ka i ga ra"), KAIGARA));
    EXPECT_EQ(tally.duplicates, 2);
    EXPECT_EQ(tally.written, 2);
}

TEST_F(Import, LearnedLinesStayFirstAndAreNotAddedAgain) {
    // Learned: 学校 stored under a reading the module normalises on reading, and
    // a last line without its line end.
    const std::string learned = line(kana("ka ki"), KAKI) + line(kana("ga xtu ko u"), GAKKOU) +
                                kana("ka i si ya") + " " + KAISHA2;
    writeFile(bucket(9), learned);
    writeFile(source + "/A.csv", row(KAISHA, 300, kana("KA I SI XYA")) +
                                     row(GAKKOU, 100, kana("GA XTU KO U")) +
                                     row(KAISHA2, 200, kana("KA I SI XYA")));
    ImportTally tally;
    ASSERT_TRUE(importIpadic(&tally)) << lastError;
    const std::string merged = learned + "\r\n" + imported(kana("ka i si xya"), KAISHA);
    EXPECT_EQ(readFile(bucket(9)), merged);
    EXPECT_EQ(tally.present, 2);
    EXPECT_EQ(tally.written, 1);

    // Importing the same source again changes nothing.
    ASSERT_TRUE(importIpadic(&tally)) << lastError;
    EXPECT_EQ(readFile(bucket(9)), merged);
    EXPECT_EQ(tally.present, 3);
    EXPECT_EQ(tally.written, 0);
}

// What a killed import or a crashed module left: a stale X.new beside X is
// removed; an X.new without X (the module's complete rewrite, cut off before
// its move) is put in place, its lines kept.
// The module's X.new is its rewrite under way (or one cut off, which its next
// open finishes): the import never touches it, and refuses a bucket whose
// lines stand only in it rather than import over an empty one.
TEST_F(Import, TheModulesRewritesAreLeftToTheModule) {
    const std::string learned = line(kana("ka ki"), KAKI);
    const std::string rewriting = line(kana("ka ki"), "stale");
    writeFile(bucket(9), learned);
    writeFile(bucket(9) + ".new", rewriting);
    writeFile(source + "/A.csv", row(AI, 100, kana("A I")));
    ASSERT_TRUE(importIpadic(nullptr)) << lastError;
    EXPECT_EQ(readFile(bucket(9) + ".new"), rewriting);

    const std::string moving = line(kana("u mi"), UMI);
    std::filesystem::remove(bucket(4));  // deleted, its new content not yet moved in
    writeFile(bucket(4) + ".new", moving);
    const std::string before9 = readFile(bucket(9));
    EXPECT_FALSE(importIpadic(nullptr));
    EXPECT_NE(lastError.find("being rewritten by the input method"), std::string::npos)
        << lastError;
    EXPECT_FALSE(std::filesystem::exists(bucket(4)));
    EXPECT_EQ(readFile(bucket(4) + ".new"), moving);
    EXPECT_EQ(readFile(bucket(9)), before9);
}

TEST_F(Import, AFailureBeforeTheEndLeavesTheOldFilesWhole) {
    std::string learned9;
    for (int i = 0; i < 100; ++i) learned9 += line(kana("ka ki") + std::to_string(i), KAKI);
    const std::string learned4 = line(kana("u mi"), UMI);
    writeFile(source + "/A.csv", row(KAISHA, 300, kana("KA I SI XYA")) + row(AI, 100, kana("A I")) +
                                     row(UMI, 5, kana("U MI")));
    struct Case {
        const char* name;
        bool blockNewFile;       // a folder where bucket 9's new file would go
        int64_t failAfterBytes;  // the new files of buckets 0 to 8 fit, bucket 9's does not
    } cases[] = {{"unwritable new file", true, -1}, {"write failure", false, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root.host("Dic"));
        writeFile(bucket(9), learned9);
        writeFile(bucket(4), learned4);
        if (c.blockNewFile) std::filesystem::create_directories(temporaryPath(bucket(9)));
        WriteOptions options;
        options.failAfterBytes = c.failAfterBytes;
        EXPECT_FALSE(importIpadic(nullptr, options));
        EXPECT_NE(lastError, "");
        EXPECT_EQ(readFile(bucket(9)), learned9);
        EXPECT_EQ(readFile(bucket(4)), learned4);
        for (int b = 0; b < DICT_BUCKETS; ++b) {
            if (b != 4 && b != 9) {
                EXPECT_FALSE(std::filesystem::exists(bucket(b))) << b;
            }
            if (b != 9 || !c.blockNewFile) {
                EXPECT_FALSE(std::filesystem::exists(temporaryPath(bucket(b)))) << b;
            }
            // The module's own name for a rewrite in progress is never used.
            EXPECT_FALSE(std::filesystem::exists(bucket(b) + ".new")) << b;
        }
    }
}

TEST_F(Import, SkkOkuriNasiCandidatesInOrderWithoutAnnotations) {
    const std::string file = source + "/SKK-JISYO.test";
    writeFile(file,
              ";; -*- coding: euc-jp -*-\n"
              ";; okuri-ari entries.\n" +
                  euc(kana("a i")) + "s /" + euc(AI) +
                  "/\n"
                  ";; okuri-nasi entries.\n" +
                  euc(kana("ka i si xya")) + " /" + euc(KAISHA) + "/" + euc(KAISHA2) +
                  ";note/\n"
                  ";; a comment\n" +
                  euc(kana("u mi")) + " /" + euc(UMI) + ";sea/\n" + euc(kana("ka ki")) + " /" +
                  euc(KAKI_OYSTER) + "/" + euc(KAKI) + "/\n" + "nospace\n");
    ImportSet set;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(readSkk(file, set, nullptr, &error)) << error;
    ASSERT_TRUE(writeBuckets(set, WriteOptions(), nullptr, &error, &warnings)) << error;
    EXPECT_EQ(readFile(bucket(9)),
              imported(kana("ka i si xya"), KAISHA) + imported(kana("ka i si xya"), KAISHA2) +
                  imported(kana("ka ki"), KAKI_OYSTER) + imported(kana("ka ki"), KAKI));
    EXPECT_EQ(readFile(bucket(4)), imported(kana("u mi"), UMI));
    EXPECT_EQ(readFile(bucket(0)), "");  // あい (okuri-ari) is left out
    EXPECT_EQ(set.tally.read, 6);
    EXPECT_EQ(set.tally.skipped[SKIP_MALFORMED], 1);

    writeFile(file, euc(kana("u mi")) + " /" + euc(UMI) + "/\n");
    ImportSet none;
    EXPECT_FALSE(readSkk(file, none, nullptr, &error));
    EXPECT_NE(error.find("okuri-nasi"), std::string::npos);
}

// 見, 見る, 見れ, ミルク, 海, の, に, が, 、, ぬ, あいうえお
const std::string MI = codes("8CA9");
const std::string MIRU = MI + kana("ru");
const std::string MIRE = MI + kana("re");
const std::string MIRUKU = codes("837E 838B 834E");
const std::string TOUTEN = codes("8141");
const std::string AIUEO = kana("a i u e o");

class ImportWithModel : public Import {
  protected:
    // Imports the ipadic folder ordered by the model in the folder "model".
    bool importWithModel(const std::vector<test_model::Word>& words,
                         const std::vector<test_model::Pair>& pairs,
                         const PhraseLimits& limits = PhraseLimits()) {
        const std::string folder = root.host("model");
        std::filesystem::create_directories(folder);
        test_model::writeModel(folder, words, pairs);
        LanguageModel model;
        ModelWords known;
        ImportSet set;
        std::string error;
        std::vector<std::string> warnings;
        bool ok = readLanguageModel(folder, model, &error);
        if (ok) {
            modelWords(model, known);
            set.model = &known;
            ok = readIpadic(source, set, nullptr, &error);
        }
        if (ok) {
            addPhraseSeeds(model, known, set, limits);
            ok = writeBuckets(set, WriteOptions(), nullptr, &error, &warnings);
        }
        lastError = error;
        tally = set.tally;
        modelSkipped.assign(std::begin(known.skipped), std::end(known.skipped));
        noReading = known.noReading;
        return ok;
    }
    std::string phraseBucket(int b) const {
        static const char HEX[] = "0123456789ABCDEF";
        return root.host(std::string("Dic/phrase/phrase0") + HEX[b]);
    }
    ImportTally tally;
    std::vector<int64_t> modelSkipped;
    int64_t noReading = 0;
};

using test_model::costOf;

// Known words first by frequency, a shorter reading favoured (貝 before the
// likelier 会社), the keys of one pair summed (会社 under かいしゃ and がいしゃ
// outweighs 回社); the words the model lacks behind them by cost. A base form
// that conjugates goes by its stem (見る by 見); its other forms do not (見れ).
TEST_F(ImportWithModel, KnownWordsGoByFrequencyTheRestByCost) {
    writeFile(source + "/A.csv",
              row(KAISHA, 3000, kana("KA I SI XYA")) + row(KAISHA2, 1, kana("KA I SI XYA")) +
                  row(KAI, 9000, kana("KA I")) + row(KAKI, 50, kana("KA KI")) +
                  row(KAIGARA, 100, kana("KA I GA RA")) + row(GAKKOU, 2000, kana("GA XTU KO U")) +
                  row(MI, 500, kana("MI")) + row(MIRUKU, 10, kana("MI RU KU")) +
                  conjugatedRow(MIRU, 700, kana("MI RU"), ICHIDAN, BASE_FORM, MIRU) +
                  conjugatedRow(MIRE, 1, kana("MI RE"), ICHIDAN, HYPOTHETICAL, MIRU));
    ASSERT_TRUE(importWithModel({{key(kana("ka i si xya"), KAISHA), costOf(1e-3)},
                                 {key(kana("ga i si xya"), KAISHA), costOf(1e-3)},
                                 {key(kana("ka i si xya"), KAISHA2), costOf(1.5e-3)},
                                 {key(kana("ka i"), KAI), costOf(8e-4)},
                                 {key(kana("mi"), MI), costOf(1e-2)},
                                 {key(kana("mi ru ku"), MIRUKU), costOf(1e-4)}},
                                {}))
        << lastError;
    EXPECT_EQ(readFile(bucket(9)),
              imported(kana("ka i"), KAI) + imported(kana("ka i si xya"), KAISHA) +
                  imported(kana("ka i si xya"), KAISHA2) + imported(kana("ka ki"), KAKI) +
                  imported(kana("ka i ga ra"), KAIGARA) + imported(kana("ga xtu ko u"), GAKKOU));
    EXPECT_EQ(readFile(bucket(bucketOf(kana("mi").c_str()))),
              imported(kana("mi"), MI) + imported(kana("mi ru"), MIRU) +
                  imported(kana("mi ru ku"), MIRUKU) + imported(kana("mi re"), MIRE));
    EXPECT_EQ(tally.known, 6);
    EXPECT_EQ(tally.phrases, 0);
}

// The model writes a conjugated form as its stem and its ending (見 れ): a form
// goes by the stem's frequency times the ending's after the stem (見れ before
// ミルク), and one whose 2-gram the model lacks stays behind by cost (見ろ).
TEST_F(ImportWithModel, AConjugatedFormGoesByItsStemAndItsEnding) {
    const std::string miro = MI + kana("ro");
    writeFile(source + "/A.csv",
              row(MI, 500, kana("MI")) + row(MIRUKU, 10, kana("MI RU KU")) +
                  conjugatedRow(MIRU, 700, kana("MI RU"), ICHIDAN, BASE_FORM, MIRU) +
                  conjugatedRow(MIRE, 5, kana("MI RE"), ICHIDAN, HYPOTHETICAL, MIRU) +
                  conjugatedRow(miro, 1, kana("MI RO"), ICHIDAN, HYPOTHETICAL, MIRU));
    const std::string stem = key(kana("mi"), MI);
    ASSERT_TRUE(importWithModel({{stem, costOf(1e-2)},
                                 {key(kana("re"), kana("re")), costOf(1e-2)},
                                 {key(kana("ro"), kana("ro")), costOf(1e-2)},
                                 {key(kana("mi ru ku"), MIRUKU), costOf(1e-4)}},
                                {{stem, key(kana("re"), kana("re")), costOf(0.5)}}))
        << lastError;
    EXPECT_EQ(readFile(bucket(bucketOf(kana("mi").c_str()))),
              imported(kana("mi"), MI) + imported(kana("mi ru"), MIRU) +
                  imported(kana("mi re"), MIRE) + imported(kana("mi ru ku"), MIRUKU) +
                  imported(kana("mi ro"), miro));
    EXPECT_EQ(tally.known, 4);
}

// Proper nouns the model never saw go behind the common words of their reading
// (志摩 behind 縞, although likelier by cost; not behind 島々, read otherwise);
// those of organisations are left out (志摩スペイン村, which typing します would
// offer); one it knows stays by its frequency (島根), and so does a pair that is
// also a common noun (島市).
TEST_F(ImportWithModel, ProperNounsTheModelNeverSawGoLastOrAreLeftOut) {
    const std::string shima = codes("9387"), shima2 = codes("8E75 9680"), shima3 = codes("8ECC"),
                      shimane = codes("9387 8DAA"), shimajima = codes("9387 8158"),
                      village = shima2 + codes("8358 8379 8343 8393 91BA"),
                      shimaCo = codes("9387 8E73");
    writeFile(source + "/A.csv",
              posRow(shima, 500, kana("SI MA"), NOUN, COMMON, "*") +
                  posRow(shima2, 10, kana("SI MA"), NOUN, PROPER, REGION) +
                  posRow(village, 5, kana("SI MA SU PE I N MU RA"), NOUN, PROPER, ORGANISATION) +
                  posRow(shima3, 900, kana("SI MA"), NOUN, COMMON, "*") +
                  posRow(shimane, 700, kana("SI MA NE"), NOUN, PROPER, REGION) +
                  posRow(shimaCo, 1, kana("SI MA SI"), NOUN, PROPER, ORGANISATION) +
                  posRow(shimaCo, 2, kana("SI MA SI"), NOUN, COMMON, "*") +
                  posRow(shimajima, 2000, kana("SI MA ZI MA"), NOUN, COMMON, "*"));
    ASSERT_TRUE(importWithModel(
        {{key(kana("si ma"), shima), costOf(1e-3)}, {key(kana("si ma ne"), shimane), costOf(1e-3)}},
        {}))
        << lastError;
    EXPECT_EQ(readFile(bucket(bucketOf(kana("si").c_str()))),
              imported(kana("si ma"), shima) + imported(kana("si ma ne"), shimane) +
                  imported(kana("si ma si"), shimaCo) + imported(kana("si ma"), shima3) +
                  imported(kana("si ma"), shima2) + imported(kana("si ma zi ma"), shimajima));
    EXPECT_EQ(tally.properLast, 1);
    EXPECT_EQ(tally.properLeftOut, 1);
    EXPECT_NE(modelSummary(ModelWords(), tally)
                  .find("1 proper nouns it never saw put behind the common words of their reading "
                        "and 1 names of organisations left out"),
              std::string::npos);

    // Without a model nothing tells a known name from another: all stay, by cost.
    std::filesystem::remove_all(root.host("Dic"));
    ImportTally plain;
    ASSERT_TRUE(importIpadic(&plain)) << lastError;
    EXPECT_EQ(plain.properLast + plain.properLeftOut, 0);
    EXPECT_NE(readFile(bucket(bucketOf(kana("si").c_str()))).find(village), std::string::npos);
}

// Keys that give no word line are counted by their reason, as source entries are.
TEST_F(ImportWithModel, ModelKeysThatBreakTheLineRulesAreSkippedAndCounted) {
    writeFile(source + "/A.csv", row(UMI, 50, kana("U MI")));
    ASSERT_TRUE(importWithModel({{"<s>", 65535},
                                 {"/x", 100},
                                 {key(kana("u mi"), UMI), 100},
                                 {key(kana("u mi"), "") + "\xF0\x9F\x98\x80", 100},  // no CP932
                                 {key(kana("u"), "a b"), 100},
                                 {key(kana("u"), std::string(128, 'w')), 100}},
                                {}))
        << lastError;
    EXPECT_EQ(noReading, 2);
    EXPECT_EQ(modelSkipped[SKIP_NOT_CP932], 1);
    EXPECT_EQ(modelSkipped[SKIP_SPACE_OR_CONTROL], 1);
    EXPECT_EQ(modelSkipped[SKIP_TOO_LONG], 1);
    EXPECT_EQ(readFile(bucket(4)), imported(kana("u mi"), UMI));
    EXPECT_EQ(tally.known, 1);
}

// The likeliest next words of each context, as learning files them (the tail
// of a long previous word), behind the phrase lines the device holds; no
// punctuation, no word the word dictionary lacks, none below the threshold.
TEST_F(ImportWithModel, PhraseLinesForTheLikeliestNextWords) {
    writeFile(source + "/A.csv", row(KAISHA, 3000, kana("KA I SI XYA")) +
                                     row(kana("no"), 1, kana("NO")) +
                                     row(kana("ni"), 1, kana("NI")) +
                                     row(kana("ga"), 1, kana("GA")) + row(TOUTEN, 1, TOUTEN) +
                                     row(UMI, 50, kana("U MI")) + row(AIUEO, 9, kana("A I U E O")));
    const std::vector<test_model::Word> words = {{key(kana("ka i si xya"), KAISHA), costOf(1e-3)},
                                                 {key(kana("no"), kana("no")), costOf(0.03)},
                                                 {key(kana("ni"), kana("ni")), costOf(0.02)},
                                                 {key(kana("ga"), kana("ga")), costOf(0.02)},
                                                 {key(TOUTEN, TOUTEN), costOf(0.02)},
                                                 {key(kana("u mi"), UMI), costOf(1e-4)},
                                                 {key(kana("nu"), kana("nu")), costOf(1e-4)},
                                                 {key(AIUEO, AIUEO), costOf(1e-5)}};
    const std::string kaisha = key(kana("ka i si xya"), KAISHA);
    const std::vector<test_model::Pair> pairs = {
        {kaisha, key(kana("no"), kana("no")), costOf(0.4)},
        {kaisha, key(kana("ni"), kana("ni")), costOf(0.3)},
        {kaisha, key(TOUTEN, TOUTEN), costOf(0.35)},
        {kaisha, key(kana("ga"), kana("ga")), costOf(0.05)},
        {kaisha, key(kana("u mi"), UMI), costOf(0.01)},
        {kaisha, key(kana("nu"), kana("nu")), costOf(0.1)},
        {key(AIUEO, AIUEO), key(kana("no"), kana("no")), costOf(0.5)}};
    const int kaishaBucket = bucketOf(KAISHA.c_str());
    const int tailBucket = bucketOf(kana("i").c_str());
    const std::string learned = KAISHA + " " + kana("ga") + " " + kana("ka") + "\r\n" + KAISHA +
                                " " + kana("ni") + " " + kana("ni") + "\r\n";
    writeFile(phraseBucket(kaishaBucket), learned);
    PhraseLimits limits;
    limits.perContext = 2;
    ASSERT_TRUE(importWithModel(words, pairs, limits)) << lastError;
    EXPECT_EQ(readFile(phraseBucket(kaishaBucket)),
              learned + KAISHA + " " + kana("no") + " " + kana("no") + "\r\n");
    EXPECT_EQ(readFile(phraseBucket(tailBucket)),
              kana("i u e o") + " " + kana("no") + " " + kana("no") + "\r\n");
    EXPECT_EQ(tally.phrases, 2);
    EXPECT_EQ(tally.phrasesPresent, 1);

    // A context whose lines do not all fit its bucket's room gets none; another
    // bucket's room is its own.
    std::filesystem::remove_all(root.host("Dic"));
    limits.bucketBytes = static_cast<int64_t>(KAISHA.size() * 2 + 2 * 4 + 4 * 2) - 1;
    ASSERT_TRUE(importWithModel(words, pairs, limits)) << lastError;
    EXPECT_EQ(readFile(phraseBucket(kaishaBucket)), "");
    EXPECT_EQ(readFile(phraseBucket(tailBucket)),
              kana("i u e o") + " " + kana("no") + " " + kana("no") + "\r\n");
}

}  // namespace
