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

struct ImageLine {
    uint32_t start;         // offset of the line in the bucket's bytes
    uint16_t length;        // bytes of the line, its line end included; KEY_COPIED flag
    uint8_t keyLength;      // bytes of the key
    uint8_t readingOffset;  // where the normalised reading begins in the key

    uint16_t bytes() const { return static_cast<uint16_t>(length & ~KEY_COPIED); }
    bool copied() const { return (length & KEY_COPIED) != 0; }
    static constexpr uint16_t KEY_COPIED = 0x8000;  // the key lives in `keys`
};

// The index orders lines by the first bytes of their keys: enough for every key
// a search can match (a context tail of at most 8 bytes, its zero, a reading of
// at most 14 bytes); longer prefixes are compared in full on every visit.
constexpr int IMAGE_SORT_BYTES = 24;

struct BucketImage {
    int fieldCount = 0;     // 2: word lines, 3: phrase lines
    uint64_t fileSize = 0;  // the file's size and write time when read
    uint64_t fileTime = 0;
    std::string bytes;             // the file as read
    std::vector<ImageLine> lines;  // the lines the reader returns, in file order
    std::string keys;              // keys that are not the line's own bytes
    // (line number, offset in keys) of those lines, by line number.
    std::vector<std::pair<uint32_t, uint32_t>> copiedKeys;
    std::vector<uint32_t> sorted;    // line numbers by (first IMAGE_SORT_BYTES of key, number)
    std::vector<uint32_t> blockMin;  // tree of the smallest line number per block of `sorted`

    // Builds the image of the file content (fieldCount 2 or 3).
    void build(std::string content, int fields);

    const char* keyOf(uint32_t number) const;
    // The line's fields as the reader parses them (DICT_FIELD_SIZE outputs; the
    // reading normalised).
    void fields(uint32_t number, char* const* outputs) const;

    // Calls visit(number) for each line whose key begins with the prefix, in file
    // order, until it returns false.
    template <typename Visit>
    void visitPrefix(const char* prefix, size_t length, Visit visit) const;
    // The first line (in file order) whose key is exactly key, for which
    // accept(number) holds; -1 when none.
    template <typename Accept>
    int64_t findExact(const char* key, size_t length, Accept accept) const;

    // Keeping the image in step with the module's own rewrites. newContent is
    // the file's new bytes. False when the image can no longer follow (it must
    // then be built again).
    bool movedToFront(uint32_t number, std::string newContent, uint16_t newLength);
    bool insertedAtFront(std::string newContent);

    // Line number of the line starting at offset; -1 when no line the reader
    // returns starts there.
    int64_t lineAt(uint32_t offset) const;

  private:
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
