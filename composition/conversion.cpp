#include "composition/conversion.h"

#include "common/sjis.h"

ConversionContext romajiContext = {romajiTable, nullptr, nullptr, nullptr};
ConversionContext katakanaContext = {katakanaTable, nullptr, nullptr, nullptr};
ConversionContext halfKatakanaContext = {halfKatakanaTable, nullptr, nullptr, nullptr};
ConversionContext fullWidthContext = {fullWidthTable, nullptr, nullptr, nullptr};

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

int findEntry(ConversionContext* context, int folded) {
    const char* entry = context->table;
    // Keys are compared in place: the table is constant and every key ends at
    // its TAB, so no work copy is needed.
    while (*entry != 0) {
        int len = 0;
        while (entry[len] != '\t') ++len;
        bool equal = folded ? compareNoCase(entry, context->input, len) == 0
                            : keyMatchesExactly(entry, context->input, len);
        if (equal) {
            *context->matchLength = len;
            *context->matchValue = entry + len + 1;
            return 1;
        }
        entry += len + 1;
        while (*entry != 0) ++entry;
        ++entry;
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
    convertString(&katakanaContext, src, dst, 0);
}

void toHalfKatakana(const char* src, char* dst) {
    convertString(&halfKatakanaContext, src, dst, 0);
}

void toFullWidth(const char* src, char* dst) {
    convertString(&fullWidthContext, src, dst, 0);
}
