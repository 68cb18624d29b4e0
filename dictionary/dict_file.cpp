#include "dictionary/dict_file.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/sjis.h"
#include "common/state_reset.h"
#include "dictionary/bucket_image.h"
#include "dictionary/dictionary_state_internal.h"
#include "platform/files.h"

namespace yomibo {

namespace {

// At load both dictionaries are closed.
[[maybe_unused]] const int dictionariesRegistered =
    registerModuleStateReset([] { closeDictionaries(); });

// The folder's record.
DictionaryState& dictionary() {
    return writableDictionaryState();
}

// A word line's stored third field as its true reading.
const char* trueReadingOf(const char* stored, const char* reading) {
    return std::strcmp(stored, DICT_SAME_READING) == 0 ? reading : stored;
}

// The line without its line end (LF, CR LF, or a CR or nothing at the end).
std::string_view lineBody(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Offset of the first line of content whose bytes without their line end are
// body, and its length with the line end; false when there is none.
bool findLineBody(const std::string& content, std::string_view body, size_t* start,
                  size_t* length) {
    for (size_t s = 0; s < content.size();) {
        size_t end = content.find('\n', s);
        end = end == std::string::npos ? content.size() : end + 1;
        if (lineBody(std::string_view(content).substr(s, end - s)) == body) {
            *start = s;
            *length = end - s;
            return true;
        }
        s = end;
    }
    return false;
}

}  // namespace

DictFileSet::DictFileSet(DictKind setKind)
    : kind(setKind), store(setKind == DICT_PHRASE ? DICT_STEM_PHRASE : DICT_STEM_WORD) {}

DictFileSet::~DictFileSet() = default;

void DictFileSet::closeAll() {
    store.closeAll();
    for (std::unique_ptr<BucketImage>& img : images) img.reset();
}

BucketImage* DictFileSet::image(int b) {
    if (b < 0 || b >= DICT_BUCKETS) return nullptr;
    BucketImage* img = images[b].get();
    const DictionaryState& state = dictionary();
    const uint32_t round = state.lookupDepth > 0 ? state.lookupRound : 0;
    // The folder's notification first (re-armed when signalled), the file after it.
    const uint32_t seen = store.changesSeen(round);
    BucketStamp now;
    if (img != nullptr &&
        ((round != 0 && img->lookedAt == round) || (seen != 0 && img->changesSeen == seen) ||
         (store.stampOf(b, &now) && now == img->stamp))) {
        img->lookedAt = round;
        img->changesSeen = seen;
        img->advance(state.bucketImageStep);
        return img;
    }
    images[b].reset();
    std::string content;
    BucketStamp stamp;
    if (!store.read(b, content, &stamp)) return nullptr;
    auto fresh = std::make_unique<BucketImage>();
    // A small bucket is indexed at once; a large one serves this lookup by a scan
    // and is indexed a step at each later one, so that no tap waits for a whole index.
    if (content.size() <= dictionary().bucketImageStep)
        fresh->build(std::move(content), fieldCount());
    else
        fresh->begin(std::move(content), fieldCount());
    fresh->stamp = stamp;
    fresh->lookedAt = round;
    fresh->changesSeen = seen;
    images[b] = std::move(fresh);
    return images[b].get();
}

namespace {

// Under the lock: bucket b's image as the file is now. The image is the truth for
// the module's own rewrites; a file whose size or write time differs from the
// image's was changed by another program and is read again.
BucketImage* currentImage(DictFileSet& d, int b, bool* reread) {
    BucketImage* img = d.images[b].get();
    BucketStamp now;
    *reread = img == nullptr || !d.store.stampOf(b, &now) || now != img->stamp;
    return *reread ? d.image(b) : img;
}

// After the rewrite: the image patched (false: it could not follow and is dropped,
// to be read again) and stamped with the new file's stamp.
void keepImage(DictFileSet& d, int b, bool patched, const BucketStamp& stamp) {
    if (patched && stamp.size == d.images[b]->bytes.size())
        d.images[b]->stamp = stamp;
    else
        d.images[b].reset();
}

}  // namespace

bool DictFileSet::moveToFront(const LineAt& at) {
    if (at.length == 0 || at.bucket < 0 || at.bucket >= DICT_BUCKETS) return false;
    if (at.start == 0) return true;  // already first
    const BucketImage* before = images[at.bucket].get();
    if (before == nullptr || at.length > DICT_LINE_MAX ||
        at.start + at.length > before->bytes.size())
        return false;
    const std::string line = before->bytes.substr(at.start, at.length);
    RewriteLock lock;
    if (!lock.held) return false;
    bool reread = false;
    BucketImage* img = currentImage(*this, at.bucket, &reread);
    if (img == nullptr) return false;
    const std::string& content = img->bytes;
    size_t start = at.start, length = at.length;
    // Another program may have rewritten the file since: the same line where it
    // stands now, or nothing when it is gone.
    if (reread && (start + length > content.size() || content.compare(start, length, line) != 0) &&
        (!findLineBody(content, lineBody(line), &start, &length) ||
         length > static_cast<size_t>(DICT_LINE_MAX)))
        return false;
    if (start == 0) return true;  // first in the file as it is now
    // The line without its line end (LF, CR LF, or a CR or nothing at the end).
    size_t body = length;
    if (content[start + body - 1] == '\n') {
        --body;
    } else if (start + length != content.size()) {
        return false;  // only the file's last line may lack its line end
    }
    if (body > 0 && content[start + body - 1] == '\r') --body;
    // The moved line always ends in CR LF, so that it cannot run into the line
    // after it and a bucket never mixes line ends.
    if (body + 2 > static_cast<size_t>(DICT_LINE_MAX)) return false;
    std::string moved;
    moved.reserve(content.size() + 2);
    moved.append(content, start, body).append("\r\n");
    moved.append(content, 0, start).append(content, start + length, std::string::npos);
    BucketStamp stamp;
    if (!store.replace(at.bucket, moved, &stamp)) return false;
    keepImage(*this, at.bucket,
              img->movedToFrontFrom(static_cast<uint32_t>(start), std::move(moved),
                                    static_cast<uint16_t>(body + 2)),
              stamp);
    return true;
}

bool DictFileSet::insertAtFront(int b, const char* line) {
    if (b < 0 || b >= DICT_BUCKETS) return false;
    const size_t length = strnlen(line, DICT_LINE_MAX + 1);
    if (length > static_cast<size_t>(DICT_LINE_MAX)) return false;
    const bool known = images[b] != nullptr;
    RewriteLock lock;
    if (!lock.held) return false;
    bool reread = false;
    BucketImage* img = currentImage(*this, b, &reread);
    if (img == nullptr) return false;
    // The file changed since its image was read, where the caller looked for the
    // line: when another program wrote the same line meanwhile, it moves instead.
    size_t found = 0, foundLength = 0;
    if (known && reread &&
        findLineBody(img->bytes, lineBody(std::string_view(line, length)), &found, &foundLength)) {
        if (foundLength > static_cast<size_t>(DICT_LINE_MAX)) return false;
        return moveToFront(
            LineAt{b, static_cast<uint32_t>(found), static_cast<uint16_t>(foundLength)});
    }
    std::string inserted;
    inserted.reserve(length + img->bytes.size());
    inserted.append(line, length).append(img->bytes);
    BucketStamp stamp;
    if (!store.replace(b, inserted, &stamp)) return false;
    keepImage(*this, b, img->insertedAtFront(std::move(inserted)), stamp);
    return true;
}

LookupRound::LookupRound() {
    if (dictionary().lookupDepth++ == 0 && ++dictionary().lookupRound == 0)
        dictionary().lookupRound = 1;  // 0 stands for no round
}

LookupRound::~LookupRound() {
    --dictionary().lookupDepth;
}

int bucketOf(const char* key) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
    if (isLeadByte(k[0])) return k[1] & 0x0F;
    return 0;
}

namespace {

// Joins the fields with spaces and a CR LF into line (DICT_LINE_MAX bytes);
// false when the line and its zero byte would not fit.
bool buildLine(char* line, const char* const* fields, int count) {
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const char* part = fields[i];
        size_t length = strnlen(part, DICT_LINE_MAX);
        size_t separator = i + 1 < count ? 1 : 2;
        if (used + length + separator + 1 > static_cast<size_t>(DICT_LINE_MAX)) return false;
        std::memcpy(line + used, part, length);
        used += length;
        std::memcpy(line + used, i + 1 < count ? " " : "\r\n", separator);
        used += separator;
    }
    line[used] = 0;
    return true;
}

}  // namespace

bool buildPhraseLine(char* line, const char* context, const char* word, const char* reading) {
    const char* const fields[] = {context, word, reading};
    return buildLine(line, fields, 3);
}

bool buildWordLine(char* line, const char* reading, const char* word) {
    const char* const fields[] = {reading, word};
    return buildLine(line, fields, 2);
}

bool writePhraseLine(const char* context, const char* word, const char* reading) {
    char line[DICT_LINE_MAX];
    return buildPhraseLine(line, context, word, reading) &&
           dictionary().phraseDict.insertAtFront(bucketOf(context), line);
}

bool writeWordLine(const char* reading, const char* word) {
    char line[DICT_LINE_MAX];
    return buildWordLine(line, reading, word) &&
           dictionary().wordDict.insertAtFront(bucketOf(reading), line);
}

namespace {

// inFirstGroup null: every line in one pass; else the lines of the first
// group, then (unless visit stopped) the others, over the same image: an
// indexed one is visited twice, one not yet indexed once (its lookup scans the
// whole bucket), the second group's lines kept aside until the scan ends.
bool visitLines(const BucketImage* img, const std::string& prefix, DictLineVisit visit,
                void* context, DictLineVisit inFirstGroup = nullptr) {
    if (img == nullptr) return false;
    const bool phrase = img->fieldCount == 3;
    const bool twice = inFirstGroup != nullptr && img->ready();
    std::string later;  // word, reading and true reading of each, zero-terminated
    bool stopped = false;
    for (int group = 0; group < (twice ? 2 : 1) && !stopped; ++group) {
        img->visitPrefixFields(prefix.data(), prefix.size(), [&](char* const* outputs) {
            const DictLine line{outputs[1], phrase ? outputs[2] : outputs[0],
                                phrase ? "" : trueReadingOf(outputs[2], outputs[0])};
            if (inFirstGroup != nullptr && inFirstGroup(context, line) != (group == 0)) {
                if (!twice)
                    for (const char* field : {line.word, line.reading, line.trueReading})
                        later.append(field).push_back(0);
                return true;
            }
            stopped = !visit(context, line);
            return !stopped;
        });
    }
    for (size_t at = 0; !stopped && at < later.size();) {
        const char* word = later.data() + at;
        const char* reading = word + std::strlen(word) + 1;
        const char* trueReading = reading + std::strlen(reading) + 1;
        at = static_cast<size_t>(trueReading - later.data()) + std::strlen(trueReading) + 1;
        stopped = !visit(context, DictLine{word, reading, trueReading});
    }
    return true;
}

}  // namespace

bool visitPhraseLines(const char* tail, const char* readingPrefix, DictLineVisit visit,
                      void* context) {
    std::string prefix = std::string(tail) + '\0' + readingPrefix;
    return visitLines(dictionary().phraseDict.image(bucketOf(tail)), prefix, visit, context);
}

bool visitWordLines(const char* key, const char* readingPrefix, DictLineVisit visit,
                    void* context) {
    return visitLines(dictionary().wordDict.image(bucketOf(key)), readingPrefix, visit, context);
}

bool visitWordLines(const char* key, const char* readingPrefix, DictLineVisit visit, void* context,
                    DictLineVisit inFirstGroup) {
    return visitLines(dictionary().wordDict.image(bucketOf(key)), readingPrefix, visit, context,
                      inFirstGroup);
}

namespace {

// The image's first line with the key and word.
bool findLine(DictFileSet& d, int b, const std::string& key, const char* word, LineAt* at) {
    *at = LineAt{};
    const BucketImage* img = d.image(b);
    uint32_t start = 0;
    uint16_t length = 0;
    if (img == nullptr || !img->findLine(key.data(), key.size(), 1, word, &start, &length) ||
        length > DICT_LINE_MAX)
        return false;
    *at = LineAt{b, start, length};
    return true;
}

}  // namespace

bool findPhraseLine(const char* context, const char* word, const char* reading, LineAt* at) {
    return findLine(dictionary().phraseDict, bucketOf(context),
                    std::string(context) + '\0' + reading, word, at);
}

bool findWordLine(const char* reading, const char* word, LineAt* at) {
    return findLine(dictionary().wordDict, bucketOf(reading), reading, word, at);
}

int openDictionaries() {
    // One lock for the opens of all the buckets rather than one each.
    const RewriteLock lock(dictionary().bucketRecovery != 0);
    for (int b = 0; b < DICT_BUCKETS; ++b) {
        if (!dictionary().phraseDict.store.open(b) || !dictionary().wordDict.store.open(b)) {
            dictionary().phraseDict.closeAll();
            dictionary().wordDict.closeAll();
            return 1;
        }
    }
    return 0;
}

void prepareDictionaries(DWORD budgetMilliseconds) {
    const DWORD start = GetTickCount();
    DictionaryState& state = dictionary();
    for (DictFileSet* set : {&state.wordDict, &state.phraseDict}) {
        for (int b = 0; b < DICT_BUCKETS; ++b) {
            if (GetTickCount() - start >= budgetMilliseconds) return;
            BucketImage* img = set->image(b);
            while (img != nullptr && !img->ready() && GetTickCount() - start < budgetMilliseconds)
                img->advance(state.bucketImageStep);
        }
    }
}

int closeDictionaries() {
    dictionary().phraseDict.closeAll();
    dictionary().wordDict.closeAll();
    return 0;
}

}  // namespace yomibo
