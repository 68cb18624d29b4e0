// Patterns and texts into the approximate matcher. The first byte is the error
// limit; the pattern runs to the first zero byte, and each later zero-ended
// piece is a text matched against it.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "prediction/matcher.h"

using namespace yomibo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    int errors = static_cast<int8_t>(input.byte());
    std::string rest = input.rest();
    size_t end = rest.find('\0');
    std::string pattern = rest.substr(0, end);
    compilePattern(pattern.c_str(), errors);
    // A pattern that is a prefix test of itself matches its own text.
    bool plain = errors >= 0 && pattern.size() <= MATCH_TEXT_LIMIT &&
                 pattern.find_first_of(std::string("\x01\x02 /", 4)) == std::string::npos &&
                 !pattern.empty() && pattern.size() <= MATCH_MAX_POSITIONS;
    if (plain) FUZZ_CHECK(matchPattern(pattern.c_str()) == 1);
    while (end != std::string::npos) {
        size_t next = rest.find('\0', end + 1);
        std::string text = rest.substr(end + 1, next == std::string::npos ? next : next - end - 1);
        int result = matchPattern(text.c_str());
        FUZZ_CHECK(result == 0 || result == 1);
        end = next;
    }
    compilePattern(nullptr, 0);  // keeps the pattern
    return 0;
}
