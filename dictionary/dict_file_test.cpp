#include "dictionary/dict_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/module_state.h"
#include "common/settings_writer.h"
#include "dictionary/bucket_image.h"
#include "dictionary/dictionary_state_internal.h"
#include "dictionary/learning.h"
#include "platform/files.h"
#include "platform/test_hooks.h"
#include "tests/reference/line_reader.h"

namespace yomibo {

namespace {

// The tests work the two file sets directly.
DictFileSet& phraseDict = writableDictionaryState().phraseDict;
DictFileSet& wordDict = writableDictionaryState().wordDict;
size_t& bucketImageStep = writableDictionaryState().bucketImageStep;

// あ か が 漢 in Shift-JIS.
const std::string A = "\x82\xA0", KA = "\x82\xA9", GA = "\x82\xAA", KAN = "\x8A\xBF";

void setBaseDir(const std::u16string& dir) {
    std::fill(std::begin(writableSettings().baseDir), std::end(writableSettings().baseDir), 0);
    dir.copy(writableSettings().baseDir, BASE_DIR_UNITS - 1);
}

// A fresh device root holding \Dic\phrase and \Dic\word; baseDir is \Dic.
class DictFiles : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/yomibo-dict-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_TRUE(ceSetDeviceRoot(root.c_str()));
        ASSERT_TRUE(CreateDirectoryW(u"\\Dic", nullptr));
        ASSERT_TRUE(CreateDirectoryW(u"\\Dic\\phrase", nullptr));
        ASSERT_TRUE(CreateDirectoryW(u"\\Dic\\word", nullptr));
        setBaseDir(u"\\Dic");
        ceClearFileFaults();
    }
    void TearDown() override {
        ceClearFileFaults();
        closeDictionaries();
        std::filesystem::remove_all(root);
    }

    std::string hostPath(const std::string& stem, const char* suffix) const {
        return root + "/Dic/" + stem + "/" + stem + suffix;
    }
    void writeHost(const std::string& path, const std::string& content) const {
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string readHost(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Word bucket 0 (ASCII keys) with the given content, selected.
    void wordBucket0(const std::string& content) {
        writeHost(word00(), content);
        ASSERT_TRUE(selectBucket(DICT_WORD, 0));
    }
    std::string word00() const { return hostPath("word", "00"); }
    // The word reader, as the plain scan left it.
    LineReader& reader = lineReader(DICT_WORD);
    // Where learning's lookup found a line.
    LineAt found;

    // Every word line of the selected bucket as "reading|word".
    std::vector<std::string> readAllWordLines() {
        std::vector<std::string> lines;
        char readingField[DICT_FIELD_SIZE], wordField[DICT_FIELD_SIZE];
        while (readWordLine(readingField, wordField))
            lines.push_back(std::string(readingField) + "|" + wordField);
        return lines;
    }
    // Parses word lines until the one whose reading is `key`.
    bool findWordLine(const std::string& key) {
        char readingField[DICT_FIELD_SIZE], wordField[DICT_FIELD_SIZE];
        while (readWordLine(readingField, wordField))
            if (key == readingField) return true;
        return false;
    }

    std::string root;
};

// Word lines "rNNNN wNNNN...\r\n" of varied lengths; the last one padded so
// that the whole text is exactly `total` bytes (total >= 16).
std::vector<std::string> makeLines(size_t total) {
    std::vector<std::string> lines;
    size_t used = 0;
    for (int i = 0;; ++i) {
        char head[32];
        snprintf(head, sizeof head, "r%04d w%04d", i, i);
        std::string line = std::string(head) + std::string(i % 7, 'x') + "\r\n";
        if (used + line.size() + 16 > total) {
            line = std::string(head) + std::string(total - used - 13, 'y') + "\r\n";
            lines.push_back(line);
            return lines;
        }
        used += line.size();
        lines.push_back(line);
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

// "reading|word" of a stored word line.
std::string fieldsOf(const std::string& line) {
    std::string s = line.substr(0, line.size() - 2);
    s[s.find(' ')] = '|';
    return s;
}

TEST(BucketOf, SecondByteOfALeadingTwoByteCharacter) {
    EXPECT_EQ(bucketOf(A.c_str()), 0);
    EXPECT_EQ(bucketOf(KA.c_str()), 9);
    EXPECT_EQ(bucketOf(GA.c_str()), 10);
    EXPECT_EQ(bucketOf(KAN.c_str()), 15);
    EXPECT_EQ(bucketOf(("k" + KA).c_str()), 0);
    EXPECT_EQ(bucketOf(""), 0);
}

TEST(BucketPath, FormatsUpperCaseHexAndRefusesWhatDoesNotFit) {
    WCHAR path[DICT_PATH_UNITS];
    ASSERT_TRUE(formatBucketPath(u"\\Dic", DICT_STEM_WORD, 10, path));
    EXPECT_EQ(std::u16string(path), u"\\Dic\\word\\word0A");
    ASSERT_TRUE(formatBucketPath(u"\\Dic", DICT_STEM_PHRASE, 0, path));
    EXPECT_EQ(std::u16string(path), u"\\Dic\\phrase\\phrase00");
    // "\word\word0F" adds 12 units: 247 + 12 + terminator is exactly 260.
    std::u16string base(247, u'd');
    ASSERT_TRUE(formatBucketPath(base.c_str(), DICT_STEM_WORD, 15, path));
    EXPECT_EQ(std::u16string(path).size(), 259u);
    base += u'd';
    EXPECT_FALSE(formatBucketPath(base.c_str(), DICT_STEM_WORD, 15, path));
    EXPECT_EQ(path[0], 0);
}

// A directory that ends with its backslash (the root, or "\Dic\" as the options dialog
// takes it) gets no second one: a doubled separator is no device path.
TEST(BucketPath, ADirectoryEndingWithABackslashGetsNoSecond) {
    WCHAR path[DICT_PATH_UNITS];
    ASSERT_TRUE(formatBucketPath(u"\\Dic\\", DICT_STEM_WORD, 10, path));
    EXPECT_EQ(std::u16string(path), u"\\Dic\\word\\word0A");
    ASSERT_TRUE(formatBucketPath(u"\\", DICT_STEM_PHRASE, 1, path));
    EXPECT_EQ(std::u16string(path), u"\\phrase\\phrase01");
}

TEST_F(DictFiles, BucketTenIsNamedWithUpperCaseHex) {
    ASSERT_TRUE(selectWordBucket(GA.c_str()));
    EXPECT_EQ(reader.bucket, 10);
    EXPECT_TRUE(std::filesystem::exists(hostPath("word", "0A")));
    EXPECT_FALSE(std::filesystem::exists(hostPath("word", "0a")));
    ASSERT_TRUE(selectPhraseBucket("x"));
    EXPECT_TRUE(std::filesystem::exists(hostPath("phrase", "00")));
}

TEST_F(DictFiles, ReaderTakesTheWholeFileOfEverySize) {
    for (size_t size : {0, 1, 2047, 2048, 2049, 65536, 65537, 200000}) {
        std::string content;
        for (size_t i = 0; i < size; ++i) content += static_cast<char>('a' + i * 7 % 26);
        wordBucket0(content);
        EXPECT_EQ(reader.bytes, content) << "size " << size;
    }
}

TEST_F(DictFiles, EveryLineIsReadOnceAt2048And2049Bytes) {
    for (size_t size : {2048, 2049}) {
        std::vector<std::string> lines = makeLines(size);
        ASSERT_EQ(joined(lines).size(), size);
        wordBucket0(joined(lines));
        std::vector<std::string> expected;
        for (const std::string& line : lines) expected.push_back(fieldsOf(line));
        EXPECT_EQ(readAllWordLines(), expected) << "size " << size;
    }
}

TEST_F(DictFiles, LinePositionsAndLengthsCountCrLf) {
    wordBucket0("ab cd\r\nefg h\r\n");
    char r[DICT_FIELD_SIZE], w[DICT_FIELD_SIZE];
    ASSERT_TRUE(readWordLine(r, w));
    EXPECT_EQ(reader.lineStart, 0);
    EXPECT_EQ(reader.lineLength, 7);
    ASSERT_TRUE(readWordLine(r, w));
    EXPECT_EQ(reader.lineStart, 7);
    EXPECT_EQ(reader.lineLength, 7);
    EXPECT_FALSE(readWordLine(r, w));
    EXPECT_EQ(reader.lineLength, 0);
}

TEST_F(DictFiles, EmptyFileReadsNothingAndTakesAnInsertedLine) {
    wordBucket0("");
    EXPECT_TRUE(readAllWordLines().empty());
    EXPECT_FALSE(moveLastLineToFront(DICT_WORD));
    ASSERT_TRUE(writeWordLine("ab", "cd"));
    EXPECT_EQ(readHost(word00()), "ab cd\r\n");
}

TEST_F(DictFiles, EmptyLineOrLeadingSpaceEndsTheScan) {
    for (const char* stop : {"\r\n", " z w\r\n", "\n"}) {
        wordBucket0(std::string("a x\r\n") + stop + "b y\r\n");
        EXPECT_EQ(readAllWordLines(), std::vector<std::string>{"a|x"}) << stop;
        EXPECT_FALSE(moveLastLineToFront(DICT_WORD)) << "nothing parsed to move";
    }
}

TEST_F(DictFiles, CrIsDroppedFromFieldsButCountedInTheLine) {
    wordBucket0("a\rb c\rd\r\n");
    char r[DICT_FIELD_SIZE], w[DICT_FIELD_SIZE];
    ASSERT_TRUE(readWordLine(r, w));
    EXPECT_STREQ(r, "ab");
    EXPECT_STREQ(w, "cd");
    EXPECT_EQ(reader.lineLength, 9);
}

TEST_F(DictFiles, PhraseLineIgnoresAFourthFieldButMovesTheWholeLine) {
    const std::string first = "p q r\r\n", fourth = "c w r extra\r\n";
    writeHost(hostPath("phrase", "00"), first + fourth);
    ASSERT_TRUE(selectPhraseBucket("c"));
    char c[DICT_FIELD_SIZE], w[DICT_FIELD_SIZE], r[DICT_FIELD_SIZE];
    ASSERT_TRUE(readPhraseLine(c, w, r));
    ASSERT_TRUE(readPhraseLine(c, w, r));
    EXPECT_STREQ(c, "c");
    EXPECT_STREQ(w, "w");
    EXPECT_STREQ(r, "r");
    ASSERT_TRUE(moveLastLineToFront(DICT_PHRASE));
    EXPECT_EQ(readHost(hostPath("phrase", "00")), fourth + first);
}

// A word line's third field is its true reading, through the reader and the
// search's visit alike: "=" is the reading itself; a field too long for one is
// none, and the line is not skipped. Grouped, the visit gives the first group's
// lines, then the others, each in file order, and stops where the visitor does,
// whether the bucket is indexed or served by a scan.
TEST_F(DictFiles, WordLinesGiveTheirTrueReadingAndVisitInTwoGroups) {
    const std::string &K = KA, &G = GA, KATA_G = "\x83\x4B";
    const std::string content = K + " w1 " + G + "\r\n" + K + " w2 =\r\n" + K + " w3\r\n" + K +
                                " w4 " + std::string(130, 'z') + "\r\n" + K + " w5 " + G +
                                " extra\r\n" + KATA_G + " w6 =\r\n";
    using Line = std::vector<std::string>;
    const std::vector<Line> expected = {{K, "w1", G},  {K, "w2", K}, {K, "w3", ""},
                                        {K, "w4", ""}, {K, "w5", G}, {K, "w6", K}};
    writeHost(hostPath("word", "09"), content);
    ASSERT_TRUE(selectWordBucket(K.c_str()));
    char r[DICT_FIELD_SIZE], w[DICT_FIELD_SIZE], t[DICT_FIELD_SIZE];
    std::vector<Line> read;
    while (readWordLine(r, w, t)) read.push_back({r, w, t});
    EXPECT_EQ(read, expected);

    struct Visit {
        std::vector<Line> lines;
        size_t stopAt = 99;
    };
    DictLineVisit collect = [](void* context, const DictLine& line) {
        auto& v = *static_cast<Visit*>(context);
        v.lines.push_back({line.reading, line.word, line.trueReading});
        return v.lines.size() < v.stopAt;
    };
    DictLineVisit voiced = [](void*, const DictLine& line) {
        return std::string(line.trueReading) == "\x82\xAA";
    };
    const size_t defaultStep = bucketImageStep;
    for (size_t step : {defaultStep, static_cast<size_t>(16)}) {
        SCOPED_TRACE("index step " + std::to_string(step));
        bucketImageStep = step;
        closeDictionaries();
        Visit all;
        ASSERT_TRUE(visitWordLines(K.c_str(), K.c_str(), collect, &all));
        EXPECT_EQ(all.lines, expected);
        Visit grouped;
        ASSERT_TRUE(visitWordLines(K.c_str(), K.c_str(), collect, &grouped, voiced));
        EXPECT_EQ(grouped.lines, (std::vector<Line>{expected[0], expected[4], expected[1],
                                                    expected[2], expected[3], expected[5]}));
        Visit stopped;
        stopped.stopAt = 1;
        ASSERT_TRUE(visitWordLines(K.c_str(), K.c_str(), collect, &stopped, voiced));
        EXPECT_EQ(stopped.lines, (std::vector<Line>{expected[0]}));
    }
    bucketImageStep = defaultStep;
}

// A commit keeps the bucket's image: the next lookup finds the image the
// commit patched, an indexed one does no indexing step and one under
// construction goes on from where it stood, and it gives what the line reader
// gives.
TEST_F(DictFiles, ACommitKeepsTheImageAndItsIndexing) {
    const std::string content = joined(makeLines(20000));
    struct Case {
        const char* name;
        size_t step;
        int line;  // the line moved; -1: a new line inserted
    };
    const size_t defaultStep = bucketImageStep;
    for (const Case& c :
         {Case{"indexed, a move", defaultStep, 500}, Case{"indexed, an insert", defaultStep, -1},
          Case{"under construction, a move of a parsed line", 4000, 10},
          Case{"under construction, a move of a line not yet parsed", 4000, 900},
          Case{"under construction, an insert", 4000, -1}}) {
        SCOPED_TRACE(c.name);
        bucketImageStep = c.step;
        closeDictionaries();
        writeHost(word00(), content);
        ASSERT_NE(wordDict.image(0), nullptr);
        ASSERT_NE(wordDict.image(0), nullptr);
        char reading[16], word[32];
        snprintf(reading, sizeof reading, "r%04d", c.line);
        snprintf(word, sizeof word, "w%04d%s", c.line,
                 std::string(c.line >= 0 ? c.line % 7 : 0, 'x').c_str());
        if (c.line >= 0) {
            ASSERT_TRUE(yomibo::findWordLine(reading, word, &found));
        }
        const BucketImage* image = wordDict.images[0].get();
        ASSERT_NE(image, nullptr);
        const bool ready = image->ready();
        EXPECT_EQ(ready, c.step == defaultStep);
        const size_t progress = image->indexedBytes();
        if (!ready && c.line >= 0) {
            EXPECT_EQ(progress < content.find(reading), c.line == 900);
        }
        ASSERT_TRUE(c.line >= 0 ? wordDict.moveToFront(found) : writeWordLine("new", "w"));
        ASSERT_EQ(wordDict.images[0].get(), image);
        EXPECT_EQ(image->ready(), ready);
        EXPECT_GE(image->indexedBytes(), progress);

        std::vector<std::string> visited;
        DictLineVisit collect = [](void* context, const DictLine& line) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(line.reading) +
                                                                       "|" + line.word);
            return true;
        };
        const size_t afterCommit = image->indexedBytes();
        ASSERT_TRUE(visitWordLines("r", "", collect, &visited));
        ASSERT_EQ(wordDict.images[0].get(), image);
        if (ready) {
            EXPECT_EQ(image->indexedBytes(), afterCommit);
        } else {
            EXPECT_GT(image->indexedBytes(), afterCommit);
        }
        ASSERT_TRUE(selectBucket(DICT_WORD, 0));
        EXPECT_EQ(visited, readAllWordLines());
        EXPECT_EQ(visited.front(), c.line >= 0 ? std::string(reading) + "|" + word : "new|w");
    }
    bucketImageStep = defaultStep;
}

// A commit (learning's phrase and word rewrite) leaves both buckets' images as
// the files now are: the next lookup reads no file and indexes nothing, and
// finds the committed lines first.
TEST_F(DictFiles, TheLookupAfterACommitReadsAndIndexesNothing) {
    writeHost(word00(), joined(makeLines(20000)));
    writeHost(hostPath("phrase", "00"), "p q r\r\n");
    ASSERT_EQ(openDictionaries(), 0);
    const auto saveDic = settings.saveDic;
    writableSettings().saveDic = 1;
    ASSERT_NE(learnWord("p", "w0301", "r0301", 0), nullptr);
    ASSERT_NE(learnWord("p", "new", "n", 0), nullptr);
    writableSettings().saveDic = saveDic;
    const BucketImage* image = wordDict.images[0].get();
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->ready());
    const size_t indexed = image->indexedBytes();
    std::vector<std::string> visited;
    DictLineVisit collect = [](void* context, const DictLine& line) {
        static_cast<std::vector<std::string>*>(context)->push_back(std::string(line.reading) + "|" +
                                                                   line.word);
        return true;
    };
    ceInjectFileFault(CE_FAULT_READ, 1, -1);  // any read would fail the lookup
    ASSERT_TRUE(visitWordLines("r", "", collect, &visited));
    ASSERT_TRUE(visitPhraseLines("p", "", collect, &visited));
    ceClearFileFaults();
    EXPECT_EQ(wordDict.images[0].get(), image);
    EXPECT_EQ(image->indexedBytes(), indexed);
    ASSERT_GE(visited.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(visited.begin(), visited.begin() + 2),
              (std::vector<std::string>{"n|new", "r0301|w0301"}));
    EXPECT_EQ(std::vector<std::string>(visited.end() - 3, visited.end()),
              (std::vector<std::string>{"n|new", "r0301|w0301", "r|q"}));
}

// A search looks at the buckets only once the folder's change notification has
// signalled; every change another program makes is still seen by the next search:
// in a child process, after the module's own rewrite signalled the folder too, and
// without a notification (the device in memory has none) by the looks as before.
TEST_F(DictFiles, EveryOutsideChangeIsSeenByTheNextSearch) {
    auto lines = [] {
        std::vector<std::string> visited;
        DictLineVisit collect = [](void* context, const DictLine& line) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(line.reading) +
                                                                       "|" + line.word);
            return true;
        };
        const LookupRound round;
        EXPECT_TRUE(visitWordLines("a", "", collect, &visited));
        return visited;
    };
    auto put = [](const std::string& content) {
        HANDLE h = CreateFileW(u"\\Dic\\word\\word00", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(h);
    };
    const struct {
        const char* what;
        std::string content;
        bool byRename;
        std::vector<std::string> seen;
    } changes[] = {
        {"replaced by a rename", "c z\r\n", true, {"c|z"}},
        {"rewritten in place, same size", "d w\r\nb y\r\n", false, {"d|w", "b|y"}},
        {"grown", "e v\r\nf u\r\ng t\r\n", false, {"e|v", "f|u", "g|t"}},
    };
    for (bool memory : {false, true}) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(c.what) + (memory ? ", in memory" : ""));
            closeDictionaries();
            if (memory) {
                ASSERT_TRUE(ceSetMemoryDevice());
                ASSERT_TRUE(CreateDirectoryW(u"\\Dic", nullptr));
                ASSERT_TRUE(CreateDirectoryW(u"\\Dic\\phrase", nullptr));
                ASSERT_TRUE(CreateDirectoryW(u"\\Dic\\word", nullptr));
            }
            put("a x\r\nb y\r\n");
            ASSERT_EQ(openDictionaries(), 0);
            EXPECT_EQ(lines(), (std::vector<std::string>{"a|x", "b|y"}));
            EXPECT_EQ(wordDict.store.watch == nullptr, memory);
            // The module's own rewrite, then the other program's change.
            ASSERT_TRUE(yomibo::findWordLine("b", "y", &found));
            ASSERT_TRUE(wordDict.moveToFront(found));
            EXPECT_EQ(lines(), (std::vector<std::string>{"b|y", "a|x"}));
            EXPECT_EQ(lines(), (std::vector<std::string>{"b|y", "a|x"}));
            if (memory) {
                put(c.content);  // nothing but the calls reaches the device in memory
            } else {
                const std::string file = word00();
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    writeHost(c.byRename ? file + ".tmp" : file, c.content);
                    if (c.byRename) std::filesystem::rename(file + ".tmp", file);
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
            }
            EXPECT_EQ(lines(), c.seen);
        }
        ASSERT_TRUE(ceSetDeviceRoot(root.c_str()));
    }
}

// The select's preparation reads and indexes the buckets within its budget: with
// room, every image is complete and the first lookup reads no file; with none,
// nothing is read and the lookups do it as before.
TEST_F(DictFiles, PreparationIndexesTheBucketsWithinItsBudget) {
    const size_t defaultStep = bucketImageStep;
    bucketImageStep = 4000;  // the 20 KB bucket in steps
    writeHost(word00(), joined(makeLines(20000)));
    for (DWORD budget : {DWORD{0}, DWORD{10000}}) {
        SCOPED_TRACE(budget);
        closeDictionaries();
        ASSERT_EQ(openDictionaries(), 0);
        prepareDictionaries(budget);
        for (const DictFileSet* set : {&phraseDict, &wordDict}) {
            for (int b = 0; b < DICT_BUCKETS; ++b) {
                const BucketImage* img = set->images[b].get();
                EXPECT_EQ(img != nullptr && img->ready(), budget > 0) << b;
            }
        }
        if (budget == 0) continue;
        std::vector<std::string> visited;
        DictLineVisit count = [](void* context, const DictLine& line) {
            static_cast<std::vector<std::string>*>(context)->push_back(line.word);
            return true;
        };
        ceInjectFileFault(CE_FAULT_READ, 1, -1);  // any read would fail the lookup
        EXPECT_TRUE(visitWordLines("r", "r01", count, &visited));
        ceClearFileFaults();
        EXPECT_EQ(visited.size(), 100u);
    }
    bucketImageStep = defaultStep;
}

TEST_F(DictFiles, ReadingsAreNormalisedWhenRead) {
    // ガッコウ is stored normalised as かつこう; a stray unnormalised line reads so too.
    const std::string gakkou = "\x83\x4B\x83\x62\x83\x52\x83\x45";
    const std::string katsukou = "\x82\xA9\x82\xC2\x82\xB1\x82\xA4";
    writeHost(hostPath("word", "09"), gakkou + " w\r\n");
    ASSERT_TRUE(selectWordBucket(KA.c_str()));
    char r[DICT_FIELD_SIZE], w[DICT_FIELD_SIZE];
    ASSERT_TRUE(readWordLine(r, w));
    EXPECT_EQ(std::string(r), katsukou);
}

// Moving line `index` of a file of several kilobytes, lines of varied lengths.
class MoveLine : public DictFiles, public testing::WithParamInterface<int> {};

TEST_P(MoveLine, MovedLineFirstOthersInOrderSameSize) {
    std::vector<std::string> lines = makeLines(5000);
    int index = GetParam() < 0 ? static_cast<int>(lines.size()) + GetParam() : GetParam();
    wordBucket0(joined(lines));
    char key[16];
    snprintf(key, sizeof key, "r%04d", index);
    ASSERT_TRUE(findWordLine(key));
    ASSERT_TRUE(moveLastLineToFront(DICT_WORD));
    std::vector<std::string> expected = lines;
    expected.erase(expected.begin() + index);
    expected.insert(expected.begin(), lines[index]);
    EXPECT_EQ(readHost(word00()), joined(expected));
}

INSTANTIATE_TEST_SUITE_P(Positions, MoveLine, testing::Values(0, 1, 20, 150, -2, -1));

// A line across the 2 KB and 4 KB marks (where a reader in pieces refills)
// moves whole, as any other.
TEST_F(DictFiles, LineAcrossABufferRefillMovesWhole) {
    const std::vector<std::string> lines = makeLines(5000);
    for (size_t refill : {static_cast<size_t>(2048), static_cast<size_t>(4096)}) {
        size_t start = 0, index = 0;
        while (start + lines[index].size() <= refill) start += lines[index++].size();
        SCOPED_TRACE("line " + std::to_string(index) + " at " + std::to_string(start));
        ASSERT_LT(start, refill);
        closeDictionaries();
        wordBucket0(joined(lines));
        ASSERT_TRUE(findWordLine(lines[index].substr(0, 5)));
        EXPECT_EQ(reader.lineStart, static_cast<int32_t>(start));
        ASSERT_TRUE(moveLastLineToFront(DICT_WORD));
        std::vector<std::string> expected = lines;
        expected.erase(expected.begin() + static_cast<long>(index));
        expected.insert(expected.begin(), lines[index]);
        EXPECT_EQ(readHost(word00()), joined(expected));
    }
}

TEST_F(DictFiles, FirstLineMovesWithoutFileAccess) {
    wordBucket0("a x\r\nb y\r\n");
    ASSERT_TRUE(yomibo::findWordLine("a", "x", &found));
    ceInjectFileFault(CE_FAULT_READ, 1, -1);
    ceInjectFileFault(CE_FAULT_WRITE, 1, -1);
    EXPECT_TRUE(wordDict.moveToFront(found));
    ceClearFileFaults();
    EXPECT_EQ(readHost(word00()), "a x\r\nb y\r\n");
}

TEST_F(DictFiles, LastLineWithoutLineEndGetsItWhenMoved) {
    struct Case {
        std::string before, last, moved;
    };
    std::string big = joined(makeLines(3000));
    for (const Case& c :
         {Case{"a x\r\nb y\r\n", "c z", "c z\r\n"}, Case{"a x\r\nb y\r\n", "c z\r", "c z\r\n"},
          Case{big, "c z", "c z\r\n"}}) {
        wordBucket0(c.before + c.last);
        ASSERT_TRUE(findWordLine("c"));
        ASSERT_TRUE(moveLastLineToFront(DICT_WORD));
        EXPECT_EQ(readHost(word00()), c.moved + c.before);
        // The file reads back whole: the old first line did not run into the moved one.
        ASSERT_TRUE(selectBucket(DICT_WORD, 0));
        EXPECT_EQ(readAllWordLines().front(), "c|z");
    }
}

// A bucket never gets mixed line ends: a moved line that ended in a bare LF is
// written with CR LF; the lines around it keep their bytes.
TEST_F(DictFiles, MovedBareLfLineComesOutWithCrLf) {
    struct Case {
        std::string before, line, after;
    };
    for (const Case& c : {Case{"a x\r\n", "b y\n", "c z\r\n"}, Case{"a x\n", "b y\n", ""},
                          Case{"a x\r\n", "b y\n", "c z"}}) {
        SCOPED_TRACE(testing::PrintToString(c.before + c.line + c.after));
        wordBucket0(c.before + c.line + c.after);
        ASSERT_TRUE(findWordLine("b"));
        ASSERT_TRUE(moveLastLineToFront(DICT_WORD));
        EXPECT_EQ(readHost(word00()), "b y\r\n" + c.before + c.after);
    }
}

// A line found in the bucket's image is moved only while the file still holds
// the image's bytes: when another program changed the file in between, the
// move is refused and the other program's content stays.
TEST_F(DictFiles, LineFoundInTheImageIsMovedWhereItStandsAfterAnOutsideChange) {
    // Another program rewrites the bucket between the lookup and the move: the
    // move starts from the file as it is now, and takes the line where it stands.
    struct Case {
        const char* name;
        std::string changed;
        bool moved;
        std::string after;
    };
    const Case cases[] = {
        {"another line at its offset", "abc defg\r\nx y\r\nc z\r\n", true,
         "c z\r\nabc defg\r\nx y\r\n"},
        {"first now", "c z\r\nq r\r\n", true, "c z\r\nq r\r\n"},
        {"shorter than where it stood", "q r\r\nc z\r\n", true, "c z\r\nq r\r\n"},
        {"gone, the file shorter", "q r\r\n", false, "q r\r\n"},
        {"forgotten meanwhile", "abc defg\r\nx y\r\n", false, "abc defg\r\nx y\r\n"},
        {"a line added behind", "a x\r\nb y\r\nc z\r\nd w\r\n", true,
         "c z\r\na x\r\nb y\r\nd w\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDictionaries();
        wordBucket0("a x\r\nb y\r\nc z\r\n");
        ASSERT_TRUE(yomibo::findWordLine("c", "z", &found));
        EXPECT_EQ(found.start, 10u);
        writeHost(word00(), c.changed);
        EXPECT_EQ(wordDict.moveToFront(found), c.moved);
        EXPECT_EQ(readHost(word00()), c.after);
        // The image follows the file: found again, the line is where it is now.
        EXPECT_EQ(yomibo::findWordLine("c", "z", &found), c.moved);
        if (c.moved) {
            EXPECT_EQ(found.start, 0u);
        }
    }
}

TEST_F(DictFiles, RewriteStartsFromAFileReplacedUnderItsHandle) {
    // A tool puts a new file in place by a rename: the module's open handle
    // still reads the old one, which a rewrite must not bring back.
    struct Case {
        const char* name;
        bool insert;
        std::string after;
    };
    const Case cases[] = {
        {"move", false, "c z\r\na x\r\nb y\r\nt u\r\n"},
        {"insert", true, "n m\r\nt u\r\na x\r\nb y\r\nc z\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDictionaries();
        wordBucket0("a x\r\nb y\r\nc z\r\n");
        ASSERT_TRUE(yomibo::findWordLine("c", "z", &found));
        const std::string replaced =
            c.insert ? "t u\r\na x\r\nb y\r\nc z\r\n" : "a x\r\nb y\r\nc z\r\nt u\r\n";
        writeHost(word00() + ".tmp", replaced);
        std::filesystem::rename(word00() + ".tmp", word00());
        EXPECT_TRUE(c.insert ? wordDict.insertAtFront(0, "n m\r\n") : wordDict.moveToFront(found));
        EXPECT_EQ(readHost(word00()), c.after);
    }
}

TEST_F(DictFiles, InsertOfALineWrittenMeanwhileMovesItInstead) {
    wordBucket0("a x\r\nb y\r\n");
    EXPECT_FALSE(yomibo::findWordLine("n", "m", &found));  // the image is built: no such line
    // The tool adds the same line before the module writes it.
    writeHost(word00(), "a x\r\nn m\r\nb y\r\n");
    EXPECT_TRUE(yomibo::writeWordLine("n", "m"));
    EXPECT_EQ(readHost(word00()), "n m\r\na x\r\nb y\r\n");
}

TEST_F(DictFiles, RewriteWaitsForTheLockAndGivesUpAfterItsWait) {
    // Another writer holds the lock (the file opened without sharing) for a while.
    struct Case {
        const char* name;
        int heldMs;
        bool written;
    };
    const Case cases[] = {
        {"released soon", 100, true},
        {"held beyond the wait", static_cast<int>(DICT_LOCK_WAIT_MS) + 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDictionaries();
        wordBucket0("a x\r\nb y\r\n");
        HANDLE held = CreateFileW(u"\\Dic\\dict.lock", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread other([&] {
            Sleep(static_cast<DWORD>(c.heldMs));
            CloseHandle(held);
        });
        EXPECT_EQ(wordDict.insertAtFront(0, "n m\r\n"), c.written);
        other.join();
        EXPECT_EQ(readHost(word00()), c.written ? "n m\r\na x\r\nb y\r\n" : "a x\r\nb y\r\n");
        // Released after every rewrite, whatever its outcome.
        HANDLE after = CreateFileW(u"\\Dic\\dict.lock", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(after, INVALID_HANDLE_VALUE);
        CloseHandle(after);
    }
}

// Another program has moved the bucket aside and not yet moved its new content in
// when the module opens the bucket: the open waits for that program's lock rather
// than mending the replacement itself (the other's move then failed) or creating
// an empty bucket in its place.
TEST_F(DictFiles, OpenWaitsForAReplacementInProgressElsewhere) {
    writeHost(word00() + ".old", "a x\r\n");
    writeHost(word00() + ".new", "n m\r\na x\r\n");
    HANDLE held = CreateFileW(u"\\Dic\\dict.lock", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    BOOL moved = FALSE;
    std::thread other([&] {
        Sleep(100);
        moved = MoveFileW(u"\\Dic\\word\\word00.new", u"\\Dic\\word\\word00");
        DeleteFileW(u"\\Dic\\word\\word00.old");
        CloseHandle(held);
    });
    EXPECT_TRUE(wordDict.store.open(0));
    other.join();
    ASSERT_TRUE(selectBucket(DICT_WORD, 0));
    EXPECT_TRUE(moved) << "the module took the other program's replacement";
    EXPECT_EQ(readAllWordLines(), (std::vector<std::string>{"n|m", "a|x"}));
}

// A bucket whose read fails or falls short gets no image: nothing is found in
// it, nothing moved or written, the file unchanged.
TEST_F(DictFiles, ABucketCutShortByAReadErrorIsNotRewritten) {
    const std::string content = joined(makeLines(200000));
    for (int partial : {-1, 1000}) {
        SCOPED_TRACE(partial);
        closeDictionaries();
        wordBucket0(content);
        ceInjectFileFault(CE_FAULT_READ, 2, partial);
        EXPECT_EQ(wordDict.image(0), nullptr);
        ceInjectFileFault(CE_FAULT_READ, 1, partial);
        EXPECT_FALSE(yomibo::findWordLine("r0100", "w0100xx", &found));
        ceInjectFileFault(CE_FAULT_READ, 1, partial);
        EXPECT_FALSE(writeWordLine("new", "line"));
        ceClearFileFaults();
        EXPECT_EQ(readHost(word00()), content);
    }
}

TEST_F(DictFiles, InsertGrowsTheFileByTheLineWhateverItsSize) {
    const std::string line = "new line\r\n";
    for (size_t size : {0, 1, 100, 255, 256, 257, 512, 1000, 2048, 3001}) {
        std::string content;
        for (size_t i = 0; i < size; ++i) content += static_cast<char>('a' + i % 23);
        wordBucket0(content);
        ASSERT_TRUE(wordDict.insertAtFront(0, line.c_str())) << size;
        EXPECT_EQ(readHost(word00()), line + content) << "size " << size;
    }
}

TEST_F(DictFiles, InsertTakesLinesUpToTheLineLimit) {
    const std::string content = joined(makeLines(700));
    const std::string longest = std::string(DICT_LINE_MAX - 2, 'q') + "\r\n";
    wordBucket0(content);
    ASSERT_TRUE(wordDict.insertAtFront(0, longest.c_str()));
    EXPECT_EQ(readHost(word00()), longest + content);
    const std::string tooLong = std::string(DICT_LINE_MAX - 1, 'q') + "\r\n";
    EXPECT_FALSE(wordDict.insertAtFront(0, tooLong.c_str()));
    EXPECT_EQ(readHost(word00()), longest + content);
}

TEST_F(DictFiles, NoBucketOrNoLineRefusesEveryRewrite) {
    EXPECT_FALSE(wordDict.insertAtFront(-1, "a b\r\n"));
    EXPECT_FALSE(wordDict.insertAtFront(DICT_BUCKETS, "a b\r\n"));
    EXPECT_FALSE(wordDict.moveToFront(LineAt{}));
    EXPECT_FALSE(wordDict.moveToFront(LineAt{0, 10, 5})) << "no image to find it in";
}

TEST_F(DictFiles, WritersBuildCrLfLines) {
    wordBucket0("old x\r\n");
    ASSERT_TRUE(writeWordLine("ab", "cd"));
    EXPECT_EQ(readHost(word00()), "ab cd\r\nold x\r\n");
    ASSERT_TRUE(selectPhraseBucket("p"));
    ASSERT_TRUE(writePhraseLine("p", "w", "r"));
    EXPECT_EQ(readHost(hostPath("phrase", "00")), "p w r\r\n");
}

TEST_F(DictFiles, WritersRefuseLinesThatDoNotFitAndWriteNothing) {
    wordBucket0("old x\r\n");
    // 126 + space + 126 + CR LF + zero byte is exactly 256.
    const std::string half(126, 'h');
    ASSERT_TRUE(writeWordLine(half.c_str(), half.c_str()));
    const std::string after = readHost(word00());
    EXPECT_FALSE(writeWordLine(half.c_str(), (half + "h").c_str()));
    EXPECT_FALSE(writeWordLine(std::string(300, 'z').c_str(), "w"));
    EXPECT_EQ(readHost(word00()), after);
    ASSERT_TRUE(selectPhraseBucket("p"));
    const std::string third(84, 't');  // 84 + 84 + 83, 2 spaces, CR LF and zero: 256
    EXPECT_FALSE(writePhraseLine(third.c_str(), third.c_str(), third.c_str()));
    const std::string shorter(83, 's');
    EXPECT_TRUE(writePhraseLine(third.c_str(), third.c_str(), shorter.c_str()));
    EXPECT_EQ(readHost(hostPath("phrase", "00")), third + " " + third + " " + shorter + "\r\n");
}

TEST_F(DictFiles, OverLongLinesAndFieldsAreSkipped) {
    const std::string field127(127, 'f'), field126(126, 'v'), field128(128, 'g');
    const std::string longLine =
        "b " + std::string(120, 'w') + " " + std::string(140, 'e') + "\r\n";
    ASSERT_GT(longLine.size(), static_cast<size_t>(DICT_LINE_MAX));
    const std::string content = "a " + field128 + "\r\n" + field128 + " w\r\n" + longLine +
                                field127 + " " + field126 + "\r\n" + "c d\r\n";
    wordBucket0(content);
    EXPECT_EQ(readAllWordLines(), (std::vector<std::string>{field127 + "|" + field126, "c|d"}));
    // The accepted 256-byte line moves like any other.
    ASSERT_TRUE(selectBucket(DICT_WORD, 0));
    ASSERT_TRUE(findWordLine(field127));
    EXPECT_EQ(reader.lineLength, DICT_LINE_MAX);
    ASSERT_TRUE(moveLastLineToFront(DICT_WORD));
    const std::string moved = field127 + " " + field126 + "\r\n";
    std::string expected = content;
    expected.erase(expected.find(moved), moved.size());
    EXPECT_EQ(readHost(word00()), moved + expected);
}

// A line that is not well-formed Shift-JIS is skipped like an over-long one;
// the lines around it are read.
TEST_F(DictFiles, MalformedShiftJisLinesAreSkipped) {
    const std::string malformed[] = {
        "\x82\xC2\x82 \x83\x62\x82\r\n",  // a lone lead byte before the CR
        "\x82\xC2\x82 w\r\n",             // before the space
        "r \x83\x62\x82\n",               // before a bare LF
        "r \x82\x7F\r\n",                 // before a byte that is no trail byte
        "r \x82\x3Fx\r\n",
        "r \x80\r\n",  // bytes that code page 932 leaves unused, standing alone
        "\xA0 w\r\n",
        "r w\xFD\r\n",
    };
    for (const std::string& bad : malformed) {
        SCOPED_TRACE(testing::PrintToString(bad));
        wordBucket0("a x\r\n" + bad + KA + " " + KAN + "\r\n" + "r \x82");
        EXPECT_EQ(readAllWordLines(), (std::vector<std::string>{"a|x", KA + "|" + KAN}))
            << "the cut-off last line is skipped too";
    }
}

TEST_F(DictFiles, OverLongLastLineEndsTheScan) {
    wordBucket0("a x\r\nb " + std::string(300, 'y'));
    EXPECT_EQ(readAllWordLines(), std::vector<std::string>{"a|x"});
}

TEST_F(DictFiles, ReadErrorFailsTheSelectionUntilTheNext) {
    wordBucket0("a x\r\n");
    ceInjectFileFault(CE_FAULT_READ, 1, -1);
    EXPECT_FALSE(selectBucket(DICT_WORD, 0));
    ASSERT_TRUE(selectBucket(DICT_WORD, 0));
    EXPECT_EQ(readAllWordLines(), std::vector<std::string>{"a|x"});
}

struct RewriteFault {
    const char* name;
    int op;
    int nth;
    int partialBytes;  // -1: the call fails
};

void PrintTo(const RewriteFault& f, std::ostream* os) {
    *os << f.name;
}

// Faults hit after the scan: the nth call of the rewrite itself (reads of the
// old content, writes and flush of the new file, the move of X aside and of
// X.new into place; the file is 200 KB, several pieces of 64 KB). Each one
// fails the rewrite and leaves the file unchanged, with no X.new or X.old.
const RewriteFault REWRITE_FAULTS[] = {
    {"first read fails", CE_FAULT_READ, 1, -1},      {"first read short", CE_FAULT_READ, 1, 10},
    {"later read fails", CE_FAULT_READ, 3, -1},      {"later read short", CE_FAULT_READ, 3, 100},
    {"first write fails", CE_FAULT_WRITE, 1, -1},    {"first write short", CE_FAULT_WRITE, 1, 5},
    {"later write fails", CE_FAULT_WRITE, 3, -1},    {"later write short", CE_FAULT_WRITE, 3, 0},
    {"flush fails", CE_FAULT_FLUSH, 1, -1},          {"move aside fails", CE_FAULT_MOVE, 1, -1},
    {"move into place fails", CE_FAULT_MOVE, 2, -1},
};

class RewriteFaults : public DictFiles, public testing::WithParamInterface<RewriteFault> {
  protected:
    // After the failed rewrite: unchanged (a failed move into place puts the
    // bucket back from X.old), nothing left beside it.
    void expectOutcome(const std::string& before) {
        EXPECT_EQ(readHost(word00()), before);
        EXPECT_FALSE(std::filesystem::exists(word00() + ".new"));
        EXPECT_FALSE(std::filesystem::exists(word00() + ".old"));
        // The bucket stays usable.
        ASSERT_TRUE(selectBucket(DICT_WORD, 0));
        char r[DICT_FIELD_SIZE], w[DICT_FIELD_SIZE];
        EXPECT_TRUE(readWordLine(r, w));
    }
};

TEST_P(RewriteFaults, MoveReportsFailure) {
    std::vector<std::string> lines = makeLines(200000);
    const std::string before = joined(lines);
    wordBucket0(before);
    char key[16];
    snprintf(key, sizeof key, "r%04d", static_cast<int>(lines.size()) - 1);
    ASSERT_TRUE(findWordLine(key));
    ceInjectFileFault(GetParam().op, GetParam().nth, GetParam().partialBytes);
    EXPECT_FALSE(moveLastLineToFront(DICT_WORD));
    ceClearFileFaults();
    expectOutcome(before);
}

TEST_P(RewriteFaults, InsertReportsFailure) {
    const std::string before = joined(makeLines(200000));
    wordBucket0(before);
    ceInjectFileFault(GetParam().op, GetParam().nth, GetParam().partialBytes);
    EXPECT_FALSE(writeWordLine("new", "line"));
    ceClearFileFaults();
    expectOutcome(before);
}

INSTANTIATE_TEST_SUITE_P(Faults, RewriteFaults, testing::ValuesIn(REWRITE_FAULTS));

// The rewrite is done once both moves are: a failed delete of X.old leaves it for
// the next open, which removes it and keeps the new X.
TEST_F(DictFiles, AFailedDeleteOfTheOldFileKeepsTheRewrite) {
    const std::string before = joined(makeLines(3000));
    wordBucket0(before);
    ceInjectFileFault(CE_FAULT_DELETE, 1, -1);
    EXPECT_TRUE(writeWordLine("new", "line"));
    ceClearFileFaults();
    EXPECT_EQ(readHost(word00()), "new line\r\n" + before);
    EXPECT_EQ(readHost(word00() + ".old"), before);
    closeDictionaries();
    ASSERT_EQ(openDictionaries(), 0);
    EXPECT_EQ(readHost(word00()), "new line\r\n" + before);
    EXPECT_FALSE(std::filesystem::exists(word00() + ".old"));
}

TEST_F(DictFiles, FailedReadBackLeavesTheFileUnchanged) {
    const std::string content = joined(makeLines(3000));
    wordBucket0(content);
    ASSERT_TRUE(findWordLine("r0100"));
    ceInjectFileFault(CE_FAULT_READ, 1, 3);
    EXPECT_FALSE(moveLastLineToFront(DICT_WORD));
    EXPECT_EQ(readHost(word00()), content);
}

// Opening a bucket mends every combination of X, X.new and X.old that a crash or
// a power cut can leave (and the one the older store left: X.new without X).
TEST_F(DictFiles, OpeningMendsEveryCombinationOfTheBucketAndItsSideFiles) {
    struct Case {
        const char* name;
        const char* file;  // content of X, X.new, X.old; null: absent
        const char* fileNew;
        const char* fileOld;
        const char* expected;  // X after the open
    };
    const Case cases[] = {
        {"nothing: created empty", nullptr, nullptr, nullptr, ""},
        {"the bucket alone", "a x\r\n", nullptr, nullptr, "a x\r\n"},
        {"a new file beside it, perhaps half written", "a x\r\n", "b", nullptr, "a x\r\n"},
        {"the old file beside it, its delete lost", "b y\r\n", nullptr, "a x\r\n", "b y\r\n"},
        {"both beside it", "a x\r\n", "b y\r\n", "a x\r\n", "a x\r\n"},
        {"moved aside, the new file complete", nullptr, "b y\r\n", "a x\r\n", "b y\r\n"},
        {"moved aside, the new file's create lost", nullptr, nullptr, "a x\r\n", "a x\r\n"},
        {"deleted by the older store, the new file complete", nullptr, "b y\r\n", nullptr,
         "b y\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDictionaries();
        for (const char* suffix : {"", ".new", ".old"}) std::filesystem::remove(word00() + suffix);
        if (c.file) writeHost(word00(), c.file);
        if (c.fileNew) writeHost(word00() + ".new", c.fileNew);
        if (c.fileOld) writeHost(word00() + ".old", c.fileOld);
        ASSERT_EQ(openDictionaries(), 0);
        EXPECT_EQ(readHost(word00()), c.expected);
        EXPECT_FALSE(std::filesystem::exists(word00() + ".new"));
        EXPECT_FALSE(std::filesystem::exists(word00() + ".old"));
    }
}

bool allClosed(const DictFileSet& d) {
    for (HANDLE h : d.store.files)
        if (h != nullptr) return false;
    return true;
}

TEST_F(DictFiles, OpenDictionariesOpensAll32Files) {
    ASSERT_EQ(openDictionaries(), 0);
    for (const char* hex : {"00", "09", "0A", "0F"}) {
        EXPECT_TRUE(std::filesystem::exists(hostPath("phrase", hex))) << hex;
        EXPECT_TRUE(std::filesystem::exists(hostPath("word", hex))) << hex;
    }
    for (HANDLE h : wordDict.store.files) EXPECT_NE(h, nullptr);
    EXPECT_EQ(closeDictionaries(), 0);
    EXPECT_TRUE(allClosed(phraseDict));
    EXPECT_TRUE(allClosed(wordDict));
}

TEST_F(DictFiles, OpenDictionariesFailsAndClosesAllWhenAFolderIsMissing) {
    for (const char* missing : {"word", "phrase"}) {
        std::filesystem::remove_all(root + "/Dic/" + missing);
        EXPECT_EQ(openDictionaries(), 1) << missing;
        EXPECT_TRUE(allClosed(phraseDict));
        EXPECT_TRUE(allClosed(wordDict));
        std::filesystem::create_directory(root + "/Dic/" + missing);
    }
    setBaseDir(u"\\NoSuchDir");
    EXPECT_EQ(openDictionaries(), 1);
    EXPECT_TRUE(allClosed(phraseDict));
    EXPECT_TRUE(allClosed(wordDict));
}

TEST_F(DictFiles, TooLongPathFailsTheOpenAndKeepsTheBucket) {
    setBaseDir(u"\\" + std::u16string(250, u'd'));
    EXPECT_FALSE(selectWordBucket(GA.c_str()));
    EXPECT_EQ(wordDict.store.files[10], nullptr);
    EXPECT_EQ(openDictionaries(), 1);
}

// The files held open keep their directory: a baseDir changed meanwhile (here
// to one whose paths do not fit) acts only at the next open after a close.
TEST_F(DictFiles, ADirectoryChangedWhileOpenActsAtTheNextOpen) {
    ASSERT_EQ(openDictionaries(), 0);
    setBaseDir(u"\\" + std::u16string(250, u'd'));
    for (DictFileSet* set : {&phraseDict, &wordDict}) {
        CloseHandle(set->store.files[10]);
        set->store.files[10] = nullptr;  // reopened by path at the next open
    }
    EXPECT_TRUE(selectWordBucket(GA.c_str()));
    EXPECT_TRUE(selectPhraseBucket(GA.c_str()));
    EXPECT_NE(wordDict.image(10), nullptr);
    closeDictionaries();
    EXPECT_EQ(openDictionaries(), 1);
}

}  // namespace

}  // namespace yomibo
