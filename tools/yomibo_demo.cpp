// yomibo-demo: types romaji through the composition and prints the reading and
// every output form, converted to UTF-8 for the terminal.
//
//   yomibo-demo [ROMAJI...]    one word per argument, or per line on stdin
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "composition/composition.h"

namespace {

// Shift-JIS (code page 932) to UTF-8; a byte iconv cannot take shows as '?'.
std::string toUtf8(const std::string& sjis) {
    static iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return sjis;
    std::string out;
    char* in = const_cast<char*>(sjis.data());
    size_t inLeft = sjis.size();
    while (inLeft > 0) {
        char buffer[256];
        char* next = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(converter, &in, &inLeft, &next, &outLeft);
        out.append(buffer, next - buffer);
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            out += '?';
            ++in;
            --inLeft;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string form(int f) {
    char text[COMPOSITION_OUTPUT_SIZE];
    output(f, text);
    return text;
}

void show(const std::string& word) {
    clear();
    int refused = 0;
    for (char c : word) refused += addLetter(c) ? 0 : 1;
    char reading[COMPOSITION_TEXT_SIZE];
    display(reading);
    std::cout << word << "\n"
              << "  reading     " << toUtf8(reading) << "\n"
              << "  katakana    " << toUtf8(form(FORM_KATAKANA)) << "\n"
              << "  half-width  " << toUtf8(form(FORM_HALF_KATAKANA)) << "\n"
              << "  full-width  " << toUtf8(form(FORM_FULL_ALNUM)) << "\n"
              << "  as typed    " << toUtf8(form(FORM_HALF_ALNUM)) << "\n";
    if (refused > 0) std::cout << "  refused     " << refused << " letters: the reading is full\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) show(argv[i]);
        return 0;
    }
    if (isatty(STDIN_FILENO)) std::cerr << "Type romaji, one word a line (Ctrl-D ends).\n";
    std::string line;
    while (std::getline(std::cin, line))
        if (!line.empty()) show(line);
    return 0;
}
