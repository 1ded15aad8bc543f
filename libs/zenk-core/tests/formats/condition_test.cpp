// Conditionals, boolean operators, comparisons and the truth rule.
#include "zenk/core/formats/condition.hpp"

#include <gtest/gtest.h>

#include "formats/map_variables.hpp"

namespace zenk::core::formats {
namespace {

using testing::MapVariables;

struct Case {
    const char* template_text;
    const char* expected;
    const char* why;
};

// Only the empty text and exactly "0" are false. The text is not read as a number or trimmed, so
// "00" and a single space are true.
TEST(FormatsCondition, TruthRule) {
    EXPECT_TRUE(format_true("1"));
    EXPECT_TRUE(format_true("00"));
    EXPECT_TRUE(format_true(" "));
    EXPECT_TRUE(format_true("no"));
    EXPECT_FALSE(format_true(""));
    EXPECT_FALSE(format_true("0"));
}

// Expands each template against the same few variables. Names such as missing, pane_active and
// window_active are left out of the map on purpose: the results for them depend on their having no
// value.
TEST(FormatsCondition, Table) {
    const MapVariables variables{{"on", "1"}, {"off", "0"}, {"empty", ""}, {"name", "x"}, {"session_name", "s"}};
    // A condition of "?" is first taken as a variable name, so a bare 1 without such a variable is
    // false. Operands of && and || are templates instead: the text pane_active is not looked up,
    // and being non-empty it is true. After "?" the parts are read as pairs of condition and
    // result with an optional last else part: in "off,a,on,b,d" off fails, on holds, and b is the
    // result. "<" compares bytes, so "10" comes before "9" because '1' is less than '9'.
    const Case cases[] = {
        {"#{?on,yes,no}", "yes", "variable true"},
        {"#{?off,yes,no}", "no", "variable 0"},
        {"#{?missing,yes,no}", "no", "variable without value"},
        {"#{?1,yes,no}", "no", "literal 1 expands to itself"},
        {"#{?#{==:a,a},yes,no}", "yes", "nested comparison"},
        {"#{?#{on},yes,no}", "yes", "nested item"},
        {"#{?,a,b}", "b", "empty condition"},
        {"#{?off,a}", "", "false without else"},
        {"#{?on,a}", "a", "true without else"},
        {"#{?session_name}", "session_name", "no comma yields the condition text"},
        {"#{?off,a,on,b,d}", "b", "second condition"},
        {"#{?off,a,off,b,d}", "d", "else part"},
        {"#{?on,a,on,b,d}", "a", "first condition wins"},
        {"#{?on,#{name}#,y,no}", "x,y", "escaped comma in then-part"},
        {"#{?on,#{?off,p,q},no}", "q", "nested conditional"},
        {"#{?empty,yes,no}", "no", "empty value"},
        {"#{==:abc,abc}", "1", "equal"},
        {"#{==:a,b,c}", "0", "right side is everything after the comma"},
        {"#{==:abc}", "", "no comma"},
        {"#{!=:a,b}", "1", "differ"},
        {"#{<:10,9}", "1", "byte order, not numbers"},
        {"#{>:b,a}", "1", "after"},
        {"#{>=:b,abc}", "1", "not before"},
        {"#{<=:ab,ab}", "1", "not after"},
        {"#{<:ab,a}", "0", "a proper prefix sorts first"},
        {"#{==:#{name},x}", "1", "sides are expanded"},
        {"#{m:*.txt,notes.txt}", "1", "glob"},
        {"#{m:*.TXT,notes.txt}", "0", "case-sensitive"},
        {"#{m/i:*.TXT,notes.txt}", "1", "ignore case"},
        {"#{m/r:^n,notes}", "1", "a regular expression, found anywhere"},
        {"#{m/r:(copy|view)-mode,copy-mode}", "1", "the default bindings' question"},
        {"#{m/r:(copy|view)-mode,tree-mode}", "0", "no match"},
        {"#{m/ri:^N,notes}", "1", "a regular expression ignoring case"},
        {"#{m/r:(,x}", "0", "a pattern that does not compile matches nothing"},
        {"#{&&:1,0,#{E:expensive}}", "0", "first false decides"},
        {"#{||:}", "0", "empty operand is false"},
        {"#{&&:}", "0", "empty operand is false"},
        {"#{&&:pane_active,window_active}", "1", "operands are templates"},
        {"#{||:0,,00}", "1", "00 is true"},
        {"#{||:0,#{off}}", "0", "all false"},
        {"#{&&:#{on},1}", "1", "all true"},
        {"#{!:#{off}}", "1", "not"},
        {"#{!:x}", "0", "not of true text"},
        {"#{!!:#{on}}", "1", "not-not"},
        {"#{!!:}", "0", "not-not of empty"},
        {"#{==;!=:a,a}", "0", "the later comparison wins"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_expand(c.template_text, variables), c.expected) << c.template_text << " (" << c.why << ")";
    }
}

// Records every name asked for, to show which operands were expanded.
class RecordingVariables final : public FormatVariables {
public:
    // mutable because the lookup that fills it is a const override.
    mutable std::vector<std::string> asked;
    std::optional<std::string> format_value(FormatVariable) const override { return std::nullopt; }
    std::optional<std::string> format_value_by_name(std::string_view name) const override {
        // Recorded before the answer is chosen, so names that have no value show up too.
        asked.emplace_back(name);
        return name == "t" ? std::optional<std::string>("1") : std::nullopt;
    }
};

// The result alone cannot show whether a later operand was expanded, so the test looks at which
// names were asked for.
TEST(FormatsCondition, BooleanOperatorsStopAtTheDecidingOperand) {
    RecordingVariables variables;
    EXPECT_EQ(format_expand("#{||:#{t},#{after}}", variables), "1");
    // t gives "1", which settles "||"; the name after must not be asked for.
    EXPECT_EQ(variables.asked, std::vector<std::string>{"t"});
    // The list grows over calls, so it is emptied before the second operator is tried.
    variables.asked.clear();
    // none has no value and expands to empty text, which is false and settles "&&".
    EXPECT_EQ(format_expand("#{&&:#{none},#{after}}", variables), "0");
    EXPECT_EQ(variables.asked, std::vector<std::string>{"none"});
}

TEST(FormatsCondition, ChooseSplitsAtTheFirstTopLevelComma) {
    MapVariables variables{{"v", "a,b"}};
    FormatExpandState state;
    // The split is made on the template, before expansion. The comma that comes out of v is
    // therefore not a separator, the escaped "#," is passed over, and the right side keeps its
    // later comma: "x#,y,z" becomes "x,y,z".
    auto sides = format_choose(state, "#{v},x#,y,z", variables);
    ASSERT_TRUE(sides);
    EXPECT_EQ(sides->first, "a,b");
    EXPECT_EQ(sides->second, "x,y,z");
    // Without a top-level comma there are no two sides, and the answer is empty rather than a pair
    // with a blank half.
    EXPECT_FALSE(format_choose(state, "nocomma", variables));
}

}  // namespace
}  // namespace zenk::core::formats
