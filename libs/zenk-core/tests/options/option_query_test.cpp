/*
 * Exercises the steps between a typed option name and the place its value lives. Names are
 * resolved first, with exact matches, aliases, unique prefixes, an optional [index] and @user
 * names, and the failures are pinned down to their exact text. The remaining tests take options
 * that are already identified and check whether they affect rendering, which scope a selector
 * means for them, and which bit stands for that scope.
 */
#include <gtest/gtest.h>

#include "zenk/core/options/option_query.hpp"

namespace zenk::core::options {
namespace {

using proto::OptionName;

TEST(OptionsQuery, ResolvesNamesAliasesAndPrefixes) {
    struct Case {
        std::string_view text;
        std::string_view name;
        std::optional<std::uint32_t> index;
    };
    // Expected names are the canonical ones, whatever was typed. "cursor-col" begins both a name
    // and its alias, but both lead to one row, so it is not ambiguous. 4294967295 is the largest
    // index that fits the 32-bit field.
    const Case cases[] = {
        {"status", "status", {}},                          // exact, though many names begin with it
        {"buffer", "buffer-limit", {}},                    // unique prefix
        {"cursor-color", "cursor-colour", {}},             // alias
        {"cursor-col", "cursor-colour", {}},               // name and alias of one row
        {"display-panes-c", "display-panes-colour", {}},
        {"status-format[1]", "status-format", 1},
        {"status-format[+1]", "status-format", 1},
        {"status-form[2]", "status-format", 2},
        {"status-format[4294967295]", "status-format", 4294967295u},
        {"status[3]", "status", 3},                        // an index on a scalar is kept
    };
    for (const auto& c : cases) {
        auto query = resolve_option_name(c.text);
        // Stops the test on failure, since the lines below dereference the result.
        ASSERT_TRUE(query) << c.text << ": " << query.error();
        EXPECT_EQ(query->name, c.name) << c.text;
        EXPECT_EQ(query->index, c.index) << c.text;
        EXPECT_FALSE(query->is_user());
    }
    auto user = resolve_option_name("@my-value");
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->is_user());
    EXPECT_EQ(user->name, "@my-value");
    // A bare "@" is accepted: nothing has to follow the marker.
    EXPECT_TRUE(resolve_option_name("@"));
}

TEST(OptionsQuery, Failures) {
    // The messages show the order of the checks. Index syntax comes before the user-option rule,
    // so "@x[]" is a syntax error while "@x[1]" is refused as an array index. In "a[1][2]" just
    // the last bracket pair is taken off, leaving "a[1]" as the unknown name. The empty string is
    // a prefix of every name, hence ambiguous. 4294967296 is one past the 32-bit range.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"stat", "ambiguous option: stat"},
        {"status-f", "ambiguous option: status-f"},
        {"display-panes-", "ambiguous option: display-panes-"},
        {"", "ambiguous option: "},
        {"status-format[-1]", "invalid option index syntax: status-format[-1]"},
        {"status-format[]", "invalid option index syntax: status-format[]"},
        {"status-format[+]", "invalid option index syntax: status-format[+]"},
        {"status-format[1", "invalid option index syntax: status-format[1"},
        {"status-format1]", "invalid option index syntax: status-format1]"},
        {"status-format[4294967296]", "invalid option index syntax: status-format[4294967296]"},
        {"[1]", "invalid option index syntax: [1]"},
        {"a[1][2]", "unknown option: a[1]"},
        {"@x[1]", "user option does not support array indexes: @x[1]"},
        {"@x[]", "invalid option index syntax: @x[]"},
        {"nosuch[3]", "unknown option: nosuch"},
    };
    for (const auto& [text, message] : cases) {
        auto query = resolve_option_name(text);
        ASSERT_FALSE(query) << text;
        // text() is compared, which holds the message without any prefix for the error kind.
        EXPECT_EQ(query.error().kind(), proto::ZenkError::Kind::Server);
        EXPECT_EQ(query.error().text(), message);
    }
}

TEST(OptionsQuery, AffectsRendering) {
    for (auto option : {OptionName::StatusLeft, OptionName::CodepointWidths, OptionName::MonitorSilence}) {
        EXPECT_TRUE(option_affects_rendering(option)) << proto::as_str(option);
    }
    for (auto option : {OptionName::HistoryLimit, OptionName::KeyTable, OptionName::TerminalFeatures,
                        OptionName::InputBufferSize, OptionName::DefaultTerminal}) {
        EXPECT_FALSE(option_affects_rendering(option)) << proto::as_str(option);
    }
}

TEST(OptionsQuery, LegacyScopeAndScopeBits) {
    using S = proto::OptionScopeSelector;
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    // One Global selector lands on three different levels here, because the option decides which
    // global scope is meant.
    EXPECT_EQ(legacy_scope_for_option(OptionName::BufferLimit, global).kind(), S::Kind::ServerGlobal);
    EXPECT_EQ(legacy_scope_for_option(OptionName::Status, global).kind(), S::Kind::SessionGlobal);
    EXPECT_EQ(legacy_scope_for_option(OptionName::CursorColour, global).kind(), S::Kind::WindowGlobal);
    auto name = *proto::SessionName::make("s");
    // A concrete target is kept as it is: a session option aimed at a pane still yields the pane
    // selector, not the pane's session.
    auto pane = legacy_scope_for_option(OptionName::Status, {proto::PaneTarget{name, 1, 2}});
    // The extra parentheses keep the preprocessor from splitting the argument at the commas inside
    // the braces.
    EXPECT_EQ(pane, (S{proto::PaneTarget{name, 1, 2}}));
    EXPECT_EQ(scope_bit(S{S::WindowGlobal{}}), kScopeWindow);
    EXPECT_EQ(scope_bit(S{name}), kScopeSession);
    EXPECT_EQ(scope_bit(pane), kScopePane);
}

}  // namespace
}  // namespace zenk::core::options
