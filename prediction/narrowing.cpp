#include "prediction/narrowing.h"

#include <cstring>

#include "common/module_state.h"
#include "common/settings_record.h"
#include "common/sjis.h"
#include "composition/cycle.h"
#include "composition/pending_kana.h"

namespace yomibo {

namespace {

// The kana of the letters met last: one search asks for the same letters on
// every line.
char cachedLetters[READING_SIZE];
PendingKana cachedKana;

// The longest of cachedKana.normal, in bytes.
size_t cachedLongest;

const PendingKana& kanaOf(const char* letters) {
    if (std::strcmp(letters, cachedLetters) != 0) {
        size_t length = strnlen(letters, READING_SIZE - 1);
        std::memcpy(cachedLetters, letters, length);
        cachedLetters[length] = 0;
        pendingKana(cachedLetters, &cachedKana);
        cachedLongest = 0;
        for (const char* k = cachedKana.normal; *k; k += std::strlen(k) + 1)
            if (std::strlen(k) > cachedLongest) cachedLongest = std::strlen(k);
    }
    return cachedKana;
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
    const PendingKana& kana = kanaOf(letters);
    if (!kana.complete) return true;
    if (trueReading[0] != 0) {
        const char* rest = trueReading;
        for (const char* k = key; *k && *rest; k += charLength(k)) rest += charLength(rest);
        return beginsWithOneOf(rest, kana.kana);
    }
    size_t keyLength = std::strlen(key);
    if (strnlen(reading, keyLength) < keyLength) return false;
    // The stored reading should be normalised already; its start is made so,
    // once, before the kana are compared.
    char start[PENDING_KANA_SIZE];
    normalStart(reading + keyLength, cachedLongest, start);
    return beginsWithOneOf(start, kana.normal);
}

void narrowedPrefix(const char* letters, const char* prefix, char* out) {
    size_t length = strnlen(prefix, READING_SIZE - 1);
    std::memcpy(out, prefix, length);
    out[length] = 0;
    if (letters[0] == 0) return;
    const PendingKana& kana = kanaOf(letters);
    if (!kana.complete || kana.normal[0] == 0) return;
    // The characters all the kana share, from the first one's start.
    size_t common = std::strlen(kana.normal);
    for (const char* k = kana.normal; *k; k += std::strlen(k) + 1) {
        size_t same = 0;
        while (same + 1 < common && k[same] == kana.normal[same] &&
               k[same + 1] == kana.normal[same + 1])
            same += 2;
        common = same;
    }
    if (length + common >= static_cast<size_t>(READING_SIZE)) return;
    std::memcpy(out + length, kana.normal, common);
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
