#include "sip/app_editor.h"

#include <gtest/gtest.h>

namespace {

TEST(AppEditor, InsertsAtCursorAndEditsWithKeys) {
    AppEditor editor;
    editor.insert(u"abc");
    EXPECT_TRUE(editor.key(0x25));  // left
    editor.insert(u"X");
    EXPECT_EQ(editor.text(), u"abXc");
    EXPECT_TRUE(editor.key(0x08));  // backspace
    EXPECT_EQ(editor.text(), u"abc");
    editor.character(13);
    EXPECT_EQ(editor.text(), u"ab\nc");
    editor.character(27);  // Escape changes nothing
    EXPECT_EQ(editor.text(), u"ab\nc");
}

TEST(AppEditor, CursorKeysStopAtTheEnds) {
    AppEditor editor;
    EXPECT_FALSE(editor.key(0x08));
    EXPECT_FALSE(editor.key(0x25));
    editor.insert(u"ab\ncdef");
    EXPECT_FALSE(editor.key(0x27));  // right at the end
    EXPECT_TRUE(editor.key(0x26));   // up: column 4 clamps to the end of "ab"
    EXPECT_EQ(editor.cursor(), 2u);
    EXPECT_FALSE(editor.key(0x26));
    EXPECT_TRUE(editor.key(0x28));  // down: back to column 2 of the second line
    EXPECT_EQ(editor.cursor(), 5u);
}

}  // namespace
