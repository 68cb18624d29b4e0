/*
 * Keeps a text and a cursor in UTF-16 units and applies typed input to them. Character events for
 * editing keys are passed on to the key handler, and other text goes in at the cursor. Lines are
 * not stored: vertical moves find them by searching for newlines around the cursor.
 */
#include "sip/app_editor.h"

#include <algorithm>

namespace {
constexpr unsigned KEY_BACK = 0x08, KEY_TAB = 0x09, KEY_RETURN = 0x0D;
constexpr unsigned KEY_LEFT = 0x25, KEY_UP = 0x26, KEY_RIGHT = 0x27, KEY_DOWN = 0x28;

bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
}  // namespace

void AppEditor::insert(const std::u16string& text) {
    content.insert(position, text);
    position += text.size();
}

// Gives the index just after the previous newline, or 0 on the first line.
size_t AppEditor::lineStart(size_t at) const {
    while (at > 0 && content[at - 1] != u'\n') --at;
    return at;
}

size_t AppEditor::lineEnd(size_t at) const {
    while (at < content.size() && content[at] != u'\n') ++at;
    return at;
}

bool AppEditor::key(unsigned virtualKey) {
    switch (virtualKey) {
        case KEY_BACK:
            if (position == 0) return false;
            {
                // A surrogate pair goes as one character.
                size_t width = position >= 2 && isLowSurrogate(content[position - 1]) ? 2 : 1;
                content.erase(position - width, width);
                position -= width;
            }
            return true;
        case KEY_RETURN:
            insert(u"\n");
            return true;
        case KEY_TAB:
            insert(u"\t");
            return true;
        case KEY_LEFT:
            if (position == 0) return false;
            --position;
            // Landing on a low surrogate means the middle of a pair, so the cursor takes one more
            // step.
            if (position > 0 && isLowSurrogate(content[position])) --position;
            return true;
        case KEY_RIGHT:
            if (position == content.size()) return false;
            ++position;
            if (position < content.size() && isLowSurrogate(content[position])) ++position;
            return true;
        case KEY_UP: {
            size_t start = lineStart(position);
            if (start == 0) return false;
            size_t column = position - start;
            size_t previousStart = lineStart(start - 1);
            // The line above ends at its newline, start - 1. In "ab\ncdef" with the cursor at 7,
            // the column is 4 and min(0 + 4, 2) gives 2.
            position = std::min(previousStart + column, start - 1);
            return true;
        }
        case KEY_DOWN: {
            size_t end = lineEnd(position);
            if (end == content.size()) return false;
            size_t column = position - lineStart(position);
            size_t nextStart = end + 1;
            // The column comes from the present position, not from before an earlier clamp: from 2
            // in "ab\ncdef" this gives min(3 + 2, 7) = 5.
            position = std::min(nextStart + column, lineEnd(nextStart));
            return true;
        }
        default:
            return false;
    }
}

void AppEditor::character(char16_t c) {
    switch (c) {
        case 8:
            key(KEY_BACK);
            break;
        case 10:
        case 13:
            key(KEY_RETURN);
            break;
        case 9:
            key(KEY_TAB);
            break;
        case 27:
            break;
        default:
            insert(std::u16string(1, c));
    }
}
