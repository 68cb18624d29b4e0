// Scripts of the emulated handheld: one command per line, or several on a
// line separated by "; " (a semicolon followed by a space; a semicolon with no
// space after it belongs to the command, so `tap ;` taps the semicolon key).
// Blank lines and lines starting with # are skipped. A TEXT argument is the
// rest of the command after one space, taken literally.
#pragma once

#include <string>
#include <vector>

struct ScriptCommand {
    int line;          // 1-based line of the script
    std::string verb;  // the first word
    std::string rest;  // everything after the verb and one space, verbatim
};

std::vector<ScriptCommand> parseScript(const std::string& script);

// A command line's script: `inlineScript`, else the file's text (standard
// input for "-"); false when the file cannot be read.
bool readScript(const std::string& inlineScript, const std::string& file, std::string* script);

// Splits `rest` at its first space: the word before it and the text after it.
std::pair<std::string, std::string> splitWord(const std::string& rest);
