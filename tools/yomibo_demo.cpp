// yomibo-demo: types romaji through the composition and prints the reading and
// every output form, converted to UTF-8 for the terminal.
//
//   yomibo-demo [ROMAJI...]    one word per argument, or per line on stdin
//
// Exit status: 0 done, 64 (EX_USAGE) an option it does not know. Romaji has
// no '-' at the start, so an argument that begins with one is an option.
#include <iconv.h>
#include <sysexits.h>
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
    char text[yomibo::COMPOSITION_OUTPUT_SIZE];
    yomibo::output(f, text);
    return text;
}

void show(const std::string& word) {
    yomibo::clear();
    int refused = 0;
    for (char c : word) refused += yomibo::addLetter(c) ? 0 : 1;
    char reading[yomibo::COMPOSITION_TEXT_SIZE];
    yomibo::display(reading);
    std::cout << word << "\n"
              << "  reading     " << toUtf8(reading) << "\n"
              << "  katakana    " << toUtf8(form(yomibo::FORM_KATAKANA)) << "\n"
              << "  half-width  " << toUtf8(form(yomibo::FORM_HALF_KATAKANA)) << "\n"
              << "  full-width  " << toUtf8(form(yomibo::FORM_FULL_ALNUM)) << "\n"
              << "  as typed    " << toUtf8(form(yomibo::FORM_HALF_ALNUM)) << "\n";
    if (refused > 0) std::cout << "  refused     " << refused << " letters: the reading is full\n";
}

const char USAGE[] =
    "usage: yomibo-demo [ROMAJI...]\n"
    "Types each ROMAJI word (or each line of standard input) through the composition and\n"
    "prints its reading and every output form.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--") break;
        if (argument == "-h" || argument == "--help") {
            std::cout << USAGE;
            return 0;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            std::cerr << "yomibo-demo: unknown option " << argument << " (see --help)\n";
            return EX_USAGE;
        }
    }
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) != "--") show(argv[i]);
        return 0;
    }
    if (isatty(STDIN_FILENO)) std::cerr << "Type romaji, one word a line (Ctrl-D ends).\n";
    std::string line;
    while (std::getline(std::cin, line))
        if (!line.empty()) show(line);
    return 0;
}
