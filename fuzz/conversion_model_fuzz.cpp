// The conversion model file (dictionary/conversion_model.h) as the module reads
// it: the bytes written as \Dic\model.dat on the device in memory, read by the
// module's loader (the platform's file calls, the mending, the checks), then a
// few readings converted over whatever it accepted. The checksum is set right
// first (the unit tests refuse a wrong one), so that inputs reach the checks
// after it.
#include <cstring>
#include <string>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "dictionary/conversion_model.h"
#include "fuzz/fuzz_support.h"
#include "prediction/conversion.h"

using namespace yomibo;

namespace {

// きょうはいいてんきです, one kana more each time, then another beginning.
const char* const READING =
    "\x82\xab\x82\xe5\x82\xa4\x82\xcd\x82\xa2\x82\xa2\x82\xc4\x82\xf1"
    "\x82\xab\x82\xc5\x82\xb7";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    useMemoryDevice();
    resetModuleState();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= MODEL_HEADER_SIZE) {
        uint32_t checksum =
            modelChecksum(reinterpret_cast<const uint8_t*>(bytes.data()) + MODEL_CHECKSUMMED_FROM,
                          bytes.size() - MODEL_CHECKSUMMED_FROM);
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>((checksum >> (8 * i)) & 0xFF);
    }
    writeDeviceFile("\\Dic\\model.dat", bytes);
    reloadConversionModel();
    const ConversionModel& model = conversionModel();
    char reading[READING_SIZE] = "";
    const size_t length = std::strlen(READING);
    for (size_t end = 4; end <= length; end += 2) {
        std::memcpy(reading, READING, end);
        reading[end] = 0;
        const char* text = convertReading(reading);
        FUZZ_CHECK(text == nullptr || (model.loaded() && std::strlen(text) < KEY_TEXT_SIZE));
        char word[READING_SIZE], wordReading[READING_SIZE];
        size_t covered = 0;
        for (int i = 0; conversionSegment(i, word, wordReading); ++i)
            covered += std::strlen(wordReading);
        FUZZ_CHECK(text == nullptr || covered == end);
    }
    convertReading(READING + 6);
    return 0;
}
