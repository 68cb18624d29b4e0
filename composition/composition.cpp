#include "composition/composition.h"

#include <cstring>

#include "common/sjis.h"
#include "common/state_reset.h"
#include "composition/composition_state_internal.h"
#include "composition/conversion.h"

namespace yomibo {

namespace {
CompositionState state = {{},
                          {romajiTable, nullptr, nullptr, nullptr},
                          {katakanaTable, nullptr, nullptr, nullptr},
                          {halfKatakanaTable, nullptr, nullptr, nullptr},
                          {fullWidthTable, nullptr, nullptr, nullptr}};
Composition& composition = state.composition;
ConversionContext& romajiContext = state.romajiContext;

[[maybe_unused]] const int compositionRegistered = registerModuleStateReset(clear);
}  // namespace

const CompositionState& compositionState() {
    return state;
}
CompositionState& writableCompositionState() {
    return state;
}

namespace {

// Longest text a 128-byte buffer holds besides its NUL.
constexpr size_t COMPOSITION_MAX_TEXT = COMPOSITION_TEXT_SIZE - 1;

const char N_KANA[] = "\x82\xF1";     // ん
const char SMALL_TSU[] = "\x82\xC1";  // っ

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

size_t pendingStart() {
    return composition.typedEnd[composition.segmentCount];
}

size_t pendingLength() {
    return std::strlen(composition.typed) - pendingStart();
}

size_t displayLength() {
    return std::strlen(composition.kana) + pendingLength();
}

// Closes a segment whose converted text is text[0..length) and which covers
// `letters` more bytes of typed. Returns 0 when kana or the segment list is full.
int closeSegment(const char* text, size_t length, size_t letters) {
    Composition& c = composition;
    size_t kanaLength = std::strlen(c.kana);
    if (c.segmentCount >= COMPOSITION_MAX_SEGMENTS || kanaLength + length > COMPOSITION_MAX_TEXT)
        return 0;
    std::memcpy(c.kana + kanaLength, text, length);
    c.kana[kanaLength + length] = 0;
    c.segmentCount += 1;
    c.kanaEnd[c.segmentCount] = static_cast<uint8_t>(kanaLength + length);
    c.typedEnd[c.segmentCount] = static_cast<uint8_t>(c.typedEnd[c.segmentCount - 1] + letters);
    return 1;
}

// The steps of addLetter; 0 as soon as one would not fit (the caller restores).
int convertLetter(char letter) {
    if (!appendTyped(letter)) return 0;
    // The first two letters of the pending run, not the last two typed.
    const char* pending = composition.typed + pendingStart();
    char first = upper(pending[0]);
    char second = upper(pending[1]);
    if (first == 'N' && second != 0 && std::strchr("AIUEOY", second) == nullptr) {
        if (!closeSegment(N_KANA, 2, second == 'N' ? 2 : 1)) return 0;
    } else if (first == second) {
        if (!closeSegment(SMALL_TSU, 2, 1)) return 0;
    }
    int32_t length = 0;
    const char* value = nullptr;
    romajiContext.input = composition.typed + pendingStart();
    romajiContext.matchLength = &length;
    romajiContext.matchValue = &value;
    if (findEntry(&romajiContext, 1) && !closeSegment(value, std::strlen(value), length)) return 0;
    return 1;
}

// The steps of addKana; 0 as soon as one would not fit (the caller restores).
int addKanaSegments(const char* text) {
    Composition& c = composition;
    size_t pending = pendingLength();
    if (pending > 0 && !closeSegment(c.typed + pendingStart(), pending, pending)) return 0;
    size_t length = std::strlen(text);
    size_t typedLength = std::strlen(c.typed);
    if (typedLength + length > COMPOSITION_MAX_TEXT) return 0;
    if (!closeSegment(text, length, length)) return 0;
    std::memcpy(c.typed + typedLength, text, length + 1);
    return 1;
}

}  // namespace

void clear() {
    composition.segmentCount = 0;
    composition.typed[0] = 0;
    composition.kana[0] = 0;
    composition.typedEnd[0] = 0;
    composition.kanaEnd[0] = 0;
}

int appendTyped(char c) {
    size_t length = std::strlen(composition.typed);
    if (length >= COMPOSITION_MAX_TEXT) return 0;
    composition.typed[length] = c;
    composition.typed[length + 1] = 0;
    return 1;
}

// Both additions work on the record directly and put the saved copy back when
// any step, or the display text they leave, would not fit: a refused key
// changes nothing.
int addLetter(char c) {
    if (c == 0) return 0;
    Composition saved = composition;
    if (!convertLetter(c) || displayLength() > COMPOSITION_MAX_TEXT) {
        composition = saved;
        return 0;
    }
    return 1;
}

int addKana(const char* text) {
    Composition saved = composition;
    if (!addKanaSegments(text) || displayLength() > COMPOSITION_MAX_TEXT) {
        composition = saved;
        return 0;
    }
    return 1;
}

int dropLeadingKana(size_t bytes) {
    Composition& c = composition;
    const size_t kanaLength = std::strlen(c.kana);
    if (bytes > kanaLength) return 0;
    for (int i = 0; i <= c.segmentCount; ++i) {
        if (c.kanaEnd[i] != bytes) continue;
        const size_t letters = c.typedEnd[i];
        std::memmove(c.typed, c.typed + letters, std::strlen(c.typed) - letters + 1);
        std::memmove(c.kana, c.kana + bytes, kanaLength - bytes + 1);
        for (int k = i; k <= c.segmentCount; ++k) {
            c.typedEnd[k - i] = static_cast<uint8_t>(c.typedEnd[k] - letters);
            c.kanaEnd[k - i] = static_cast<uint8_t>(c.kanaEnd[k] - bytes);
        }
        c.segmentCount -= i;
        return 1;
    }
    // Inside a segment: what is left of the kana, a character a segment, then
    // the pending letters again. Never longer than before, so it fits.
    char rest[COMPOSITION_TEXT_SIZE], pending[COMPOSITION_TEXT_SIZE];
    std::strcpy(rest, c.kana + bytes);
    std::strcpy(pending, c.typed + pendingStart());
    clear();
    for (const char* p = rest; *p;) {
        const size_t n = charLength(p);
        char one[3] = {p[0], n == 2 ? p[1] : '\0', 0};
        addKanaSegments(one);
        p += n;
    }
    for (const char* p = pending; *p; ++p) appendTyped(*p);
    return 1;
}

int endsInEmptySegment() {
    const Composition& c = composition;
    const int n = c.segmentCount;
    return n > 0 && pendingLength() == 0 && c.typedEnd[n] == c.typedEnd[n - 1] &&
           c.kanaEnd[n] == c.kanaEnd[n - 1];
}

int backspace() {
    Composition& c = composition;
    if (pendingLength() > 0) {
        c.typed[std::strlen(c.typed) - 1] = 0;
        return 1;
    }
    if (c.segmentCount == 0) return 0;
    c.segmentCount -= 1;
    c.typed[c.typedEnd[c.segmentCount]] = 0;
    c.kana[c.kanaEnd[c.segmentCount]] = 0;
    return 1;
}

void display(char* dst) {
    size_t kanaLength = std::strlen(composition.kana);
    std::memcpy(dst, composition.kana, kanaLength);
    std::strcpy(dst + kanaLength, composition.typed + pendingStart());
}

void copyTyped(char* dst) {
    std::strcpy(dst, composition.typed);
}

int setKana(const char* text) {
    size_t length = std::strlen(text);
    if (length > COMPOSITION_MAX_TEXT || length + pendingLength() > COMPOSITION_MAX_TEXT) return 0;
    std::memmove(composition.kana, text, length + 1);  // text may be kana itself
    return 1;
}

void output(int form, char* dst) {
    char work[COMPOSITION_OUTPUT_SIZE];
    switch (form) {
        case FORM_DEFAULT:
        case FORM_HIRAGANA:
            display(dst);
            break;
        case FORM_KATAKANA:
            display(work);
            toKatakana(work, dst);
            break;
        case FORM_HALF_KATAKANA:
            display(work);
            toHalfKatakana(work, dst);
            break;
        case FORM_FULL_ALNUM:
            copyTyped(work);
            toFullWidth(work, dst);
            break;
        case FORM_HALF_ALNUM:
            copyTyped(dst);
            break;
        default:
            dst[0] = 0;
            break;
    }
}

}  // namespace yomibo
