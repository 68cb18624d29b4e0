// Shift-JIS (code page 932) helpers shared by every character walk.
#pragma once

#include <cstddef>
#include <cstring>

namespace yomibo {

// A byte in 0x81..0x9F or 0xE0..0xFC starts a two-byte character.
inline bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes of the character starting at s: 2 for a lead byte followed by a
// second byte, 1 otherwise (a lead byte directly before the terminator is a
// cut-off character and counts alone). 0 at the terminator.
inline size_t charLength(const char* s) {
    if (*s == 0) return 0;
    return (isLeadByte(static_cast<unsigned char>(*s)) && s[1] != 0) ? 2 : 1;
}

// A byte that may follow a lead byte: 0x40..0x7E or 0x80..0xFC.
inline bool isTrailByte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// A single byte that code page 932 leaves unused: 0x80, 0xA0, 0xFD..0xFF.
inline bool isUnusedSingleByte(unsigned char c) {
    return c == 0x80 || c == 0xA0 || c >= 0xFD;
}

// How bytes break the Shift-JIS rule.
enum class SjisFault {
    NONE,
    LEAD_WITHOUT_TRAIL,  // a lead byte not followed, within the bytes, by a trail byte
    UNUSED_BYTE,         // a byte that code page 932 leaves unused, standing alone
};

// The rule of well-formed Shift-JIS, a byte at a time: every lead byte is
// followed by a trail byte, and no byte that code page 932 leaves unused stands
// alone. The one rule for what the dictionaries read and write (the line
// reader, learning, the import and yomibo-dict check), what a key types and
// what reaches the host; a cut-off or broken character fails it, so a field
// separator or line end can never be taken for the second byte. A reader that
// meets its bytes one by one feeds each to take(), then asks end().
class SjisRule {
  public:
    // The fault that the next byte shows: LEAD_WITHOUT_TRAIL when the byte
    // before it was a lead byte and this is no trail byte (the fault is the
    // lead byte's), UNUSED_BYTE when it stands alone and is unused.
    SjisFault take(unsigned char c) {
        if (afterLead) {
            afterLead = false;
            return isTrailByte(c) ? SjisFault::NONE : SjisFault::LEAD_WITHOUT_TRAIL;
        }
        if (isLeadByte(c)) {
            afterLead = true;
            return SjisFault::NONE;
        }
        return isUnusedSingleByte(c) ? SjisFault::UNUSED_BYTE : SjisFault::NONE;
    }
    // After the last byte: LEAD_WITHOUT_TRAIL when it was a lead byte.
    SjisFault end() const { return afterLead ? SjisFault::LEAD_WITHOUT_TRAIL : SjisFault::NONE; }

  private:
    bool afterLead = false;
};

// Whether the `length` bytes at s are well-formed Shift-JIS (SjisRule).
inline bool isWellFormedSjis(const char* s, size_t length) {
    SjisRule rule;
    for (size_t i = 0; i < length; ++i)
        if (rule.take(static_cast<unsigned char>(s[i])) != SjisFault::NONE) return false;
    return rule.end() == SjisFault::NONE;
}

// The same for a zero-terminated text.
inline bool isWellFormedSjis(const char* text) {
    return isWellFormedSjis(text, std::strlen(text));
}

// The one rule for the bytes of a dictionary line's fields, which learning, the
// import, `yomibo-dict add` and its `check` keep: no control byte (below 0x20, or
// 0x7F) and no space, which separates the fields. No trail byte is either, so the
// bytes are tested one by one, without a character walk.
inline bool isControlByte(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}
inline bool isFieldByte(unsigned char c) {
    return c != ' ' && !isControlByte(c);
}

// Shortens the string in place to its longest tail of at most `limit` bytes
// that begins on a character boundary, moving it to the start of the buffer.
void trimToTail(char* text, size_t limit);

}  // namespace yomibo
