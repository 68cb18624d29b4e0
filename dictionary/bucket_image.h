// In-memory image of one bucket file: its bytes, the lines the line reader
// returns (in file order, up to where its scan ends), each line's key
// normalised once, and an index that yields the lines whose key begins with a
// given prefix in file order without visiting the others.
//
// A line's key is its normalised reading (word lines) or its context, a zero
// byte and its normalised reading (phrase lines). Word keys that equal the
// line's first bytes (the usual case: readings are stored normalised) are not
// copied; the others live in `keys`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/dict_file.h"

namespace yomibo {

struct ImageLine {
    uint32_t start;         // offset of the line in the bucket's bytes
    uint16_t length;        // bytes of the line, its line end included; KEY_COPIED flag
    uint8_t keyLength;      // bytes of the key
    uint8_t readingOffset;  // where the normalised reading begins in the key

    uint16_t bytes() const { return static_cast<uint16_t>(length & ~KEY_COPIED); }
    bool copied() const { return (length & KEY_COPIED) != 0; }
    static constexpr uint16_t KEY_COPIED = 0x8000;  // the key lives in `keys`
};

// The index orders lines by the first 8 bytes of their keys (one 64-bit number,
// so that the index builds by a radix sort within a tap); a longer prefix is
// compared in full on every visit of the lines that share its first 8 bytes.
constexpr int IMAGE_SORT_BYTES = 8;

// A line of the index under construction: its first key bytes and number.
struct ImageSortKey {
    uint64_t head;  // the first IMAGE_SORT_BYTES key bytes, zero padded, big-endian
    uint32_t number;
};

struct BucketImage {
    int fieldCount = 0;     // 2: word lines, 3: phrase lines
    BucketStamp stamp;      // the file's when read or last rewritten by the module
    uint32_t lookedAt = 0;  // the LookupRound in which the file was last looked at
    // BucketStore::changesSeen when the file was last looked at (or read): while the
    // store's count is the same, the folder's notification has told of no change since.
    uint32_t changesSeen = 0;
    std::string bytes;             // the file as read
    std::vector<ImageLine> lines;  // the lines the reader returns, in file order
    std::string keys;              // keys that are not the line's own bytes
    // (line number, offset in keys) of those lines, by line number.
    std::vector<std::pair<uint32_t, uint32_t>> copiedKeys;
    std::vector<uint32_t> sorted;    // line numbers by (first IMAGE_SORT_BYTES of key, number)
    std::vector<uint32_t> blockMin;  // tree of the smallest line number per block of `sorted`

    // Builds the image of the file content (fieldCount 2 or 3).
    void build(std::string content, int fields);
    // The same a piece at a time: begin keeps the content; each advance indexes
    // about `step` more bytes of it, and the one that reaches the end sorts the
    // index. Until then (ready false) only the bytes and the scan below serve.
    void begin(std::string content, int fields);
    void advance(size_t step);
    bool ready() const { return indexed; }
    // Bytes whose lines the index has taken in so far.
    size_t indexedBytes() const { return parsed; }

    // Lookups in either state. visit(fields) with each line's fields as the
    // reader parses them (the reading normalised; a word line's third field,
    // its true reading as stored, in fields[2]), for each line whose key
    // begins with the prefix, in file order, until it returns false.
    template <typename Visit>
    void visitPrefixFields(const char* prefix, size_t length, Visit visit) const;
    // The first line whose key is exactly key and whose field wordField is word:
    // its start and length; false when there is none.
    bool findLine(const char* key, size_t length, int wordField, const char* word, uint32_t* start,
                  uint16_t* lineLength) const;

    const char* keyOf(uint32_t number) const;
    // The line's fields as the reader parses them (three DICT_FIELD_SIZE
    // outputs; the reading normalised; a word line's third field in the third).
    void fields(uint32_t number, char* const* outputs) const;

    // Calls visit(number) for each line whose key begins with the prefix, in file
    // order, until it returns false.
    template <typename Visit>
    void visitPrefix(const char* prefix, size_t length, Visit visit) const;
    // The first line (in file order) whose key is exactly key, for which
    // accept(number) holds; -1 when none.
    template <typename Accept>
    int64_t findExact(const char* key, size_t length, Accept accept) const;

    // Keeping the image in step with the module's own rewrites, indexed or with
    // its index under construction (which goes on from where it stood). newContent
    // is the file's new bytes. False when the image can no longer follow (it must
    // then be built again).
    bool movedToFront(uint32_t number, std::string newContent, uint16_t newLength);
    // The same for the line the reader returns at offset start, parsed into the
    // image or, while not indexed, still beyond the parsed bytes.
    bool movedToFrontFrom(uint32_t start, std::string newContent, uint16_t newLength);
    bool insertedAtFront(std::string newContent);

    // Line number of the line starting at offset; -1 when no line the reader
    // returns starts there.
    int64_t lineAt(uint32_t offset) const;

  private:
    size_t parsed = 0;                // bytes whose lines are in `lines`
    std::vector<ImageSortKey> order;  // those lines by (head, number), while not indexed
    bool indexed = false;             // lines, keys and index complete

    // The first IMAGE_SORT_BYTES bytes of the line's key, as ImageSortKey::head.
    uint64_t headOf(uint32_t number) const;
    // Whether the reader's scan ends at the line starting at position.
    bool scanEndsAt(size_t position) const;
    // The lookup of a bucket not yet indexed: every line looked at in file
    // order. visit(context, fields, start, length | 0x8000 when the key is
    // exactly the prefix).
    void scanPrefix(const char* prefix, size_t length,
                    bool (*visit)(void*, char* const*, uint32_t, uint16_t), void* context) const;
    // The range of `sorted` whose keys begin with the prefix (up to IMAGE_SORT_BYTES).
    void prefixRange(const char* prefix, size_t length, size_t* lo, size_t* hi) const;
    bool keyBegins(uint32_t number, const char* prefix, size_t length) const;
    void visitRange(size_t lo, size_t hi, const char* prefix, size_t length,
                    bool (*visit)(void*, uint32_t), void* context) const;
    void rebuildTree();
    // comparePadded of line a's key with line b's, over IMAGE_SORT_BYTES.
    int comparePaddedKeys(uint32_t a, uint32_t b) const;
    bool addLine(uint32_t number, uint32_t start, uint16_t length, const char* const* outputs,
                 ImageLine* out);
};

template <typename Visit>
void BucketImage::visitPrefix(const char* prefix, size_t length, Visit visit) const {
    size_t lo, hi;
    prefixRange(prefix, length, &lo, &hi);
    visitRange(
        lo, hi, prefix, length,
        [](void* context, uint32_t number) { return (*static_cast<Visit*>(context))(number); },
        &visit);
}

template <typename Accept>
int64_t BucketImage::findExact(const char* key, size_t length, Accept accept) const {
    // The lines whose first IMAGE_SORT_BYTES key bytes, padded with zeros, are
    // the key's: a key holds no zero byte beyond a phrase key's separator, so a
    // longer key differs there. They stand in file order.
    char padded[IMAGE_SORT_BYTES] = {};
    for (size_t i = 0; i < length && i < sizeof padded; ++i) padded[i] = key[i];
    size_t lo, hi;
    prefixRange(padded, sizeof padded, &lo, &hi);
    for (size_t i = lo; i < hi; ++i) {
        if (lines[sorted[i]].keyLength == length && keyBegins(sorted[i], key, length) &&
            accept(sorted[i]))
            return sorted[i];
    }
    return -1;
}

template <typename Visit>
void BucketImage::visitPrefixFields(const char* prefix, size_t length, Visit visit) const {
    if (!indexed) {
        scanPrefix(
            prefix, length,
            [](void* context, char* const* outputs, uint32_t, uint16_t) {
                return (*static_cast<Visit*>(context))(outputs);
            },
            &visit);
        return;
    }
    char field0[DICT_FIELD_SIZE], field1[DICT_FIELD_SIZE], field2[DICT_FIELD_SIZE];
    char* const outputs[] = {field0, field1, field2};
    visitPrefix(prefix, length, [&](uint32_t number) {
        fields(number, outputs);
        return visit(outputs);
    });
}

}  // namespace yomibo
