// Request bodies into the web server's JSON handling, each body through every
// endpoint's parse: an accepted body gives a command within its limits, and a
// body that is no JSON object of bounded depth gets the same reason from each.
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sip/dict_endpoints.h"
#include "sip/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    std::string reason, text;
    PenRequest pen;
    if (parsePenRequest(body, &pen, &reason)) {
        FUZZ_CHECK(pen.x >= 0 && pen.x < SCREEN_WIDTH && pen.y >= 0 && pen.y < SCREEN_HEIGHT);
    } else {
        FUZZ_CHECK(!reason.empty() && reason.find('\n') == std::string::npos);
    }
    reason.clear();
    if (parseDialogRequest(body, &text, &reason)) {
        FUZZ_CHECK(text.find_first_of("\r\n") == std::string::npos);
    } else {
        FUZZ_CHECK(!reason.empty() && reason.find_first_of("\r\n") == std::string::npos);
    }
    reason.clear();
    if (parseClipRequest(body, &text, &reason)) {
        FUZZ_CHECK(text.size() <= SERVE_CLIP_LIMIT && text.find('\0') == std::string::npos);
    } else {
        FUZZ_CHECK(!reason.empty() && reason.find('\n') == std::string::npos);
    }
    reason.clear();
    int softKey = 0;
    if (parseKeyboardRequest(body, &softKey, &reason)) {
        FUZZ_CHECK(softKey == 1 || softKey == 2);
    } else {
        FUZZ_CHECK(!reason.empty() && reason.find('\n') == std::string::npos);
    }
    reason.clear();
    char16_t typed = 0;
    if (parseAppTypeRequest(body, &typed, &reason)) {
        FUZZ_CHECK(typed >= 0x20 && typed <= 0x7E);
    } else {
        FUZZ_CHECK(!reason.empty() && reason.find('\n') == std::string::npos);
    }
    reason.clear();
    std::vector<std::string> regLines;
    if (parseFeaturesRequest(body, &regLines, &reason)) {
        // One line a feature named, each a known value written 0 or 1.
        FUZZ_CHECK(!regLines.empty() && regLines.size() <= std::size(SERVE_FEATURES));
        for (const std::string& line : regLines) {
            bool known = false;
            for (const ServeFeature& feature : SERVE_FEATURES)
                for (const char* value : {" dword 0", " dword 1"})
                    known = known || line == std::string(feature.value) + value;
            FUZZ_CHECK(known);
        }
    } else {
        FUZZ_CHECK(!reason.empty() && reason.find_first_of("\r\n") == std::string::npos);
    }
    reason.clear();
    std::string reading, word;
    bool romaji = false;
    if (parseDictWordRequest(body, &reading, &word, &reason, &romaji)) {
        FUZZ_CHECK(!reading.empty() && reading.size() <= DICT_REQUEST_TEXT_LIMIT && !word.empty() &&
                   word.size() <= DICT_REQUEST_TEXT_LIMIT);
    } else {
        FUZZ_CHECK(!reason.empty() && reason.find('\n') == std::string::npos);
    }
    reason.clear();
    // A body that no request takes is refused alike by all, the bodiless ones included.
    if (!bodilessRequest(body, &reason)) {
        std::string penReason;
        FUZZ_CHECK(!parsePenRequest(body, &pen, &penReason) && penReason == reason);
    }
    return 0;
}
