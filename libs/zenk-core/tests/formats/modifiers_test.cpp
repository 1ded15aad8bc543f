// Modifier lists and what each modifier does to an item.
#include "zenk/core/formats/modifiers.hpp"

#include <gtest/gtest.h>

#include "formats/map_variables.hpp"

namespace zenk::core::formats {
namespace {

using testing::MapVariables;

// The body is what stands between "#{" and "}". When the text before the colon is not a
// well-formed list, nothing is half-accepted: the modifier list stays empty and the whole body
// becomes the operand, as with "b;;d:v" or "s/a/b", which has no colon.
TEST(FormatsModifiersParse, ListsAndOperands) {
    struct ParseCase {
        const char* body;
        // Each entry is a name with its argument list; "q/" and a bare "q" both give an empty
        // list.
        std::vector<FormatModifier> modifiers;
        const char* operand;
    };
    // A punctuation character after the name becomes the argument separator, so "=/3/...:v" gives
    // "3" and "..." while "=3/...:v" starts with a digit and keeps "3/..." as one argument. A
    // minus sign is not taken as a separator, which keeps "=-3" numeric. In "s,a#,b,c,:v" the
    // separator is a comma and "#," escapes one, giving "a,b" and "c".
    const ParseCase cases[] = {
        {":v", {}, "v"},
        {"b:v", {{"b", {}}}, "v"},
        {"b;:v", {{"b", {}}}, "v"},
        {"b;d:v", {{"b", {}}, {"d", {}}}, "v"},
        {"b;;d:v", {}, "b;;d:v"},
        {"bd:x", {}, "bd:x"},
        {"session_name", {}, "session_name"},
        {"=3:v", {{"=", {"3"}}}, "v"},
        {"=-3:v", {{"=", {"-3"}}}, "v"},
        {"=/3/...:v", {{"=", {"3", "..."}}}, "v"},
        {"=3/...:v", {{"=", {"3/..."}}}, "v"},
        {"s/a/b/:v", {{"s", {"a", "b"}}}, "v"},
        {"s/a/b:v", {{"s", {"a", "b"}}}, "v"},
        {"s|a|b|:v", {{"s", {"a", "b"}}}, "v"},
        {"s/a/:v", {{"s", {"a"}}}, "v"},
        {"s//x/:v", {{"s", {"", "x"}}}, "v"},
        {"s,a#,b,c,:v", {{"s", {"a,b", "c"}}}, "v"},
        {"q/:v", {{"q", {}}}, "v"},
        {"==:a,b", {{"==", {}}}, "a,b"},
        {"!=:a,b", {{"!=", {}}}, "a,b"},
        {"<=:a,b", {{"<=", {}}}, "a,b"},
        {"<:a,b", {{"<", {}}}, "a,b"},
        {"||:a", {{"||", {}}}, "a"},
        {"!!:a", {{"!!", {}}}, "a"},
        {"m/i:a,b", {{"m", {"i"}}}, "a,b"},
        {"e|+:1,2", {{"e", {"+"}}}, "1,2"},
        {"t/f/%H:v", {{"t", {"f", "%H"}}}, "v"},
        {"=5;p-9:v", {{"=", {"5"}}, {"p", {"-9"}}}, "v"},
        {"s/a/b", {}, "s/a/b"},
        {"", {}, ""},
    };
    // Arguments are expanded during parsing, so a source is required even though these rows refer
    // to no variables.
    MapVariables variables;
    for (const auto& c : cases) {
        // A new state for each row keeps one parse from influencing the next.
        FormatExpandState state;
        ParsedModifiers parsed = parse_modifiers(state, c.body, variables);
        EXPECT_EQ(parsed.modifiers, c.modifiers) << c.body;
        EXPECT_EQ(parsed.operand, c.operand) << c.body;
    }
}

// References inside arguments are resolved before the modifier sees them: with n set to 2,
// "=/#{n}/#{n}" yields the arguments "2" and "2". The colon and slashes that end arguments are
// still found around the braces.
TEST(FormatsModifiersParse, ArgumentsAreExpanded) {
    MapVariables variables{{"n", "2"}};
    FormatExpandState state;
    ParsedModifiers parsed = parse_modifiers(state, "=/#{n}/#{n}:v", variables);
    // ASSERT is needed because the next line indexes the first element, which is undefined on an
    // empty list.
    ASSERT_EQ(parsed.modifiers.size(), 1u);
    EXPECT_EQ(parsed.modifiers[0].arguments, (std::vector<std::string>{"2", "2"}));
}

struct Case {
    const char* template_text;
    const char* expected;
    const char* why;
};

// Expands each template against the same source and compares the text. Rows are independent, and a
// failing one reports its template and reason without stopping the others.
void expect_table(const MapVariables& variables, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(format_expand(c.template_text, variables), c.expected) << c.template_text << " (" << c.why << ")";
    }
}

// Truncation counts characters, but padding first compares the byte length with the width. "héllo"
// has 5 characters in 6 bytes, so p6 adds nothing, while p7 adds 7 - 5 = 2 spaces. In the last row
// "abcdef" is cut to "abcd", the marker makes it 5 characters, and p6 adds one space.
TEST(FormatsModifiers, TruncationAndPadding) {
    expect_table(MapVariables{{"v", "abcdef"}, {"s", "ab"}, {"u", "héllo"}},
                 {
                     {"#{=3:v}", "abc", "keeps the first characters"},
                     {"#{=-3:v}", "def", "keeps the last characters"},
                     {"#{=/3/...:v}", "abc...", "marker after the kept start"},
                     {"#{=/-3/...:v}", "...def", "marker before the kept end"},
                     {"#{=/3/:v}", "abc", "an empty marker is still a marker"},
                     {"#{=3/...:v}", "abcdef", "single argument that is not a number"},
                     {"#{=/3/...:s}", "ab", "no marker when nothing was cut"},
                     {"#{=x:v}", "abcdef", "not a number"},
                     {"#{=:v}", "abcdef", "no limit"},
                     {"#{=/+2/:v}", "ab", "plus sign"},
                     {"#{=99999999999:v}", "abcdef", "out of range is 0"},
                     {"#{=-2147483648:v}", "abcdef", "most negative limit keeps everything"},
                     {"#{=2:u}", "hé", "characters, not bytes"},
                     {"#{p5:s}", "ab   ", "pads on the right"},
                     {"#{p-5:s}", "   ab", "pads on the left"},
                     {"#{p5:v}", "abcdef", "long enough already"},
                     {"#{p-5:v}", "abcdef", "long enough already"},
                     {"#{p3:u}", "héllo", "byte length decides whether to pad"},
                     {"#{p6:u}", "héllo", "as many bytes as the width"},
                     {"#{p7:u}", "héllo  ", "pads to characters"},
                     {"#{px:s}", "ab", "width not a number"},
                     {"#{=/4/>;p6:v}", "abcd> ", "truncation runs before padding"},
                 });
}

// A width from a template could otherwise ask for an arbitrarily large string. Here 99999 is
// reduced to 65535, made up of the one-byte value and 65534 spaces.
TEST(FormatsModifiers, PaddingIsCapped) {
    std::string padded = format_expand("#{p99999:v}", MapVariables{{"v", "x"}});
    EXPECT_EQ(padded.size(), 65535u);
}

// With both b and d the order is fixed: "/home/me/src" becomes "src", whose directory is "."; the
// other order would give "me". The n modifier counts bytes and w counts terminal cells, so "é" is
// 2 for one and 1 for the other. For w an operand that names no variable is measured as text,
// whereas n reports 0.
TEST(FormatsModifiers, PathsLengthWidthCharacter) {
    expect_table(MapVariables{{"root", "/usr"},
                              {"rel", "usr"},
                              {"dir", "/a/b/"},
                              {"path", "/home/me/src"},
                              {"e", "é"},
                              {"wide", "日本"},
                              {"n", "66"}},
                 {
                     {"#{b:path}", "src", "base name"},
                     {"#{d:path}", "/home/me", "directory name"},
                     {"#{d:root}", "", "only slash is the first"},
                     {"#{b:root}", "usr", "base name of /usr"},
                     {"#{d:rel}", ".", "no slash"},
                     {"#{b:rel}", "usr", "no slash"},
                     {"#{b:dir}", "", "ends in slash"},
                     {"#{d:dir}", "/a/b", "ends in slash"},
                     {"#{d:no_such_variable}", ".", "acts on the empty value"},
                     {"#{b;d:path}", ".", "both steps: base name first"},
                     {"#{n:e}", "2", "length in bytes"},
                     {"#{n:no_such}", "0", "length of empty"},
                     {"#{w:e}", "1", "display width"},
                     {"#{w:wide}", "4", "wide characters take two cells"},
                     {"#{w:abc}", "3", "width of the expanded operand when the value is empty"},
                     {"#{a:65}", "A", "character from code"},
                     {"#{a:+66}", "B", "plus sign"},
                     {"#{a:#{n}}", "B", "operand is expanded"},
                     {"#{a:233}", "é", "code points above 127 take two bytes"},
                     {"#{a:256}", "", "too large"},
                     {"#{a:-1}", "", "negative"},
                     {"#{a:x}", "", "not a number"},
                 });
}

// The operand is a colour, not a variable name, so a variable must be written as "#{name}" inside
// it. Palette numbers from 16 follow the 6x6x6 cube, 16 + 36r + 6g + b: 196 is 16 + 36*5, full
// red, and 21 is 16 + 5, full blue. Names without a fixed RGB value and unknown names give empty
// text.
TEST(FormatsModifiers, ColourToHex) {
    expect_table(MapVariables{{"name", "colour21"}, {"v", "ignored"}},
                 {
                     {"#{c:red}", "800000", "basic colour"},
                     {"#{c:colour196}", "ff0000", "palette colour"},
                     {"#{c:brightred}", "ff0000", "bright colour"},
                     {"#{c:#{name}}", "0000ff", "operand is expanded"},
                     {"#{c:#12ab34}", "12ab34", "direct colour"},
                     {"#{c:default}", "", "default has no RGB form"},
                     {"#{c:terminal}", "", "terminal has no RGB form"},
                     {"#{c:none}", "", "none has no RGB form"},
                     {"#{c:nonsense}", "", "not a colour"},
                 });
}

// Shell quoting puts a backslash before special characters, while the h and e arguments double
// "#". When both forms are listed on "a #", the result is the shell form alone, not one applied on
// top of the other.
TEST(FormatsModifiers, Quoting) {
    expect_table(MapVariables{{"v", "a b"}, {"h", "#S"}, {"both", "a #"}},
                 {
                     {"#{q:v}", "a\\ b", "shell quoting"},
                     {"#{q/h:h}", "##S", "# doubling"},
                     {"#{q/e:h}", "##S", "# doubling"},
                     {"#{q/x:h}", "#S", "other argument does nothing"},
                     {"#{q;q/h:both}", "a\\ \\#", "shell quoting wins"},
                 });
}

// Substitutions are chained in written order: "aAa" becomes "bAb" and then "cAc", while the
// reverse order would stop at "bAb". They also precede truncation, so "=2" cuts "bAb" to "bA". The
// pattern "[" is not a valid expression and is searched for literally; "abc-12" has no such
// character and stays unchanged.
TEST(FormatsModifiers, Substitution) {
    expect_table(MapVariables{{"v", "aAa"}, {"p", "abc-12"}},
                 {
                     {"#{s/a/b/:v}", "bAb", "every match"},
                     {"#{s/a/b:v}", "bAb", "final separator optional"},
                     {"#{s|a|b|:v}", "bAb", "other separator"},
                     {"#{s/a/:v}", "aAa", "one argument does nothing"},
                     {"#{s/a/x/i:v}", "xxx", "ignore case"},
                     {"#{s/([a-z]+)-([0-9]+)/$2.$1/:p}", "12.abc", "numbered groups"},
                     {"#{s/(?P<w>[a-z]+)/<$w$$>/:p}", "<abc$>-12", "named group and $$"},
                     {"#{s/[/(/:p}", "abc-12", "invalid pattern falls back to literal text"},
                     {"#{s/a/b/;s/b/c/:v}", "cAc", "in written order"},
                     {"#{s/a/b/;=2:v}", "bA", "substitution before truncation"},
                 });
}

// A source with pane text: it answers a content search with the pattern's
// length, and records how it was asked.
class SearchedVariables : public MapVariables {
public:
    using MapVariables::MapVariables;
    // Mutable because the search override is const and still has to record its calls.
    mutable std::vector<std::string> asked;

    // Returning the pattern's length makes the rendered number show which text arrived: 6 means
    // "needle" was passed, not the unexpanded "#{word}".
    std::optional<std::uint64_t> format_search_content(std::string_view pattern, bool regex,
                                                       bool ignore_case) const override {
        // The flags are appended in a fixed order, r before i, regardless of the order of letters
        // in the template.
        asked.push_back(std::string(pattern) + (regex ? " r" : "") + (ignore_case ? " i" : ""));
        return pattern.size();
    }
};

// The recorded calls prove that the pattern is expanded before the source is asked and that the
// letters after the slash arrive as separate flags. The first call carries neither flag.
TEST(FormatsModifiers, ContentSearchAsksTheSourceWithTheExpandedPattern) {
    SearchedVariables variables{{"word", "needle"}};
    EXPECT_EQ(format_expand(std::string_view("#{C:#{word}}"), variables), "6");
    EXPECT_EQ(format_expand(std::string_view("#{C/ri:n.e}"), variables), "3");
    EXPECT_EQ(variables.asked, (std::vector<std::string>{"needle", "n.e r i"}));
    // A source without pane text finds nothing.
    EXPECT_EQ(format_expand(std::string_view("#{C:needle}"), MapVariables{}), "0");
    // The "0" for no match counts as false, so a search can serve directly as a condition.
    EXPECT_EQ(format_expand(std::string_view("#{?#{C:needle},found,none}"), MapVariables{}), "none");
}

// A variable's value is inserted as it stands unless a modifier asks for a second pass: E turns
// "[#{session_name}]" into "[main]", and T also reads time tokens, so "%%" becomes "%". The l
// modifier returns its operand unexpanded and stops there, which is why "=2" does not shorten
// "abc".
TEST(FormatsModifiers, ExpandAndLiteral) {
    MapVariables variables{{"session_name", "main"}, {"tmpl", "[#{session_name}]"}, {"clock", "%%"}};
    expect_table(variables, {
                                {"#{tmpl}", "[#{session_name}]", "values are not expanded"},
                                {"#{E:tmpl}", "[main]", "E expands the value"},
                                {"#{T:clock}", "%", "T expands with time"},
                                {"#{E;T:clock}", "%%", "with both only E acts"},
                                {"#{l:#{session_name}}", "#{session_name}", "literal"},
                                {"#{l:a#,b}", "a,b", "literal removes escapes"},
                                {"#{l;=2:abc}", "abc", "literal ends evaluation"},
                            });
    // Calls the inner function with its own state, because format_expand gives no view of the
    // state after expansion.
    FormatExpandState state;
    format_expand1(state, "#{T:clock}", variables);
    // If the setting stayed on, percent signs later in the same template would be read as time
    // tokens.
    EXPECT_FALSE(state.expand_time) << "T restores the setting";
}

// These rows all expect empty text, so the test depends on neither the clock nor the time zone.
TEST(FormatsModifiers, TimeOfValue) {
    MapVariables variables{{"t", "0"}, {"bad", "abc"}};
    expect_table(variables, {
                                {"#{t:t}", "", "zero is not a time"},
                                {"#{t:bad}", "", "not a number"},
                                {"#{t:missing}", "", "empty"},
                            });
}

// Runs in three stages on one source, which starts with no name sets and no loop items and so
// answers nothing. A name test without an answer gives empty text, while an unanswered loop falls
// back to the plain value.
TEST(FormatsModifiers, NameTestAndLoops) {
    MapVariables variables{{"x", "value of x"}, {"name", "main"}};
    expect_table(variables, {
                                {"#{N/s:main}", "", "no answer gives empty text"},
                                {"#{S:x}", "value of x", "no loop answer: evaluated without"},
                                {"#{L:x}", "value of x", "L likewise"},
                            });
    // Different names in the two sets show which one was consulted: "main" exists only as a
    // session and "vim" only as a window.
    variables.sessions = std::set<std::string>{"main"};
    variables.windows = std::set<std::string>{"vim"};
    // For an unknown kind such as x the expected text is empty. This source would answer from its
    // window set for a kind other than s, giving "0", so the modifier has to reject the kind
    // itself.
    expect_table(variables, {
                                {"#{N/s:main}", "1", "session exists"},
                                {"#{N/s:other}", "0", "no such session"},
                                {"#{N/s:#{name}}", "1", "operand is expanded"},
                                {"#{N:vim}", "1", "window name by default"},
                                {"#{N/w:vim}", "1", "w means window"},
                                {"#{N/w:main}", "0", "not a window"},
                                {"#{N/x:main}", "", "other kind"},
                                {"#{N;=1:vim}", "1", "no other modifier acts"},
                            });
    // Setting the items makes the source answer loops, but for the letter W alone; S remains
    // unanswered.
    variables.window_items = std::vector<std::map<std::string, std::string>>{
        {{"window_name", "a"}}, {{"window_name", "b"}}, {{"window_name", "c"}}};
    // The source sets loop_last_flag to "1" for the third item only, so the conditional adds "|"
    // after a and b but not after c. With "W;S" the later letter is used, and since S has no
    // answer the operand x is evaluated normally.
    expect_table(variables, {
                                {"#{W:#{window_name}#{?loop_last_flag,,|}}", "a|b|c", "one rendering per item"},
                                {"#{W;S:x}", "value of x", "the last loop letter counts"},
                                {"#{W/ignored:#{window_name}}", "abc", "loop arguments are ignored"},
                                {"#{S:x}", "value of x", "unanswered loop"},
                            });
}

}  // namespace
}  // namespace zenk::core::formats
