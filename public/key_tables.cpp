#include "public/yomibo_public.h"

namespace {

// Command keys act by their label; they type nothing.
constexpr const char* COMMAND_LABELS[] = {"CAN", "DEL", "HAN", "ZEN", "KAT", "RET", "ENG",
                                          "MOD", "DWN", "UP",  "LFT", "RGT", "TAB", "CAP",
                                          "SFT", "JPN", "ALT", "PRV", "NXT"};

constexpr bool sameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr bool commandLabel(const char* label) {
    for (const char* c : COMMAND_LABELS)
        if (sameText(c, label)) return true;
    return false;
}

constexpr void copyText(char (&dst)[KEY_TEXT_SIZE], const char* src) {
    int i = 0;
    for (; src[i] != 0 && i < KEY_TEXT_SIZE - 1; ++i) dst[i] = src[i];
    for (; i < KEY_TEXT_SIZE; ++i) dst[i] = 0;
}

// A run of keys sharing a top edge and a height.
struct Row {
    int top;
    int height;
};

// One key of `row`; the value follows from the label: empty for command keys,
// one space for SPC, else the label itself.
constexpr KeyItem key(Row row, const char* label, int left, int width, int height = 0) {
    KeyItem k{};
    k.left = left;
    k.top = row.top;
    k.width = width;
    k.height = height != 0 ? height : row.height;
    copyText(k.label, label);
    copyText(k.value, commandLabel(label) ? "" : sameText(label, "SPC") ? " " : label);
    return k;
}

constexpr KeyItem END{};

// The QWERTY keyboards' rows.
constexpr Row Q_DIGITS{1, 14};
constexpr Row Q_TOP{18, 13};
constexpr Row Q_HOME{34, 13};
constexpr Row Q_BOTTOM{50, 13};
constexpr Row Q_SPACE{66, 13};
// The English keyboards' digit row sits one pixel lower.
constexpr Row E_DIGITS{2, 13};

}  // namespace

constinit const KeyItem romajiKeys[ROMAJI_KEY_COUNT + 1] = {
    key(Q_DIGITS, "CAN", 1, 16),
    key(Q_DIGITS, "1", 20, 14),
    key(Q_DIGITS, "2", 37, 14),
    key(Q_DIGITS, "3", 54, 14),
    key(Q_DIGITS, "4", 71, 14),
    key(Q_DIGITS, "5", 88, 14),
    key(Q_DIGITS, "6", 105, 14),
    key(Q_DIGITS, "7", 122, 14),
    key(Q_DIGITS, "8", 139, 14),
    key(Q_DIGITS, "9", 156, 14),
    key(Q_DIGITS, "0", 173, 14),
    key(Q_DIGITS, "-", 190, 13),
    key(Q_DIGITS, "=", 206, 13),
    key(Q_DIGITS, "DEL", 223, 14),

    key(Q_TOP, "HAN", 1, 22),
    key(Q_TOP, "q", 26, 15),
    key(Q_TOP, "w", 44, 15),
    key(Q_TOP, "e", 62, 15),
    key(Q_TOP, "r", 80, 15),
    key(Q_TOP, "t", 98, 15),
    key(Q_TOP, "y", 116, 15),
    key(Q_TOP, "u", 134, 15),
    key(Q_TOP, "i", 152, 15),
    key(Q_TOP, "o", 170, 15),
    key(Q_TOP, "p", 188, 15),
    key(Q_TOP, "[", 206, 14),
    key(Q_TOP, "]", 223, 14),

    key(Q_HOME, "ZEN", 1, 26),
    key(Q_HOME, "a", 30, 15),
    key(Q_HOME, "s", 48, 15),
    key(Q_HOME, "d", 66, 15),
    key(Q_HOME, "f", 84, 15),
    key(Q_HOME, "g", 102, 15),
    key(Q_HOME, "h", 120, 15),
    key(Q_HOME, "j", 138, 15),
    key(Q_HOME, "k", 156, 15),
    key(Q_HOME, "l", 174, 15),
    key(Q_HOME, ";", 192, 15),
    key(Q_HOME, "'", 210, 15),
    key(Q_HOME, "RET", 228, 10, 16),

    key(Q_BOTTOM, "KAT", 1, 30),
    key(Q_BOTTOM, "z", 34, 15),
    key(Q_BOTTOM, "x", 52, 15),
    key(Q_BOTTOM, "c", 70, 15),
    key(Q_BOTTOM, "v", 88, 15),
    key(Q_BOTTOM, "b", 106, 15),
    key(Q_BOTTOM, "n", 124, 15),
    key(Q_BOTTOM, "m", 142, 15),
    key(Q_BOTTOM, ",", 160, 15),
    key(Q_BOTTOM, ".", 178, 15),
    key(Q_BOTTOM, "/", 196, 15),
    key(Q_BOTTOM, "RET", 214, 23),

    key(Q_SPACE, "ENG", 1, 19),
    key(Q_SPACE, "MOD", 23, 19),
    key(Q_SPACE, "`", 45, 13),
    key(Q_SPACE, "\\", 61, 15),
    key(Q_SPACE, "SPC", 77, 64),
    key(Q_SPACE, "-", 144, 13),
    key(Q_SPACE, "=", 160, 13),
    key(Q_SPACE, "DWN", 176, 15),
    key(Q_SPACE, "UP", 192, 15),
    key(Q_SPACE, "LFT", 208, 15),
    key(Q_SPACE, "RGT", 224, 15),

    END,
};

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

constinit const KeyItem englishKeys[ENGLISH_KEY_COUNT + 1] = {
    key(E_DIGITS, "CAN", 1, 16),
    key(E_DIGITS, "1", 20, 14),
    key(E_DIGITS, "2", 37, 14),
    key(E_DIGITS, "3", 54, 14),
    key(E_DIGITS, "4", 71, 14),
    key(E_DIGITS, "5", 88, 14),
    key(E_DIGITS, "6", 105, 14),
    key(E_DIGITS, "7", 122, 14),
    key(E_DIGITS, "8", 139, 14),
    key(E_DIGITS, "9", 156, 14),
    key(E_DIGITS, "0", 173, 14),
    key(E_DIGITS, "-", 190, 13),
    key(E_DIGITS, "=", 206, 13),
    key(E_DIGITS, "DEL", 222, 15),

    key(Q_TOP, "TAB", 1, 22),
    key(Q_TOP, "q", 26, 15),
    key(Q_TOP, "w", 44, 15),
    key(Q_TOP, "e", 62, 15),
    key(Q_TOP, "r", 80, 15),
    key(Q_TOP, "t", 98, 15),
    key(Q_TOP, "y", 116, 15),
    key(Q_TOP, "u", 134, 15),
    key(Q_TOP, "i", 152, 15),
    key(Q_TOP, "o", 170, 15),
    key(Q_TOP, "p", 188, 15),
    key(Q_TOP, "[", 206, 14),
    key(Q_TOP, "]", 223, 14),

    key(Q_HOME, "CAP", 1, 26),
    key(Q_HOME, "a", 30, 15),
    key(Q_HOME, "s", 48, 15),
    key(Q_HOME, "d", 66, 15),
    key(Q_HOME, "f", 84, 15),
    key(Q_HOME, "g", 102, 15),
    key(Q_HOME, "h", 120, 15),
    key(Q_HOME, "j", 138, 15),
    key(Q_HOME, "k", 156, 15),
    key(Q_HOME, "l", 174, 15),
    key(Q_HOME, ";", 192, 15),
    key(Q_HOME, "'", 210, 15),
    key(Q_HOME, "RET", 228, 10, 16),

    key(Q_BOTTOM, "SFT", 1, 30),
    key(Q_BOTTOM, "z", 34, 15),
    key(Q_BOTTOM, "x", 52, 15),
    key(Q_BOTTOM, "c", 70, 15),
    key(Q_BOTTOM, "v", 88, 15),
    key(Q_BOTTOM, "b", 106, 15),
    key(Q_BOTTOM, "n", 124, 15),
    key(Q_BOTTOM, "m", 142, 15),
    key(Q_BOTTOM, ",", 160, 15),
    key(Q_BOTTOM, ".", 178, 15),
    key(Q_BOTTOM, "/", 196, 15),
    key(Q_BOTTOM, "RET", 214, 23),

    key(Q_SPACE, "JPN", 1, 19),
    key(Q_SPACE, "MOD", 23, 19),
    key(Q_SPACE, "`", 45, 15),
    key(Q_SPACE, "\\", 63, 15),
    key(Q_SPACE, "SPC", 81, 84),
    key(Q_SPACE, "DWN", 168, 15),
    key(Q_SPACE, "UP", 186, 15),
    key(Q_SPACE, "LFT", 204, 15),
    key(Q_SPACE, "RGT", 222, 15),

    END,
};

constinit const KeyItem englishShiftKeys[ENGLISH_KEY_COUNT + 1] = {
    key(E_DIGITS, "CAN", 1, 16),
    key(E_DIGITS, "!", 20, 14),
    key(E_DIGITS, "@", 37, 14),
    key(E_DIGITS, "#", 54, 14),
    key(E_DIGITS, "$", 71, 14),
    key(E_DIGITS, "%", 88, 14),
    key(E_DIGITS, "^", 105, 14),
    key(E_DIGITS, "&", 122, 14),
    key(E_DIGITS, "*", 139, 14),
    key(E_DIGITS, "(", 156, 14),
    key(E_DIGITS, ")", 173, 14),
    key(E_DIGITS, "_", 190, 13),
    key(E_DIGITS, "+", 206, 13),
    key(E_DIGITS, "DEL", 222, 15),

    key(Q_TOP, "TAB", 1, 22),
    key(Q_TOP, "Q", 26, 15),
    key(Q_TOP, "W", 44, 15),
    key(Q_TOP, "E", 62, 15),
    key(Q_TOP, "R", 80, 15),
    key(Q_TOP, "T", 98, 15),
    key(Q_TOP, "Y", 116, 15),
    key(Q_TOP, "U", 134, 15),
    key(Q_TOP, "I", 152, 15),
    key(Q_TOP, "O", 170, 15),
    key(Q_TOP, "P", 188, 15),
    key(Q_TOP, "{", 206, 14),
    key(Q_TOP, "}", 223, 14),

    key(Q_HOME, "CAP", 1, 26),
    key(Q_HOME, "A", 30, 15),
    key(Q_HOME, "S", 48, 15),
    key(Q_HOME, "D", 66, 15),
    key(Q_HOME, "F", 84, 15),
    key(Q_HOME, "G", 102, 15),
    key(Q_HOME, "H", 120, 15),
    key(Q_HOME, "J", 138, 15),
    key(Q_HOME, "K", 156, 15),
    key(Q_HOME, "L", 174, 15),
    key(Q_HOME, ":", 192, 15),
    key(Q_HOME, "\"", 210, 15),
    key(Q_HOME, "RET", 228, 10, 16),

    key(Q_BOTTOM, "SFT", 1, 30),
    key(Q_BOTTOM, "Z", 34, 15),
    key(Q_BOTTOM, "X", 52, 15),
    key(Q_BOTTOM, "C", 70, 15),
    key(Q_BOTTOM, "V", 88, 15),
    key(Q_BOTTOM, "B", 106, 15),
    key(Q_BOTTOM, "N", 124, 15),
    key(Q_BOTTOM, "M", 142, 15),
    key(Q_BOTTOM, "<", 160, 15),
    key(Q_BOTTOM, ">", 178, 15),
    key(Q_BOTTOM, "?", 196, 15),
    key(Q_BOTTOM, "RET", 214, 23),

    key(Q_SPACE, "JPN", 1, 19),
    key(Q_SPACE, "MOD", 23, 19),
    key(Q_SPACE, "~", 45, 15),
    key(Q_SPACE, "|", 63, 15),
    key(Q_SPACE, "SPC", 81, 84),
    key(Q_SPACE, "DWN", 168, 15),
    key(Q_SPACE, "UP", 186, 15),
    key(Q_SPACE, "LFT", 204, 15),
    key(Q_SPACE, "RGT", 222, 15),

    END,
};

int isCommandLabel(const char* label) {
    return commandLabel(label) ? 1 : 0;
}
