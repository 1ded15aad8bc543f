/*
 * Checks the text handling beneath the terminal capabilities: filling placeholders in templates,
 * cleaning the text put into them, base64, and the syntax of terminal-overrides. An override is
 * split into segments, each segment is parsed into a name and raw value, and escapes are resolved
 * only when the value is applied. The functions are tested one by one, on plain strings and
 * without an option store.
 */
#include <gtest/gtest.h>

#include "zenk/render/outer_terminal/capabilities.hpp"
#include "zenk/render/outer_terminal/templates.hpp"

namespace zenk::render {
namespace {

TEST(CapabilityTemplates, PlaceholdersAreReplacedEverywhere) {
    EXPECT_EQ(render_int_template("\x1b[%p1%d q", 5), "\x1b[5 q");
    EXPECT_EQ(render_int_template("%p1%d-%p1%d", 12), "12-12");
    // An integer fills only the %d form; a string placeholder is left as it stands.
    EXPECT_EQ(render_int_template("no placeholder %p1%s", 3), "no placeholder %p1%s");
    // The conditional subtracts 1 and picks "l" if the result is non-zero, otherwise "h". So 1
    // begins a synchronized update, and 2, like 0, gives "l".
    EXPECT_EQ(render_sync_template("\x1b[?2026%?%p1%{1}%-%tl%eh%;", 1), "\x1b[?2026h");
    EXPECT_EQ(render_sync_template("\x1b[?2026%?%p1%{1}%-%tl%eh%;", 2), "\x1b[?2026l");
    EXPECT_EQ(render_sync_template("%?%p1%{1}%-%tl%eh%;%p1%d", 0), "l0");
    EXPECT_EQ(render_string_template("\x1b]12;%p1%s\x07", "rgb:cd/00/00"), "\x1b]12;rgb:cd/00/00\x07");
    EXPECT_EQ(render_string_string_template("\x1b]52;%p1%s;%p2%s\x07", "", "YWJj"), "\x1b]52;;YWJj\x07");
    EXPECT_EQ(render_string_string_template("%p2%s/%p1%s/%p2%s", "a", "b"), "b/a/b");
}

TEST(CapabilityTemplates, TextArgumentsLoseTheirControlCharacters) {
    // The literals are split because a hex escape would otherwise swallow the following b, d or e.
    // The two-byte control c2 9b becomes a single space, while the accented letter c3 a9 is kept.
    EXPECT_EQ(sanitize_template_argument("a\x07" "b\x1b[2Jc\x7f" "d\xc2\x9b" "e\xc3\xa9"), "a b [2Jc d e\xc3\xa9");
    EXPECT_EQ(render_string_template("\x1b]0;%p1%s\x07", "ti\x07tle\n"), "\x1b]0;ti tle \x07");
    EXPECT_EQ(render_open_close("\x1b]0;", "\x07", "x\x1b" "y"), "\x1b]0;x y\x07");
    // Both halves are required, so a sequence is never opened without its end.
    EXPECT_EQ(render_open_close(std::nullopt, "\x07", "x"), "");
    EXPECT_EQ(render_open_close("\x1b]0;", std::nullopt, "x"), "");
}

TEST(CapabilityTemplates, Base64) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
        {"\xff\xfe\xfd", "//79"}, {"hello, world", "aGVsbG8sIHdvcmxk"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encode_base64(in), out) << in;
    // The explicit length keeps the NUL bytes, which would end a plain C string.
    EXPECT_EQ(encode_base64(std::string_view("\0\0", 2)), "AAA=");
}

TEST(TerminalOverrideSyntax, Segments) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_override_segments("xterm*:XT:Ms@"), (V{"xterm*", "XT", "Ms@"}));
    EXPECT_EQ(split_override_segments("a::b:c"), (V{"a:b", "c"}));
    EXPECT_EQ(split_override_segments("a:"), (V{"a", ""}));
    EXPECT_EQ(split_override_segments(""), (V{""}));
    // A doubled colon stands for one literal colon and is matched from the left, so the first two
    // of three make a colon and the third splits.
    EXPECT_EQ(split_override_segments("x:::y"), (V{"x:", "y"}));
}

TEST(TerminalOverrideSyntax, Capabilities) {
    using O = std::optional<CapabilityOverride>;
    EXPECT_EQ(parse_capability_override("   "), O{});
    EXPECT_EQ(parse_capability_override(" Ms@ "), (O{{"Ms", std::nullopt, true}}));
    EXPECT_EQ(parse_capability_override(" Cr = \\E]112\\007 "), (O{{"Cr", "\\E]112\\007", false}}));
    // The first "=" ends the name, and an "@" in the value is plain text, not a removal.
    EXPECT_EQ(parse_capability_override("Ss=a=b@"), (O{{"Ss", "a=b@", false}}));
    EXPECT_EQ(parse_capability_override("XT"), (O{{"XT", std::nullopt, false}}));
    EXPECT_EQ(parse_capability_override("=x"), (O{{"", "x", false}}));
}

TEST(TerminalOverrideSyntax, ValueEscapes) {
    // The results are std::string so that the "\0" row can hold a NUL with its length given. In
    // "\1012" the octal stops after 101, giving "A" and a plain 2. Octal 351 is code point 233,
    // written as two UTF-8 bytes. A lone backslash at the end stays, but an unfinished "\^" is
    // dropped.
    const std::pair<const char*, std::string> cases[] = {
        {"\\E]112\\007", "\x1b]112\x07"},
        {"\\e[0m", "\x1b[0m"},
        {"a\\\\b\\:c", "a\\b:c"},
        {"\\a\\b\\f\\n\\r\\s\\t\\v", "\x07\x08\x0c\n\r \t\x0b"},
        {"\\^[\\^?\\^a", "\x1b\x7f\x01"},
        {"\\101\\60\\0", std::string("A0\0", 3)},
        {"\\1012", "A2"},            // at most three octal digits
        {"\\351", "\xc3\xa9"},       // above 127: the code point's UTF-8
        {"\\q\\\xc3\xa9", "q\xc3\xa9"},  // any other character stands for itself
        {"end\\", "end\\"},
        {"end\\^", "end"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unescape_capability_value(in), out) << in;

    std::optional<std::string> t = "old";
    // A bare name carries no value and is no removal, so the template stays as it was.
    apply_template_override(t, std::nullopt, false);
    EXPECT_EQ(t, "old");
    apply_template_override(t, "\\E[1m", false);
    EXPECT_EQ(t, "\x1b[1m");
    apply_template_override(t, std::nullopt, true);
    EXPECT_EQ(t, std::nullopt);
}

}  // namespace
}  // namespace zenk::render
