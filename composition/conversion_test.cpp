/*
 * Checks the four packed conversion tables entry by entry against lists rebuilt from syllable
 * names and code arithmetic, then the comparison, lookup and whole-text conversion that run on
 * them. Entries are compared by position, so the order of the expected lists is part of what is
 * tested. The structural checks on the tables support the lookup, which takes the first key that
 * begins the text. The last test holds the indexed lookup to the plain walk through every entry.
 */
#include "composition/conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "composition/composition_state_internal.h"
#include "composition/test_kana.h"

namespace yomibo {

namespace {

using test_kana::code;
using test_kana::codes;
using test_kana::kana;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Splits a packed table into its entries.
Entries entriesOf(const char* table) {
    Entries entries;
    // strlen spans key, TAB and value, so adding one lands on the next key, or on the final NUL
    // that ends the loop.
    for (const char* entry = table; *entry != 0; entry += std::strlen(entry) + 1) {
        const char* tab = std::strchr(entry, '\t');
        // ADD_FAILURE records the problem but lets execution continue, so the break is needed to
        // keep the null pointer out of the string construction below.
        if (tab == nullptr) {
            ADD_FAILURE() << "entry without TAB";
            break;
        }
        entries.emplace_back(std::string(entry, tab), std::string(tab + 1));
    }
    return entries;
}

// ---- Expected tables, written from the listed values, not from the table files.

Entries expectedRomaji() {
    // Each row: prefix, then the values for A I U E O separated by '|'.
    const std::pair<const char*, const char*> rows[] = {
        {"", "a|i|u|e|o"},
        {"L", "xa|xi|xu|xe|xo"},
        {"X", "xa|xi|xu|xe|xo"},
        {"WH", "u xa|u xi|u|u xe|u xo"},
        {"V", "VU xa|VU xi|VU|VU xe|VU xo"},
        {"K", "ka|ki|ku|ke|ko"},
        {"G", "ga|gi|gu|ge|go"},
        {"C", "ka|si|ku|se|ko"},
        {"KY", "ki xya|ki xi|ki xyu|ki xe|ki xyo"},
        {"GY", "gi xya|gi xi|gi xyu|gi xe|gi xyo"},
        {"Q", "ku xa|ku xi|ku|ku xe|ku xo"},
        {"S", "sa|si|su|se|so"},
        {"Z", "za|zi|zu|ze|zo"},
        {"SY", "si xya|si xi|si xyu|si xe|si xyo"},
        {"SH", "si xya|si|si xyu|si xe|si xyo"},
        {"ZY", "zi xya|zi xi|zi xyu|zi xe|zi xyo"},
        {"JY", "zi xya|zi xi|zi xyu|zi xe|zi xyo"},
        {"J", "zi xya|zi|zi xyu|zi xe|zi xyo"},
        {"T", "ta|ti|tu|te|to"},
        {"D", "da|di|du|de|do"},
        {"LTU", "xtu"},
        {"CH", "ti xya|ti|ti xyu|ti xe|ti xyo"},
        {"TY", "ti xya|ti xi|ti xyu|ti xe|ti xyo"},
        {"TS", "tu xa|tu xi|tu|tu xe|tu xo"},
        {"TH", "te xya|te xi|te xyu|te xe|te xyo"},
        {"DY", "di xya|di xi|di xyu|di xe|di xyo"},
        {"DH", "de xya|de xi|de xyu|de xe|de xyo"},
        {"N", "na|ni|nu|ne|no"},
        {"NY", "ni xya|ni xi|ni xyu|ni xe|ni xyo"},
        {"H", "ha|hi|hu|he|ho"},
        {"B", "ba|bi|bu|be|bo"},
        {"P", "pa|pi|pu|pe|po"},
        {"HY", "hi xya|hi xi|hi xyu|hi xe|hi xyo"},
        {"F", "hu xa|hu xi|hu|hu xe|hu xo"},
        {"FY", "hu xya|hu xi|hu xyu|hu xe|hu xyo"},
        {"BY", "bi xya|bi xi|bi xyu|bi xe|bi xyo"},
        {"PY", "pi xya|pi xi|pi xyu|pi xe|pi xyo"},
        {"M", "ma|mi|mu|me|mo"},
        {"MY", "mi xya|mi xi|mi xyu|mi xe|mi xyo"},
        {"Y", "ya|i|yu|i xe|yo"},
        {"LY", "xya|xi|xyu|xe|xyo"},
        {"XY", "xya|xi|xyu|xe|xyo"},
        {"R", "ra|ri|ru|re|ro"},
        {"RY", "ri xya|ri xi|ri xyu|ri xe|ri xyo"},
        {"W", "wa|u xi|u|u xe|wo"},
    };
    // Rows are listed in table order. The total is 44 rows of five vowels, LTU, the two N keys,
    // ten digits and 32 signs: 220 + 1 + 2 + 10 + 32 = 265.
    Entries entries;
    for (const auto& [prefix, values] : rows) {
        std::string rest = values;
        // LTU is already a complete key with a single value, so it must not be extended with the
        // vowels.
        if (std::string(prefix) == "LTU") {
            entries.emplace_back("LTU", kana(rest));
            continue;
        }
        for (char vowel : std::string("AIUEO")) {
            // Takes one value off the front per vowel. For KY the third round yields key KYU and
            // "ki xyu". The last value has no bar, and substr up to npos then returns all that is
            // left.
            size_t bar = rest.find('|');
            entries.emplace_back(std::string(prefix) + vowel, kana(rest.substr(0, bar)));
            rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
        }
    }
    // Both keys are tested here at table level because addLetter's n rule closes ん before its
    // lookup and so never reaches them.
    entries.emplace_back("NN", kana("n"));
    entries.emplace_back("N'", kana("n"));
    // Full-width digits are contiguous from 824F, so 9 becomes 8258.
    for (int digit = 0; digit < 10; ++digit)
        entries.emplace_back(std::string(1, static_cast<char>('0' + digit)), code(0x824F + digit));
    // These are signs for Japanese typing and differ on purpose from the full-width table: a full
    // stop gives 8142 here but 8144 there, and a hyphen gives the long-vowel mark 815B instead of
    // 817C.
    const std::pair<char, int> signs[] = {
        {'!', 0x8149},  {'"', 0x8168},  {'#', 0x8194}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195},
        {'\'', 0x8166}, {'(', 0x8169},  {')', 0x816A}, {'-', 0x815B}, {'=', 0x8181}, {'^', 0x814F},
        {'~', 0x8150},  {'\\', 0x818F}, {'|', 0x8162}, {'@', 0x8197}, {'`', 0x8165}, {'[', 0x8175},
        {'{', 0x816F},  {';', 0x8147},  {'+', 0x817B}, {':', 0x8146}, {'*', 0x8196}, {']', 0x8176},
        {'}', 0x8170},  {',', 0x8141},  {'<', 0x8183}, {'.', 0x8142}, {'>', 0x8184}, {'/', 0x8145},
        {'?', 0x8148},  {'_', 0x8151},
    };
    for (const auto& [ascii, sjis] : signs) entries.emplace_back(std::string(1, ascii), code(sjis));
    return entries;
}

Entries expectedKatakana() {
    Entries entries;
    // Both ends are included: 829F to 82F1 is 83 codes, and leaving out the two below gives the
    // table's 81 entries.
    for (int i = 0; i <= 0x82F1 - 0x829F; ++i) {
        int hiragana = 0x829F + i;
        if (hiragana == 0x82EE || hiragana == 0x82EF) continue;  // ゐ ゑ pass through
        // The position is passed on because a fixed offset between the two scripts would fail: む
        // is number 63, and 8340 + 63 is 837F, a code katakana skips, so ム is 8380.
        entries.emplace_back(code(hiragana), code(test_kana::katakanaCode(i)));
    }
    return entries;
}

// Half-width katakana from 0xA6 in code order, then the voicing marks ﾞ ﾟ.
int halfCode(const std::string& name) {
    // The position in this list is the code offset, so no name may be moved or dropped. "ka" is at
    // index 16, giving A6 + 10 hex = B6.
    const auto names = test_kana::words(
        "wo xa xi xu xe xo xya xyu xyo xtu - a i u e o ka ki ku ke ko sa si su se so ta ti tu te "
        "to na ni nu ne no ha hi hu he ho ma mi mu me mo ya yu yo ra ri ru re ro wa n");
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return 0xA6 + static_cast<int>(i);
    // A misspelt name stops the test here instead of producing a wrong expected code.
    throw std::invalid_argument("no half-width kana " + name);
}

// The half-width form of one hiragana: voiced ones take their base and ﾞ, the
// p-sounds ﾟ; the small ゎ becomes ﾜ.
std::string halfOf(const std::string& name) {
    if (name == "xwa") return code(halfCode("wa"));
    // The two strings are parallel: a voiced consonant is replaced by the base consonant at the
    // same index. For "ga", g maps to k, giving B6 for "ka" followed by the mark DE.
    const std::string voiced = "gzdb", base = "ksth";
    size_t v = voiced.find(name[0]);
    if (v != std::string::npos && name.size() == 2)
        return code(halfCode(base[v] + name.substr(1))) + code(0xDE);
    // The p-sounds share their base with the b-sounds and differ only in the mark: "pa" becomes CA
    // DF.
    if (name[0] == 'p') return code(halfCode("h" + name.substr(1))) + code(0xDF);
    return code(halfCode(name));
}

Entries expectedHalfKatakana() {
    Entries entries;
    // The names follow the table's own order, not code order: the small vowels come after the five
    // full ones.
    const char* rows =
        "a i u e o xa xi xu xe xo ka ki ku ke ko ga gi gu ge go sa si su se so za zi zu ze zo "
        "ta ti tu te to da di du de do xtu na ni nu ne no ha hi hu he ho ba bi bu be bo "
        "pa pi pu pe po ma mi mu me mo ya yu yo xya xyu xyo ra ri ru re ro wa xwa wo n";
    for (const std::string& name : test_kana::words(rows))
        entries.emplace_back(kana(name), halfOf(name));
    entries.emplace_back(code(0x815B), code(0xB0));
    // Capitals, small letters and digits are three separate runs in the two-byte set, so each
    // needs its own starting code.
    for (int i = 0; i < 26; ++i) entries.emplace_back(code(0x8260 + i), code('A' + i));
    for (int i = 0; i < 26; ++i) entries.emplace_back(code(0x8281 + i), code('a' + i));
    for (int i = 0; i < 10; ++i) entries.emplace_back(code(0x824F + i), code('0' + i));
    // Only the Western comma 8143 and full stop 8144 are listed. The Japanese 8141 and 8142 have
    // no entry, so text containing them keeps them at full width.
    const std::pair<int, char> signs[] = {
        {0x8149, '!'}, {0x8194, '#'},  {0x8190, '$'}, {0x8193, '%'}, {0x8195, '&'}, {0x8166, '\''},
        {0x8169, '('}, {0x816A, ')'},  {0x8181, '='}, {0x8160, '~'}, {0x8162, '|'}, {0x817C, '-'},
        {0x814F, '^'}, {0x8165, '`'},  {0x816F, '{'}, {0x8197, '@'}, {0x816D, '['}, {0x817B, '+'},
        {0x8196, '*'}, {0x8170, '}'},  {0x8147, ';'}, {0x8146, ':'}, {0x816E, ']'}, {0x8183, '<'},
        {0x8184, '>'}, {0x8148, '?'},  {0x8151, '_'}, {0x8143, ','}, {0x8144, '.'}, {0x815E, '/'},
        {0x8168, '"'}, {0x818F, '\\'},
    };
    for (const auto& [sjis, ascii] : signs) entries.emplace_back(code(sjis), std::string(1, ascii));
    return entries;
}

Entries expectedFullWidth() {
    // JIS X 0208 row 1 counterparts of the ASCII signs, by ASCII code.
    const std::pair<char, int> signs[] = {
        {' ', 0x8140},  {'!', 0x8149},  {'"', 0x8168}, {'#', 0x8194}, {'$', 0x8190}, {'%', 0x8193},
        {'&', 0x8195},  {'\'', 0x8166}, {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B},
        {',', 0x8143},  {'-', 0x817C},  {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147},
        {'<', 0x8183},  {'=', 0x8181},  {'>', 0x8184}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D},
        {'\\', 0x818F}, {']', 0x816E},  {'^', 0x814F}, {'_', 0x8151}, {'`', 0x8165}, {'{', 0x816F},
        {'|', 0x8162},  {'}', 0x8170},  {'~', 0x8160},
    };
    Entries entries;
    // 95 printable characters plus the long-vowel mark added after the loop make 96 entries. The
    // three ranges cover letters and digits; the remaining 33 characters get their code from the
    // sign list.
    for (int c = 0x20; c <= 0x7E; ++c) {
        int value = 0;
        if (c >= 'A' && c <= 'Z') value = 0x8260 + (c - 'A');
        if (c >= 'a' && c <= 'z') value = 0x8281 + (c - 'a');
        if (c >= '0' && c <= '9') value = 0x824F + (c - '0');
        for (const auto& [ascii, sjis] : signs)
            if (ascii == c) value = sjis;
        entries.emplace_back(code(c), code(value));
    }
    // The one key outside ASCII, and the reverse of the pair in the half-width table.
    entries.emplace_back(code(0xB0), code(0x815B));
    return entries;
}

// One shipped table with its expected size and the function that builds its expected list. The
// count is stated separately, so an entry missing from both table and list is still noticed.
struct TableCase {
    const char* name;
    const char* table;
    size_t count;
    Entries (*expected)();
};

const TableCase TABLES[] = {
    {"romajiTable", romajiTable, 265, expectedRomaji},
    {"katakanaTable", katakanaTable, 81, expectedKatakana},
    {"halfKatakanaTable", halfKatakanaTable, 176, expectedHalfKatakana},
    {"fullWidthTable", fullWidthTable, 96, expectedFullWidth},
};

TEST(ConversionTables, EveryEntryInOrderAsListed) {
    for (const TableCase& t : TABLES) {
        SCOPED_TRACE(t.name);
        Entries actual = entriesOf(t.table);
        Entries expected = t.expected();
        // Both sizes must be settled before the loop indexes the two lists together. A mismatch
        // ends the whole test, so the tables after it are not examined.
        ASSERT_EQ(expected.size(), t.count);
        ASSERT_EQ(actual.size(), t.count);
        for (size_t i = 0; i < t.count; ++i) {
            EXPECT_EQ(actual[i].first, expected[i].first) << "key of entry " << i;
            EXPECT_EQ(actual[i].second, expected[i].second) << "value of entry " << i;
        }
    }
}

TEST(ConversionTables, KeysAreShortAndNoKeyBeginsAnother) {
    for (const TableCase& t : TABLES) {
        SCOPED_TRACE(t.name);
        Entries entries = entriesOf(t.table);
        for (const auto& [key, value] : entries) {
            // An empty key would match any text with length 0, and convertString, which advances
            // by the matched length, would never move on.
            EXPECT_FALSE(key.empty());
            EXPECT_LE(key.size(), static_cast<size_t>(CONVERSION_MAX_KEY));
            EXPECT_FALSE(value.empty());
            for (const auto& other : entries) {
                // Skips this very entry by address, not by content, so a second entry with an
                // equal key is still reported.
                if (&other.first == &key) continue;
                // rfind with position 0 can match only at the start, so 0 means the key is a
                // prefix. A key N, for instance, would win over NA placed after it and convert a
                // lone n at once.
                EXPECT_NE(other.first.rfind(key, 0), 0u) << key << " begins " << other.first;
            }
        }
        // The romaji keys are upper case: lower-case input matches them only folded.
        if (t.table == romajiTable) {
            for (const auto& entry : entries) {
                for (char c : entry.first) EXPECT_FALSE(c >= 'a' && c <= 'z') << entry.first;
            }
        }
    }
}

TEST(ConversionContexts, HoldTheirTablesAtLoad) {
    // These compare addresses, not contents. That matters because findEntry recognises a shipped
    // table by its address and uses the index only then.
    EXPECT_EQ(compositionState().romajiContext.table, romajiTable);
    EXPECT_EQ(compositionState().katakanaContext.table, katakanaTable);
    EXPECT_EQ(compositionState().halfKatakanaContext.table, halfKatakanaTable);
    EXPECT_EQ(compositionState().fullWidthContext.table, fullWidthTable);
}

TEST(CompareNoCase, FoldsOnlyAsciiLettersAndStopsAtTheEnd) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        int expected;
    };
    // The results are exact differences, not just signs. The pairs around the letter ranges lie 32
    // apart, the folding distance, so folding one character too many would wrongly give 0. Byte 82
    // counts as 130 - 256 = -126.
    const Case cases[] = {
        {"ka", "KA", 2, 0},       {"KA", "ka", 2, 0},
        {"abc", "abd", 2, 0},     {"abc", "abd", 3, 'C' - 'D'},
        {"ab", "ab", 10, 0},  // both end together
        {"", "b", 1, -'B'},   // a ends first: negated folded byte of b
        {"b", "", 1, 'B'},        {"x", "y", 0, 0},
        {"{", "[", 1, '{' - '['},  // just past z and just past Z: not folded
        {"`", "@", 1, '`' - '@'}, {"\x82\xA0", "A", 1, -126 - 'A'},  // high bytes are signed
        {"\xE0", "\xE0", 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareNoCase(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " / " << c.n;
}

// Runs findEntry on text and reports the match as (length, value), or (-1, "").
std::pair<int, std::string> lookUp(const char* table, const char* text, int folded) {
    ConversionContext context = {table, text, nullptr, nullptr};
    // Values that no successful lookup stores, so the checks below can tell that a miss left both
    // outputs untouched.
    int32_t length = -1;
    const char* value = nullptr;
    context.matchLength = &length;
    context.matchValue = &value;
    if (!findEntry(&context, folded)) {
        EXPECT_EQ(length, -1) << "a failed lookup writes nothing";
        EXPECT_EQ(value, nullptr) << "a failed lookup writes nothing";
        return {-1, ""};
    }
    EXPECT_GE(value, table) << "the value is read in place";
    return {length, value};
}

TEST(FindEntry, FirstMatchingKeyWins) {
    using Match = std::pair<int, std::string>;
    EXPECT_EQ(lookUp(romajiTable, "ka", 1), Match(2, kana("ka")));
    EXPECT_EQ(lookUp(romajiTable, "kYa", 1), Match(3, kana("ki xya")));
    EXPECT_EQ(lookUp(romajiTable, "k", 1), Match(-1, ""));   // every K key is longer
    EXPECT_EQ(lookUp(romajiTable, "ka", 0), Match(-1, ""));  // exact: keys are upper case
    EXPECT_EQ(lookUp(romajiTable, "KA", 0), Match(2, kana("ka")));
    EXPECT_EQ(lookUp(romajiTable, " ", 1), Match(-1, ""));  // the space has no entry
    // The text goes on after か, yet the match covers just the two bytes of the key.
    EXPECT_EQ(lookUp(katakanaTable, kana("ka xya").c_str(), 0), Match(2, kana("KA")));
    // The first entry that matches, not the longest.
    const char ordered[] = "A\tx\0AB\ty\0";
    // A table that is not a shipped one has no index, so this goes through the ordered walk. A is
    // met first and wins with length 1. The literal's own terminator serves as the table's final
    // NUL.
    EXPECT_EQ(lookUp(ordered, "AB", 0), Match(1, "x"));
    // A table that starts with NUL has no entries, so the walk ends before comparing anything.
    EXPECT_EQ(lookUp("", "A", 0), Match(-1, ""));
}

std::string converted(void (*convert)(const char*, char*), const char* src) {
    char dst[256];
    convert(src, dst);
    return dst;
}

TEST(WidthConversions, EdgeCases) {
    struct Case {
        void (*convert)(const char*, char*);
        std::string src;
        std::string expected;
    };
    const std::string maru = codes("8142");  // 。: its second byte is the letter B
    // Unmatched two-byte characters have to be copied whole. In 81 42 42 the first two bytes pass
    // through together and only the last, a real B, becomes 8261; stepping by single bytes would
    // convert the second byte as well.
    const Case cases[] = {
        {toKatakana, "", ""},
        {toKatakana, kana("ki xya xtu to"), kana("KI XYA XTU TO")},
        {toKatakana, kana("wi we") + "ab", kana("wi we") + "ab"},
        {toKatakana, kana("mi mu"), codes("837E 8380")},  // across the gap at 0x837F
        {toHalfKatakana, kana("ga xtu ko u"), codes("B6 DE AF BA B3")},
        {toHalfKatakana, kana("pa xwa") + codes("815B"), codes("CA DF DC B0")},
        {toHalfKatakana, maru + codes("8140 8175 8176 8145"), maru + codes("8140 8175 8176 8145")},
        {toHalfKatakana, codes("8260 8281 824F"), "Aa0"},
        {toFullWidth, "", ""},
        {toFullWidth, "Abc 1", codes("8260 8282 8283 8140 8250")},
        {toFullWidth, "~", codes("8160")},
        {toFullWidth, maru + "B", maru + codes("8261")},
        {toFullWidth, kana("A"), kana("A")},  // ア is 83 41: its 41 is no letter A
        {toFullWidth, codes("B0 B1"), codes("815B B1")},
    };
    for (const Case& c : cases) EXPECT_EQ(converted(c.convert, c.src.c_str()), c.expected) << c.src;
}

TEST(ConvertString, RomajiIsFoldedAndTildeDiffers) {
    char dst[64];
    // The writable state is needed because convertString stores its input and result pointers in
    // the context. Folding must be on, as the keys are upper case. The tilde becomes 8150 here,
    // where toFullWidth gives 8160.
    convertString(&writableCompositionState().romajiContext, "kyo~", dst, 1);
    EXPECT_EQ(std::string(dst), kana("ki xyo") + codes("8150"));
}

// A lead byte directly before the terminator is copied alone and ends the walk.
// The text sits at the very end of its allocation, so any read past the
// terminator fails the sanitizer build.
TEST(ConvertString, CutOffLeadByteEndsTheWalk) {
    const char src[] = "a\x82";
    // Sized to the three bytes of the text including its NUL, so the byte after the terminator is
    // already outside the allocation.
    auto text = std::make_unique<char[]>(sizeof src);
    std::memcpy(text.get(), src, sizeof src);
    EXPECT_EQ(converted(toFullWidth, text.get()), codes("8281 82"));
    EXPECT_EQ(converted(toKatakana, text.get()), src);
    EXPECT_EQ(converted(toHalfKatakana, text.get()), src);
}

// The indexed lookup gives what the walk through every entry gives, on the
// shipped tables: every key, its prefixes, its lower-case form and a key with
// more after it; every position of every value (real kana and width text);
// and every first byte before a few second bytes.
TEST(FindEntry, IndexedLookupMatchesTheWalkInOrder) {
    const char* const tables[] = {romajiTable, katakanaTable, halfKatakanaTable, fullWidthTable};
    std::vector<std::string> inputs;
    for (const char* table : tables) {
        for (const char* entry = table; *entry != 0;) {
            std::string key(entry, std::strchr(entry, '\t'));
            std::string value(entry + key.size() + 1);
            // Starts at n = 0 to include the empty text, for which both lookups must report a
            // miss.
            for (size_t n = 0; n <= key.size(); ++n) inputs.push_back(key.substr(0, n));
            inputs.push_back(key + "A");
            std::string lower = key;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
            inputs.push_back(lower);
            // Every byte offset is used, so some inputs begin in the middle of a two-byte
            // character, with its second byte selecting the index list.
            for (size_t at = 0; at < value.size(); ++at) inputs.push_back(value.substr(at));
            entry += key.size() + 1 + value.size() + 1;
        }
    }
    // Starts at 1 because a first byte of NUL is just the empty text again. The NUL among the
    // second bytes makes the input a single-byte text once it is passed as a C string.
    for (int c = 1; c < 256; ++c)
        for (char second : {'\0', 'A', 'a', '\x40', '\x81', '\xA0', '\xFC'})
            inputs.push_back(std::string(1, static_cast<char>(c)) + second);
    int compared = 0;
    for (const char* table : tables) {
        for (const std::string& input : inputs) {
            for (int folded : {0, 1}) {
                // Each lookup gets its own outputs with equal starting values, so the comparisons
                // also hold on a miss, when neither side writes.
                int32_t length = -1, lengthInOrder = -1;
                const char *value = nullptr, *valueInOrder = nullptr;
                ConversionContext indexed = {table, input.c_str(), &length, &value};
                ConversionContext inOrder = {table, input.c_str(), &lengthInOrder, &valueInOrder};
                int hit = findEntry(&indexed, folded);
                ASSERT_EQ(hit, findEntryInOrder(&inOrder, folded)) << input << " folded " << folded;
                ASSERT_EQ(length, lengthInOrder) << input;
                // Compares addresses, so both must pick the same entry, not merely equal text: CA
                // and KA, for example, both give か.
                ASSERT_EQ(value, valueInOrder) << input;
                // Counts hits only. Without the check on this total, the test would also pass if
                // both lookups missed on every input.
                compared += hit;
            }
        }
    }
    EXPECT_GT(compared, 1000);  // the inputs do reach the tables' entries
}

}  // namespace

}  // namespace yomibo
