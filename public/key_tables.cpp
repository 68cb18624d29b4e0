#include <string_view>

#include "public/yomibo_public.h"

namespace yomibo {

namespace {

// Command keys act by their label; they type nothing.
constexpr std::string_view COMMAND_LABELS[] = {"CAN", "DEL", "HAN", "ZEN", "KAT", "RET", "ENG",
                                               "MOD", "DWN", "UP",  "LFT", "RGT", "TAB", "CAP",
                                               "SFT", "JPN", "ALT", "PRV", "NXT"};

constexpr bool commandLabel(std::string_view label) {
    for (std::string_view c : COMMAND_LABELS)
        if (c == label) return true;
    return false;
}

constexpr void copyText(char (&dst)[KEY_TEXT_SIZE], std::string_view src) {
    size_t i = 0;
    for (; i < src.size() && i < KEY_TEXT_SIZE - 1; ++i) dst[i] = src[i];
    for (; i < KEY_TEXT_SIZE; ++i) dst[i] = 0;
}

// A run of keys sharing a top edge and a height.
struct Row {
    int top;
    int height;
};

// One key of `row`; the value follows from the label: empty for command keys,
// one space for SPC, else the label itself.
constexpr KeyItem key(Row row, std::string_view label, int left, int width, int height = 0) {
    KeyItem k{};
    k.left = left;
    k.top = row.top;
    k.width = width;
    k.height = height != 0 ? height : row.height;
    copyText(k.label, label);
    copyText(k.value, commandLabel(label) ? "" : label == "SPC" ? " " : label);
    return k;
}

constexpr KeyItem END{};

// Where a key of a row lies: its left edge, its width and, where it is not the
// row's, its height.
struct Place {
    int left;
    int width;
    int height = 0;
};

// A key table built row by row; the items after the last key stay zero, the end item.
template <int N>
struct KeyTable {
    KeyItem items[N + 1]{};
    int count = 0;
    bool labelsFit = true;  // every row got one label for each of its places

    constexpr void add(Row row, std::string_view label, int left, int width, int height = 0) {
        items[count++] = key(row, label, left, width, height);
    }
    // The keys at `places` along `row`, their labels in order in `labels`,
    // separated by single spaces (no label holds a space).
    template <size_t M>
    constexpr void add(Row row, const Place (&places)[M], std::string_view labels) {
        for (const Place& place : places) {
            const size_t space = labels.find(' ');
            const std::string_view label = labels.substr(0, space);
            labels =
                space == std::string_view::npos ? std::string_view() : labels.substr(space + 1);
            if (label.empty()) labelsFit = false;
            add(row, label, place.left, place.width, place.height);
        }
        if (!labels.empty()) labelsFit = false;
    }
    // Whether the table holds exactly N keys, each row labelled in full.
    constexpr bool complete() const { return labelsFit && count == N; }
};

// The QWERTY keyboards' rows. The English keyboards' digit row sits one pixel lower.
constexpr Row Q_DIGITS{1, 14};
constexpr Row E_DIGITS{2, 13};
constexpr Row Q_TOP{18, 13};
constexpr Row Q_HOME{34, 13};
constexpr Row Q_BOTTOM{50, 13};
constexpr Row Q_SPACE{66, 13};

// Where the keys of the QWERTY rows lie, shared by the romaji and the two
// English keyboards: the digit row up to "=" (DEL differs), and the three
// letter rows whole, the two RET items making one L-shaped return key.
constexpr Place DIGIT_PLACES[] = {{1, 16},   {20, 14},  {37, 14},  {54, 14},  {71, 14},
                                  {88, 14},  {105, 14}, {122, 14}, {139, 14}, {156, 14},
                                  {173, 14}, {190, 13}, {206, 13}};
constexpr Place TOP_PLACES[] = {{1, 22},   {26, 15},  {44, 15},  {62, 15},  {80, 15},
                                {98, 15},  {116, 15}, {134, 15}, {152, 15}, {170, 15},
                                {188, 15}, {206, 14}, {223, 14}};
constexpr Place HOME_PLACES[] = {{1, 26},   {30, 15},  {48, 15},     {66, 15},  {84, 15},
                                 {102, 15}, {120, 15}, {138, 15},    {156, 15}, {174, 15},
                                 {192, 15}, {210, 15}, {228, 10, 16}};
constexpr Place BOTTOM_PLACES[] = {{1, 30},   {34, 15},  {52, 15},  {70, 15},
                                   {88, 15},  {106, 15}, {124, 15}, {142, 15},
                                   {160, 15}, {178, 15}, {196, 15}, {214, 23}};

// The space rows: the romaji keyboard's, and the English keyboards' (the same
// on both but for two labels).
constexpr Place ROMAJI_SPACE_PLACES[] = {{1, 19},   {23, 19},  {45, 13},  {61, 15},
                                         {77, 64},  {144, 13}, {160, 13}, {176, 15},
                                         {192, 15}, {208, 15}, {224, 15}};
constexpr Place ENGLISH_SPACE_PLACES[] = {{1, 19},   {23, 19},  {45, 15},  {63, 15}, {81, 84},
                                          {168, 15}, {186, 15}, {204, 15}, {222, 15}};

constexpr KeyTable<ROMAJI_KEY_COUNT> ROMAJI = [] {
    KeyTable<ROMAJI_KEY_COUNT> t;
    t.add(Q_DIGITS, DIGIT_PLACES, "CAN 1 2 3 4 5 6 7 8 9 0 - =");
    t.add(Q_DIGITS, "DEL", 223, 14);
    t.add(Q_TOP, TOP_PLACES, "HAN q w e r t y u i o p [ ]");
    t.add(Q_HOME, HOME_PLACES, "ZEN a s d f g h j k l ; ' RET");
    t.add(Q_BOTTOM, BOTTOM_PLACES, "KAT z x c v b n m , . / RET");
    t.add(Q_SPACE, ROMAJI_SPACE_PLACES, "ENG MOD ` \\ SPC - = DWN UP LFT RGT");
    return t;
}();
static_assert(ROMAJI.complete());

// The two English keyboards: the same keys, lower case and shifted.
constexpr KeyTable<ENGLISH_KEY_COUNT> englishTable(std::string_view digits, std::string_view top,
                                                   std::string_view home, std::string_view bottom,
                                                   std::string_view space) {
    KeyTable<ENGLISH_KEY_COUNT> t;
    t.add(E_DIGITS, DIGIT_PLACES, digits);
    t.add(E_DIGITS, "DEL", 222, 15);
    t.add(Q_TOP, TOP_PLACES, top);
    t.add(Q_HOME, HOME_PLACES, home);
    t.add(Q_BOTTOM, BOTTOM_PLACES, bottom);
    t.add(Q_SPACE, ENGLISH_SPACE_PLACES, space);
    return t;
}

constexpr KeyTable<ENGLISH_KEY_COUNT> ENGLISH = englishTable(
    "CAN 1 2 3 4 5 6 7 8 9 0 - =", "TAB q w e r t y u i o p [ ]", "CAP a s d f g h j k l ; ' RET",
    "SFT z x c v b n m , . / RET", "JPN MOD ` \\ SPC DWN UP LFT RGT");
constexpr KeyTable<ENGLISH_KEY_COUNT> ENGLISH_SHIFT = englishTable(
    "CAN ! @ # $ % ^ & * ( ) _ +", "TAB Q W E R T Y U I O P { }", "CAP A S D F G H J K L : \" RET",
    "SFT Z X C V B N M < > ? RET", "JPN MOD ~ | SPC DWN UP LFT RGT");
static_assert(ENGLISH.complete() && ENGLISH_SHIFT.complete());

}  // namespace

constinit const KeyItem (&romajiKeys)[ROMAJI_KEY_COUNT + 1] = ROMAJI.items;
constinit const KeyItem (&englishKeys)[ENGLISH_KEY_COUNT + 1] = ENGLISH.items;
constinit const KeyItem (&englishShiftKeys)[ENGLISH_KEY_COUNT + 1] = ENGLISH_SHIFT.items;

namespace {
// The kana keyboard's rows. The rows at 56 and 68 overlap on pixel row 69;
// the earlier (upper) key wins there because the hit test takes the first.
constexpr Row K_TOP{1, 14};
constexpr Row K_A{17, 12};
constexpr Row K_I{30, 12};
constexpr Row K_U{43, 13};
constexpr Row K_E{56, 13};
constexpr Row K_O{68, 13};
}  // namespace

// Kana columns run from right (あ column) to left (わ column), punctuation last.
constinit const KeyItem kanaKeys[KANA_KEY_COUNT + 1] = {
    key(K_TOP, "CAN", 1, 16),
    key(K_TOP, "DEL", 223, 14),

    key(K_A, "\x82\xA0", 172, 16),  // あ
    key(K_A, "\x82\xA9", 155, 16),  // か
    key(K_A, "\x82\xB3", 138, 16),  // さ
    key(K_A, "\x82\xBD", 121, 16),  // た
    key(K_A, "\x82\xC8", 104, 16),  // な
    key(K_A, "\x82\xCD", 87, 16),   // は
    key(K_A, "\x82\xDC", 70, 16),   // ま
    key(K_A, "\x82\xE2", 53, 16),   // や
    key(K_A, "\x82\xE7", 36, 16),   // ら
    key(K_A, "\x82\xED", 19, 16),   // わ
    key(K_A, "\x81\x75", 0, 18),    // 「

    key(K_I, "\x82\xA2", 172, 16),  // い
    key(K_I, "\x82\xAB", 155, 16),  // き
    key(K_I, "\x82\xB5", 138, 16),  // し
    key(K_I, "\x82\xBF", 121, 16),  // ち
    key(K_I, "\x82\xC9", 104, 16),  // に
    key(K_I, "\x82\xD0", 87, 16),   // ひ
    key(K_I, "\x82\xDD", 70, 16),   // み
    key(K_I, "\x81\x5B", 53, 16),   // ー
    key(K_I, "\x82\xE8", 36, 16),   // り
    key(K_I, "\x82\xF0", 19, 16),   // を
    key(K_I, "\x81\x76", 0, 18),    // 」

    key(K_U, "\x82\xA4", 172, 16),  // う
    key(K_U, "\x82\xAD", 155, 16),  // く
    key(K_U, "\x82\xB7", 138, 16),  // す
    key(K_U, "\x82\xC2", 121, 16),  // つ
    key(K_U, "\x82\xCA", 104, 16),  // ぬ
    key(K_U, "\x82\xD3", 87, 16),   // ふ
    key(K_U, "\x82\xDE", 70, 16),   // む
    key(K_U, "\x82\xE4", 53, 16),   // ゆ
    key(K_U, "\x82\xE9", 36, 16),   // る
    key(K_U, "\x82\xF1", 19, 16),   // ん
    key(K_U, "\x81\x45", 0, 18),    // ・

    key(K_E, "\x82\xA6", 172, 16),  // え
    key(K_E, "\x82\xAF", 155, 16),  // け
    key(K_E, "\x82\xB9", 138, 16),  // せ
    key(K_E, "\x82\xC4", 121, 16),  // て
    key(K_E, "\x82\xCB", 104, 16),  // ね
    key(K_E, "\x82\xD6", 87, 16),   // へ
    key(K_E, "\x82\xDF", 70, 16),   // め
    key(K_E, "\x81\x40", 53, 16),   // ideographic space (U+3000)
    key(K_E, "\x82\xEA", 36, 16),   // れ
    key(K_E, "\x81\x66", 19, 16),   // ’
    key(K_E, "\x81\x49", 0, 18),    // ！

    key(K_O, "\x82\xA8", 172, 16),  // お
    key(K_O, "\x82\xB1", 155, 16),  // こ
    key(K_O, "\x82\xBB", 138, 16),  // そ
    key(K_O, "\x82\xC6", 121, 16),  // と
    key(K_O, "\x82\xCC", 104, 16),  // の
    key(K_O, "\x82\xD9", 87, 16),   // ほ
    key(K_O, "\x82\xE0", 70, 16),   // も
    key(K_O, "\x82\xE6", 53, 16),   // よ
    key(K_O, "\x82\xEB", 36, 16),   // ろ
    key(K_O, "\x81\x41", 19, 16),   // 、
    key(K_O, "\x81\x42", 0, 18),    // 。

    // Function keys: two columns at the right, after all the kana.
    key({17, 12}, "DEL", 189, 24),
    key({30, 25}, "RET", 189, 24),
    key({56, 11}, "MOD", 189, 24),
    key({68, 11}, "CAN", 189, 24),

    key({17, 12}, "ALT", 215, 24),
    key({30, 12}, "JPN", 215, 24),
    key({43, 12}, "ENG", 215, 24),
    key({56, 11}, "PRV", 215, 24),
    key({68, 11}, "NXT", 215, 24),

    END,
};

int isCommandLabel(const char* label) {
    return commandLabel(label) ? 1 : 0;
}

}  // namespace yomibo
