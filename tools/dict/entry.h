// One source dictionary entry turned into the fields of a word line as the
// device stores them: Shift-JIS (code page 932), the reading in hiragana and
// normalised, both fields within the line limits of the dictionary files.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

// Why an entry gives no line.
enum SkipReason {
    SKIP_NOT_CP932,         // a character code page 932 lacks, or bytes that are no text
    SKIP_SPACE_OR_CONTROL,  // a space, CR, LF or other control byte would break the line
    SKIP_TOO_LONG,          // a field over 127 bytes, or a line over 256 with CR LF and zero
    SKIP_EMPTY,      // an empty reading would end every scan of its bucket; an empty word offers
                     // nothing
    SKIP_MALFORMED,  // the source row could not be read as an entry
    SKIP_REASON_COUNT
};

// Short names of the reasons for the summary line, in enum order.
extern const char* const SKIP_REASON_NAMES[SKIP_REASON_COUNT];

// prepareWordFields result for an entry that gives a line.
constexpr int ENTRY_OK = -1;

// A whole-text iconv conversion; a text with any character the target lacks,
// or with bytes that are not text of the source encoding, fails as a whole.
class Recoder {
  public:
    Recoder(const char* to, const char* from);
    ~Recoder();
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // False (out undefined) when any part of the text does not convert.
    bool convert(std::string_view in, std::string& out);

  private:
    iconv_t cd_;
};

// Katakana replaced by hiragana through the module's katakanaTable read
// backwards; katakana without a hiragana (ヴ, ヵ, ヰ, ヱ) and everything else
// unchanged, two-byte characters kept whole.
std::string katakanaToHiragana(std::string_view sjis);

// Checks a Shift-JIS reading and word for a word line (isLearnableWord, the
// module's test, and no DEL byte either) and normalises the reading in place
// exactly as the dictionary stores it (normalizeReading, single bytes kept).
// ENTRY_OK, or the SkipReason.
int prepareWordFields(std::string& wordReading, const std::string& word);
