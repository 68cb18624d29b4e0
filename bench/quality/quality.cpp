/*
 * Measures an input method by driving its soft keyboard on a Handheld and reading back the
 * candidate strip. Each word is typed twice, first to see when the strip offers it and then to
 * commit it as cheaply as what was seen allows, giving one Observation per word. Longer segments
 * go through several separately started passes that fill one shared vector of observations by
 * index, and the later passes depend on what the earlier ones stored. Both kinds of observation
 * are written as JSON, one object per line, and can be parsed back for the summarizing functions,
 * which need no device.
 */
#include "bench/quality/quality.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "bench/settings_support.h"
#include "common/settings_record.h"
#include "dictionary/conversion_model.h"
#include "platform/wince.h"
#include "prediction/conversion.h"
#include "sip/text.h"

using namespace yomibo;

namespace quality {

namespace {

// The strip as drawn, and whether it shows a reading's candidates (the reading
// first) or the words after the last commit (no reading).
struct Strip {
    // In drawn order. Item 0 is the reading when forKey is set, otherwise already a word, so an
    // index means nothing without forKey.
    std::vector<std::u16string> items;
    bool forKey = false;
    // The composition as drawn, UTF-8: the reading (kana and letters not yet
    // converted), as the typist sends every commit at once.
    std::string composed;
};

// Takes the composed text from the state JSON and the items from the drawn candidates. The result
// is a snapshot that goes stale with the next tap, which is why callers read the strip again after
// every key.
Strip readStrip(Handheld& handheld) {
    Strip strip;
    // Looked up once per process, so changing the environment variable after the first strip is
    // read has no effect.
    static bool tracing = getenv("YOMIBO_QUALITY_TRACE") != nullptr;
    nlohmann::json state = nlohmann::json::parse(handheld.state());
    strip.composed = state["composition"]["text"].get<std::string>();
    // The bytes are taken as unsigned because a plain char may be signed, and then no byte would
    // reach 0x80. A lone letter such as "k" leaves forKey false, while "か" (E3 81 8B) sets it.
    for (unsigned char c : strip.composed)
        if (c >= 0x80) strip.forKey = true;  // a kana: the key is not empty
    for (const Handheld::ScreenCandidate& item : handheld.candidates())
        strip.items.push_back(item.text);
    if (tracing) {
        fprintf(stderr, "[%s]", strip.composed.c_str());
        for (const std::u16string& item : strip.items)
            fprintf(stderr, " %s", utf16ToUtf8(item).c_str());
        fprintf(stderr, "\n");
    }
    return strip;
}

// The drawn index (0-based) of the word, or -1.
int indexOf(const Strip& strip, const std::u16string& word) {
    for (size_t i = 0; i < strip.items.size(); ++i)
        if (strip.items[i] == word) return static_cast<int>(i);
    return -1;
}

// Its position as counted: 0 the reading itself, 1 the first candidate after it.
int positionOf(const Strip& strip, const std::u16string& word) {
    int index = indexOf(strip, word);
    if (index < 0) return -1;
    // Without a reading the first item is already a candidate, so it is shifted by one: index 0
    // gives position 1. With a reading, index 0 stays 0 and means the reading itself.
    return strip.forKey ? index : index + 1;
}

// The two kana blocks run in parallel 0x60 apart, so か (U+304B) becomes カ (U+30AB). Characters
// outside the range, such as the long vowel mark, pass through unchanged.
std::u16string katakanaOf(const std::u16string& hiragana) {
    std::u16string out = hiragana;
    for (char16_t& c : out)
        if (c >= 0x3041 && c <= 0x3096) c = static_cast<char16_t>(c + 0x60);
    return out;
}

// The finger on the keyboard: each method returns false as soon as a key or pick fails, and the
// callers then copy the text left in error. It keeps only a reference, so the Handheld must
// outlive it. No method here counts taps; the counting is left to the code that decides what a
// user would have paid for.
class Typist {
  public:
    explicit Typist(Handheld& h) : handheld(h) {}

    bool tap(const std::string& label) {
        if (handheld.tapLabel(label)) return true;
        error = "no key " + label + " on the keyboard";
        return false;
    }
    // count must not exceed the length of romaji. A smaller count types just the beginning, for a
    // word that is offered before its reading is complete.
    bool typeLetters(const std::string& romaji, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (!tap(std::string(1, romaji[i]))) return false;
        return true;
    }
    // Cancels until nothing is composed (a paged strip holds a selection,
    // which the first cancel only clears).
    bool discard() {
        // The composition is checked before each tap, so nothing is pressed when it is already
        // empty.
        for (int i = 0; i < 4; ++i) {
            if (readStrip(handheld).composed.empty()) return true;
            if (!tap("CAN")) return false;
        }
        error = "the composition does not go away with CAN";
        return false;
    }
    bool pickWord(const std::u16string& word) {
        // The strip is read again instead of trusting an index from the looking phase, so a word
        // that has moved is still found and one that has gone is reported. Picks count from 1, the
        // index from 0.
        int index = indexOf(readStrip(handheld), word);
        if (index < 0 || !handheld.pick(index + 1)) {
            error = "the word is not where it was seen: " + utf16ToUtf8(word);
            return false;
        }
        return true;
    }
    // Sends the pending text after every commit (the return key, not counted
    // as a tap of the word), so that the composition window shows only the
    // reading; the application's text is let go, as it plays no part. The
    // context of the next search is the committed text, which stays.
    bool send() {
        if (!tap("RET")) return false;
        handheld.editor().clear();
        return true;
    }

    bool typeWord(const Word& w, Observation* o);

    Handheld& handheld;
    std::string error;
};

// Looks first and commits second, with a discard between, so that the cost is that of a user who
// knows where the word will appear. Expects nothing composed on entry and a fresh Observation,
// since the first sighting is recognized by firstLetters still being negative. A word that is not
// offered is a result, not a failure; false means the device could not be driven.
bool Typist::typeWord(const Word& w, Observation* o) {
    const std::u16string target = utf8ToUtf16(w.surface);
    const std::u16string reading = utf8ToUtf16(w.reading);
    o->surface = w.surface;
    o->reading = w.reading;
    o->letters = static_cast<int>(w.romaji.size());
    o->nextEligible = w.follows;

    // Looking: the strip after the last commit, then after each letter, then
    // the further pages once the reading is typed in full.
    Strip strip = readStrip(handheld);
    // Read before any letter, so a hit here is a prediction from the last commit alone.
    int position = positionOf(strip, target);
    if (position >= 0) {
        o->firstLetters = 0;
        o->firstPosition = position;
    }
    // A word that does not follow another is never a hit here, even if the strip happens to show
    // it, which keeps nextHits a subset of nextEligible.
    o->nextHit = w.follows && position >= 0;
    // Typing goes on to the last letter even after the word was seen, because fullPage is about
    // the strip of the complete reading. When the loop ends, position belongs to that last strip,
    // so a word offered early and dropped later is looked for on the further pages.
    for (size_t k = 1; k <= w.romaji.size(); ++k) {
        if (!tap(std::string(1, w.romaji[k - 1]))) return false;
        strip = readStrip(handheld);
        position = positionOf(strip, target);
        if (o->firstLetters < 0 && position >= 0) {
            o->firstLetters = static_cast<int>(k);
            o->firstPosition = position;
        }
    }
    // Compared before any paging, on the strip drawn right after the last letter.
    o->typedAsRead = strip.composed == w.reading;
    // Counts each press of the page key, including the one that brings nothing new. A word found
    // on page 2 costs two presses; a list that ends after page 1 costs two as well, the second of
    // which shows the same items again.
    int pagesTapped = 0;
    if (position >= 0) {
        o->fullPage = 0;
    } else {
        for (int page = 1; page < PAGES; ++page) {
            if (!tap("DWN")) return false;
            ++pagesTapped;
            Strip next = readStrip(handheld);
            if (next.items == strip.items) break;  // no further page
            strip = std::move(next);
            if (indexOf(strip, target) >= 0) {
                o->fullPage = page;
                break;
            }
        }
    }
    if (!discard()) return false;
    if (pagesTapped > 0) {
        // Paging to the end leaves the reading marked as one without further
        // matches, which would hide the dictionaries when it is typed again;
        // another reading clears the mark, as the user's next word would.
        for (const char* other : {"a", "i"}) {
            if (!tap(other) || !discard()) return false;
        }
    }

    // Committing, as a user who watched the strip while typing would.
    if (o->firstLetters == 0) {
        if (!pickWord(target)) return false;
        o->taps = 1;
        o->committed = "word";
    } else if (o->firstLetters > 0) {
        // Only the letters needed to bring the word up are typed. Seen after 3 of 6 letters it
        // costs 3 + 1 = 4 taps, against the baseline of 7 that summarize() counts.
        if (!typeLetters(w.romaji, static_cast<size_t>(o->firstLetters)) || !pickWord(target))
            return false;
        o->taps = o->firstLetters + 1;
        o->committed = "word";
    } else if (o->fullPage > 0) {
        // fullPage 0 cannot get here, because a word on the first page of the full reading has
        // also set firstLetters. With 6 letters and the word on page 2 the cost is 6 + 2 + 1 = 9.
        if (!typeLetters(w.romaji, w.romaji.size())) return false;
        for (int page = 0; page < o->fullPage; ++page)
            if (!tap("DWN")) return false;
        if (!pickWord(target)) return false;
        o->taps = o->letters + o->fullPage + 1;
        o->committed = "word";
    } else if (target == katakanaOf(reading)) {
        // Not offered: the reading in katakana (the form key, then return, which
        // puts it in the pending text).
        if (!typeLetters(w.romaji, w.romaji.size()) || !tap("KAT") || !tap("RET")) return false;
        // The pages are not turned again here, but the user would have searched them before giving
        // up, so they are charged. 6 letters and 3 page taps make 6 + 3 + 2 = 11, the 2 being the
        // form key and the return.
        o->taps = o->letters + pagesTapped + 2;
        o->committed = "katakana";
    } else {
        // Not offered: the reading as typed, the strip's first item.
        if (!typeLetters(w.romaji, w.romaji.size())) return false;
        if (!handheld.pick(1)) {
            error = "no reading on the strip for " + w.surface;
            return false;
        }
        // Again with the fruitless paging charged: 6 letters and 3 page taps make 6 + 3 + 1 = 10.
        o->taps = o->letters + pagesTapped + 1;
        o->committed = "reading";
    }
    return send();
}

}  // namespace

// Brings a handheld from nothing to a shown input method. The order matters: the device is
// started, then the settings are written, then the module is loaded, so that it finds them in
// place. On failure *error is set and the handheld is left at the step it reached.
bool startHandheld(Handheld& handheld, const std::string& deviceRoot, const std::string& modulePath,
                   const Switches& switches, std::string* error,
                   const std::vector<ExtraSetting>& extra) {
    if (!handheld.start(deviceRoot)) {
        *error = handheld.error;
        return false;
    }
    // The && chain stops at the first write that fails, and the loop over the extra settings then
    // makes no further calls either.
    bool written = setSetting(u"SoftKey", LAYOUT_ROMA) &&
                   setSetting(u"SaveDic", static_cast<DWORD>(switches.learn)) &&
                   setSetting(u"Predict", 1) &&
                   setSetting(u"TypedFirst", static_cast<DWORD>(switches.typedFirst)) &&
                   setSetting(u"NarrowPending", static_cast<DWORD>(switches.narrowPending)) &&
                   setSetting(u"Convert", static_cast<DWORD>(switches.convert)) &&
                   setSetting(u"ConvertParts", static_cast<DWORD>(switches.convertParts));
    for (const ExtraSetting& setting : extra)
        written = written && setSetting(setting.name.c_str(), static_cast<DWORD>(setting.value));
    if (!written) {
        *error = "cannot write the settings";
        return false;
    }
    if (!handheld.load(modulePath)) {
        *error = handheld.error;
        return false;
    }
    // Selecting, registering and showing run in this order and stop at the first refusal; one
    // message stands for all three.
    if (!handheld.select() || !handheld.registerCallback() || !handheld.show()) {
        *error =
            "the input method does not select and show (does the device hold Dic/word "
            "and Dic/phrase?)";
        return false;
    }
    return true;
}

// Keeps two counts side by side: one over every occurrence, so frequent words weigh more, and one
// over distinct pairs of surface and reading. For an empty list both means keep the values a new
// Figures has.
Figures summarize(const std::vector<Observation>& observations) {
    Figures f;
    std::set<std::pair<std::string, std::string>> seen;
    long positions = 0, candidatePositions = 0;
    for (const Observation& o : observations) {
        ++f.words;
        if (o.firstLetters >= 0) {
            ++f.offeredFirstPage;
            positions += o.firstPosition;
            // Position 0 is the reading itself, which the user could have had without any
            // dictionary, so it is left out of the second mean. Positions 0, 2 and 4 give a mean
            // position of 2 but a mean candidate position of 3.
            if (o.firstPosition > 0) {
                ++f.offeredAsCandidate;
                candidatePositions += o.firstPosition;
            }
        }
        // Both tests are needed: a word can show up after a few letters and be on no page searched
        // once the reading is complete.
        if (o.firstLetters >= 0 || o.fullPage >= 0) ++f.offeredAnyPage;
        f.taps += o.taps;
        // The yardstick is the whole reading typed and one tap to commit it, whatever was really
        // needed.
        f.baseline += o.letters + 1;
        if (o.nextEligible) {
            ++f.nextEligible;
            if (o.nextHit) ++f.nextHits;
        }
        if (!o.typedAsRead) ++f.mistyped;
        // insert() reports true only for a new pair, so the first occurrence decides the distinct
        // figures and a later one with another result does not change them.
        if (seen.insert({o.surface, o.reading}).second) {
            ++f.distinct;
            if (o.fullPage == 0) ++f.distinctFirstPage;
            if (o.fullPage >= 0) ++f.distinctSixPages;
        }
    }
    if (f.offeredFirstPage > 0)
        f.meanPosition = static_cast<double>(positions) / f.offeredFirstPage;
    if (f.offeredAsCandidate > 0)
        f.meanCandidatePosition = static_cast<double>(candidatePositions) / f.offeredAsCandidate;
    return f;
}

// Types the words in order on one running handheld. The order is part of the measurement, since
// the first strip of each word depends on the commit before it. On failure the observations made
// so far stay in the vector.
bool typeWords(Handheld& handheld, const std::vector<Word>& words,
               std::vector<Observation>* observations, std::string* error) {
    Typist typist(handheld);
    for (const Word& w : words) {
        Observation o;
        if (!typist.typeWord(w, &o)) {
            *error = typist.error;
            return false;
        }
        observations->push_back(std::move(o));
    }
    return true;
}

// Appends the words to the vector and stops at the first bad line, leaving the words before it in
// place. Empty lines are skipped but still counted, so the number in the message matches the text.
bool parseWords(const std::string& text, std::vector<Word>* words, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        std::vector<std::string> fields;
        size_t start = 0;
        // Splits at every tab and keeps empty fields, so a line with 3 tabs gives exactly 4
        // fields. What follows the last tab is added after the loop.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        // The romaji is held to a-z and "-" because Typist uses each of its characters as the
        // label of a key.
        bool lettersOnly = fields.size() == 4 && !fields[3].empty();
        if (lettersOnly)
            for (char c : fields[3])
                if (!((c >= 'a' && c <= 'z') || c == '-')) lettersOnly = false;
        if (!lettersOnly || (fields[0] != "0" && fields[0] != "1") || fields[1].empty() ||
            fields[2].empty()) {
            *error = "line " + std::to_string(number) +
                     ": not follows<TAB>surface<TAB>reading<TAB>romaji (a-z and -)";
            return false;
        }
        // The first column goes last, so this list has to be kept in step with the order of Word's
        // members.
        words->push_back({fields[1], fields[2], fields[3], fields[0] == "1"});
    }
    return true;
}

// The keys here must match those parseObservations() asks for. The ordered JSON type keeps them as
// listed, and dump() escapes line breaks inside strings, so a record never spreads over two lines.
std::string observationsJson(const std::vector<Observation>& observations) {
    std::string out;
    for (const Observation& o : observations) {
        nlohmann::ordered_json line = {{"surface", o.surface},
                                       {"reading", o.reading},
                                       {"letters", o.letters},
                                       {"first_letters", o.firstLetters},
                                       {"first_position", o.firstPosition},
                                       {"full_page", o.fullPage},
                                       {"next_eligible", o.nextEligible},
                                       {"next_hit", o.nextHit},
                                       {"taps", o.taps},
                                       {"typed_as_read", o.typedAsRead},
                                       {"committed", o.committed}};
        out += line.dump() + "\n";
    }
    return out;
}

namespace {

// A counted field: a whole number from -1 to a bound no text reaches, so that
// the sums cannot overflow.
constexpr int FIELD_LIMIT = 1000000;

// Throws on a missing key, a fraction or a value out of range; both parsers call it inside a try
// block that adds the line number. The value is compared as a long long before it is narrowed to
// int. -1 is let through because the observations use it for "not seen".
int countField(const nlohmann::json& line, const char* name) {
    const nlohmann::json& value = line.at(name);
    if (!value.is_number_integer() || value.get<long long>() < -1 ||
        value.get<long long>() > FIELD_LIMIT)
        throw std::out_of_range(std::string(name) + " is not a whole number from -1 to " +
                                std::to_string(FIELD_LIMIT));
    return static_cast<int>(value.get<long long>());
}

}  // namespace

// Reads back what observationsJson() writes. A line's observation is appended only once all its
// fields are read, so a bad line adds nothing, though the lines before it stay.
bool parseObservations(const std::string& text, std::vector<Observation>* observations,
                       std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        try {
            nlohmann::json j = nlohmann::json::parse(line);
            Observation o;
            o.surface = j.at("surface").get<std::string>();
            o.reading = j.at("reading").get<std::string>();
            o.letters = countField(j, "letters");
            o.firstLetters = countField(j, "first_letters");
            o.firstPosition = countField(j, "first_position");
            o.fullPage = countField(j, "full_page");
            o.nextEligible = j.at("next_eligible").get<bool>();
            o.nextHit = j.at("next_hit").get<bool>();
            o.taps = countField(j, "taps");
            // This key and the next may be absent and then take the given defaults. One that is
            // present with the wrong type still throws and fails the line.
            o.typedAsRead = j.value("typed_as_read", true);
            o.committed = j.value("committed", std::string());
            observations->push_back(std::move(o));
        } catch (const std::exception& failure) {
            *error = "line " + std::to_string(number) + ": " + failure.what();
            return false;
        }
    }
    return true;
}

std::string figuresJson(const Figures& f) {
    nlohmann::ordered_json out = {{"words", f.words},
                                  {"distinct", f.distinct},
                                  {"offered_first_page", f.offeredFirstPage},
                                  {"offered_any_page", f.offeredAnyPage},
                                  {"mean_position", f.meanPosition},
                                  {"offered_as_candidate", f.offeredAsCandidate},
                                  {"mean_candidate_position", f.meanCandidatePosition},
                                  {"taps", f.taps},
                                  {"baseline", f.baseline},
                                  {"next_eligible", f.nextEligible},
                                  {"next_hits", f.nextHits},
                                  {"distinct_first_page", f.distinctFirstPage},
                                  {"distinct_six_pages", f.distinctSixPages},
                                  {"mistyped", f.mistyped}};
    return out.dump();
}

// Conversion ------------------------------------------------------------------

int editDistance(const std::string& a, const std::string& b) {
    // Works on UTF-16 units, not UTF-8 bytes, so that one wrong kana counts as 1. row[j] is the
    // distance between the part of x handled so far and the first j units of y. With an empty y
    // the result is the length of x.
    const std::u16string x = utf8ToUtf16(a), y = utf8ToUtf16(b);
    std::vector<int> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= x.size(); ++i) {
        // One row serves as both the old and the new one, so the old value up and to the left must
        // be saved before it is overwritten. For かき against かく the row goes 0 1 2, then 1 0 1,
        // then 2 1 1, and the answer is 1.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= y.size(); ++j) {
            int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] != y[j - 1])});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Without word observations only the accuracy figures are filled. With them, the taps of each
// segment are compared with typing the same text word by word. *figures is assigned only at the
// end, so it is untouched when an error is returned.
bool summarizeConversions(const std::vector<ConversionObservation>& observations,
                          const std::vector<Observation>* wordObservations,
                          ConversionFigures* figures, std::string* error) {
    ConversionFigures f;
    f.tapsCounted = wordObservations != nullptr;
    for (const ConversionObservation& o : observations) {
        ++f.segments;
        const bool exact = o.taken == o.surface;
        if (exact) ++f.exact;
        if (o.source == "conversion") ++f.converted;
        if (!o.typedAsRead) ++f.mistyped;
        f.characters += static_cast<long>(utf8ToUtf16(o.surface).size());
        f.distance += editDistance(o.taken, o.surface);
        if (!f.tapsCounted) continue;
        if (o.takeTaps < 0) {
            *error = "no taps observed for " + o.surface;
            return false;
        }
        // The negative test comes first, so the casts below it work on values from 0 up, and the
        // sum is made in size_t, where two ints cannot overflow.
        if (o.firstWord < 0 || o.words < 1 ||
            static_cast<size_t>(o.firstWord) + static_cast<size_t>(o.words) >
                wordObservations->size()) {
            *error = "the words of " + o.surface + " are not in the word observations";
            return false;
        }
        // The surfaces of the words are joined and must equal the segment's, which catches word
        // and conversion observations that come from different texts.
        std::string surface;
        long wordTaps = 0;
        // A stopped route: the words after its committed characters, if they end a word.
        long stuckWordTaps = -1;
        size_t characters = 0;
        for (int i = o.firstWord; i < o.firstWord + o.words; ++i) {
            // Starts the second sum when the characters so far are exactly those the stopped route
            // had committed. With words of 2, 3 and 1 characters, a stop after 2 counts the last
            // two words; a stop after 4 falls inside a word, the sum stays -1 and the route is not
            // used.
            if (o.mendStuckTaps >= 0 && characters == static_cast<size_t>(o.mendStuckChars))
                stuckWordTaps = 0;
            const Observation& w = (*wordObservations)[static_cast<size_t>(i)];
            surface += w.surface;
            wordTaps += w.taps;
            if (stuckWordTaps >= 0) stuckWordTaps += w.taps;
            characters += utf8ToUtf16(w.surface).size();
        }
        if (surface != o.surface) {
            *error = "the words at " + std::to_string(o.firstWord) + " make " + surface + ", not " +
                     o.surface;
            return false;
        }
        f.wordTaps += wordTaps;
        // A wrong result costs the letters without the final tap, hence the - 1, then the discard
        // and all the words typed singly. With 8 letters (takeTaps 9) and 12 word taps that is 20
        // plus DISCARD_TAPS.
        const long strict = exact ? o.takeTaps : o.takeTaps - 1 + DISCARD_TAPS + wordTaps;
        f.taps += strict;
        // mendTaps already contains the letters of the segment, so it stands for the whole cost
        // and is not added to strict.
        long mended = o.mendTaps >= 0 ? o.mendTaps : -1;
        if (stuckWordTaps >= 0) {
            // The part already committed is kept; only the reading still composed is discarded,
            // and the remaining words are typed singly.
            const long stuck = o.mendStuckTaps + DISCARD_TAPS + stuckWordTaps;
            if (mended < 0 || stuck < mended) mended = stuck;
        }
        // Mending counts only where it is cheaper than starting over. Otherwise the strict cost
        // goes into both sums, so tapsMended never exceeds taps.
        if (!exact && mended >= 0 && mended < strict) {
            f.tapsMended += mended;
            ++f.mended;
        } else {
            f.tapsMended += strict;
        }
    }
    *figures = f;
    return true;
}

namespace {

// Kana of a hiragana reading (every character of it is one).
size_t kanaCount(const std::string& reading) {
    return utf8ToUtf16(reading).size();
}

std::vector<std::string> utf8Items(const Strip& strip) {
    std::vector<std::string> out;
    for (const std::u16string& item : strip.items) out.push_back(utf16ToUtf8(item));
    return out;
}

// UTF-8 of a Shift-JIS text; "" when it has no such form.
std::string sjisToUtf8(const std::string& sjis) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return "";
    // iconv() wants a pointer to writable input, so it is given a copy.
    std::string in = sjis;
    // A two-byte character usually becomes three bytes: ten of them take 20 bytes in and 30 of the
    // 44 reserved here.
    std::string out(sjis.size() * 2 + 4, '\0');
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    // iconv() returns -1 for an invalid or cut-off character and also when the output is full;
    // each of these ends as the empty string.
    if (result == static_cast<size_t>(-1) || inLeft != 0) return "";
    // outLeft is the room that was not used; cutting it off removes the zero bytes the buffer was
    // filled with.
    out.resize(out.size() - outLeft);
    return out;
}

// The ellipsis the strip puts before the end of a text it shortens.
const std::string ELLIPSIS = "\u2026";

// One pass: every segment typed letter by letter and cancelled, the strip after
// its last letter kept (with Convert 1 on the device, also the module's own
// conversion of what the composition holds).
bool typePass(const std::string& deviceRoot, const std::string& modulePath,
              const std::vector<Segment>& segments, const Switches& switches, bool bare,
              std::vector<ConversionObservation>* observations, std::string* error) {
    // Each pass starts a handheld of its own, because the switches are written before the module
    // loads and then hold for the whole pass.
    auto handheld = std::make_unique<Handheld>();
    if (!startHandheld(*handheld, deviceRoot, modulePath, switches, error)) return false;
    // The model of this device, read afresh by this process's copy of the
    // module's code.
    yomibo::reloadConversionModel();
    Typist typist(*handheld);
    bool typed = true;
    for (size_t n = 0; n < segments.size() && typed; ++n) {
        const Segment& s = segments[n];
        // Relies on one observation per segment at the same index; typeSegments() sizes the vector
        // so.
        ConversionObservation& o = (*observations)[n];
        typed = typist.typeLetters(s.romaji, s.romaji.size());
        if (!typed) break;
        Strip strip = readStrip(*handheld);
        // The two switches select one of four lists, so the four passes write side by side without
        // touching each other's strips.
        std::vector<std::string>& kept = switches.convert != 0
                                             ? (bare ? o.convertBareStrip : o.convertStrip)
                                             : (bare ? o.plainBareStrip : o.plainStrip);
        kept = utf8Items(strip);
        // Only the pass with conversion on the full device sets these two. conversionTaken() later
        // compares them with convertStrip, which comes from the same pass. The conversion is asked
        // for what was really composed, not for the segment's reading, so a mistyped segment is
        // still compared with its own strip.
        if (switches.convert != 0 && !bare) {
            o.typedAsRead = strip.composed == s.reading;
            o.conversion = moduleConversion(strip.composed);
        }
        // Cancelled and not committed, so no segment leaves text behind as context for the next
        // one.
        typed = typist.discard();
    }
    if (!typed) *error = typist.error;
    handheld->unload();
    return typed;
}

// The last pass: each segment whose strip listed the conversion typed again and
// its item 1 picked and sent, so that what it commits is taken (the strip may
// draw a long text shortened). It runs last: a pick moves the lines it used.
bool takePass(const std::string& deviceRoot, const std::string& modulePath,
              const std::vector<Segment>& segments, const Switches& switches,
              std::vector<ConversionObservation>* observations, std::string* error) {
    auto handheld = std::make_unique<Handheld>();
    if (!startHandheld(*handheld, deviceRoot, modulePath, switches, error)) return false;
    Typist typist(*handheld);
    bool typed = true;
    for (size_t n = 0; n < segments.size() && typed; ++n) {
        ConversionObservation& o = (*observations)[n];
        // Segments that take the reading keep what conversionTaken() stored; there is nothing to
        // confirm for them.
        if (o.source != "conversion") continue;
        handheld->editor().clear();
        typed = typist.typeLetters(segments[n].romaji, segments[n].romaji.size());
        // Picks count from 1 and the reading is the first, so 2 is the item conversionTaken()
        // looked at as strip[1].
        if (typed && !handheld->pick(2)) {
            typist.error = "the conversion of " + o.reading + " is not on the strip again";
            typed = false;
        }
        typed = typed && typist.tap("RET");
        // Replaces the text assumed by conversionTaken() with the one really committed. It has to
        // be read after the return key, which sends it, and before the editor is cleared for the
        // next segment.
        if (typed) o.taken = utf16ToUtf8(handheld->editor().text());
        handheld->editor().clear();
    }
    if (!typed) *error = typist.error;
    handheld->unload();
    return typed;
}

// The reading the composition holds, UTF-8.
std::string composedReading(Handheld& handheld) {
    return nlohmann::json::parse(handheld.state())["composition"]["reading"].get<std::string>();
}

// Whether a strip item shows only the end of its text ("…" and the end).
bool shortenedItem(const std::u16string& item, std::u16string* tail) {
    // An ellipsis with nothing after it does not count, since an empty end would fit any text.
    // *tail is written only when the answer is true: "…です" gives "です".
    if (item.size() < 2 || item[0] != u'\u2026') return false;
    *tail = item.substr(1);
    return true;
}

// Mends one wrong conversion as a user who sees the strip would: typed again,
// then on every strip, the item that is the rest of the text, else the longest
// item that begins it (a part of the conversion, which leaves the rest of the
// reading composed), on the first page or, when none is there, the next ones
// (a tap on the page key each). An item that shows only its end ("…" and the
// end) is taken when the rest ends so, as the user knows the text it stands
// for: what it commits is checked, and when it is not the rest, the segment is
// typed again with that item passed over at that step. Nothing is counted
// (mendTaps stays -1) when no item fits.
bool mendSegment(Typist& typist, Handheld& handheld, const Segment& s, ConversionObservation* o) {
    // The limits on picks in one route, on attempts at the segment and on pages looked at for each
    // pick. They make sure the search ends even if the strip keeps offering something that fits.
    // False is returned only when a key or pick fails; finding no route is an ordinary result and
    // returns true.
    constexpr int MAX_STEPS = 24, MAX_TRIES = 4, PART_PAGES = 4;
    const std::u16string surface = utf8ToUtf16(s.surface);
    // An item is passed over only at the step where it proved wrong, as the same shortened item
    // may stand for another text at a later step.
    std::vector<std::pair<int, std::u16string>> passedOver;
    for (int attempt = 0; attempt < MAX_TRIES; ++attempt) {
        handheld.editor().clear();
        // Each attempt starts its list anew, so mendSteps describes the last route tried, whether
        // it led to the text or not.
        o->mendSteps.clear();
        if (!typist.typeLetters(s.romaji, s.romaji.size())) return false;
        std::u16string rest = surface;
        int taps = 0;
        // The whole conversion, when the strip listed it, is known to be wrong.
        bool first = o->source == "conversion";
        int trialStep = -1;
        std::u16string trialItem;
        // rest is the part of the surface still to be committed. It and the composed reading
        // shrink together with each pick.
        for (int step = 0; step < MAX_STEPS && !rest.empty(); ++step) {
            const std::u16string reading = utf8ToUtf16(composedReading(handheld));
            // The reading is used up although some text is still wanted, so the parts picked do
            // not add up to the surface.
            if (reading.empty()) break;
            int pick = -1;
            bool whole = false, trial = false;
            for (int page = 0; page < PART_PAGES && pick < 0; ++page) {
                if (page > 0) {
                    // An unchanged strip after the page key means the list has ended. That tap is
                    // counted too, as the user only learns it by pressing.
                    const std::vector<std::u16string> before = readStrip(handheld).items;
                    if (!typist.tap("DWN")) return false;
                    ++taps;
                    if (readStrip(handheld).items == before) break;  // no further page
                }
                const Strip strip = readStrip(handheld);
                // The longest beginning is sought per page. A later item on the page that fits the
                // whole rest, openly or by its end, still replaces it; a longer beginning on a
                // further page is not looked for.
                size_t longest = 0;
                for (size_t i = 0; i < strip.items.size(); ++i) {
                    const std::u16string& item = strip.items[i];
                    std::u16string tail;
                    if (i == 0) {
                        // The reading: the rest when it is the reading as it stands.
                        if (rest == reading) {
                            pick = 0;
                            whole = true;
                            break;
                        }
                        continue;
                    }
                    if (page == 0 && i == 1 && first) continue;  // the conversion, wrong
                    if (item == rest) {
                        pick = static_cast<int>(i);
                        whole = true;
                        break;
                    }
                    // With 東京都です still to come, "…都です" fits, because the rest ends in those three
                    // characters and is longer than they are. This is only a guess about the
                    // hidden part, so it is marked as a trial.
                    if (shortenedItem(item, &tail) && rest.size() > tail.size() &&
                        rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0 &&
                        std::find(passedOver.begin(), passedOver.end(),
                                  std::make_pair(step, item)) == passedOver.end()) {
                        pick = static_cast<int>(i);
                        whole = trial = true;
                        break;
                    }
                    // Must be shorter than the rest, so that something remains to be picked. With
                    // 今日は雨 to come and both 今日 and 今日は offered, the longer one is taken and 雨 is
                    // left.
                    if (item.size() < rest.size() && item.size() > longest &&
                        rest.compare(0, item.size(), item) == 0) {
                        longest = item.size();
                        pick = static_cast<int>(i);
                    }
                }
            }
            if (pick < 0) break;
            // Read while the page the item was found on is still drawn, before the pick changes
            // the strip.
            const std::u16string item = readStrip(handheld).items[static_cast<size_t>(pick)];
            o->mendSteps.push_back(utf16ToUtf8(item));
            if (!handheld.pick(pick + 1)) return false;
            ++taps;
            first = false;
            // A trial is always the last pick of an attempt, because it counts as the whole rest
            // and so ends the loop; one step and one item are enough to remember.
            if (trial) {
                trialStep = step;
                trialItem = item;
            }
            rest = whole ? std::u16string() : rest.substr(item.size());
        }
        // Both must hold: all the text accounted for and no reading left over. The return key then
        // sends what was picked, so the next check uses the text the editor really received, which
        // is what exposes a wrong trial.
        const bool reached = rest.empty() && composedReading(handheld).empty();
        if (!typist.tap("RET")) return false;
        const bool right = reached && handheld.editor().text() == surface;
        handheld.editor().clear();
        if (!typist.discard()) return false;
        if (right) {
            // The letters, page keys and picks: 10 letters, one page and two picks make 13. The
            // return key is not counted, as in the other figures.
            o->mendTaps = o->letters + taps;
            return true;
        }
        // With no trial to pass over, another attempt would make the same choices, so the search
        // stops here.
        if (trialStep < 0) {
            // No route: what was committed is the text's beginning.
            if (!rest.empty() && rest.size() < surface.size()) {
                // For a surface of 6 characters with 4 still missing, the first 2 are committed.
                // summarizeConversions() uses these two values to price finishing the segment word
                // by word.
                o->mendStuckTaps = o->letters + taps;
                o->mendStuckChars = static_cast<int>(surface.size() - rest.size());
            }
            return true;
        }
        passedOver.emplace_back(trialStep, trialItem);
    }
    return true;
}

// The pass that mends: each segment whose conversion was not its text typed
// again with the conversion's parts on.
bool mendPass(const std::string& deviceRoot, const std::string& modulePath,
              const std::vector<Segment>& segments, Switches switches,
              std::vector<ConversionObservation>* observations, std::string* error) {
    // switches is this function's own copy, so turning the parts on here does not reach the
    // caller.
    switches.convert = 1;
    switches.convertParts = 1;
    auto handheld = std::make_unique<Handheld>();
    if (!startHandheld(*handheld, deviceRoot, modulePath, switches, error)) return false;
    Typist typist(*handheld);
    bool typed = true;
    for (size_t n = 0; n < segments.size() && typed; ++n) {
        ConversionObservation& o = (*observations)[n];
        // Relies on takePass() having put the committed text into taken. A segment whose reading
        // is already its text is skipped as well.
        if (o.taken == o.surface) continue;
        typed = mendSegment(typist, *handheld, segments[n], &o);
    }
    if (!typed) *error = typist.error;
    handheld->unload();
    return typed;
}

}  // namespace

// Also used for conversions, so "reading" stands for any full text the strip may have shortened.
// The end shown must be really shorter than the text: "…です" fits そうです but not です.
bool isReadingItem(const std::string& item, const std::string& reading) {
    if (item == reading) return true;
    if (item.size() <= ELLIPSIS.size() || item.compare(0, ELLIPSIS.size(), ELLIPSIS) != 0)
        return false;
    const std::string tail = item.substr(ELLIPSIS.size());
    return reading.size() > tail.size() &&
           reading.compare(reading.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs the module's code in this process, not on the handheld, so the model must have been
// reloaded for the device first, as typePass() does. The empty string stands for three cases: the
// text has no Shift-JIS form, there is no conversion, or the result has no UTF-8 form.
std::string moduleConversion(const std::string& composed) {
    std::string sjis;
    if (!utf8ToSjis(composed, &sjis)) return "";
    const char* text = yomibo::convertReading(sjis.c_str());
    return text != nullptr ? sjisToUtf8(text) : "";
}

// Decides from the strip kept by the converting pass what a user would take. It needs convertStrip
// and conversion to be filled, and the source it sets is what makes takePass() type a segment
// again.
void conversionTaken(ConversionObservation* o) {
    const std::vector<std::string>& strip = o->convertStrip;
    // Item 1 is the conversion when it shows the module's own (whole, or its end
    // after an ellipsis, as a long one is shortened), and that differs from the
    // reading (one equal to it is not listed).
    bool listed = kanaCount(o->reading) >= 2 && strip.size() >= 2 &&
                  isReadingItem(strip[0], o->reading) && !o->conversion.empty() &&
                  o->conversion != o->reading && isReadingItem(strip[1], o->conversion);
    // For a conversion this is the module's own full text and still provisional; takePass()
    // overwrites it with what gets committed.
    o->taken = listed ? o->conversion : o->reading;
    o->source = listed ? "conversion" : "reading";
    // The letters and one tap: on the conversion, or on the reading (the return
    // key when the strip cannot draw it).
    o->takeTaps = o->letters + 1;
}

// Runs the passes in an order set by their data: the four typing passes fill the strips,
// conversionTaken() derives the source from them, takePass() needs that source, and mendPass()
// needs the text taken. bareRoot is used only for the two bare strips. The results reach
// *observations only when every pass has succeeded.
bool typeSegments(const std::string& deviceRoot, const std::string& bareRoot,
                  const std::string& modulePath, const std::vector<Segment>& segments,
                  Switches switches, std::vector<ConversionObservation>* observations,
                  std::string* error) {
    std::vector<ConversionObservation> seen(segments.size());
    for (size_t n = 0; n < segments.size(); ++n) {
        seen[n].surface = segments[n].surface;
        seen[n].reading = segments[n].reading;
        seen[n].letters = static_cast<int>(segments[n].romaji.size());
        seen[n].firstWord = segments[n].firstWord;
        seen[n].words = segments[n].words;
    }
    for (bool bare : {false, true})
        for (int convert : {0, 1}) {
            switches.convert = convert;
            if (!typePass(bare ? bareRoot : deviceRoot, modulePath, segments, switches, bare, &seen,
                          error))
                return false;
        }
    for (ConversionObservation& o : seen) conversionTaken(&o);
    switches.convert = 1;
    if (!takePass(deviceRoot, modulePath, segments, switches, &seen, error)) return false;
    if (!mendPass(deviceRoot, modulePath, segments, switches, &seen, error)) return false;
    *observations = std::move(seen);
    return true;
}

// Works like parseWords() with five columns, and likewise keeps the segments read before a bad
// line.
bool parseSegments(const std::string& text, std::vector<Segment>* segments, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        bool good =
            fields.size() == 5 && !fields[2].empty() && !fields[3].empty() && !fields[4].empty();
        // The first two columns may hold only digits and the last only key labels. An empty column
        // passes this loop, so emptiness is tested apart from it.
        for (size_t i = 0; good && i < fields.size(); ++i)
            for (char c : fields[i]) {
                if (i < 2 && !(c >= '0' && c <= '9')) good = false;
                if (i == 4 && !((c >= 'a' && c <= 'z') || c == '-')) good = false;
            }
        Segment s;
        // Seven digits at most, so the largest value is 9999999, which fits an int and keeps
        // std::stoi from throwing.
        if (good && !fields[0].empty() && fields[0].size() <= 7 && !fields[1].empty() &&
            fields[1].size() <= 7) {
            s.firstWord = std::stoi(fields[0]);
            s.words = std::stoi(fields[1]);
        } else {
            good = false;
        }
        // good is tested first, as the counts are set only for a good line. A segment of no words
        // is refused, since its text could not be compared with any.
        if (!good || s.words < 1) {
            *error = "line " + std::to_string(number) +
                     ": not firstWord<TAB>words<TAB>surface<TAB>reading<TAB>romaji (a-z and -)";
            return false;
        }
        s.surface = fields[2];
        s.reading = fields[3];
        s.romaji = fields[4];
        segments->push_back(std::move(s));
    }
    return true;
}

// Keys without a value are left out, so their absence says that nothing was found. mend_steps can
// appear without mend_taps: it then shows a route that did not lead to the text.
std::string conversionsJson(const std::vector<ConversionObservation>& observations) {
    std::string out;
    for (const ConversionObservation& o : observations) {
        nlohmann::ordered_json line = {{"surface", o.surface},
                                       {"reading", o.reading},
                                       {"letters", o.letters},
                                       {"first_word", o.firstWord},
                                       {"words", o.words},
                                       {"taken", o.taken},
                                       {"source", o.source},
                                       {"take_taps", o.takeTaps},
                                       {"typed_as_read", o.typedAsRead}};
        if (!o.conversion.empty()) line["conversion"] = o.conversion;
        if (o.mendTaps >= 0) line["mend_taps"] = o.mendTaps;
        if (!o.mendSteps.empty()) line["mend_steps"] = o.mendSteps;
        // The two belong together: the number of characters means something only when a stopped
        // route was recorded.
        if (o.mendStuckTaps >= 0) {
            line["mend_stuck_taps"] = o.mendStuckTaps;
            line["mend_stuck_chars"] = o.mendStuckChars;
        }
        if (!o.plainStrip.empty()) line["plain_strip"] = o.plainStrip;
        if (!o.convertStrip.empty()) line["convert_strip"] = o.convertStrip;
        if (!o.plainBareStrip.empty()) line["plain_bare_strip"] = o.plainBareStrip;
        if (!o.convertBareStrip.empty()) line["convert_bare_strip"] = o.convertBareStrip;
        out += line.dump() + "\n";
    }
    return out;
}

// Reads the fields summarizeConversions() needs, plus the conversion. The strips and mend_steps
// are not read back, so writing the parsed observations out again would lose them.
bool parseConversions(const std::string& text, std::vector<ConversionObservation>* observations,
                      std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        try {
            nlohmann::json j = nlohmann::json::parse(line);
            ConversionObservation o;
            o.surface = j.at("surface").get<std::string>();
            o.reading = j.at("reading").get<std::string>();
            o.letters = countField(j, "letters");
            o.firstWord = countField(j, "first_word");
            o.words = countField(j, "words");
            o.taken = j.at("taken").get<std::string>();
            o.source = j.at("source").get<std::string>();
            o.takeTaps = countField(j, "take_taps");
            o.typedAsRead = j.value("typed_as_read", true);
            o.conversion = j.value("conversion", std::string());
            // Optional keys get the same values that conversionsJson() treats as "nothing to
            // write", so a line without them reads as a segment that was not mended.
            o.mendTaps = j.value("mend_taps", -1);
            if (o.mendTaps < -1) throw std::out_of_range("mend_taps is below -1");
            o.mendStuckTaps = j.value("mend_stuck_taps", -1);
            o.mendStuckChars = j.value("mend_stuck_chars", 0);
            if (o.mendStuckTaps < -1 || o.mendStuckChars < 0)
                throw std::out_of_range("mend_stuck_taps or mend_stuck_chars out of range");
            // A misspelled source would otherwise go unnoticed and simply not be counted among the
            // conversions.
            if (o.source != "conversion" && o.source != "reading")
                throw std::out_of_range("source is neither conversion nor reading");
            observations->push_back(std::move(o));
        } catch (const std::exception& failure) {
            *error = "line " + std::to_string(number) + ": " + failure.what();
            return false;
        }
    }
    return true;
}

std::string conversionFiguresJson(const ConversionFigures& f) {
    nlohmann::ordered_json out = {{"segments", f.segments},   {"exact", f.exact},
                                  {"converted", f.converted}, {"characters", f.characters},
                                  {"distance", f.distance},   {"mistyped", f.mistyped}};
    // The tap figures are left out when no word observations were given, so that "not counted"
    // cannot be mistaken for zero taps.
    if (f.tapsCounted) {
        out["taps"] = f.taps;
        out["word_taps"] = f.wordTaps;
        out["taps_mended"] = f.tapsMended;
        out["mended"] = f.mended;
    }
    return out.dump();
}

}  // namespace quality
