// The template scan: escapes, aliases, style runs, shell references, items and depth.
#include "zenk/core/formats/expand.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "formats/map_variables.hpp"

namespace zenk::core::formats {
namespace {

using testing::MapVariables;

struct Case {
  const char* template_text;
  const char* expected;
  const char* why;
};

MapVariables sample_variables() {
  return MapVariables{{"session_name", "main"}, {"pane_id", "%3"},       {"window_flags", "*"},
                      {"host", "box.example"},  {"window_index", "2"},   {"pane_index", "1"},
                      {"pane_title", "title"},  {"window_name", "vim"},  {"host_short", "box"},
                      {"empty", ""}};
}

TEST(FormatsExpand, Table) {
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

TEST(FormatsExpand, AliasWithoutValueIsEmpty) {
  EXPECT_EQ(format_expand("[#S]", MapVariables{}), "[]");
}

TEST(FormatsExpand, SelfReferencingExpansionStopsAtDepthLimit) {
  MapVariables variables{{"loop", "x#{E:loop}"}};
  FormatExpandState state;
  std::string result = format_expand1(state, "#{E:loop}", variables);
  // Each level adds one "x" until the depth limit gives empty text.
  EXPECT_EQ(result.find_first_not_of('x'), std::string::npos);
  EXPECT_GT(result.size(), 10u);
  EXPECT_LT(result.size(), kMaxFormatDepth);
  EXPECT_EQ(state.depth, 0u) << "depth returns to its start";
  EXPECT_EQ(format_expand("#{E:self}", MapVariables{{"self", "#{E:self}"}}), "");
}

TEST(FormatsExpand, BranchingSelfReferenceEndsAtTheWorkLimit) {
  // Two references per level would need 2^100 expansions under the depth limit alone.
  MapVariables variables{{"v", "x#{E:v}#{E:v}"}};
  FormatExpandState state;
  std::string result = format_expand1(state, "#{E:v}", variables);
  EXPECT_EQ(state.expansions, kMaxFormatExpansions);
  EXPECT_EQ(result.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(state.depth, 0u);
}

TEST(FormatsExpand, DepthAtLimitGivesEmptyText) {
  FormatExpandState state{kMaxFormatDepth, false, 0};
  EXPECT_EQ(format_expand1(state, "text", MapVariables{}), "");
  state.depth = kMaxFormatDepth - 1;
  EXPECT_EQ(format_expand1(state, "text", MapVariables{}), "text");
  EXPECT_EQ(state.depth, kMaxFormatDepth - 1);
}

TEST(FormatsExpand, ExpandTimeFormatsTheTemplateFirst) {
  FormatExpandState state{0, true};
  std::string hour = format_expand1(state, "%H", MapVariables{});
  ASSERT_EQ(hour.size(), 2u);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(hour[0])));
  // "%%" becomes "%" before any # processing, so "#%%S"... stays literal text here.
  EXPECT_EQ(format_expand1(state, "100%%", MapVariables{}), "100%");
  EXPECT_EQ(format_expand1(state, "no tokens #{x}", MapVariables{{"x", "%H"}}), "no tokens %H");
}

TEST(FormatsSkip, FindsDelimitersOutsideNestedItems) {
  struct SkipCase {
    const char* text;
    const char* delimiters;
    std::optional<std::size_t> expected;
  };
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
    EXPECT_EQ(format_skip_delimiter(c.text, c.delimiters), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace zenk::core::formats
