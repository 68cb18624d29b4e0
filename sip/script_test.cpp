/*
 * Tests parseScript and splitWord: separators, line numbers, skipped comments and text kept
 * verbatim. Each test asserts the command count first, so a short result ends it before indexing.
 */
#include "sip/script.h"

#include <gtest/gtest.h>

namespace {

TEST(Script, SplitsLinesAndSemicolonSpace) {
    auto commands = parseScript("type kaisha; pick 2\n\n# a comment\n  tap ;\ntype a;b\nstate");
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].verb, "type");
    EXPECT_EQ(commands[0].rest, "kaisha");
    EXPECT_EQ(commands[0].line, 1);
    EXPECT_EQ(commands[1].verb, "pick");
    EXPECT_EQ(commands[1].line, 1);
    EXPECT_EQ(commands[2].verb, "tap");
    EXPECT_EQ(commands[2].rest, ";");
    EXPECT_EQ(commands[2].line, 4);
    EXPECT_EQ(commands[3].rest, "a;b");
    EXPECT_EQ(commands[4].verb, "state");
    EXPECT_EQ(commands[4].line, 6);
}

TEST(Script, ACommentLineIsSkippedWhole) {
    // A "; " inside a comment does not start a command.
    auto commands = parseScript("# type a; fly away\n  # tap b; state\nstate");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].verb, "state");
    EXPECT_EQ(commands[0].line, 3);
}

TEST(Script, TextIsLiteral) {
    auto commands = parseScript("reg BaseDir sz \\Dic2\ntype n'\ntype  x\r\n");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].rest, "BaseDir sz \\Dic2");
    EXPECT_EQ(commands[1].rest, "n'");
    // Only one blank parts verb and rest, so the second stays; the \r is dropped.
    EXPECT_EQ(commands[2].rest, " x");
    auto [name, rest] = splitWord(commands[0].rest);
    EXPECT_EQ(name, "BaseDir");
    EXPECT_EQ(rest, "sz \\Dic2");
}

}  // namespace
