#include "dictionary/bucket_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dictionary/dict_file.h"

namespace {

// Every line the reader returns from content, as "start:length:key".
std::vector<std::string> describe(const BucketImage& img) {
    std::vector<std::string> out;
    for (uint32_t n = 0; n < img.lines.size(); ++n) {
        const ImageLine& line = img.lines[n];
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
    std::vector<uint32_t> numbers;
    for (uint32_t n = 0; n < img.lines.size(); ++n) {
        const ImageLine& line = img.lines[n];
        if (line.keyLength >= prefix.size() && std::string(img.keyOf(n), prefix.size()) == prefix)
            numbers.push_back(n);
    }
    return numbers;
}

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
            content += (fields == 3 ? "ctx" + std::to_string(i % 3) + " w " + reading
                                    : reading + " w" + std::to_string(i % 5)) +
                       (i % 17 == 0 ? "\n" : "\r\n");
        }
        BucketImage img;
        img.build(content, fields);
        for (int step = 0; step < 60; ++step) {
            std::string next;
            if (step % 3 == 0) {
                std::string line = (fields == 3 ? "ctx1 new " : "") + randomReading(random) +
                                   (fields == 3 ? "" : " new") + "\r\n";
                next = line + content;
                ASSERT_TRUE(img.insertedAtFront(next));
            } else {
                uint32_t n = static_cast<uint32_t>(random() % img.lines.size());
                const ImageLine line = img.lines[n];
                std::string text = content.substr(line.start, line.bytes());
                size_t body =
                    text.size() - (text.size() >= 2 && text[text.size() - 2] == '\r' ? 2 : 1);
                std::string moved = text.substr(0, body) + "\r\n";
                next = moved + content.substr(0, line.start) +
                       content.substr(line.start + line.bytes());
                ASSERT_TRUE(img.movedToFront(n, next, static_cast<uint16_t>(moved.size())));
            }
            content = next;
            BucketImage fresh;
            fresh.build(content, fields);
            ASSERT_EQ(describe(img), describe(fresh)) << "step " << step;
            ASSERT_EQ(img.sorted, fresh.sorted) << "step " << step;
        }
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

}  // namespace
