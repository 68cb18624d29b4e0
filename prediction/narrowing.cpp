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

const PendingKana& kanaOf(const char* letters) {
    if (std::strcmp(letters, cachedLetters) != 0) {
        size_t length = strnlen(letters, READING_SIZE - 1);
        std::memcpy(cachedLetters, letters, length);
        cachedLetters[length] = 0;
        pendingKana(cachedLetters, &cachedKana);
    }
    return cachedKana;
}

// Whether text, read in normal forms, begins with the normalised kana.
bool beginsNormalised(const char* text, const char* kana) {
    while (*kana) {
        size_t length = charLength(text);
        if (length != 2) return false;
        unsigned normal = normalCharacter(static_cast<unsigned char>(text[0]),
                                          static_cast<unsigned char>(text[1]));
        if (static_cast<char>(normal >> 8) != kana[0] || static_cast<char>(normal & 0xFF) != kana[1])
            return false;
        text += 2;
        kana += 2;
    }
    return true;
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
    const char* rest = reading + keyLength;
    for (const char* k = kana.normal; *k; k += std::strlen(k) + 1)
        if (beginsNormalised(rest, k)) return true;
    return false;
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
