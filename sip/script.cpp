/*
 * Cuts a script into commands: parseScript walks the lines, splits each at "; " and hands the
 * pieces to addCommand, which trims them and parts verb from rest with splitWord. readScript
 * supplies the text beforehand, and splitWord also serves callers that take arguments apart.
 */
#include "sip/script.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "sip/text.h"

namespace {

// Pieces that are blank or begin with # add nothing, so `tap a; # note` yields the tap alone.
void addCommand(std::vector<ScriptCommand>& out, int line, std::string text) {
    // Leading blanks are layout; trailing blanks are not trimmed, a TEXT may end in one.
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return;
    text.erase(0, start);
    if (text[0] == '#') return;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) return;
    auto [verb, rest] = splitWord(text);
    out.push_back({line, verb, rest});
}

}  // namespace

std::pair<std::string, std::string> splitWord(const std::string& rest) {
    size_t space = rest.find(' ');
    if (space == std::string::npos) return {rest, ""};
    return {rest.substr(0, space), rest.substr(space + 1)};
}

std::vector<ScriptCommand> parseScript(const std::string& script) {
    std::vector<ScriptCommand> out;
    int line = 1;
    size_t lineBegin = 0;
    // The `<=` lets a last line without a newline through; lineEnd + 1 then passes the size and
    // ends the loop. A final newline yields one more, empty line, which adds nothing.
    while (lineBegin <= script.size()) {
        size_t lineEnd = script.find('\n', lineBegin);
        if (lineEnd == std::string::npos) lineEnd = script.size();
        std::string text = script.substr(lineBegin, lineEnd - lineBegin);
        // A comment is the whole line, "; " in it included.
        size_t first = text.find_first_not_of(" \t");
        if (first != std::string::npos && text[first] == '#') text.clear();
        size_t from = 0;
        for (;;) {
            size_t separator = text.find("; ", from);
            if (separator == std::string::npos) {
                addCommand(out, line, text.substr(from));
                break;
            }
            addCommand(out, line, text.substr(from, separator - from));
            from = separator + 2;
        }
        ++line;
        lineBegin = lineEnd + 1;
    }
    return out;
}

bool readScript(const std::string& inlineScript, const std::string& file, std::string* script) {
    *script = inlineScript;
    // With both given, the file's text replaces the inline script.
    if (file.empty()) return true;
    std::stringstream text;
    if (file == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream input;
        if (!openInput(file, &input)) return false;
        text << input.rdbuf();
    }
    *script = text.str();
    return true;
}
