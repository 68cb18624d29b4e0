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

// A number option written to the registry besides the typist's own, such as
// NarrowPending 1.
struct ExtraSetting {
    std::u16string name;
    uint32_t value;
};

// Starts the handheld on the device root and loads the module with the romaji
// keyboard, SaveDic as `learn`, prediction on and the extra settings, then
// selects and shows it; false with the reason in *error.
bool startHandheld(Handheld& handheld, const std::string& deviceRoot, const std::string& modulePath,
                   int learn, std::string* error, const std::vector<ExtraSetting>& extra = {});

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

}  // namespace quality
