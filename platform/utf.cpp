/*
 * Converts text between UTF-16 and UTF-8 one code point at a time. Each direction decodes a code
 * point from its input, puts U+FFFD in place of what it can't decode, and encodes the result;
 * ceAppendUtf8 is the encoder on the UTF-8 side. Nothing is reported to the caller, so a replaced
 * character is the one trace of bad input.
 */
#include "platform/utf.h"

void ceAppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 gives 0xC0 | 0x03 = C3, then 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string ceUtf16ToUtf8(const char16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra increment below
            // steps over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        ceAppendUtf8(out, c);
    }
    return out;
}

std::string ceUtf16ToUtf8(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return ceUtf16ToUtf8(text, length);
}

std::u16string ceUtf8ToUtf16(const std::string& text) {
    std::u16string out;
    // The bounds test comes first, so a sequence cut off by the end of the text fails here before
    // its bytes are read.
    auto continuation = [&](size_t at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // These defaults stand when no branch matches: one U+FFFD for one byte, then decoding
        // resumes at the very next byte.
        uint32_t code = 0xFFFD;
        size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c >> 5) == 0x6 && continuation(i + 1)) {
            code = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3F);
            length = 2;
        } else if ((c >> 4) == 0xE && continuation(i + 1) && continuation(i + 2)) {
            code = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3F);
            length = 3;
        } else if ((c >> 3) == 0x1E && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            code = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) |
                   ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3F);
            length = 4;
        }
        if (code >= 0x10000 && code <= 0x10FFFF) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            // Four bytes can carry values up to 0x1FFFFF; one above 0x10FFFF has no surrogate pair
            // and becomes a single U+FFFD.
            out += static_cast<char16_t>(code > 0x10FFFF ? 0xFFFD : code);
        }
        i += length;
    }
    return out;
}
