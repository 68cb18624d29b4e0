/*
 * Converts dictionary text between encodings and brings a reading and a word to the form a word
 * line stores. Source text goes through Recoder first, since the other functions step over
 * Shift-JIS bytes. A katakana reading then passes katakanaToHiragana, and prepareWordFields comes
 * last, checking both fields and normalising the reading. A Recoder owns one iconv descriptor
 * whose state convert changes, so two threads must not use the same one at once.
 */
#include "tools/dict/entry.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "common/sjis.h"
#include "composition/conversion.h"
#include "composition/cycle.h"
#include "dictionary/learning.h"

const char* const SKIP_REASON_NAMES[SKIP_REASON_COUNT] = {"not in CP932", "space or control byte",
                                                          "too long", "empty field", "malformed"};

Recoder::Recoder(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

Recoder::~Recoder() {
    if (ok()) iconv_close(cd_);
}

bool Recoder::convert(std::string_view in, std::string& out) {
    out.clear();
    if (!ok()) return false;
    // Puts the descriptor back in its initial state, as an earlier call may have returned in the
    // middle of a text.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char chunk[512];
    while (srcLeft > 0) {
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        // When chunk fills up, iconv stops with E2BIG after moving src and srcLeft past what it
        // converted, so the next round goes on from there.
        size_t result = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
        out.append(chunk, dst - chunk);
        // EILSEQ: a character the target lacks, or no text; EINVAL: cut off.
        if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    char* dst = chunk;
    size_t dstLeft = sizeof chunk;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);  // closes a stateful encoding's shift
    out.append(chunk, dst - chunk);
    return true;
}

namespace {

// katakana (two bytes) -> hiragana, from the entries of katakanaTable.
const std::unordered_map<std::string, std::string>& hiraganaOfKatakana() {
    static const std::unordered_map<std::string, std::string> map = [] {
        std::unordered_map<std::string, std::string> m;
        for (const char* entry = yomibo::katakanaTable; *entry != 0;
             entry += std::strlen(entry) + 1) {
            const char* tab = std::strchr(entry, '\t');
            if (tab == nullptr) continue;
            // emplace keeps the first hiragana listed for a katakana and drops later ones.
            m.emplace(std::string(tab + 1), std::string(entry, tab - entry));
        }
        return m;
    }();
    return map;
}

}  // namespace

std::string katakanaToHiragana(std::string_view sjis) {
    const auto& map = hiraganaOfKatakana();
    std::string out;
    out.reserve(sjis.size());
    for (size_t i = 0; i < sjis.size();) {
        // A lead byte at the very end has no partner and is copied as a single byte.
        size_t length =
            yomibo::isLeadByte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
        std::string character(sjis.substr(i, length));
        auto found = length == 2 ? map.find(character) : map.end();
        out += found != map.end() ? found->second : character;
        i += length;
    }
    return out;
}

int prepareWordFields(std::string& wordReading, const std::string& word) {
    // Both fields are scanned before the empty test, so a refused byte in one is reported even
    // when the other is empty.
    for (std::string_view field : {std::string_view(wordReading), std::string_view(word)}) {
        for (unsigned char c : field)
            if (!yomibo::isFieldByte(c)) return SKIP_SPACE_OR_CONTROL;
    }
    if (wordReading.empty() || word.empty()) return SKIP_EMPTY;
    // What is left of the module's own test before it writes a word line are
    // the field and line limits.
    if (!yomibo::isLearnableWord(word.c_str(), wordReading.c_str())) return SKIP_TOO_LONG;
    // A normalised wordReading is never longer than its source.
    std::string normal(wordReading.size() + 1, '\0');
    yomibo::normalizeReading(wordReading.c_str(), normal.data(), 0);
    normal.resize(std::strlen(normal.c_str()));
    wordReading = std::move(normal);
    return ENTRY_OK;
}
