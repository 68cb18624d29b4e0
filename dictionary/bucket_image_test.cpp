#include "dictionary/bucket_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "composition/cycle.h"
#include "dictionary/dict_file.h"
#include "dictionary/line_parse.h"

namespace yomibo {

namespace {

// Every line the reader returns from content, as "start:length:key".
std::vector<std::string> describe(const BucketImage& img) {
    std::vector<std::string> out;
    for (uint32_t n = 0; n < img.lines.size(); ++n) {
        const ImageLine& line = img.lines[n];
        // The raw length is printed, not bytes(), so the KEY_COPIED flag is part of the number:
        // two images agree only if they also keep the same keys as copies. The key is built with
        // its explicit length because a phrase key holds a zero byte.
        out.push_back(std::to_string(line.start) + ":" + std::to_string(line.length) + ":" +
                      std::string(img.keyOf(n), line.keyLength));
    }
    return out;
}

// The lines whose key begins with prefix, in the order visitPrefix gives them.
std::vector<uint32_t> visited(const BucketImage& img, const std::string& prefix) {
    std::vector<uint32_t> numbers;
    img.visitPrefix(prefix.data(), prefix.size(), [&](uint32_t n) {
        numbers.push_back(n);
        return true;
    });
    return numbers;
}

// The same by looking at every line.
std::vector<uint32_t> scanned(const BucketImage& img, const std::string& prefix) {
    // Lines are taken by rising number, which is file order, so the result can be compared with
    // visited() without sorting. The length test comes first so that a key shorter than the prefix
    // is never read past its end.
    std::vector<uint32_t> numbers;
    for (uint32_t n = 0; n < img.lines.size(); ++n) {
        const ImageLine& line = img.lines[n];
        if (line.keyLength >= prefix.size() && std::string(img.keyOf(n), prefix.size()) == prefix)
            numbers.push_back(n);
    }
    return numbers;
}

// A reading has 1 to 14 characters, so 1 to 28 bytes. With only five characters to draw from, many
// lines share their beginnings, and readings longer than the 8 bytes the index sorts by are
// common, so ties on the head and the full prefix comparison both get exercised.
std::string randomReading(std::mt19937& random) {
    // が and カ are stored unnormalised: their keys are copies.
    static const char* const CHARS[] = {"\x82\xA9", "\x82\xAA", "\x82\xAB", "\x83\x4A", "a"};
    std::string text;
    int n = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < n; ++i) text += CHARS[random() % 5];
    return text;
}

// Moves and inserts kept in step leave the image exactly as one built afresh
// from the new content: the same lines, keys and order of the index; prefix
// visits give every matching line in file order, over blocks and partial blocks.
TEST(BucketImage, KeptInStepEqualsBuiltAfreshAndVisitsInFileOrder) {
    std::mt19937 random(7);
    for (int fields : {2, 3}) {
        SCOPED_TRACE(fields == 2 ? "word lines" : "phrase lines");
        std::string content;
        for (int i = 0; i < 3000; ++i) {
            std::string reading = randomReading(random);
            // Phrase lines carry the reading as their third field, word lines as their first.
            // Every seventeenth line ends in a bare LF, so that a move later has lines whose
            // length changes.
            content += (fields == 3 ? "ctx" + std::to_string(i % 3) + " w " + reading
                                    : reading + " w" + std::to_string(i % 5)) +
                       (i % 17 == 0 ? "\n" : "\r\n");
        }
        BucketImage img;
        img.build(content, fields);
        for (int step = 0; step < 60; ++step) {
            std::string next;
            // One step in three inserts a new line, the other two move an existing one: 20 inserts
            // and 40 moves, interleaved so that each works on the line numbers and offsets the
            // earlier ones left behind.
            if (step % 3 == 0) {
                std::string line = (fields == 3 ? "ctx1 new " : "") + randomReading(random) +
                                   (fields == 3 ? "" : " new") + "\r\n";
                next = line + content;
                ASSERT_TRUE(img.insertedAtFront(next));
            } else {
                uint32_t n = static_cast<uint32_t>(random() % img.lines.size());
                const ImageLine line = img.lines[n];
                std::string text = content.substr(line.start, line.bytes());
                // Strips the line end, two bytes for CR LF and one for a bare LF. The one-byte
                // case relies on every line of this content having an end. The moved line always
                // gets CR LF: "a w0\n" is 5 bytes, its body 4, and it comes back as 6, which is
                // why movedToFront is told the new length.
                size_t body =
                    text.size() - (text.size() >= 2 && text[text.size() - 2] == '\r' ? 2 : 1);
                std::string moved = text.substr(0, body) + "\r\n";
                // The line is put first and cut from its old place, with the bytes before and
                // after it in unchanged order. movedToFront gets the number the line had before
                // the move.
                next = moved + content.substr(0, line.start) +
                       content.substr(line.start + line.bytes());
                ASSERT_TRUE(img.movedToFront(n, next, static_cast<uint16_t>(moved.size())));
            }
            content = next;
            // Comparing after every step, not just at the end, names the first step at which the
            // image drifts. The index order is compared separately because describe() shows only
            // lines and keys.
            BucketImage fresh;
            fresh.build(content, fields);
            ASSERT_EQ(describe(img), describe(fresh)) << "step " << step;
            ASSERT_EQ(img.sorted, fresh.sorted) << "step " << step;
        }
        // For word lines these are the empty prefix, which matches every line, then one and two
        // characters. For phrase lines they are a whole context, a context with its zero byte and
        // one character, and another context. The zero byte is built as std::string(1, '\0')
        // because a "\0" literal would be taken as an empty string.
        for (const std::string& prefix :
             {std::string(fields == 3 ? "ctx1" : ""),
              std::string(fields == 3 ? "ctx1" : "") + (fields == 3 ? std::string(1, '\0') : "") +
                  "\x82\xA9",
              std::string(fields == 3 ? "ctx2" : "\x82\xA9\x82\xAB")}) {
            SCOPED_TRACE(testing::PrintToString(prefix));
            EXPECT_EQ(visited(img, prefix), scanned(img, prefix));
        }
    }
}

// The byte source parseDictLine reads from: next() returns false at the end of the bytes, and
// offset() is the position of the byte to be read next. It keeps a reference, so the content must
// outlive it.
struct StringSource {
    const std::string& bytes;
    size_t position;
    bool next(char* c) {
        if (position >= bytes.size()) return false;
        *c = bytes[position++];
        return true;
    }
    int32_t offset() const { return static_cast<int32_t>(position); }
};

// "start:length|field|field...", the fields as parsed (readings not normalised).
std::string parsedAt(const std::string& content, size_t from, int fields, bool* found) {
    StringSource source{content, from};
    char f0[DICT_FIELD_SIZE], f1[DICT_FIELD_SIZE], f2[DICT_FIELD_SIZE];
    char* const outputs[] = {f0, f1, f2};
    int32_t start = 0, length = 0;
    *found = parseDictLine(source, outputs, fields, &start, &length);
    // The start is the one the parse reports, not from: the two differ when the parse passes over
    // bytes before the line it returns.
    std::string line = std::to_string(start) + ":" + std::to_string(length);
    for (int f = 0; f < fields; ++f) line += std::string("|") + outputs[f];
    return line;
}

// The lines the plain reader returns from content, one parse after another.
std::vector<std::string> readerLines(const std::string& content, int fields) {
    std::vector<std::string> out;
    size_t position = 0;
    for (;;) {
        bool found = false;
        std::string line = parsedAt(content, position, fields, &found);
        if (!found) return out;
        out.push_back(line);
        size_t colon = line.find(':');
        // stoul stops at the first character that is not a digit, so "12:8|..." yields 12 and then
        // 8, and the next parse begins at 20, right behind the line just returned.
        position = std::stoul(line) + std::stoul(line.substr(colon + 1));
    }
}

// The image's lines, each parsed where the image says it starts.
std::vector<std::string> imageLines(const BucketImage& img) {
    std::vector<std::string> out;
    for (const ImageLine& line : img.lines) {
        bool found = false;
        std::string parsed = parsedAt(img.bytes, line.start, img.fieldCount, &found);
        // Tests that the parse starts with the image's own start and length. The closing "|" keeps
        // "12:8" from matching "12:80". On a mismatch the added note makes the string differ from
        // the reader's, so a wrong length in the image fails the test even if the parse itself
        // agrees.
        if (parsed.rfind(std::to_string(line.start) + ":" + std::to_string(line.bytes()) + "|",
                         0) != 0)
            parsed += " (image says " + std::to_string(line.bytes()) + " bytes)";
        out.push_back(parsed);
    }
    return out;
}

// The image's own line scan takes the usual lines straight from the bytes and
// leaves every other one to the reader's parse: both must give the same lines.
TEST(BucketImage, BuildFindsTheLinesTheReaderReturns) {
    const std::string K = "\x82\xA9", G = "\x82\xAA";
    struct Case {
        const char* name;
        std::string content;
    };
    // Many contents end in a usual line after the odd one, which shows whether the scan goes on or
    // stops there. The size cases sit on both sides of a limit: 2 bytes of reading, a space, 251
    // letters and CR LF make 256 bytes, and one more letter makes 257.
    const Case cases[] = {
        {"usual lines", K + " w1\r\n" + G + " w2\r\n" + K + K + " w3\r\n"},
        {"bare LF and no end", K + " w1\n" + G + " w2"},
        {"a CR at the very end", K + " w1\r\n" + G + " w2\r"},
        {"a CR inside a field", K + "\r" + K + " w1\r\n" + G + " w2\r\n"},
        {"two CRs before the LF", K + " w1\r\r\n" + G + " w2\r\n"},
        {"more fields", K + " w1 x y\r\n" + K + " w2 z\r\n"},
        {"fewer fields", K + "\r\n" + K + " w\r\n"},
        {"two spaces", K + "  w1\r\n" + K + " w2\r\n"},
        {"empty line ends the scan", K + " w1\r\n\r\n" + K + " w2\r\n"},
        {"bare empty line", K + " w1\n\n" + K + " w2\r\n"},
        {"leading space ends the scan", K + " w1\r\n w\r\n" + K + " w2\r\n"},
        {"line of 256 and of 257 bytes", K + " " + std::string(251, 'a') + "\r\n" + K + " " +
                                             std::string(252, 'b') + "\r\n" + K + " w\r\n"},
        {"field of 127 and of 128 bytes", K + " " + std::string(127, 'a') + "\r\n" + K + " " +
                                              std::string(128, 'b') + "\r\n" + K + " w\r\n"},
        {"over-long last line", K + " w\r\n" + std::string(300, 'x')},
        {"lead byte without trail",
         K + " w\x82\r\n" + K + " \x82 w\r\n" + K + " \x82\x20w\r\n" + K + " ok\r\n"},
        {"lead byte at the end", K + " w\x82"},
        {"trail byte that looks like a space or LF", K + " \x82\n" + K + " ok\r\n"},
        {"zero byte", K + " w" + std::string(1, '\0') + "x\r\n" + K + " ok\r\n"},
        {"lead-looking trail bytes", K + " \x89\x81\x89\xA9\r\n" + K + " ok\r\n"},
        {"unused bytes alone, and as trail bytes",
         K + " w\x80\r\n" + K + " \xA0\r\n" + K + " \xFFw\r\n" + K + " \xE0\x80\x82\xA0\r\n"},
    };
    // Every content is read with both field counts. Those written with two fields are one short in
    // the phrase pass, so the same bytes also test lines with too few fields.
    for (int fields : {2, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fields == 2 ? " (word)" : " (phrase)"));
            BucketImage img;
            img.build(c.content, fields);
            EXPECT_EQ(imageLines(img), readerLines(c.content, fields));
        }
    }
}

// Every line visitPrefixFields gives, with its fields (a word line's third too).
std::vector<std::string> visitedFields(const BucketImage& img, const std::string& prefix) {
    std::vector<std::string> out;
    img.visitPrefixFields(prefix.data(), prefix.size(), [&](char* const* outputs) {
        std::string line;
        for (int f = 0; f < 3; ++f) line += std::string("|") + outputs[f];
        out.push_back(line);
        return true;
    });
    return out;
}

// Before its index is complete a bucket is served by a scan of its bytes: for
// every prefix it must give the lines, fields and exact finds of the index,
// over the lines the quick look at raw bytes cannot judge (CRs, zero bytes,
// unnormalised readings, lines the parse skips).
TEST(BucketImage, ScanBeforeTheIndexGivesWhatTheIndexGives) {
    std::mt19937 random(11);
    const std::string K = "\x82\xA9", KI = "\x82\xAB";
    const std::vector<std::string> odd = {
        K + "\r" + KI + " cr",
        K + KI + "\r w2",
        K + std::string(1, '\0') + " nul",
        "\x82\xAA" + KI + " ga",
        K + "\x82 bad",
        K + " " + std::string(200, 'x'),
        "\r" + K + " leadcr",
        K + " " + std::string(130, 'y'),
        "a" + K + " single",
        K + " w3 " + std::string(130, 'z'),  // a third field too long for one: no true reading
        K + " w3 \x82\xAA extra",
    };
    for (int fields : {2, 3}) {
        SCOPED_TRACE(fields == 2 ? "word lines" : "phrase lines");
        std::string content;
        std::vector<std::string> readings;
        for (int i = 0; i < 400; ++i) {
            std::string line;
            if (random() % 10 == 0) {
                line = odd[random() % odd.size()];
                if (fields == 3) line = "ctx" + std::to_string(i % 3) + " w " + line;
            } else {
                std::string reading = randomReading(random);
                readings.push_back(reading);
                line = fields == 3 ? "ctx" + std::to_string(i % 3) + " w" + std::to_string(i % 4) +
                                         " " + reading
                                   : reading + " w" + std::to_string(i % 4) +
                                         (i % 3 == 0   ? " " + reading
                                          : i % 3 == 1 ? " ="
                                                       : "");
            }
            content += line + (i % 13 == 0 ? "\n" : "\r\n");
        }
        BucketImage indexed, scanned;
        indexed.build(content, fields);
        scanned.begin(content, fields);
        ASSERT_FALSE(scanned.ready());
        std::vector<std::string> prefixes = {"", K, K + KI, "a", std::string("\x82")};
        for (int i = 0; i < 40; ++i) {
            const std::string& r = readings[random() % readings.size()];
            char normal[DICT_LINE_MAX];
            normalizeReading(r.c_str(), normal, 0);
            prefixes.push_back(std::string(normal).substr(0, 1 + random() % std::strlen(normal)));
        }
        if (fields == 3) {
            std::vector<std::string> keyed = {"", "ctx", "ctx1"};
            for (const std::string& p : prefixes)
                keyed.push_back("ctx1" + std::string(1, '\0') + p);
            prefixes = keyed;
        }
        for (const std::string& prefix : prefixes) {
            SCOPED_TRACE(testing::PrintToString(prefix));
            EXPECT_EQ(visitedFields(scanned, prefix), visitedFields(indexed, prefix));
            for (const char* word : {"w0", "w1", "w", "cr", "w2"}) {
                uint32_t s1 = 0, s2 = 0;
                uint16_t l1 = 0, l2 = 0;
                bool f1 = indexed.findLine(prefix.data(), prefix.size(), 1, word, &s1, &l1);
                bool f2 = scanned.findLine(prefix.data(), prefix.size(), 1, word, &s2, &l2);
                EXPECT_EQ(f1, f2) << word;
                if (f1 && f2) {
                    EXPECT_EQ(s1, s2) << word;
                    EXPECT_EQ(l1, l2) << word;
                }
            }
        }
        // Indexed a step at a time, it ends as the image built at once.
        while (!scanned.ready()) scanned.advance(1000);
        EXPECT_EQ(describe(scanned), describe(indexed));
        EXPECT_EQ(scanned.sorted, indexed.sorted);
    }
}

}  // namespace

// A rewrite while the index is under construction keeps the image and its
// progress: moves of lines parsed or not yet parsed and inserts, with a step of
// indexing now and then, leave it, once indexed to the end, exactly as one built
// afresh from the new content.
TEST(BucketImage, IndexUnderConstructionKeptInStepEqualsBuiltAfresh) {
    std::mt19937 random(11);
    for (int fields : {2, 3}) {
        SCOPED_TRACE(fields == 2 ? "word lines" : "phrase lines");
        std::string content;
        for (int i = 0; i < 3000; ++i) {
            std::string reading = randomReading(random);
            content += (fields == 3 ? "ctx" + std::to_string(i % 3) + " w " + reading
                                    : reading + " w" + std::to_string(i % 5)) +
                       (i % 17 == 0 ? "\n" : "\r\n");
        }
        BucketImage img;
        img.begin(content, fields);
        img.advance(content.size() / 4);
        ASSERT_FALSE(img.ready());
        for (int step = 0; step < 90; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            std::string next;
            if (step % 3 == 0) {
                std::string line = (fields == 3 ? "ctx1 new " : "") + randomReading(random) +
                                   (fields == 3 ? "" : " new") + "\r\n";
                next = line + content;
                ASSERT_TRUE(img.insertedAtFront(next));
            } else {
                // Any line the reader returns, within the parsed bytes or beyond.
                const std::vector<std::string> all = readerLines(content, fields);
                const std::string& pick = all[random() % all.size()];
                const size_t start = std::stoul(pick);
                const size_t length = std::stoul(pick.substr(pick.find(':') + 1));
                std::string text = content.substr(start, length);
                size_t body =
                    text.size() - (text.size() >= 2 && text[text.size() - 2] == '\r' ? 2 : 1);
                std::string moved = text.substr(0, body) + "\r\n";
                next = moved + content.substr(0, start) + content.substr(start + length);
                ASSERT_TRUE(img.movedToFrontFrom(static_cast<uint32_t>(start), next,
                                                 static_cast<uint16_t>(moved.size())));
            }
            content = next;
            if (step % 10 == 9) img.advance(8000);
            BucketImage finished = img;
            while (!finished.ready()) finished.advance(1000);
            BucketImage fresh;
            fresh.build(content, fields);
            ASSERT_EQ(describe(finished), describe(fresh));
            ASSERT_EQ(finished.sorted, fresh.sorted);
        }
        ASSERT_TRUE(img.ready());  // the steps between the rewrites reached the end
    }
}

}  // namespace yomibo
