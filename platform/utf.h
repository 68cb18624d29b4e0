// UTF-16 <-> UTF-8 for where the platform meets the host: file paths, module
// paths, and the host programs' own text.
#pragma once

#include <cstdint>
#include <string>

// Appends one code point as UTF-8.
void ceAppendUtf8(std::string& out, uint32_t codePoint);
// A lone surrogate becomes U+FFFD.
std::string ceUtf16ToUtf8(const char16_t* text, size_t length);
std::string ceUtf16ToUtf8(const char16_t* text);  // up to the terminator
// A malformed sequence becomes U+FFFD.
std::u16string ceUtf8ToUtf16(const std::string& text);
