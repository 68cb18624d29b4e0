// Letters and kana into the composition: every operation the panel runs on it,
// in the order the input gives. While only what the keyboards can type went
// in (ASCII letters, whole Shift-JIS characters), every text that comes out is
// whole Shift-JIS characters and fits its buffer.
#include <cstring>

#include "common/module_state.h"
#include "common/sjis.h"
#include "composition/composition.h"
#include "composition/composition_state.h"
#include "composition/cycle.h"
#include "fuzz/fuzz_support.h"

using namespace yomibo;

namespace {

void checkText(const char* text, size_t limit, bool clean) {
    FUZZ_CHECK(std::strlen(text) < limit);
    if (clean) FUZZ_CHECK(isWellFormedSjis(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    clear();
    bool clean = true;  // nothing a keyboard could not type has gone in
    char shown[READING_SIZE];
    char out[COMPOSITION_OUTPUT_SIZE];
    while (!input.exhausted()) {
        switch (input.byte() % 8) {
            case 0:
            case 1:
            case 2: {
                char letter = static_cast<char>(input.byte());
                if (letter == 0) break;
                if (static_cast<unsigned char>(letter) >= 0x80) clean = false;
                addLetter(letter);
                break;
            }
            case 3: {
                std::string kana = input.text(12);
                if (kana.find('\0') != std::string::npos) break;
                if (!isWellFormedSjis(kana.c_str())) clean = false;
                addKana(kana.c_str());
                break;
            }
            case 4:
                backspace();
                break;
            case 5: {
                // The voicing key: the cycled kana keep their length.
                char cycled[COMPOSITION_TEXT_SIZE];
                cycleCharacters(compositionState().composition.kana, cycled);
                FUZZ_CHECK(std::strlen(cycled) == std::strlen(compositionState().composition.kana));
                setKana(cycled);
                break;
            }
            case 6:
                for (int form = FORM_DEFAULT; form <= FORM_HALF_ALNUM + 1; ++form) {
                    output(form, out);
                    checkText(out, sizeof out, clean);
                }
                break;
            case 7: {
                char normal[READING_SIZE];
                display(shown);
                normalizeReading(shown, normal, input.byte() & 1);
                FUZZ_CHECK(std::strlen(normal) <= std::strlen(shown));
                break;
            }
        }
        display(shown);
        checkText(shown, sizeof shown, clean);
        checkText(compositionState().composition.kana, COMPOSITION_TEXT_SIZE, clean);
        FUZZ_CHECK(compositionState().composition.segmentCount >= 0 &&
                   compositionState().composition.segmentCount <= COMPOSITION_MAX_SEGMENTS);
    }
    clear();
    return 0;
}
