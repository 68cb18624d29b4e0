// Script text into the script parser: every command it gives has a verb with
// no space or line break, stands on one of the script's lines in order, and
// splitting its text again gives the same words.
#include <string>

#include "fuzz/fuzz_support.h"
#include "sip/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (char c : script) lines += c == '\n';
    int previous = 0;
    for (const ScriptCommand& command : parseScript(script)) {
        FUZZ_CHECK(!command.verb.empty());
        FUZZ_CHECK(command.verb.find_first_of(" \n") == std::string::npos);
        FUZZ_CHECK(command.verb[0] != '#');
        FUZZ_CHECK(command.rest.find('\n') == std::string::npos);
        FUZZ_CHECK(command.line >= previous && command.line <= lines);
        previous = command.line;
        auto [word, tail] = splitWord(command.rest);
        FUZZ_CHECK(word.find(' ') == std::string::npos);
        FUZZ_CHECK(tail.empty() ? (word == command.rest || word + " " == command.rest)
                                : word + " " + tail == command.rest);
    }
    return 0;
}
