// Dictionary care for a host beside a running module: what the handheld's
// dictionary pane does to the device's dictionaries, over this folder's
// library. It is built as a shared object of its own (yomibo_dictcare) that
// exports these calls alone: its copy of the module's dictionary and search
// code, and of their globals (the settings among them), is its own, never the
// loaded module's. The two meet only in the device's files, through the
// platform they share: the settings are read from the registry at each call,
// and a change replaces a bucket file whole under the dictionaries' rewrite
// lock, which the module reads again at its next search.
#pragma once

#include <string>
#include <vector>

namespace dictcare {

// A line for the page: UTF-8, odd bytes escaped as in an export.
struct ShownLine {
    std::string reading, word;
};
// The word lines under a typed reading (Shift-JIS), in file order. A reading
// without kana is looked up as English mode forms its key, one with kana as
// Japanese mode does. False with a one-line reason.
bool lookup(const std::string& sjisReading, std::vector<ShownLine>* lines, std::string* reason);

// A reading typed in romaji turned into kana as the romaji keyboard does
// (kanaOfRomaji of edit.h, which yomibo-dict's --romaji uses too, on this
// library's own composition); shownKana is the kana in UTF-8.
bool kanaOfRomaji(const std::string& romaji, std::string* sjisKana, std::string* shownKana,
                  std::string* leftOver);

struct Added {
    const char* outcome;  // "added", "moved", "first"
    std::string bucket;   // "word09"
    std::string reading;  // normalised, shown
};
// Registers the word as the register-word key does.
bool add(const std::string& sjisReading, const std::string& sjisWord, Added* added,
         std::string* reason);

struct Removed {
    std::string bucket;  // "word09", "phrase0A"
    std::string line;    // shown
};
// Forgets the word under the reading: the word lines and the phrase lines that
// hold it. True with nothing removed when no line holds it; false with a reason
// when a file cannot be rewritten.
bool forget(const std::string& sjisReading, const std::string& sjisWord,
            std::vector<Removed>* removed, std::string* reason);

}  // namespace dictcare
