#include "composition/pending_kana.h"

#include <cstring>

#include "composition/conversion.h"
#include "composition/cycle.h"

namespace yomibo {

namespace {

const char N_KANA[] = "\x82\xF1";     // ん
const char SMALL_TSU[] = "\x82\xC1";  // っ

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool startsWith(const char* text, const char* prefix, size_t length) {
    return std::strncmp(text, prefix, length) == 0;
}

// Adds text to the packed list unless a listed kana begins it; drops the listed
// ones it begins. False when it does not fit.
bool addShortest(char* list, const char* text) {
    size_t length = std::strlen(text);
    char kept[PENDING_KANA_SIZE];
    size_t used = 0;
    for (const char* k = list; *k; k += std::strlen(k) + 1) {
        size_t kLength = std::strlen(k);
        if (kLength <= length && startsWith(text, k, kLength)) return true;  // covered already
        if (startsWith(k, text, length)) continue;                           // text covers it
        std::memcpy(kept + used, k, kLength + 1);
        used += kLength + 1;
    }
    if (used + length + 2 > static_cast<size_t>(PENDING_KANA_SIZE)) return false;
    std::memcpy(kept + used, text, length + 1);
    used += length + 1;
    kept[used] = 0;
    std::memcpy(list, kept, used + 1);
    return true;
}

bool addKana(PendingKana* out, const char* text) {
    char normal[PENDING_KANA_SIZE];
    if (std::strlen(text) >= sizeof normal) return false;
    normalizeReading(text, normal, 0);
    return addShortest(out->kana, text) && addShortest(out->normal, normal);
}

}  // namespace

void pendingKana(const char* letters, PendingKana* out) {
    out->kana[0] = 0;
    out->normal[0] = 0;
    out->complete = 0;
    size_t length = std::strlen(letters);
    if (length == 0) return;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(letters[i]) >= 0x80) return;
    // The rules addLetter applies before the table, to the first two pending
    // letters: a second letter after a lone one is a rule's only chance. A lone
    // n gives ん, whatever follows; any other letter doubled gives っ and leaves
    // itself pending, so っ comes before what the letter begins (or っ again).
    bool doubles = length == 1 && isLetter(letters[0]) && upper(letters[0]) != 'N';
    if (length == 1 && upper(letters[0]) == 'N' && !addKana(out, N_KANA)) return;
    if (doubles) {
        const char twoTsu[] = {SMALL_TSU[0], SMALL_TSU[1], SMALL_TSU[0], SMALL_TSU[1], 0};
        if (!addKana(out, twoTsu)) return;
    }
    // Every key that extends the letters can still match: its value comes first.
    for (const char* entry = romajiTable; *entry; entry += std::strlen(entry) + 1) {
        const char* tab = std::strchr(entry, '\t');
        if (tab == nullptr) break;
        size_t keyLength = static_cast<size_t>(tab - entry);
        if (keyLength <= length || compareNoCase(entry, letters, static_cast<int>(length)) != 0)
            continue;
        if (!addKana(out, tab + 1)) return;
        char doubled[PENDING_KANA_SIZE];
        size_t valueLength = std::strlen(tab + 1);
        if (doubles && valueLength + 3 <= sizeof doubled) {
            doubled[0] = SMALL_TSU[0];
            doubled[1] = SMALL_TSU[1];
            std::memcpy(doubled + 2, tab + 1, valueLength + 1);
            if (!addKana(out, doubled)) return;
        } else if (doubles) {
            return;
        }
    }
    out->complete = 1;
}

bool beginsWithOneOf(const char* text, const char* list) {
    for (const char* k = list; *k; k += std::strlen(k) + 1)
        if (startsWith(text, k, std::strlen(k))) return true;
    return false;
}

}  // namespace yomibo
