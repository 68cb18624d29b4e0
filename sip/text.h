// Text conversions of the host: UTF-8 (scripts, JSON, the terminal),
// UTF-16 (the platform) and Shift-JIS (key labels).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "platform/types.h"

std::basic_string<WCHAR> utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::basic_string<WCHAR>& text);
// The characters of a UTF-8 text, each as its own UTF-8 string.
std::vector<std::string> utf8Characters(const std::string& text);
// Shift-JIS (code page 932) of a UTF-8 text; false when it has no such form.
bool utf8ToSjis(const std::string& text, std::string* sjis);
// Opens a file named in UTF-8 for reading; false when it cannot be read.
bool openInput(const std::string& path, std::ifstream* file);
