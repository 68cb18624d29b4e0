#include "dictionary/bucket_image.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "common/sjis.h"
#include "composition/cycle.h"
#include "dictionary/dict_file.h"
#include "dictionary/line_parse.h"

namespace yomibo {

namespace {

// Entries of `sorted` per leaf of the tree of smallest line numbers.
constexpr size_t BLOCK = 16;
constexpr uint32_t NONE = 0xFFFFFFFFu;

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

namespace {

// Byte classes of the line scan: the bytes that end, split or cut a line, and
// those the Shift-JIS rule refuses alone (UNUSED), which leave a line to the parse.
enum : uint8_t { PLAIN, LEAD, SPACE, CR, LF, UNUSED };

struct ByteClasses {
    uint8_t kind[256];
    bool trail[256];
};

const ByteClasses& byteClasses() {
    static const ByteClasses classes = [] {
        ByteClasses c{};
        for (int b = 0; b < 256; ++b) {
            unsigned char u = static_cast<unsigned char>(b);
            c.kind[b] = isLeadByte(u)           ? LEAD
                        : u == ' '              ? SPACE
                        : u == '\r'             ? CR
                        : u == '\n'             ? LF
                        : isUnusedSingleByte(u) ? UNUSED
                                                : PLAIN;
            c.trail[b] = isTrailByte(u);
        }
        return c;
    }();
    return classes;
}

// Where the fields of a line lie in the bytes, and where the next line begins.
struct LineSpans {
    size_t fieldStart[3];
    size_t fieldEnd[3];
    int present;  // fields the line has, at most 3
    size_t next;
};

// The usual line, parsed straight from the bytes: well-formed Shift-JIS (the
// lead and trail bytes of SjisRule, and no unused byte), no CR
// but the one before its LF, a first field, every field within DICT_FIELD_MAX
// and the whole line within DICT_LINE_MAX. For such a line parseDictLine gives
// exactly these fields; false for any other line, which it must parse.
bool parseUsualLine(const std::string& bytes, size_t start, int fieldCount, LineSpans* spans) {
    const ByteClasses& classes = byteClasses();
    const char* data = bytes.data();
    const size_t size = bytes.size();
    const size_t window = std::min(size - start, static_cast<size_t>(DICT_LINE_MAX));
    const char* lf = static_cast<const char*>(std::memchr(data + start, '\n', window));
    if (lf == nullptr && start + window < size) return false;  // longer than a line may be
    const size_t lineEnd = lf != nullptr ? static_cast<size_t>(lf - data) : size;
    spans->next = lf != nullptr ? lineEnd + 1 : size;
    size_t bodyEnd = lineEnd;
    if (bodyEnd > start && data[bodyEnd - 1] == '\r') --bodyEnd;
    size_t* fieldStart = spans->fieldStart;
    size_t* fieldEnd = spans->fieldEnd;
    fieldStart[0] = start;
    for (int f = 0; f < 3; ++f) fieldEnd[f] = bodyEnd;
    int field = 0;
    for (size_t i = start; i < bodyEnd;) {
        switch (classes.kind[static_cast<unsigned char>(data[i])]) {
            case PLAIN:
                ++i;
                break;
            case LEAD:  // its trail byte within the line, never a CR or LF
                if (i + 1 >= bodyEnd || !classes.trail[static_cast<unsigned char>(data[i + 1])])
                    return false;
                i += 2;
                break;
            case SPACE:
                if (field < 3) fieldEnd[field] = i;
                ++field;
                if (field < 3) fieldStart[field] = i + 1;
                ++i;
                break;
            default:  // a CR inside the line, or a byte that SjisRule refuses alone
                return false;
        }
    }
    spans->present = std::min(field + 1, 3);
    if (fieldEnd[0] == start) return false;  // an empty line, or one beginning with a space
    for (int f = 0; f < fieldCount && f < spans->present; ++f)
        if (fieldEnd[f] - fieldStart[f] > static_cast<size_t>(DICT_FIELD_MAX)) return false;
    return true;
}

// The fields of a usual line into the parse's outputs.
void copyFields(const std::string& bytes, const LineSpans& spans, int fieldCount,
                char* const* outputs) {
    for (int f = 0; f < fieldCount; ++f) {
        // A missing field's start is not set: it gives nothing and is not looked at.
        const bool present = f < spans.present;
        size_t length = present ? spans.fieldEnd[f] - spans.fieldStart[f] : 0;
        std::memcpy(outputs[f], bytes.data() + (present ? spans.fieldStart[f] : 0), length);
        outputs[f][length] = 0;
    }
}

// Whether the bytes are a reading that normalizeReading leaves as it is (no
// zero byte, every two-byte character its group's first member).
bool normalAsStored(const char* text, size_t length) {
    for (size_t i = 0; i < length;) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) return false;
        if (!isLeadByte(lead)) {
            ++i;
            continue;
        }
        unsigned char trail = static_cast<unsigned char>(text[i + 1]);
        if (normalCharacter(lead, trail) != (static_cast<unsigned>(lead) << 8 | trail))
            return false;
        i += 2;
    }
    return true;
}

// Orders by head, keeping the given (line number) order among equal heads:
// a stable sort by bytes, least significant first, skipping a byte that all
// keys share. Used on the keys of one step, which stay within the cache.
void sortByHead(std::vector<ImageSortKey>& keys) {
    if (keys.size() < 64) {
        std::stable_sort(
            keys.begin(), keys.end(),
            [](const ImageSortKey& a, const ImageSortKey& b) { return a.head < b.head; });
        return;
    }
    std::vector<ImageSortKey> other(keys.size());
    uint32_t counts[256];
    for (int shift = 0; shift < 64; shift += 8) {
        std::fill(std::begin(counts), std::end(counts), 0);
        for (const ImageSortKey& k : keys) ++counts[(k.head >> shift) & 0xFF];
        if (counts[(keys[0].head >> shift) & 0xFF] == keys.size()) continue;
        uint32_t total = 0;
        for (uint32_t& c : counts) {
            uint32_t n = c;
            c = total;
            total += n;
        }
        for (const ImageSortKey& k : keys) other[counts[(k.head >> shift) & 0xFF]++] = k;
        keys.swap(other);
    }
}

}  // namespace

void BucketImage::build(std::string content, int fields) {
    begin(std::move(content), fields);
    while (!ready()) advance(bytes.size());
}

void BucketImage::begin(std::string content, int fields) {
    fieldCount = fields;
    bytes = std::move(content);
    lines.clear();
    keys.clear();
    copiedKeys.clear();
    sorted.clear();
    blockMin.clear();
    order.clear();
    parsed = 0;
    indexed = false;
    // Room for every line at once, so the arrays are allocated once at their size.
    const size_t most = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    lines.reserve(most);
    order.reserve(most);
}

void BucketImage::advance(size_t step) {
    if (indexed) return;
    char field0[DICT_FIELD_SIZE], field1[DICT_FIELD_SIZE], field2[DICT_FIELD_SIZE];
    char* const outputs[] = {field0, field1, field2};
    const size_t limit = step >= bytes.size() - parsed ? bytes.size() : parsed + step;
    size_t position = parsed;
    bool ended = false;
    while (position < limit) {
        size_t start = position;
        LineSpans spans;
        if (parseUsualLine(bytes, position, fieldCount, &spans)) {
            position = spans.next;
            const size_t readingLength = spans.fieldEnd[0] - start;
            if (fieldCount == 2 && normalAsStored(bytes.data() + start, readingLength)) {
                // The usual word line: its key is its own first bytes.
                ImageLine line;
                line.start = static_cast<uint32_t>(start);
                line.length = static_cast<uint16_t>(position - start);
                line.keyLength = static_cast<uint8_t>(readingLength);
                line.readingOffset = 0;
                lines.push_back(line);
                continue;
            }
            copyFields(bytes, spans, fieldCount, outputs);
        } else {
            ByteSource source{bytes, position};
            int32_t lineStart = 0, length = 0;
            if (!parseDictLine(source, outputs, fieldCount, &lineStart, &length)) {
                ended = true;
                break;
            }
            start = static_cast<size_t>(lineStart);
            position = start + static_cast<size_t>(length);
        }
        ImageLine line;
        addLine(static_cast<uint32_t>(lines.size()), static_cast<uint32_t>(start),
                static_cast<uint16_t>(position - start), outputs, &line);
        lines.push_back(line);
    }
    // The step's lines by the padded first key bytes; merged behind the earlier
    // steps' among equal heads, as their numbers are larger.
    static_assert(IMAGE_SORT_BYTES == sizeof(uint64_t));
    std::vector<ImageSortKey> fresh(lines.size() - order.size());
    for (uint32_t n = static_cast<uint32_t>(order.size()); n < lines.size(); ++n)
        fresh[n - order.size()] = {headOf(n), n};
    sortByHead(fresh);
    if (order.empty()) {
        order.swap(fresh);
    } else {
        // In place from the back, without a branch per entry (which side comes
        // next is unpredictable); among equal heads the step's lines go last.
        const size_t earlier = order.size();
        order.resize(earlier + fresh.size());
        ImageSortKey* out = order.data() + order.size();
        const ImageSortKey* a = order.data() + earlier;  // one past the earlier steps' last
        const ImageSortKey* freshStart = fresh.data();
        const ImageSortKey* b = freshStart + fresh.size();
        while (b != freshStart) {
            if (a == order.data()) {
                std::copy(freshStart, b, order.data());
                break;
            }
            const bool fromFresh = !(b[-1].head < a[-1].head);
            *--out = fromFresh ? b[-1] : a[-1];
            b -= fromFresh;
            a -= !fromFresh;
        }
    }
    parsed = position;
    if (!ended && position < bytes.size()) return;
    // `lines` was reserved for the file's line ends, which its lines hardly fall
    // short of: not copied again to shed the rest.
    keys.shrink_to_fit();
    sorted.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = order[i].number;
    std::vector<ImageSortKey>().swap(order);
    rebuildTree();
    indexed = true;
}

namespace {

// Whether a line starting at `start` may have a key beginning with the prefix;
// false only when no line the reader returns from there can. It looks at the
// raw bytes: a CR (which the parse drops) or a zero byte leaves it undecided.
bool mayBegin(const std::string& bytes, size_t start, int fieldCount, const char* prefix,
              size_t length) {
    const size_t size = bytes.size();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(prefix);
    size_t i = start;
    if (fieldCount == 3) {
        // The key begins with the context as stored, then a zero byte.
        for (size_t j = 0; j < length; ++j, ++i) {
            if (i >= size) return false;
            unsigned char u = data[i];
            if (u == '\r' || u == 0) return true;
            if (p[j] == 0) return u == ' ';
            if (u != p[j]) return false;
        }
        return true;
    }
    // The key is the normalised reading: compare it character by character.
    for (size_t j = 0; j < length;) {
        if (i >= size) return false;
        unsigned char u = data[i];
        if (u == '\r') return true;
        if (u == ' ' || u == '\n' || u == 0) return false;  // the reading ends first
        if (!isLeadByte(u)) {
            if (u != p[j]) return false;
            ++i;
            ++j;
            continue;
        }
        if (i + 1 >= size || !isTrailByte(data[i + 1])) return false;  // a skipped line
        unsigned code = normalCharacter(u, data[i + 1]);
        if ((code >> 8) != p[j]) return false;
        if (j + 1 < length && (code & 0xFF) != p[j + 1]) return false;
        i += 2;
        j += 2;
    }
    return true;
}

}  // namespace

bool BucketImage::scanEndsAt(size_t position) const {
    while (position < bytes.size() && bytes[position] == '\r') ++position;
    return position >= bytes.size() || bytes[position] == ' ' || bytes[position] == '\n' ||
           bytes[position] == 0;
}

void BucketImage::scanPrefix(const char* prefix, size_t length,
                             bool (*visit)(void*, char* const*, uint32_t, uint16_t),
                             void* context) const {
    char field0[DICT_FIELD_SIZE], field1[DICT_FIELD_SIZE], field2[DICT_FIELD_SIZE];
    char* const outputs[] = {field0, field1, field2};
    char key[2 * DICT_FIELD_SIZE];
    char reading[DICT_LINE_MAX];
    size_t position = 0;
    while (!scanEndsAt(position)) {
        if (!mayBegin(bytes, position, fieldCount, prefix, length)) {
            const size_t lf = bytes.find('\n', position);
            if (lf == std::string::npos) return;
            position = lf + 1;
            continue;
        }
        ByteSource source{bytes, position};
        int32_t start = 0, lineLength = 0;
        if (!parseDictLine(source, outputs, fieldCount, &start, &lineLength,
                           fieldCount == 2 ? outputs[2] : nullptr))
            return;
        if (static_cast<size_t>(start) != position) {  // lines skipped: look at this one afresh
            position = static_cast<size_t>(start);
            continue;
        }
        position = static_cast<size_t>(start) + static_cast<size_t>(lineLength);
        // The key as addLine forms it; the reading output normalised.
        char* rawReading = outputs[fieldCount == 3 ? 2 : 0];
        normalizeReading(rawReading, reading, 0);
        std::strcpy(rawReading, reading);
        size_t keyLength = 0;
        if (fieldCount == 3) {
            size_t contextLength = std::strlen(outputs[0]);
            std::memcpy(key, outputs[0], contextLength);
            key[contextLength] = 0;
            keyLength = contextLength + 1;
        }
        size_t readingLength = std::strlen(reading);
        std::memcpy(key + keyLength, reading, readingLength);
        keyLength += readingLength;
        if (keyLength < length || std::memcmp(key, prefix, length) != 0) continue;
        if (!visit(context, outputs, static_cast<uint32_t>(start),
                   static_cast<uint16_t>(lineLength | (keyLength == length ? 0x8000 : 0))))
            return;
    }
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
    ByteSource source{bytes, line.start};
    int32_t start = 0, length = 0;
    parseDictLine(source, outputs, fieldCount, &start, &length,
                  fieldCount == 2 ? outputs[2] : nullptr);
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

uint64_t BucketImage::headOf(uint32_t number) const {
    const unsigned char* key = reinterpret_cast<const unsigned char*>(keyOf(number));
    uint64_t head = 0;
    for (size_t i = 0; i < IMAGE_SORT_BYTES; ++i)
        head = head << 8 | (i < lines[number].keyLength ? key[i] : 0);
    return head;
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
    parsed = parsed - oldLength + newLength;  // the line lay within the parsed bytes
    renumberMoved(copiedKeys, number);

    // Numbers below the moved line's grow by one, the moved line becomes 0: the
    // order stays but for the moved line, which goes to the front of its equal keys.
    if (!indexed) {
        size_t at = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            uint32_t& v = order[i].number;
            if (v < number) {
                ++v;
            } else if (v == number) {
                v = 0;
                at = i;
            }
        }
        size_t first = at;
        while (first > 0 && order[first - 1].head == order[at].head) --first;
        std::rotate(order.begin() + static_cast<std::ptrdiff_t>(first),
                    order.begin() + static_cast<std::ptrdiff_t>(at),
                    order.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        return true;
    }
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

bool BucketImage::movedToFrontFrom(uint32_t start, std::string newContent, uint16_t newLength) {
    const int64_t number = lineAt(start);
    if (number >= 0)
        return movedToFront(static_cast<uint32_t>(number), std::move(newContent), newLength);
    // A line beyond the parsed bytes: for those the move is an insert at the
    // front, as the bytes after them are not yet looked at.
    if (indexed || start < parsed) return false;
    return insertedAtFront(std::move(newContent));
}

bool BucketImage::insertedAtFront(std::string newContent) {
    char field0[DICT_FIELD_SIZE], field1[DICT_FIELD_SIZE], field2[DICT_FIELD_SIZE];
    char* const outputs[] = {field0, field1, field2};
    ByteSource source{newContent, 0};
    int32_t start = 0, length = 0;
    // The new line must be one the reader returns as the file's first line; a
    // line it would skip or that ends the scan changes which lines follow.
    if (!parseDictLine(source, outputs, fieldCount, &start, &length) || start != 0) return false;
    bytes = std::move(newContent);
    parsed += static_cast<size_t>(length);
    for (ImageLine& other : lines) other.start += static_cast<uint32_t>(length);
    for (auto& entry : copiedKeys) ++entry.first;
    ImageLine line;
    lines.insert(lines.begin(), ImageLine{});
    size_t copiedBefore = copiedKeys.size();
    addLine(0, 0, static_cast<uint16_t>(length), outputs, &line);
    if (copiedKeys.size() != copiedBefore)  // appended last: its place is first
        std::rotate(copiedKeys.begin(), copiedKeys.end() - 1, copiedKeys.end());
    lines[0] = line;
    if (!indexed) {
        // Line 0 goes before every line of an equal head.
        for (ImageSortKey& entry : order) ++entry.number;
        const ImageSortKey key{headOf(0), 0};
        order.insert(std::lower_bound(order.begin(), order.end(), key,
                                      [](const ImageSortKey& a, const ImageSortKey& b) {
                                          return a.head < b.head;
                                      }),
                     key);
        return true;
    }
    for (uint32_t& v : sorted) ++v;
    char padded[IMAGE_SORT_BYTES] = {};
    std::memcpy(padded, keyOf(0), std::min<size_t>(line.keyLength, IMAGE_SORT_BYTES));
    size_t lo, hi;
    prefixRange(padded, IMAGE_SORT_BYTES, &lo, &hi);
    sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(lo), 0);
    rebuildTree();
    return true;
}

bool BucketImage::findLine(const char* key, size_t length, int wordField, const char* word,
                           uint32_t* start, uint16_t* lineLength) const {
    if (indexed) {
        char field0[DICT_FIELD_SIZE], field1[DICT_FIELD_SIZE], field2[DICT_FIELD_SIZE];
        char* const outputs[] = {field0, field1, field2};
        int64_t number = findExact(key, length, [&](uint32_t n) {
            fields(n, outputs);
            return std::strcmp(outputs[wordField], word) == 0;
        });
        if (number < 0) return false;
        *start = lines[number].start;
        *lineLength = lines[number].bytes();
        return true;
    }
    struct Found {
        int wordField;
        const char* word;
        uint32_t start;
        uint16_t length;
        bool found;
    } found{wordField, word, 0, 0, false};
    scanPrefix(
        key, length,
        [](void* context, char* const* outputs, uint32_t lineStart, uint16_t flaggedLength) {
            Found& f = *static_cast<Found*>(context);
            if ((flaggedLength & 0x8000) == 0 || std::strcmp(outputs[f.wordField], f.word) != 0)
                return true;
            f.start = lineStart;
            f.length = static_cast<uint16_t>(flaggedLength & 0x7FFF);
            f.found = true;
            return false;
        },
        &found);
    *start = found.start;
    *lineLength = found.length;
    return found.found;
}

}  // namespace yomibo
