// The quality benchmark's typist and its counting: each word of a text is
// typed letter by letter through the emulated handheld, the word the text
// uses is looked for on the candidate strip, and the word is committed as a
// user would. The figures are counted from one observation per word, which
// the peer's driver (bench/quality/quality.py) writes in the same form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sip/handheld.h"

namespace quality {

// One word of the text, UTF-8: the text's form, its reading in hiragana and
// the romaji letters that type the reading. `follows` is true when the word
// comes straight after the previous word of the list in the text (nothing
// left out between them), so that the strip after that commit may offer it.
struct Word {
    std::string surface, reading, romaji;
    bool follows = false;
};

// Pages looked at once the reading is typed in full: the first and five more.
constexpr int PAGES = 6;

// What happened to one word.
struct Observation {
    std::string surface, reading;
    int letters = 0;  // romaji letters of the reading
    // Letters typed when the word first stood on the strip's first page: 0 when
    // the strip after the previous commit offered it, -1 when never.
    int firstLetters = -1;
    // Its place on the strip then: 0 is the typed reading itself, 1 the first
    // candidate after it (on the strip after a commit, which shows no reading,
    // the first candidate is 1).
    int firstPosition = -1;
    // The page (0 first) on which it stood once the reading was typed in full,
    // paging on with the strip's paging key; -1 when not within PAGES.
    int fullPage = -1;
    bool nextEligible = false;  // it follows a committed word
    bool nextHit = false;       // and the strip after that commit offered it
    int taps = 0;               // taps to get it committed (letters, paging, picks)
    bool typedAsRead = true;    // the composition showed the reading after the letters
    std::string committed;      // "word", or the fallback "reading" or "katakana"
};

struct Figures {
    int words = 0, distinct = 0;
    int offeredFirstPage = 0;          // firstLetters >= 0
    int offeredAnyPage = 0;            // ... or fullPage >= 0
    double meanPosition = 0;           // of firstPosition, over the words offered on the first page
    int offeredAsCandidate = 0;        // offered first as a candidate, not as the typed reading
    double meanCandidatePosition = 0;  // of firstPosition over those
    int taps = 0, baseline = 0;        // baseline: the letters and one commit tap per word
    int nextEligible = 0, nextHits = 0;
    int distinctFirstPage = 0, distinctSixPages = 0;  // first occurrence of each (surface, reading)
    int mistyped = 0;
};

Figures summarize(const std::vector<Observation>& observations);

// The device settings a run sets beside the romaji keyboard and Predict 1:
// SaveDic and the three feature switches, each 0 or 1.
struct Switches {
    int learn = 0;          // SaveDic
    int typedFirst = 0;     // TypedFirst
    int narrowPending = 0;  // NarrowPending
    int convert = 0;        // Convert
    int convertParts = 0;   // ConvertParts
};

// A number option written to the registry besides the typist's own, such as
// NarrowPending 1.
struct ExtraSetting {
    std::u16string name;
    uint32_t value;
};

// Starts the handheld on the device root and loads the module with the romaji
// keyboard, prediction on, the switches and then the extra settings, then
// selects and shows it; false with the reason in *error.
bool startHandheld(Handheld& handheld, const std::string& deviceRoot, const std::string& modulePath,
                   const Switches& switches, std::string* error,
                   const std::vector<ExtraSetting>& extra = {});

// Types the words in order on a handheld whose module is selected and shown
// with the romaji keyboard; false (reason in *error) when a key is missing or
// the handheld stops answering as expected.
bool typeWords(Handheld& handheld, const std::vector<Word>& words,
               std::vector<Observation>* observations, std::string* error);

// Words from tab-separated lines "follows<TAB>surface<TAB>reading<TAB>romaji"
// (follows 0 or 1); false with the line number in *error on a malformed line.
bool parseWords(const std::string& text, std::vector<Word>* words, std::string* error);

// JSON, one object per line, and back (the peer's observations come this way).
std::string observationsJson(const std::vector<Observation>& observations);
bool parseObservations(const std::string& text, std::vector<Observation>* observations,
                       std::string* error);
std::string figuresJson(const Figures& figures);

// Conversion: a segment is a run of words of the text between punctuation (or
// a part no reading types), typed as one reading. `firstWord` and `words` name
// its words in the word list, whose surfaces make up its surface.
struct Segment {
    std::string surface, reading, romaji;
    int firstWord = 0, words = 0;
};

// What one typist took as the whole reading's conversion, UTF-8.
struct ConversionObservation {
    std::string surface, reading;
    int letters = 0, firstWord = 0, words = 0;
    std::string taken;   // the text it would commit
    std::string source;  // "conversion", or "reading" when none was offered
    // Taps to type the reading and commit what was taken; -1 when the typist
    // has no keyboard (a converter fed the reading whole).
    int takeTaps = -1;
    bool typedAsRead = true;  // the composition showed the reading after the letters
    // The module's own conversion of what the composition held after the last
    // letter with Convert 1 ("" when it gives none): what conversionTaken looks
    // for on the strip.
    std::string conversion;
    // Yomibo's strips after the last letter with Convert 0 and with Convert 1,
    // on the device and on its bare copy (no word or phrase lines), kept for
    // reading the run back.
    std::vector<std::string> plainStrip, convertStrip, plainBareStrip, convertBareStrip;
    // A wrong conversion mended with the conversion's parts (ConvertParts 1):
    // the letters and every tap of the route to the segment's text, or -1 when
    // no route was tried or none reached it; and what was tapped, for the trace.
    int mendTaps = -1;
    std::vector<std::string> mendSteps;
    // A route that stopped with the text's first mendStuckChars characters
    // (UTF-16) committed, after mendStuckTaps taps from the letters on: the rest
    // is then cancelled and typed word by word; -1 when it did not stop so.
    int mendStuckTaps = -1, mendStuckChars = 0;
};

// A wrong conversion is cancelled with one tap before the segment is typed
// word by word.
constexpr int DISCARD_TAPS = 1;

struct ConversionFigures {
    int segments = 0;
    int exact = 0;                      // taken == surface
    int converted = 0;                  // source "conversion"
    long characters = 0, distance = 0;  // surface characters, edit distance of taken to surface
    // Taps per segment, when the typist types and word observations are given:
    // the whole reading and its commit when exact, else the whole reading, the
    // cancel and the segment's words as the word-by-word typist committed them.
    bool tapsCounted = false;
    long taps = 0, wordTaps = 0;  // wordTaps: the segments typed word by word only
    // The same with a wrong conversion mended where the strip offers a route
    // (mendTaps), the cheaper of that route and the cancel and words.
    long tapsMended = 0;
    int mended = 0;  // segments whose route was the cheaper
    int mistyped = 0;
};

// Levenshtein distance between two UTF-8 texts, counted in UTF-16 units (the
// text's characters are all in the basic plane).
int editDistance(const std::string& a, const std::string& b);

// Counts the observations; with word observations (the word-by-word run of the
// same text) also the taps. False with the reason in *error when a segment's
// words are not in the word observations or do not make up its surface.
bool summarizeConversions(const std::vector<ConversionObservation>& observations,
                          const std::vector<Observation>* wordObservations,
                          ConversionFigures* figures, std::string* error);

// Types each segment's letters with nothing picked and reads the strip after
// the last letter, in one handheld session with Convert 0 and in another with
// Convert 1 (the other switches as given; nothing is committed, so the device
// stays the same), on the device and on `bareRoot`, a copy of it without word
// and phrase lines; then takes the conversion as conversionTaken says, as the
// text that picking the strip's item 1 commits (typed once more, after the
// passes that only look).
bool typeSegments(const std::string& deviceRoot, const std::string& bareRoot,
                  const std::string& modulePath, const std::vector<Segment>& segments,
                  Switches switches, std::vector<ConversionObservation>* observations,
                  std::string* error);

// Whether a strip's item shows the text (a reading, or a conversion): the text
// itself, or an ellipsis (U+2026) and the text's end, as the strip shows a text
// too wide for its room.
bool isReadingItem(const std::string& item, const std::string& reading);

// The module's conversion of a composed reading (UTF-8), as the module makes it:
// the same code (prediction/conversion.h, linked into this program) on the model
// of the device the handheld runs on, which the last typing pass read afresh.
// "" when it gives none.
std::string moduleConversion(const std::string& composed);

// What a segment's strip says, as typeSegments sets `taken` and `source`: the
// strip's item 1 with Convert 1 is the conversion when the reading has at least
// two kana, item 0 is the reading, and item 1 shows the module's own conversion
// (`conversion`: whole, or its end after an ellipsis) which differs from the
// reading (one equal to the reading is not listed). A conversion equal to a
// word candidate stands at item 1 all the same, shown once. Else the reading is
// taken.
void conversionTaken(ConversionObservation* observation);

// Segments from tab-separated lines
// "firstWord<TAB>words<TAB>surface<TAB>reading<TAB>romaji".
bool parseSegments(const std::string& text, std::vector<Segment>* segments, std::string* error);

std::string conversionsJson(const std::vector<ConversionObservation>& observations);
bool parseConversions(const std::string& text, std::vector<ConversionObservation>* observations,
                      std::string* error);
std::string conversionFiguresJson(const ConversionFigures& figures);

}  // namespace quality
