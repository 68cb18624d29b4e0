// The focused application of the emulated handheld: a plain text editor that
// receives what the input method delivers (text at its cursor, Backspace,
// Enter, Tab and the cursor keys).
#pragma once

#include <cstddef>
#include <string>

class AppEditor {
  public:
    void insert(const std::u16string& text);
    // A virtual key as the host delivers it: VK_BACK, VK_RETURN, VK_TAB,
    // VK_LEFT/RIGHT/UP/DOWN; others are ignored. Returns true when it acted.
    bool key(unsigned virtualKey);
    // A character event: 8 Backspace, 13 or 10 Enter, 9 Tab, 27 Escape
    // (nothing to do in a plain editor); others are inserted.
    void character(char16_t c);

    const std::u16string& text() const { return content; }
    size_t cursor() const { return position; }
    void clear() {
        content.clear();
        position = 0;
    }

  private:
    size_t lineStart(size_t at) const;
    size_t lineEnd(size_t at) const;

    std::u16string content;
    size_t position = 0;  // in UTF-16 units, 0..content.size()
};
