// Test helpers: Shift-JIS text written as kana names or hex codes, so that
// expectations are independent of the table files and of the compiler's
// character sets.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace yomibo {

namespace test_kana {

inline std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// The 83 hiragana in Shift-JIS code order from 0x829F; x marks the small ones.
inline const std::vector<std::string>& hiraganaNames() {
    static const std::vector<std::string> names = words(
        "xa a xi i xu u xe e xo o ka ga ki gi ku gu ke ge ko go sa za si zi su zu se ze so zo "
        "ta da ti di xtu tu du te de to do na ni nu ne no ha ba pa hi bi pi hu bu pu he be pe "
        "ho bo po ma mi mu me mo xya ya xyu yu xyo yo ra ri ru re ro xwa wa wi we wo n");
    return names;
}

inline int hiraganaIndex(const std::string& name) {
    const auto& names = hiraganaNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    throw std::invalid_argument("no kana named " + name);
}

inline std::string code(int value) {
    if (value < 0x100) return std::string(1, static_cast<char>(value));
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// Katakana sit in the same order from 0x8340, skipping 0x837F.
inline int katakanaCode(int index) {
    return 0x8340 + index < 0x837F ? 0x8340 + index : 0x8341 + index;
}

// "ki xya" is きゃ; an upper-case name is the katakana ("KA" カ), plus VU ヴ
// and XKE ヶ, which have no hiragana.
inline std::string kana(std::string_view names) {
    std::string out;
    for (std::string name : words(names)) {
        if (name == "VU") {
            out += code(0x8394);
        } else if (name == "XKE") {
            out += code(0x8396);
        } else if (name[0] >= 'A' && name[0] <= 'Z') {
            for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
            out += code(katakanaCode(hiraganaIndex(name)));
        } else {
            out += code(0x829F + hiraganaIndex(name));
        }
    }
    return out;
}

// "8140 41" is the bytes 81 40 41: each word one character in hex.
inline std::string codes(std::string_view hex) {
    std::string out;
    for (const std::string& word : words(hex)) out += code(std::stoi(word, nullptr, 16));
    return out;
}

}  // namespace test_kana

}  // namespace yomibo
