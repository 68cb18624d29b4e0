#include "composition/pending_kana.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "composition/composition.h"
#include "composition/composition_state.h"
#include "composition/test_kana.h"

namespace yomibo {

namespace {

using test_kana::kana;

std::vector<std::string> unpacked(const char* list) {
    std::vector<std::string> out;
    for (const char* k = list; *k; k += std::strlen(k) + 1) out.emplace_back(k);
    std::sort(out.begin(), out.end());
    return out;
}

// The kana each run can begin, in shortest forms, as typed (voicing and small
// kana kept) and normalised. "+" joins the kana of one item; a lone letter but
// n also begins っ before its own kana, and っっ.
#define DOUBLED(a, b, c, d, e) " xtu+" a " xtu+" b " xtu+" c " xtu+" d " xtu+" e " xtu+xtu"
#define NORMAL_DOUBLED(a, b, c, d, e) " tu+" a " tu+" b " tu+" c " tu+" d " tu+" e " tu+tu"
TEST(PendingKana, LettersAndTheKanaTheyCanBegin) {
    struct Case {
        const char* letters;
        const char* kana;    // names, each item's kana joined by '+'
        const char* normal;  // the same normalised
    };
    const Case cases[] = {
        {"h", "ha hi hu he ho" DOUBLED("ha", "hi", "hu", "he", "ho"),
         "ha hi hu he ho" NORMAL_DOUBLED("ha", "hi", "hu", "he", "ho")},
        {"H", "ha hi hu he ho" DOUBLED("ha", "hi", "hu", "he", "ho"),
         "ha hi hu he ho" NORMAL_DOUBLED("ha", "hi", "hu", "he", "ho")},
        {"b", "ba bi bu be bo" DOUBLED("ba", "bi", "bu", "be", "bo"),
         "ha hi hu he ho" NORMAL_DOUBLED("ha", "hi", "hu", "he", "ho")},
        {"ky", "ki+xya ki+xi ki+xyu ki+xe ki+xyo", "ki+ya ki+i ki+yu ki+e ki+yo"},
        {"sh", "si", "si"},
        {"ch", "ti", "ti"},
        {"ts", "tu", "tu"},
        {"t", "ta ti tu te to" DOUBLED("ta", "ti", "tu", "te", "to"), "ta ti tu te to"},
        {"n", "n na ni nu ne no", "n na ni nu ne no"},
        {"w", "wa u wo xtu+wa xtu+u xtu+wo xtu+xtu", "wa u wo tu+wa tu+u tu+wo tu+tu"},
        {"v", "VU xtu+VU xtu+xtu", "VU tu+VU tu+tu"},
        {"lt", "xtu", "tu"},
        {"x",
         "xa xi xu xe xo xya xyu xyo" DOUBLED("xa", "xi", "xu", "xe",
                                              "xo") " xtu+xya xtu+xyu xtu+xyo",
         "a i u e o ya yu yo" NORMAL_DOUBLED("a", "i", "u", "e", "o") " tu+ya tu+yu tu+yo"},
        {"mb", "", ""},
        {"kt", "", ""},
        {"k1", "", ""},
        {"b'", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        PendingKana out{};
        pendingKana(c.letters, &out);
        EXPECT_EQ(out.complete, 1);
        std::string wantKana = c.kana, wantNormal = c.normal;
        std::replace(wantKana.begin(), wantKana.end(), '+', '_');
        std::replace(wantNormal.begin(), wantNormal.end(), '+', '_');
        auto expand = [](const std::string& items) {
            std::vector<std::string> all;
            for (std::string item : test_kana::words(items)) {
                std::replace(item.begin(), item.end(), '_', ' ');
                all.push_back(kana(item));
            }
            std::sort(all.begin(), all.end());
            return all;
        };
        EXPECT_EQ(unpacked(out.kana), expand(wantKana));
        EXPECT_EQ(unpacked(out.normal), expand(wantNormal));
    }
}

TEST(PendingKana, NoPendingRomajiNarrowsNothing) {
    for (const char* letters : {"", "\x82\xA9", "k\x82\xA9"}) {
        SCOPED_TRACE(letters);
        PendingKana out{};
        out.complete = 1;
        pendingKana(letters, &out);
        EXPECT_EQ(out.complete, 0);
    }
    const char haOrHi[] = "\x82\xCD\0\x82\xD0\0";  // は, ひ
    EXPECT_TRUE(beginsWithOneOf(kana("ha na").c_str(), haOrHi));
    EXPECT_TRUE(beginsWithOneOf(kana("hi").c_str(), haOrHi));
    EXPECT_FALSE(beginsWithOneOf(kana("ba na").c_str(), haOrHi));
    EXPECT_FALSE(beginsWithOneOf(kana("ha").c_str(), ""));
}

// The list against the composition itself: every run of letters the romaji
// keyboard can leave pending (up to three letters; a dead run is not
// lengthened), typed on with every one
// or two keys (three after a lone letter); the kana each continuation gives, once nothing is
// pending, begins with a listed kana, and each listed kana begins the kana of some continuation.
TEST(PendingKana, MatchesWhatTheCompositionGives) {
    const std::string keys = "abcdefghijklmnopqrstuvwxyz'";
    std::vector<std::string> runs;
    std::vector<std::string> frontier = {""};
    for (int length = 1; length <= 3; ++length) {
        std::vector<std::string> next;
        for (const std::string& run : frontier) {
            for (char c : keys) {
                std::string typed = run + c;
                clear();
                for (char t : typed) addLetter(t);
                if (compositionState().composition.segmentCount == 0) next.push_back(typed);
            }
        }
        runs.insert(runs.end(), next.begin(), next.end());
        // A run nothing can continue stays dead with every letter: one of each suffices.
        frontier.clear();
        for (const std::string& run : next) {
            PendingKana out{};
            pendingKana(run.c_str(), &out);
            if (out.kana[0] != 0) frontier.push_back(run);
        }
    }
    ASSERT_GT(runs.size(), 40u);
    for (const std::string& run : runs) {
        SCOPED_TRACE(run);
        PendingKana out{};
        pendingKana(run.c_str(), &out);
        ASSERT_EQ(out.complete, 1);
        const std::vector<std::string> listed = unpacked(out.kana);
        std::set<std::string> given;
        for (char a : keys) {
            // A third key only after a lone letter: cch, xxy and tts need it.
            int thirds = run.size() == 1 ? static_cast<int>(keys.size()) : 0;
            for (int more = -1; more < static_cast<int>(keys.size()) * (thirds + 1); ++more) {
                std::string typed = run + a;
                if (more >= 0) typed += keys[static_cast<size_t>(more) % keys.size()];
                if (more >= static_cast<int>(keys.size()))
                    typed += keys[static_cast<size_t>(more) / keys.size() - 1];
                clear();
                for (char t : typed) addLetter(t);
                const Composition& c = compositionState().composition;
                if (c.segmentCount == 0) continue;
                given.insert(c.kana);
                // A text with letters still pending goes on with what they begin.
                if (c.typedEnd[c.segmentCount] != typed.size()) continue;
                bool begun = beginsWithOneOf(c.kana, out.kana);
                EXPECT_TRUE(begun) << "typed " << typed;
            }
        }
        for (const std::string& k : listed) {
            bool someGives = std::any_of(given.begin(), given.end(), [&](const std::string& g) {
                return g.compare(0, k.size(), k) == 0;
            });
            EXPECT_TRUE(someGives) << "never given first";
        }
    }
    clear();
}

}  // namespace

}  // namespace yomibo
