#include "dictionary/learning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/settings_writer.h"
#include "dictionary/test_dict_fixture.h"
#include "platform/test_hooks.h"

namespace yomibo {

namespace {

// Shift-JIS characters (kept apart so that no hex escape runs into a letter).
const std::string A = "\x82\xA0", I = "\x82\xA2", U = "\x82\xA4", E = "\x82\xA6", O = "\x82\xA8";
const std::string KA = "\x82\xA9", GA = "\x82\xAA", KI = "\x82\xAB", KU = "\x82\xAD",
                  KO = "\x82\xB1", TSU = "\x82\xC2", SMALL_TSU = "\x82\xC1", TE = "\x82\xC4",
                  N = "\x82\xF1", YO = "\x82\xE6", SMALL_YO = "\x82\xE5", KATA_KA = "\x83\x4A";
const std::string GAKU = "\x8A\x77", KOU = "\x8D\x5A", KAN = "\x8A\xBF", JI = "\x8E\x9A",
                  GO = "\x8C\xEA", KON = "\x8D\xA1", NICHI = "\x93\xFA", TEN = "\x93\x56",
                  KI_KANJI = "\x8B\x43";

// Buckets: the low four bits of a two-byte key's second byte.
constexpr int BUCKET_A = 0, BUCKET_I = 2, BUCKET_U = 4, BUCKET_GAKU = 7, BUCKET_KA = 9;

std::string line(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
    return text + "\r\n";
}

// The phrase 学校 → 漢字 (かき) and the word かき → 漢字, each beside another line.
const std::string PREVIOUS = GAKU + KOU, WORD = KAN + JI, READING = KA + KI;
const std::string OTHER_PHRASE = line({PREVIOUS, GO, KA + KU});
const std::string TARGET_PHRASE = line({PREVIOUS, WORD, READING});
const std::string OTHER_WORD = line({KA + KU, GO});
const std::string TARGET_WORD = line({READING, WORD});

class LearningTest : public DictFixture {
  protected:
    // learnWord with the previous word held in learnedWord, as the panel chains it.
    const char* learnAfter(const std::string& previous, const std::string& word,
                           const std::string& typed, int registerMode) {
        std::snprintf(learnedWord, LEARN_WORD_SIZE, "%s", previous.c_str());
        return learnWord(learnedWord, word.c_str(), typed.c_str(), registerMode);
    }
};

enum After { UNCHANGED, TARGET_FIRST };

struct OutcomeCase {
    const char* name;
    int registerMode;
    int saveDic;
    bool phrasePresent;
    bool wordPresent;
    After phraseAfter;
    After wordAfter;
    bool learned;
};

// One row per situation of the outcomes: moved or written lines stand first.
const OutcomeCase OUTCOMES[] = {
    {"both present, commit", 0, 0, true, true, TARGET_FIRST, TARGET_FIRST, true},
    {"both present, register", 1, 0, true, true, TARGET_FIRST, TARGET_FIRST, true},
    {"both absent, commit, saveDic on", 0, 1, false, false, TARGET_FIRST, TARGET_FIRST, true},
    {"phrase found, word absent, saveDic on", 0, 1, true, false, TARGET_FIRST, UNCHANGED, true},
    {"both absent, commit, saveDic off", 0, 0, false, false, UNCHANGED, UNCHANGED, false},
    {"word present, saveDic off", 0, 0, false, true, UNCHANGED, TARGET_FIRST, true},
    {"both absent, register", 1, 0, false, false, UNCHANGED, TARGET_FIRST, true},
    {"both absent, register, saveDic on", 1, 1, false, false, UNCHANGED, TARGET_FIRST, true},
    {"phrase found, word absent, register", 1, 0, true, false, TARGET_FIRST, UNCHANGED, true},
};

TEST_F(LearningTest, OutcomesOfEverySituation) {
    for (const OutcomeCase& c : OUTCOMES) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string phraseBefore = OTHER_PHRASE + (c.phrasePresent ? TARGET_PHRASE : "");
        const std::string wordBefore = OTHER_WORD + (c.wordPresent ? TARGET_WORD : "");
        writeBucket("phrase", BUCKET_GAKU, phraseBefore);
        writeBucket("word", BUCKET_KA, wordBefore);
        openAll();
        writableSettings().saveDic = c.saveDic;

        const char* result = learnAfter(PREVIOUS, WORD, READING, c.registerMode);

        EXPECT_EQ(bucketBytes("phrase", BUCKET_GAKU),
                  c.phraseAfter == UNCHANGED ? phraseBefore : TARGET_PHRASE + OTHER_PHRASE);
        EXPECT_EQ(bucketBytes("word", BUCKET_KA),
                  c.wordAfter == UNCHANGED ? wordBefore : TARGET_WORD + OTHER_WORD);
        if (c.learned) {
            EXPECT_EQ(result, learnedWord);
            EXPECT_EQ(std::string(learnedWord), WORD);
        } else {
            EXPECT_EQ(result, nullptr);
        }
    }
}

// An imported line keeps its true reading when a commit moves it to the front
// (typed as がき or as かき alike); a word the bucket lacks is written with two
// fields, whatever was typed.
TEST_F(LearningTest, ALineWithItsTrueReadingMovesWholeAndNewLinesHaveTwoFields) {
    const std::string imported = line({READING, WORD, GA + KI});
    const std::string plain = line({KA + KU, GO, "="});
    writeBucket("word", BUCKET_KA, plain + imported);
    openAll();
    writableSettings().saveDic = 1;
    EXPECT_NE(learnWord(nullptr, WORD.c_str(), (GA + KI).c_str(), 0), nullptr);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), imported + plain);
    EXPECT_NE(learnWord(nullptr, GO.c_str(), (KA + KU).c_str(), 0), nullptr);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), plain + imported);
    EXPECT_NE(learnWord(nullptr, TEN.c_str(), (GA + KU).c_str(), 0), nullptr);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), line({KA + KU, TEN}) + plain + imported);
}

// A rewrite that fails (here each bucket's move into place) is not reported:
// both buckets stay as they were, the word still counts as learned (it stands
// as the next commit's context), and the next commit learns as ever.
TEST_F(LearningTest, FailedRewritesLoseNothingAndAreNotReported) {
    const OutcomeCase* rewriting[] = {&OUTCOMES[0], &OUTCOMES[2], &OUTCOMES[6]};
    for (const OutcomeCase* c : rewriting) {
        SCOPED_TRACE(c->name);
        TearDown();
        SetUp();
        const std::string phraseBefore = OTHER_PHRASE + (c->phrasePresent ? TARGET_PHRASE : "");
        const std::string wordBefore = OTHER_WORD + (c->wordPresent ? TARGET_WORD : "");
        writeBucket("phrase", BUCKET_GAKU, phraseBefore);
        writeBucket("word", BUCKET_KA, wordBefore);
        openAll();
        writableSettings().saveDic = c->saveDic;
        ceInjectFileFault(CE_FAULT_MOVE, 1, -1);
        ceInjectFileFault(CE_FAULT_MOVE, 2, -1);

        EXPECT_EQ(learnAfter(PREVIOUS, WORD, READING, c->registerMode), learnedWord);
        ceClearFileFaults();
        EXPECT_EQ(std::string(learnedWord), WORD);
        EXPECT_EQ(bucketBytes("phrase", BUCKET_GAKU), phraseBefore);
        EXPECT_EQ(bucketBytes("word", BUCKET_KA), wordBefore);

        EXPECT_EQ(learnAfter(PREVIOUS, WORD, READING, c->registerMode), learnedWord);
        EXPECT_EQ(bucketBytes("phrase", BUCKET_GAKU),
                  c->phraseAfter == UNCHANGED ? phraseBefore : TARGET_PHRASE + OTHER_PHRASE);
        EXPECT_EQ(bucketBytes("word", BUCKET_KA),
                  c->wordAfter == UNCHANGED ? wordBefore : TARGET_WORD + OTHER_WORD);
    }
}

// What the failure leaves for the panel to tell: a line learnWord meant to write and
// could not marks the record, until the next call.
TEST_F(LearningTest, AFailedWriteIsMarkedUntilTheNextCall) {
    writeBucket("word", BUCKET_KA, OTHER_WORD);
    openAll();
    ceInjectFileFault(CE_FAULT_MOVE, 1, -1);
    EXPECT_EQ(learnAfter(PREVIOUS, WORD, READING, 1), learnedWord);
    ceClearFileFaults();
    EXPECT_TRUE(dictionaryState().learnWriteFailed);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), OTHER_WORD);
    EXPECT_EQ(learnAfter(PREVIOUS, WORD, READING, 1), learnedWord);
    EXPECT_FALSE(dictionaryState().learnWriteFailed);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), TARGET_WORD + OTHER_WORD);
    // Found and moved: nothing to write, nothing failed.
    ceInjectFileFault(CE_FAULT_MOVE, 1, -1);
    EXPECT_EQ(learnAfter(PREVIOUS, WORD, READING, 1), learnedWord);
    ceClearFileFaults();
    EXPECT_FALSE(dictionaryState().learnWriteFailed);
}

TEST_F(LearningTest, FirstCommitLearnsOnlyTheWord) {
    openAll();
    writableSettings().saveDic = 1;
    const std::string phraseBefore = allBuckets("phrase");
    EXPECT_EQ(learnWord(nullptr, WORD.c_str(), READING.c_str(), 0), learnedWord);
    EXPECT_EQ(learnWord("", WORD.c_str(), READING.c_str(), 0), learnedWord);
    EXPECT_EQ(allBuckets("phrase"), phraseBefore);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), TARGET_WORD);  // found the second time
}

TEST_F(LearningTest, EmptyReadingTouchesNoFile) {
    writeBucket("phrase", BUCKET_GAKU, OTHER_PHRASE + TARGET_PHRASE);
    writeBucket("word", 0, OTHER_WORD);
    openAll();
    writableSettings().saveDic = 1;
    const std::string phraseBefore = allBuckets("phrase"), wordBefore = allBuckets("word");
    EXPECT_EQ(learnAfter(PREVIOUS, WORD, "", 0), nullptr);
    EXPECT_EQ(learnAfter(PREVIOUS, WORD, "", 1), nullptr);
    EXPECT_EQ(allBuckets("phrase"), phraseBefore);
    EXPECT_EQ(allBuckets("word"), wordBefore);
}

// A word neither known nor learned breaks the chain: the next commit has no
// previous word, so it learns no phrase even with learning on.
TEST_F(LearningTest, UnlearnedWordBreaksTheContextChain) {
    openAll();
    const char* result = learnWord(nullptr, WORD.c_str(), READING.c_str(), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), "");
    writableSettings().saveDic = 1;
    const std::string next = GO;
    EXPECT_EQ(learnWord(result, next.c_str(), (KA + KU).c_str(), 0), learnedWord);
    for (int b = 0; b < DICT_BUCKETS; ++b) EXPECT_EQ(bucketBytes("phrase", b), "") << b;
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), OTHER_WORD);
}

struct RefusalCase {
    const char* name;
    std::string word;
    std::string reading;
};

// Registration hands over the whole pending text; a word that would break the
// word dictionary's line format, or not fit its buffers, is refused.
TEST_F(LearningTest, WordsThatWouldBreakTheLineFormatAreRefused) {
    const std::string longest(LEARN_WORD_SIZE - 1, 'w');
    const RefusalCase refused[] = {
        {"space", KAN + " " + JI, READING},
        {"CR", KAN + "\r", READING},
        {"LF", "\n" + KAN, READING},
        {"tab", KAN + "\t" + JI, READING},
        {"control byte", KAN + "\x1F", READING},
        {"DEL byte in the word", KAN + "\x7F", READING},
        {"DEL byte in the reading", KAN, READING + "\x7F"},
        {"128 bytes", longest + "w", READING},
        {"line of 257 bytes", longest, std::string(LEARN_LINE_SIZE - 4 - longest.size() + 1, 'r')},
        // Malformed Shift-JIS: the reader would skip the line.
        {"lone lead byte ending the reading", KAN, TSU + "\x82"},
        {"lone lead byte ending the word", KAN + "\x82", READING},
        {"reproducer: 82 c2 82 20 83 62 82 0d 0a", "\x83\x62\x82", "\x82\xC2\x82"},
        {"lead byte before a non-trail byte", KAN + "\x82\x7F", READING},
        {"lead byte before an ASCII letter's range gap", "\x82\x3F" + JI, READING},
        {"lead byte in the reading before 0xFD", KAN, KA + "\x82\xFD"},
    };
    writeBucket("phrase", BUCKET_GAKU, OTHER_PHRASE);
    writeBucket("word", BUCKET_KA, OTHER_WORD);
    openAll();
    writableSettings().saveDic = 1;
    const std::string phraseBefore = allBuckets("phrase"), wordBefore = allBuckets("word");
    for (const RefusalCase& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLearnableWord(c.word.c_str(), c.reading.c_str()), 0);
        EXPECT_EQ(learnAfter(PREVIOUS, c.word, c.reading, 1), nullptr);
        EXPECT_EQ(learnAfter(PREVIOUS, c.word, c.reading, 0), nullptr);
        EXPECT_EQ(allBuckets("phrase"), phraseBefore);
        EXPECT_EQ(allBuckets("word"), wordBefore);
    }

    // The largest line that fits: 127 + 1 + 125 + CR LF + zero = 256 bytes.
    const std::string fitting(LEARN_LINE_SIZE - 4 - longest.size(), 'r');
    EXPECT_EQ(isLearnableWord(longest.c_str(), fitting.c_str()), 1);
    EXPECT_EQ(learnAfter(PREVIOUS, longest, fitting, 1), learnedWord);
    EXPECT_EQ(std::string(learnedWord), longest);
    EXPECT_EQ(bucketBytes("word", 0), line({fitting, longest}));
}

// With learning on, a word whose word line fits but whose phrase line (the
// context key added) would not is learned as a word only.
TEST_F(LearningTest, PhraseLineThatWouldNotFitIsNotWritten) {
    const std::string longest(LEARN_WORD_SIZE - 1, 'w');
    const std::string typed(LEARN_LINE_SIZE - 4 - longest.size() - 2, 'r');
    openAll();
    writableSettings().saveDic = 1;
    EXPECT_EQ(learnAfter(PREVIOUS, longest, typed, 0), learnedWord);
    EXPECT_EQ(bucketBytes("phrase", BUCKET_GAKU), "");
    EXPECT_EQ(bucketBytes("word", 0), line({typed, longest}));
}

struct TailCase {
    std::string previous;
    std::string contextKey;
    int bucket;
};

TEST_F(LearningTest, PreviousWordIsLearnedByItsTailOfAtMostEightBytes) {
    const TailCase tails[] = {
        {A + I + U + E + O, I + U + E + O, BUCKET_I},
        {"a" + A + I + U + E, A + I + U + E, BUCKET_A},
        {A + I + U + E + O + "a", U + E + O + "a", BUCKET_U},
    };
    writeBucket("phrase", BUCKET_U, OTHER_PHRASE + line({U + E + O + "a", KAN, READING}));
    openAll();
    writableSettings().saveDic = 1;
    for (const TailCase& c : tails) {
        SCOPED_TRACE(c.contextKey);
        EXPECT_EQ(learnAfter(c.previous, KAN, READING, 0), learnedWord);
        // Written at the front, or (うえおa) found by its tail and moved there.
        const std::string learned = line({c.contextKey, KAN, READING});
        EXPECT_EQ(bucketBytes("phrase", c.bucket).substr(0, learned.size()), learned);
    }
    EXPECT_EQ(bucketBytes("phrase", BUCKET_U),
              line({U + E + O + "a", KAN, READING}) + OTHER_PHRASE);
}

// がっこう and a line stored as かつこう are the same reading.
TEST_F(LearningTest, ReadingsAreComparedNormalised) {
    const std::string stored = KA + TSU + KO + U;
    const std::string typed = GA + SMALL_TSU + KO + U;
    const std::string school = GAKU + KOU;
    writeBucket("phrase", 1, OTHER_PHRASE + line({KON + NICHI, school, stored}));
    writeBucket("word", BUCKET_KA, OTHER_WORD + line({stored, school}));
    openAll();
    writableSettings().saveDic = 1;
    EXPECT_EQ(learnAfter(KON + NICHI, school, typed, 0), learnedWord);
    EXPECT_EQ(bucketBytes("phrase", 1), line({KON + NICHI, school, stored}) + OTHER_PHRASE);
    EXPECT_EQ(bucketBytes("word", BUCKET_KA), line({stored, school}) + OTHER_WORD);
}

// learnablePhrase names exactly the line learnWord writes into a fresh phrase
// dictionary, and refuses exactly what learnWord does not write.
TEST_F(LearningTest, LearnablePhraseIsTheLineLearningWrites) {
    const std::string longest(LEARN_WORD_SIZE - 1, 'w');
    const std::string tooLongTyped(LEARN_LINE_SIZE - 4 - longest.size() - 2, 'r');
    struct Case {
        const char* name;
        std::string previous, word, typed;
    } cases[] = {
        {"tail of a long previous word", A + I + U + E + O, KAN, GA + SMALL_TSU + KO + U},
        {"single byte at the end", A + I + U + E + O + "a", KAN + JI, KA + KI},
        {"no previous word", "", KAN, KA},
        {"space in the word", PREVIOUS, "a b", KA},
        {"empty reading", PREVIOUS, KAN, ""},
        {"line too long", PREVIOUS, longest, tooLongTyped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDictionaries();
        for (int b = 0; b < DICT_BUCKETS; ++b) std::filesystem::remove(bucketPath("phrase", b));
        resetModuleState();
        openAll();
        writableSettings().saveDic = 1;
        char context[READING_SIZE] = {}, normal[READING_SIZE] = {};
        int learnable =
            learnablePhrase(c.previous.c_str(), c.word.c_str(), c.typed.c_str(), context, normal);
        learnAfter(c.previous, c.word, c.typed, 0);
        std::string written;
        closeDictionaries();
        for (int b = 0; b < DICT_BUCKETS; ++b) written += bucketBytes("phrase", b);
        EXPECT_EQ(written, learnable ? line({context, c.word, normal}) : "");
    }
}

}  // namespace

}  // namespace yomibo
