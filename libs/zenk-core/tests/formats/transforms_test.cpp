// Quoting, truncation, escape removal and substitution.
#include "zenk/core/formats/transforms.hpp"

#include <gtest/gtest.h>

namespace zenk::core::formats {
namespace {

// Shell quoting leaves tabs, newlines and non-ASCII text alone. Style quoting doubles each "#", so
// the three in the input become six.
TEST(FormatsTransforms, Quoting) {
    EXPECT_EQ(shell_quote("it's a $(test)"), "it\\'s\\ a\\ \\$\\(test\\)");
    EXPECT_EQ(shell_quote("a-b_c.d"), "a-b_c.d");
    EXPECT_EQ(shell_quote("é\t\n"), "é\t\n");
    EXPECT_EQ(shell_quote("|&;<>()$`\\\"'*?[# =%"), "\\|\\&\\;\\<\\>\\(\\)\\$\\`\\\\\\\"\\'\\*\\?\\[\\#\\ \\=\\%");
    EXPECT_EQ(style_quote("#[bold]##"), "##[bold]####");
}

// The side in the name is the side that is kept: truncate_left keeps the start and truncate_right
// the end. Cutting by bytes would split "é" or "語".
TEST(FormatsTransforms, TruncationCountsCharacters) {
    EXPECT_EQ(truncate_left("héllo", 2), "hé");
    EXPECT_EQ(truncate_right("héllo", 10), "héllo");
    EXPECT_EQ(truncate_right("héllo", 4), "éllo");
    EXPECT_EQ(truncate_left("héllo", 0), "");
    EXPECT_EQ(truncate_right("日本語", 1), "語");
}

// The "#" is dropped before a comma, colon, brace or another "#", but kept before "x". Text inside
// "#{...}" is copied with its escapes intact, and removal resumes after the closing brace.
TEST(FormatsTransforms, Unescape) {
    EXPECT_EQ(format_unescape("a#,b##c#}"), "a,b#c}");
    EXPECT_EQ(format_unescape("x#{y#,z}"), "x#{y#,z}");
    EXPECT_EQ(format_unescape("#:#x#"), ":#x#");
    EXPECT_EQ(format_unescape("#{a}#,"), "#{a},");
}

// An unbraced group name runs as far as it can, so "$1x" asks for a group called "1x" and needs
// "${1}x" instead. For "baaac" with "a*", an empty match precedes "b", "aaa" is replaced, the
// empty match directly before "c" is skipped, and one more matches at the end, giving "-b-c-".
TEST(FormatsTransforms, Substitution) {
    struct Case {
        const char* value;
        std::vector<std::string> arguments;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {"abc-12", {"([a-z]+)-([0-9]+)", "$2:$1"}, "12:abc", "numbered groups"},
        {"abc-12", {"(?P<word>[a-z]+)", "<$word>"}, "<abc>-12", "named group"},
        {"abc-12", {"(?P<word>[a-z]+)", "${word}s"}, "abcs-12", "named group in braces"},
        {"abc", {"(b)", "${1}x"}, "abxc", "numbered group in braces"},
        {"abc", {"(b)", "$1x"}, "ac", "$1x names group 1x, which does not exist"},
        {"abc", {"(b)", "$9"}, "ac", "unknown group inserts nothing"},
        {"abc", {"b", "$$"}, "a$c", "$$ inserts a dollar"},
        {"abc", {"b", "$"}, "a$c", "a final $ is literal"},
        {"abc", {"b", "${x"}, "a${xc", "unclosed brace is literal"},
        {"abc", {"b", "$-"}, "a$-c", "$ before other characters is literal"},
        {"a[b", {"[", "("}, "a(b", "invalid pattern: literal replacement"},
        {"a[b[", {"[", "$1"}, "a$1b$1", "literal replacement inserts no groups"},
        {"aAa", {"A", "x", "i"}, "xxx", "ignore case"},
        {"aAa", {"A", "x", "g"}, "axa", "other flags do nothing"},
        {"ab", {"", "-"}, "-a-b-", "empty pattern matches at every position"},
        {"héllo", {"", "-"}, "-h-é-l-l-o-", "empty matches step by characters"},
        {"baaac", {"a*", "-"}, "-b-c-", "no empty match right after a match"},
        {"", {"", "x"}, "x", "empty pattern on empty text"},
        {"aaa", {"a", "b"}, "bbb", "every match"},
        {"abc", {"a"}, "abc", "fewer than two arguments"},
        {"x.y", {"^x\\.", ""}, "y", "anchors and escapes"},
    };
    for (const Case& c : cases) {
        // The optional third argument holds the flags; fewer than two arguments return the value
        // unchanged.
        EXPECT_EQ(apply_substitution(c.value, c.arguments), c.expected) << c.why;
    }
}

}  // namespace
}  // namespace zenk::core::formats
