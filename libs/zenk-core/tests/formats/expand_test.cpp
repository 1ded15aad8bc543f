// The template scan: escapes, aliases, style runs, shell references, items and depth.
#include "zenk/core/formats/expand.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "formats/map_variables.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core::formats {
namespace {

using testing::MapVariables;

struct Case {
    const char* template_text;
    const char* expected;
    const char* why;
};

// Holds a value for each of the nine one-letter aliases, all different from one another, so that a
// mixed-up alias changes the expected text.
MapVariables sample_variables() {
    return MapVariables{{"session_name", "main"}, {"pane_id", "%3"},   {"window_flags", "*"},   {"host", "box.example"},
                        {"window_index", "2"},    {"pane_index", "1"}, {"pane_title", "title"}, {"window_name", "vim"},
                        {"host_short", "box"},    {"empty", ""}};
}

// Expands each template with the sample variables and without expand time.
TEST(FormatsExpand, Table) {
    // The alias row reads, in order: %3, *, box.example, 2, 1, main, title, vim, box. In
    // "#{?#{session_name},a#,b,c}" the condition gives "main", which is true, and the escaped
    // comma keeps "a,b" together as the then-part. An unclosed "#{" or "#(" ends the expansion but
    // keeps what was already written, hence "a", whereas an unclosed "#[" is ordinary text.
    const Case cases[] = {
        {"", "", "empty template"},
        {"plain text", "plain text", "ordinary characters are copied"},
        {"abc#", "abc", "a final # is dropped"},
        {"##", "#", "escaped #"},
        {"#,", ",", "escaped comma"},
        {"#}", "}", "escaped brace"},
        {"#x", "#x", "unknown alias stays"},
        {"#é", "#é", "a multi-byte character after # is copied whole"},
        {"##[fg=red]x", "##[fg=red]x", "escaped style run is copied unchanged"},
        {"##[abc", "#[abc", "escaped # before an unclosed ["},
        {"#[fg=red]x", "#[fg=red]x", "style run copied"},
        {"#[fg=red", "#[fg=red", "unclosed style run copied as text"},
        {"#[fg=#{session_name}]x", "#[fg=#{session_name}]x", "style runs are not expanded"},
        {"a#(echo hi)b", "ab", "shell reference produces nothing"},
        {"a#(echo (x))b", "ab", "nested parentheses in a shell reference"},
        {"a#(echo (x)", "a", "unterminated shell reference ends the expansion"},
        {"a#{session_name", "a", "unterminated item ends the expansion"},
        {"#{}", "", "empty item"},
        {"#{no_such}", "", "variable without value"},
        {"#{empty}", "", "variable with empty value"},
        {"[#{session_name}]", "[main]", "variable reference"},
        {"#D#F#H#I#P#S#T#W#h", "%3*box.example21maintitlevimbox", "the nine aliases"},
        {"#{#{session_name}}", "main", "an operand with an item is expanded"},
        {"x#{?#{session_name},a#,b,c}y", "xa,by", "escaped comma inside a conditional"},
        {"%H#S", "%Hmain", "time tokens are copied without expand time"},
    };
    const MapVariables variables = sample_variables();
    for (const Case& c : cases) {
        EXPECT_EQ(format_expand(c.template_text, variables), c.expected) << c.why;
    }
}

TEST(FormatsExpand, AliasWithoutValueIsEmpty) { EXPECT_EQ(format_expand("[#S]", MapVariables{}), "[]"); }

// The value of loop refers to itself through E, which expands the value again. The depth limit has
// to end this without an error and without losing the text gathered on the way.
TEST(FormatsExpand, SelfReferencingExpansionStopsAtDepthLimit) {
    MapVariables variables{{"loop", "x#{E:loop}"}};
    FormatExpandState state;
    std::string result = format_expand1(state, "#{E:loop}", variables);
    // Each level adds one "x" until the depth limit gives empty text.
    EXPECT_EQ(result.find_first_not_of('x'), std::string::npos);
    // Loose bounds on purpose: one written level of the template may use up more than one level of
    // depth, so the exact number of x is not fixed here.
    EXPECT_GT(result.size(), 10u);
    EXPECT_LT(result.size(), kMaxFormatDepth);
    EXPECT_EQ(state.depth, 0u) << "depth returns to its start";
    // Here no level adds any text of its own, so nothing remains once the limit is reached.
    EXPECT_EQ(format_expand("#{E:self}", MapVariables{{"self", "#{E:self}"}}), "");
}

TEST(FormatsExpand, BranchingSelfReferenceEndsAtTheWorkLimit) {
    // Two references per level would need 2^100 expansions under the depth limit alone.
    MapVariables variables{{"v", "x#{E:v}#{E:v}"}};
    FormatExpandState state;
    std::string result = format_expand1(state, "#{E:v}", variables);
    // The counter stops exactly at the limit, which shows that the work limit ended the expansion
    // and not the depth limit.
    EXPECT_EQ(state.expansions, kMaxFormatExpansions);
    EXPECT_EQ(result.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(state.depth, 0u);
}

// 34 bytes asking for 65,535 copies of a 65,535-character text (4.3 GB) end at the byte
// limit, as does everything after them in the same expansion.
TEST(FormatsExpand, SubstitutionOutputIsCutAtTheByteLimit) {
    FormatExpandState state;
    // x has no value, so p65535 pads empty text to 65,535 spaces. The substitution then replaces
    // each of those spaces with another 65,535.
    const std::string result = format_expand1(state, "#{s/ /#{p65535:x}/:#{p65535:x}}", MapVariables{});
    // The returned text may be shorter than the limit, because state.bytes counts for the whole
    // expansion and not just for this result. The lower bound makes sure that the text was cut and
    // not thrown away.
    EXPECT_LE(result.size(), kMaxFormatBytes);
    EXPECT_GT(result.size(), kMaxFormatBytes / 2);
    EXPECT_EQ(result.find_first_not_of(' '), std::string::npos) << "x is a variable without value";
    EXPECT_EQ(state.bytes, kMaxFormatBytes);
    // The same state is used again with its byte budget spent, so even a short plain text gives
    // nothing.
    EXPECT_EQ(format_expand1(state, "more", MapVariables{}), "");

    // A cut never splits a character.
    const std::string wide = format_expand("a#{s/ /#{p65535:\xC3\xA9}/:#{p65535:}}", MapVariables{});
    EXPECT_GT(wide.size(), kMaxFormatBytes / 2);
    EXPECT_TRUE(zenk::text::is_valid_utf8(wide));
}

// The same template as a "%if" condition of a command list or configuration file.
TEST(FormatsExpand, HugeSubstitutionInAConditionIsCut) {
    auto parsed = command_parser::parse_command_string("%if #{s/ /#{p65535:x}/:#{p65535:x}}\nlist-windows\n%endif\n");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->commands.size(), 1u);
    // What is left after the cut is still a run of spaces. By the truth rule that is true, so the
    // command inside the %if is kept.
    EXPECT_EQ(parsed->commands[0].name, "list-windows");
}

// Loop items expand under the caller's state: nested loops share its work and depth
// limits instead of starting over with every item.
TEST(FormatsExpand, LoopItemsCarryTheCallersLimits) {
    MapVariables variables;
    // Three windows without any variables: each "#{W:" loop runs its body three times, and the
    // body needs no values.
    variables.window_items = std::vector<std::map<std::string, std::string>>(3);
    // Wraps a single x in the given number of window loops; nest(2) gives "#{W:#{W:x}}".
    auto nest = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "#{W:";
        text += "x";
        for (int i = 0; i < levels; ++i) text += "}";
        return text;
    };
    FormatExpandState shallow;
    // Three loops of three windows each: 3*3*3 = 27 copies of x, well inside the limits.
    EXPECT_EQ(format_expand1(shallow, nest(3), variables), std::string(27, 'x'));
    // 3^14 items would take seconds; the work limit ends them.
    FormatExpandState state;
    const std::string result = format_expand1(state, nest(14), variables);
    EXPECT_EQ(state.expansions, kMaxFormatExpansions);
    EXPECT_EQ(result.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(state.depth, 0u);
    // 20,000 nested loops stop at the depth limit instead of exhausting the stack.
    FormatExpandState deep;
    // The x sits in the innermost loop, which is never reached, so the result is empty. The depth
    // must still be counted back to 0 on the way out.
    EXPECT_EQ(format_expand1(deep, nest(20000), variables), "");
    EXPECT_EQ(deep.depth, 0u);
}

// The limit itself is already too deep: a call at kMaxFormatDepth gives empty text, while one
// level less still expands. The depth is the same after the call as before it.
TEST(FormatsExpand, DepthAtLimitGivesEmptyText) {
    FormatExpandState state{kMaxFormatDepth, false, 0};
    EXPECT_EQ(format_expand1(state, "text", MapVariables{}), "");
    state.depth = kMaxFormatDepth - 1;
    EXPECT_EQ(format_expand1(state, "text", MapVariables{}), "text");
    EXPECT_EQ(state.depth, kMaxFormatDepth - 1);
}

TEST(FormatsExpand, ExpandTimeFormatsTheTemplateFirst) {
    // The second field switches on expand time, which the table above leaves off.
    FormatExpandState state{0, true};
    std::string hour = format_expand1(state, "%H", MapVariables{});
    // Only the form is checked, two characters starting with a digit, because the hour depends on
    // when the test runs.
    ASSERT_EQ(hour.size(), 2u);
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(hour[0])));
    // "%%" becomes "%" before any # processing, so "#%%S"... stays literal text here.
    EXPECT_EQ(format_expand1(state, "100%%", MapVariables{}), "100%");
    // Time tokens are replaced in the template before variables are put in, so a "%H" that comes
    // from a value stays as it is.
    EXPECT_EQ(format_expand1(state, "no tokens #{x}", MapVariables{{"x", "%H"}}), "no tokens %H");
}

// The result is the offset of the first delimiter outside nested items, or nullopt if there is
// none.
TEST(FormatsSkip, FindsDelimitersOutsideNestedItems) {
    struct SkipCase {
        const char* text;
        const char* delimiters;
        std::optional<std::size_t> expected;
    };
    // In "#{a,b},c" the comma at 3 lies inside the item, so 6 is found. In "#{a}}" the brace at 3
    // closes the item and is itself accepted, since the nesting is back to zero when it is
    // compared. In "}]" the unmatched brace takes the nesting below zero, so the "]" after it does
    // not count. A "#" at the very end escapes nothing and can be a delimiter itself.
    const SkipCase cases[] = {
        {"a,b", ",", 1},
        {"#,a,b", ",", 3},
        {"#{a,b},c", ",", 6},
        {"##,", ",", 2},
        {"#,", ",", std::nullopt},
        {"#{a}}", "}", 3},
        {"}]", "]", std::nullopt},
        {"#:x:y", ":", 3},
        {"abc", ",", std::nullopt},
        {"a#", "#", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_skip(c.text, c.delimiters), c.expected) << c.text;
        // Both functions must give the same offsets, so each case is run through the two of them.
        EXPECT_EQ(format_skip_delimiter(c.text, c.delimiters), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace zenk::core::formats
