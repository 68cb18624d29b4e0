#include "dictionary/bucket_image.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "composition/cycle.h"
#include "dictionary/dict_file.h"
#include "dictionary/line_parse.h"

namespace {

// Entries of `sorted` per leaf of the tree of smallest line numbers.
constexpr size_t BLOCK = 16;
constexpr uint32_t NONE = 0xFFFFFFFFu;

struct BufferSource {
    const std::string& bytes;
    size_t position;
    bool next(char* c) {
        if (position >= bytes.size()) return false;
        *c = bytes[position++];
        return true;
    }
    int32_t offset() const { return static_cast<int32_t>(position); }
};

// The first `n` bytes of a key, zeros past its end, compared with the prefix.
int comparePadded(const char* key, size_t keyLength, const char* prefix, size_t n) {
    size_t common = std::min(keyLength, n);
    int order = std::memcmp(key, prefix, common);
    if (order != 0) return order;
    for (size_t i = common; i < n; ++i)
        if (prefix[i] != 0) return -1;  // the key's zero padding is smaller
    return 0;
}

// After line `number` moved to the front: numbers below it grow by one, it
// becomes 0; the entries stay ordered by number.
void renumberMoved(std::vector<std::pair<uint32_t, uint32_t>>& entries, uint32_t number) {
    size_t at = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first < number) {
            ++entries[i].first;
        } else if (entries[i].first == number) {
            entries[i].first = 0;
            at = i;
        }
    }
    if (at != entries.size())
        std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(at),
                    entries.begin() + static_cast<std::ptrdiff_t>(at) + 1);
}

}  // namespace

bool BucketImage::addLine(uint32_t number, uint32_t start, uint16_t length,
                          const char* const* outputs, ImageLine* out) {
    char reading[DICT_LINE_MAX];
    const char* rawReading = outputs[fieldCount == 3 ? 2 : 0];
    normalizeReading(rawReading, reading, 0);
    size_t readingLength = std::strlen(reading);
    out->start = start;
    out->length = length;
    uint32_t offset = static_cast<uint32_t>(keys.size());
    if (fieldCount == 3) {
        size_t contextLength = std::strlen(outputs[0]);
        out->keyLength = static_cast<uint8_t>(contextLength + 1 + readingLength);
        out->readingOffset = static_cast<uint8_t>(contextLength + 1);
        keys.append(outputs[0], contextLength).push_back(0);
        keys.append(reading, readingLength);
    } else {
        out->keyLength = static_cast<uint8_t>(readingLength);
        out->readingOffset = 0;
        if (start + readingLength <= bytes.size() &&
            std::memcmp(bytes.data() + start, reading, readingLength) == 0)
            return true;  // the key is the line's own first bytes
        keys.append(reading, readingLength);
    }
    out->length = static_cast<uint16_t>(out->length | ImageLine::KEY_COPIED);
    copiedKeys.emplace_back(number, offset);
    return true;
}

const char* BucketImage::keyOf(uint32_t number) const {
    const ImageLine& line = lines[number];
    if (!line.copied()) return bytes.data() + line.start;
    auto it = std::lower_bound(
        copiedKeys.begin(), copiedKeys.end(), number,
        [](const std::pair<uint32_t, uint32_t>& e, uint32_t n) { return e.first < n; });
    return keys.data() + it->second;
}

void BucketImage::build(std::string content, int fields) {
    fieldCount = fields;
    bytes = std::move(content);
    lines.clear();
    keys.clear();
    copiedKeys.clear();
    // Room for every line at once, so the arrays are allocated once at their size.
    lines.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    char field0[DICT_FIELD_SIZE], field1[DICT_FIELD_SIZE], field2[DICT_FIELD_SIZE];
    char* const outputs[] = {field0, field1, field2};
    BufferSource source{bytes, 0};
    int32_t start = 0, length = 0;
    while (parseDictLine(source, outputs, fieldCount, &start, &length)) {
        ImageLine line;
        addLine(static_cast<uint32_t>(lines.size()), static_cast<uint32_t>(start),
                static_cast<uint16_t>(length), outputs, &line);
        lines.push_back(line);
    }
    lines.shrink_to_fit();
    keys.shrink_to_fit();

    // Sort by the padded first key bytes, then by line number; the first eight
    // bytes, kept beside the number, decide most comparisons.
    struct SortKey {
        uint64_t head;
        uint32_t number;
    };
    std::vector<SortKey> order(lines.size());
    for (uint32_t n = 0; n < lines.size(); ++n) {
        const unsigned char* key = reinterpret_cast<const unsigned char*>(keyOf(n));
        uint64_t head = 0;
        for (size_t i = 0; i < 8; ++i) head = head << 8 | (i < lines[n].keyLength ? key[i] : 0);
        order[n] = {head, n};
    }
    std::sort(order.begin(), order.end(), [this](const SortKey& a, const SortKey& b) {
        if (a.head != b.head) return a.head < b.head;
        int c = comparePaddedKeys(a.number, b.number);
        return c != 0 ? c < 0 : a.number < b.number;
    });
    sorted.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = order[i].number;
    sorted.shrink_to_fit();
    rebuildTree();
}

int BucketImage::comparePaddedKeys(uint32_t a, uint32_t b) const {
    char padded[IMAGE_SORT_BYTES] = {};
    std::memcpy(padded, keyOf(b), std::min<size_t>(lines[b].keyLength, IMAGE_SORT_BYTES));
    return comparePadded(keyOf(a), lines[a].keyLength, padded, IMAGE_SORT_BYTES);
}

void BucketImage::rebuildTree() {
    size_t blocks = (sorted.size() + BLOCK - 1) / BLOCK;
    size_t leaves = 1;
    while (leaves < blocks) leaves *= 2;
    blockMin.assign(2 * leaves, NONE);
    for (size_t i = 0; i < sorted.size(); ++i) {
        uint32_t& leaf = blockMin[leaves + i / BLOCK];
        leaf = std::min(leaf, sorted[i]);
    }
    for (size_t node = leaves - 1; node >= 1; --node)
        blockMin[node] = std::min(blockMin[2 * node], blockMin[2 * node + 1]);
}

void BucketImage::fields(uint32_t number, char* const* outputs) const {
    const ImageLine& line = lines[number];
    BufferSource source{bytes, line.start};
    int32_t start = 0, length = 0;
    parseDictLine(source, outputs, fieldCount, &start, &length);
    char* reading = outputs[fieldCount == 3 ? 2 : 0];
    const char* key = keyOf(number);
    size_t readingLength = line.keyLength - line.readingOffset;
    std::memcpy(reading, key + line.readingOffset, readingLength);
    reading[readingLength] = 0;
}

bool BucketImage::keyBegins(uint32_t number, const char* prefix, size_t length) const {
    return lines[number].keyLength >= length && std::memcmp(keyOf(number), prefix, length) == 0;
}

void BucketImage::prefixRange(const char* prefix, size_t length, size_t* lo, size_t* hi) const {
    size_t n = std::min<size_t>(length, IMAGE_SORT_BYTES);
    auto compare = [&](uint32_t number) {
        return comparePadded(keyOf(number), lines[number].keyLength, prefix, n);
    };
    *lo = static_cast<size_t>(
        std::partition_point(sorted.begin(), sorted.end(),
                             [&](uint32_t number) { return compare(number) < 0; }) -
        sorted.begin());
    *hi = static_cast<size_t>(
        std::partition_point(sorted.begin() + static_cast<std::ptrdiff_t>(*lo), sorted.end(),
                             [&](uint32_t number) { return compare(number) == 0; }) -
        sorted.begin());
}

// The lines of sorted[lo, hi) in increasing line number: the entries of the
// partial blocks at both ends and the tree nodes covering the whole blocks go
// into one heap by their smallest number; a popped node gives its children, a
// popped leaf its block's entries, a popped entry is visited.
void BucketImage::visitRange(size_t lo, size_t hi, const char* prefix, size_t length,
                             bool (*visit)(void*, uint32_t), void* context) const {
    if (lo >= hi) return;
    const bool checkAll = length > static_cast<size_t>(IMAGE_SORT_BYTES);
    auto accept = [&](uint32_t number) { return !checkAll || keyBegins(number, prefix, length); };
    if (hi - lo <= 4 * BLOCK) {
        uint32_t few[4 * BLOCK];
        size_t count = hi - lo;
        std::copy(sorted.begin() + static_cast<std::ptrdiff_t>(lo),
                  sorted.begin() + static_cast<std::ptrdiff_t>(hi), few);
        std::sort(few, few + count);
        for (size_t i = 0; i < count; ++i)
            if (accept(few[i]) && !visit(context, few[i])) return;
        return;
    }
    struct Item {
        uint32_t value;
        uint32_t id;
        bool entry;  // id is a position in sorted; else a tree node
        bool operator>(const Item& o) const { return value > o.value; }
    };
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    const size_t leaves = blockMin.size() / 2;
    size_t firstBlock = (lo + BLOCK - 1) / BLOCK;
    size_t endBlock = hi / BLOCK;
    auto pushEntries = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) heap.push({sorted[i], static_cast<uint32_t>(i), true});
    };
    if (firstBlock >= endBlock) {
        pushEntries(lo, hi);
    } else {
        pushEntries(lo, firstBlock * BLOCK);
        pushEntries(endBlock * BLOCK, hi);
        for (size_t l = firstBlock + leaves, r = endBlock + leaves; l < r; l /= 2, r /= 2) {
            if (l & 1) {
                heap.push({blockMin[l], static_cast<uint32_t>(l), false});
                ++l;
            }
            if (r & 1) {
                --r;
                heap.push({blockMin[r], static_cast<uint32_t>(r), false});
            }
        }
    }
    while (!heap.empty()) {
        Item top = heap.top();
        heap.pop();
        if (top.entry) {
            if (accept(top.value) && !visit(context, top.value)) return;
        } else if (top.id >= leaves) {
            size_t block = top.id - leaves;
            pushEntries(block * BLOCK, std::min(sorted.size(), (block + 1) * BLOCK));
        } else {
            for (uint32_t child : {2 * top.id, 2 * top.id + 1})
                if (blockMin[child] != NONE) heap.push({blockMin[child], child, false});
        }
    }
}

int64_t BucketImage::lineAt(uint32_t offset) const {
    auto it = std::lower_bound(lines.begin(), lines.end(), offset,
                               [](const ImageLine& line, uint32_t o) { return line.start < o; });
    if (it == lines.end() || it->start != offset) return -1;
    return it - lines.begin();
}

bool BucketImage::movedToFront(uint32_t number, std::string newContent, uint16_t newLength) {
    if (number >= lines.size()) return false;
    ImageLine moved = lines[number];
    const uint32_t oldLength = moved.bytes();
    for (uint32_t n = number; n > 0; --n) {
        lines[n] = lines[n - 1];
        lines[n].start += newLength;
    }
    for (size_t n = number + 1; n < lines.size(); ++n) lines[n].start += newLength - oldLength;
    moved.start = 0;
    moved.length = static_cast<uint16_t>(newLength | (moved.length & ImageLine::KEY_COPIED));
    lines[0] = moved;
    bytes = std::move(newContent);
    renumberMoved(copiedKeys, number);

    // Numbers below the moved line's grow by one, the moved line becomes 0: the
    // order stays but for the moved line, which goes to the front of its equal keys.
    size_t at = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        uint32_t& v = sorted[i];
        if (v < number) {
            ++v;
        } else if (v == number) {
            v = 0;
            at = i;
        }
    }
    size_t first = at;
    while (first > 0 && comparePaddedKeys(sorted[first - 1], 0) == 0) --first;
    std::rotate(sorted.begin() + static_cast<std::ptrdiff_t>(first),
                sorted.begin() + static_cast<std::ptrdiff_t>(at),
                sorted.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    rebuildTree();
    return true;
}

bool BucketImage::insertedAtFront(std::string newContent) {
    bytes = std::move(newContent);
    char field0[DICT_FIELD_SIZE], field1[DICT_FIELD_SIZE], field2[DICT_FIELD_SIZE];
    char* const outputs[] = {field0, field1, field2};
    BufferSource source{bytes, 0};
    int32_t start = 0, length = 0;
    // The new line must be one the reader returns as the file's first line; a
    // line it would skip or that ends the scan changes which lines follow.
    if (!parseDictLine(source, outputs, fieldCount, &start, &length) || start != 0) return false;
    for (ImageLine& other : lines) other.start += static_cast<uint32_t>(length);
    for (auto& entry : copiedKeys) ++entry.first;
    ImageLine line;
    lines.insert(lines.begin(), ImageLine{});
    size_t copiedBefore = copiedKeys.size();
    addLine(0, 0, static_cast<uint16_t>(length), outputs, &line);
    if (copiedKeys.size() != copiedBefore)  // appended last: its place is first
        std::rotate(copiedKeys.begin(), copiedKeys.end() - 1, copiedKeys.end());
    lines[0] = line;
    for (uint32_t& v : sorted) ++v;
    char padded[IMAGE_SORT_BYTES] = {};
    std::memcpy(padded, keyOf(0), std::min<size_t>(line.keyLength, IMAGE_SORT_BYTES));
    size_t lo, hi;
    prefixRange(padded, IMAGE_SORT_BYTES, &lo, &hi);
    sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(lo), 0);
    rebuildTree();
    return true;
}
