#include "bench/quality/quality.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "bench/settings_support.h"
#include "common/settings_record.h"
#include "platform/wince.h"
#include "sip/text.h"

using namespace yomibo;

namespace quality {

namespace {

// The strip as drawn, and whether it shows a reading's candidates (the reading
// first) or the words after the last commit (no reading).
struct Strip {
    std::vector<std::u16string> items;
    bool forKey = false;
    // The composition as drawn, UTF-8: the reading (kana and letters not yet
    // converted), as the typist sends every commit at once.
    std::string composed;
};

Strip readStrip(Handheld& handheld) {
    Strip strip;
    static bool tracing = getenv("YOMIBO_QUALITY_TRACE") != nullptr;
    nlohmann::json state = nlohmann::json::parse(handheld.state());
    strip.composed = state["composition"]["text"].get<std::string>();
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
    return strip.forKey ? index : index + 1;
}

std::u16string katakanaOf(const std::u16string& hiragana) {
    std::u16string out = hiragana;
    for (char16_t& c : out)
        if (c >= 0x3041 && c <= 0x3096) c = static_cast<char16_t>(c + 0x60);
    return out;
}

class Typist {
  public:
    explicit Typist(Handheld& h) : handheld(h) {}

    bool tap(const std::string& label) {
        if (handheld.tapLabel(label)) return true;
        error = "no key " + label + " on the keyboard";
        return false;
    }
    bool typeLetters(const std::string& romaji, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (!tap(std::string(1, romaji[i]))) return false;
        return true;
    }
    // Cancels until nothing is composed (a paged strip holds a selection,
    // which the first cancel only clears).
    bool discard() {
        for (int i = 0; i < 4; ++i) {
            if (readStrip(handheld).composed.empty()) return true;
            if (!tap("CAN")) return false;
        }
        error = "the composition does not go away with CAN";
        return false;
    }
    bool pickWord(const std::u16string& word) {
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
    int position = positionOf(strip, target);
    if (position >= 0) {
        o->firstLetters = 0;
        o->firstPosition = position;
    }
    o->nextHit = w.follows && position >= 0;
    for (size_t k = 1; k <= w.romaji.size(); ++k) {
        if (!tap(std::string(1, w.romaji[k - 1]))) return false;
        strip = readStrip(handheld);
        position = positionOf(strip, target);
        if (o->firstLetters < 0 && position >= 0) {
            o->firstLetters = static_cast<int>(k);
            o->firstPosition = position;
        }
    }
    o->typedAsRead = strip.composed == w.reading;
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
        if (!typeLetters(w.romaji, static_cast<size_t>(o->firstLetters)) || !pickWord(target))
            return false;
        o->taps = o->firstLetters + 1;
        o->committed = "word";
    } else if (o->fullPage > 0) {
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
        o->taps = o->letters + pagesTapped + 2;
        o->committed = "katakana";
    } else {
        // Not offered: the reading as typed, the strip's first item.
        if (!typeLetters(w.romaji, w.romaji.size())) return false;
        if (!handheld.pick(1)) {
            error = "no reading on the strip for " + w.surface;
            return false;
        }
        o->taps = o->letters + pagesTapped + 1;
        o->committed = "reading";
    }
    return send();
}

}  // namespace

bool startHandheld(Handheld& handheld, const std::string& deviceRoot, const std::string& modulePath,
                   int learn, std::string* error, const std::vector<ExtraSetting>& extra) {
    if (!handheld.start(deviceRoot)) {
        *error = handheld.error;
        return false;
    }
    bool written = setSetting(u"SoftKey", LAYOUT_ROMA) &&
                   setSetting(u"SaveDic", static_cast<DWORD>(learn)) && setSetting(u"Predict", 1);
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
    if (!handheld.select() || !handheld.registerCallback() || !handheld.show()) {
        *error =
            "the input method does not select and show (does the device hold Dic/word "
            "and Dic/phrase?)";
        return false;
    }
    return true;
}

Figures summarize(const std::vector<Observation>& observations) {
    Figures f;
    std::set<std::pair<std::string, std::string>> seen;
    long positions = 0, candidatePositions = 0;
    for (const Observation& o : observations) {
        ++f.words;
        if (o.firstLetters >= 0) {
            ++f.offeredFirstPage;
            positions += o.firstPosition;
            if (o.firstPosition > 0) {
                ++f.offeredAsCandidate;
                candidatePositions += o.firstPosition;
            }
        }
        if (o.firstLetters >= 0 || o.fullPage >= 0) ++f.offeredAnyPage;
        f.taps += o.taps;
        f.baseline += o.letters + 1;
        if (o.nextEligible) {
            ++f.nextEligible;
            if (o.nextHit) ++f.nextHits;
        }
        if (!o.typedAsRead) ++f.mistyped;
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

bool parseWords(const std::string& text, std::vector<Word>* words, std::string* error) {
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
        words->push_back({fields[1], fields[2], fields[3], fields[0] == "1"});
    }
    return true;
}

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

int countField(const nlohmann::json& line, const char* name) {
    const nlohmann::json& value = line.at(name);
    if (!value.is_number_integer() || value.get<long long>() < -1 ||
        value.get<long long>() > FIELD_LIMIT)
        throw std::out_of_range(std::string(name) + " is not a whole number from -1 to " +
                                std::to_string(FIELD_LIMIT));
    return static_cast<int>(value.get<long long>());
}

}  // namespace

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

}  // namespace quality
