#include "composition/conversion.h"

#include <vector>

#include "common/sjis.h"
#include "composition/composition_state_internal.h"

namespace yomibo {

namespace {

int foldedByte(char c) {
    // Bytes of 0x80 and above become negative and are never folded.
    int value = static_cast<signed char>(c);  // NOLINT(bugprone-signed-char-misuse)
    return (value >= 'a' && value <= 'z') ? value - 0x20 : value;
}

// Exact comparison of a key (never containing NUL) with the text's first
// len bytes; stops at the text's terminator, which never equals a key byte.
bool keyMatchesExactly(const char* key, const char* text, int len) {
    for (int i = 0; i < len; ++i)
        if (key[i] != text[i]) return false;
    return true;
}

}  // namespace

int compareNoCase(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        int x = foldedByte(a[i]);
        int y = foldedByte(b[i]);
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
    return 0;
}

namespace {

// Whether the entry's key (len bytes) begins the text.
bool keyMatches(const char* entry, int len, const char* text, int folded) {
    return folded ? compareNoCase(entry, text, len) == 0 : keyMatchesExactly(entry, text, len);
}

// The length of the entry's key, and the entry after it (its first byte NUL at
// the table's end).
int keyLength(const char* entry) {
    int len = 0;
    while (entry[len] != '\t') ++len;
    return len;
}

const char* nextEntry(const char* entry, int len) {
    entry += len + 1;
    while (*entry != 0) ++entry;
    return entry + 1;
}

// The entries of a shipped table that can match a text, by the text's first
// byte and the comparison, in table order: the first of them that matches is
// the first of the whole table that does, as only a key whose first byte
// compares equal (or an empty key) can begin the text.
struct EntryIndex {
    std::vector<const char*> byFirstByte[2][256];  // [folded][first byte]
};

void buildIndex(const char* table, EntryIndex& index) {
    for (const char* entry = table; *entry != 0;) {
        int len = keyLength(entry);
        for (int c = 0; c < 256; ++c) {
            char first = static_cast<char>(c);
            if (len == 0 || entry[0] == first) index.byFirstByte[0][c].push_back(entry);
            if (len == 0 || foldedByte(entry[0]) == foldedByte(first))
                index.byFirstByte[1][c].push_back(entry);
        }
        entry = nextEntry(entry, len);
    }
}

// The index of a shipped table, built at its first lookup; null for any other
// table. Held by value, so that unloading the module frees it.
const EntryIndex* indexOf(const char* table) {
    static const char* const SHIPPED[] = {romajiTable, katakanaTable, halfKatakanaTable,
                                          fullWidthTable};
    static EntryIndex built[4];
    static bool made[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (table != SHIPPED[i]) continue;
        if (!made[i]) {
            buildIndex(table, built[i]);
            made[i] = true;
        }
        return &built[i];
    }
    return nullptr;
}

int found(ConversionContext* context, const char* entry, int len) {
    *context->matchLength = len;
    *context->matchValue = entry + len + 1;
    return 1;
}

}  // namespace

int findEntryInOrder(ConversionContext* context, int folded) {
    // Keys are compared in place: the table is constant and every key ends at
    // its TAB, so no work copy is needed.
    for (const char* entry = context->table; *entry != 0;) {
        int len = keyLength(entry);
        if (keyMatches(entry, len, context->input, folded)) return found(context, entry, len);
        entry = nextEntry(entry, len);
    }
    return 0;
}

int findEntry(ConversionContext* context, int folded) {
    const EntryIndex* index = indexOf(context->table);
    if (index == nullptr) return findEntryInOrder(context, folded);
    const auto first = static_cast<unsigned char>(context->input[0]);
    for (const char* entry : index->byFirstByte[folded ? 1 : 0][first]) {
        int len = keyLength(entry);
        if (keyMatches(entry, len, context->input, folded)) return found(context, entry, len);
    }
    return 0;
}

void convertString(ConversionContext* context, const char* src, char* dst, int folded) {
    int32_t length = 0;
    const char* value = nullptr;
    while (*src != 0) {
        context->input = src;
        context->matchLength = &length;
        context->matchValue = &value;
        if (findEntry(context, folded)) {
            while (*value != 0) *dst++ = *value++;
            src += length;
        } else {
            // A lead byte before the terminator is copied alone; the walk then
            // stops at the terminator.
            size_t count = charLength(src);
            for (size_t i = 0; i < count; ++i) *dst++ = *src++;
        }
    }
    *dst = 0;
}

void toKatakana(const char* src, char* dst) {
    convertString(&writableCompositionState().katakanaContext, src, dst, 0);
}

void toHalfKatakana(const char* src, char* dst) {
    convertString(&writableCompositionState().halfKatakanaContext, src, dst, 0);
}

void toFullWidth(const char* src, char* dst) {
    convertString(&writableCompositionState().fullWidthContext, src, dst, 0);
}

}  // namespace yomibo
