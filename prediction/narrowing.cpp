#include "prediction/narrowing.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/module_state.h"
#include "common/settings_record.h"
#include "common/sjis.h"
#include "composition/cycle.h"
#include "composition/pending_kana.h"

namespace yomibo {

namespace {

// The kana of letters met before, kept: a search asks for the same letters on
// every line, and the taps of a session for few different ones (each a walk
// over the whole romaji table). At most KANA_MEMO_SIZE runs are kept, the
// oldest given up first.
constexpr size_t KANA_MEMO_SIZE = 48;

// A packed kana list made quick to test a text's start against: its kana
// sorted, and the lengths they come in (a few), so that a start of each length
// is looked up by halving.
struct KanaSet {
    std::vector<std::string> sorted;
    std::vector<size_t> lengths;

    void fill(const char* list) {
        sorted.clear();
        lengths.clear();
        for (const char* k = list; *k; k += std::strlen(k) + 1) {
            sorted.emplace_back(k);
            if (std::find(lengths.begin(), lengths.end(), sorted.back().size()) == lengths.end())
                lengths.push_back(sorted.back().size());
        }
        std::sort(sorted.begin(), sorted.end());
    }
    // Whether text begins with one of the kana (beginsWithOneOf over the list).
    bool beginsOneOf(const char* text) const {
        for (size_t length : lengths) {
            if (strnlen(text, length) < length) continue;
            const std::string_view start(text, length);
            if (std::binary_search(sorted.begin(), sorted.end(), start,
                                   [](std::string_view a, std::string_view b) { return a < b; }))
                return true;
        }
        return false;
    }
};

struct KanaOfLetters {
    std::string letters;
    std::string normal;  // packed as in PendingKana, the final NUL included
    KanaSet kanaSet, normalSet;
    int32_t complete = 0;
    size_t longest = 0;  // the longest of normal's kana, in bytes
};

// The packed list's bytes up to and including its final NUL.
std::string packed(const char* list) {
    const char* end = list;
    while (*end) end += std::strlen(end) + 1;
    return std::string(list, static_cast<size_t>(end - list) + 1);
}

void fill(KanaOfLetters& entry, const char* letters) {
    PendingKana kana;
    pendingKana(letters, &kana);
    entry.normal = packed(kana.normal);
    entry.kanaSet.fill(kana.kana);
    entry.normalSet.fill(kana.normal);
    entry.complete = kana.complete;
    entry.longest = 0;
    for (const char* k = kana.normal; *k; k += std::strlen(k) + 1)
        entry.longest = std::max(entry.longest, std::strlen(k));
}

std::vector<KanaOfLetters> kanaMemo;
size_t kanaMemoOldest = 0;
const KanaOfLetters* kanaLast = nullptr;

const KanaOfLetters& kanaOf(const char* letters) {
    if (kanaLast != nullptr && std::strcmp(letters, kanaLast->letters.c_str()) == 0)
        return *kanaLast;
    for (const KanaOfLetters& entry : kanaMemo)
        if (std::strcmp(letters, entry.letters.c_str()) == 0) return *(kanaLast = &entry);
    // Reserved at once, so that no entry moves while kanaLast points at it.
    if (kanaMemo.capacity() < KANA_MEMO_SIZE) kanaMemo.reserve(KANA_MEMO_SIZE);
    KanaOfLetters* entry = nullptr;
    if (kanaMemo.size() < KANA_MEMO_SIZE) {
        entry = &kanaMemo.emplace_back();
    } else {
        entry = &kanaMemo[kanaMemoOldest];
        kanaMemoOldest = (kanaMemoOldest + 1) % KANA_MEMO_SIZE;
    }
    entry->letters = letters;
    fill(*entry, letters);
    return *(kanaLast = entry);
}

// The first characters of text in normal forms, as many as the longest kana
// the letters can begin, into out (NUL-ended).
void normalStart(const char* text, size_t bytes, char* out) {
    size_t used = 0;
    while (used < bytes && charLength(text) == 2) {
        unsigned normal = normalCharacter(static_cast<unsigned char>(text[0]),
                                          static_cast<unsigned char>(text[1]));
        out[used++] = static_cast<char>(normal >> 8);
        out[used++] = static_cast<char>(normal & 0xFF);
        text += 2;
    }
    out[used] = 0;
}

}  // namespace

void narrowingLetters(const char* reading, char* out) {
    out[0] = 0;
    if (!settings.narrowPending || moduleState().englishMode) return;
    // The single bytes at the end: after the last two-byte character.
    const char* run = reading;
    for (const char* p = reading; *p; p += charLength(p))
        if (charLength(p) == 2) run = p + 2;
    size_t length = 0;
    for (const char* p = run; *p && length < static_cast<size_t>(READING_SIZE - 1); ++p)
        out[length++] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 0x20) : *p;
    out[length] = 0;
}

bool followsLetters(const char* letters, const char* key, const char* reading,
                    const char* trueReading) {
    if (letters[0] == 0) return true;
    const KanaOfLetters& kana = kanaOf(letters);
    if (!kana.complete) return true;
    if (trueReading[0] != 0) {
        const char* rest = trueReading;
        for (const char* k = key; *k && *rest; k += charLength(k)) rest += charLength(rest);
        return kana.kanaSet.beginsOneOf(rest);
    }
    size_t keyLength = std::strlen(key);
    if (strnlen(reading, keyLength) < keyLength) return false;
    // The stored reading should be normalised already; its start is made so,
    // once, before the kana are compared.
    char start[PENDING_KANA_SIZE];
    normalStart(reading + keyLength, kana.longest, start);
    return kana.normalSet.beginsOneOf(start);
}

void narrowedPrefix(const char* letters, const char* prefix, char* out) {
    size_t length = strnlen(prefix, READING_SIZE - 1);
    std::memcpy(out, prefix, length);
    out[length] = 0;
    if (letters[0] == 0) return;
    const KanaOfLetters& kana = kanaOf(letters);
    const char* normal = kana.normal.data();
    if (!kana.complete || normal[0] == 0) return;
    // The characters all the kana share, from the first one's start.
    size_t common = std::strlen(normal);
    for (const char* k = normal; *k; k += std::strlen(k) + 1) {
        size_t same = 0;
        while (same + 1 < common && k[same] == normal[same] && k[same + 1] == normal[same + 1])
            same += 2;
        common = same;
    }
    if (length + common >= static_cast<size_t>(READING_SIZE)) return;
    std::memcpy(out + length, normal, common);
    out[length + common] = 0;
}

bool narrowsNoLess(const char* exhausted, const char* reading) {
    char letters[READING_SIZE];
    narrowingLetters(exhausted, letters);
    if (letters[0] == 0) return true;
    for (const char* p = reading + std::strlen(exhausted); *p; p += charLength(p))
        if (charLength(p) == 2) return false;
    return true;
}

}  // namespace yomibo
