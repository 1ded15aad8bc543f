/*
 * Checks the option metadata table against the OptionName enum, against sampled expected rows, and
 * against the code that stores and shows options. A row is reached either by enum value through
 * option_metadata or by iterating option_table, and the first test ties the two together. The
 * round trip then feeds each row's own default through OptionStore and
 * show_options_lines_filtered, so a default that its option's rules reject, or that renders
 * differently from its text, fails here.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "zenk/core/options/option_show.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/options/option_table.hpp"

namespace zenk::core::options {
namespace {

using proto::OptionName;

TEST(OptionsTable, EveryOptionNameHasOneRowWithItsText) {
    ASSERT_EQ(option_table().size(), proto::variant_count(OptionName{}));
    std::set<OptionName> seen;
    // Enumerators are made by casting 0 to variant_count - 1, which relies on OptionName being
    // numbered from zero without gaps. The row's own option is compared as well as its name,
    // because a table with rows in the wrong order would still have the right size.
    for (std::uint32_t i = 0; i < proto::variant_count(OptionName{}); ++i) {
        const auto option = static_cast<OptionName>(i);
        const auto& row = option_metadata(option);
        EXPECT_EQ(row.option, option);
        EXPECT_EQ(row.name, proto::as_str(option));
        seen.insert(row.option);
    }
    // The set collapses duplicates, so equal sizes mean that no option was met twice.
    EXPECT_EQ(seen.size(), option_table().size());
}

// A few rows of every type, checked field by field.
TEST(OptionsTable, RowsOfEachType) {
    // The expected fields of one row. scopes is a bit mask, so an option valid at two scopes joins
    // them with |. minimum is 0 for each non-number row listed, and also for MonitorSilence, a
    // number for which 0 is the lowest value.
    struct Case {
        OptionName option;
        OptionValueType type;
        std::uint8_t scopes;
        std::string_view text_default;
        std::uint32_t minimum;
    };
    const Case cases[] = {
        {OptionName::Backspace, OptionValueType::Key, kScopeServer, "C-?", 0},
        {OptionName::Prefix2, OptionValueType::Key, kScopeSession, "None", 0},
        {OptionName::BufferLimit, OptionValueType::Number, kScopeServer, "50", 1},
        {OptionName::InputBufferSize, OptionValueType::Number, kScopeServer, "1048576", 1048576},
        {OptionName::DisplayPanesTime, OptionValueType::Number, kScopeSession, "1000", 1},
        {OptionName::MonitorSilence, OptionValueType::Number, kScopeWindow, "0", 0},
        {OptionName::MainPaneHeight, OptionValueType::String, kScopeWindow, "24", 0},
        {OptionName::DefaultTerminal, OptionValueType::String, kScopeServer, "screen-256color", 0},
        {OptionName::StatusLeft, OptionValueType::String, kScopeSession, "[#{session_name}] ", 0},
        {OptionName::WindowStatusSeparator, OptionValueType::String, kScopeWindow, " ", 0},
        {OptionName::CursorColour, OptionValueType::Colour, kScopeWindow | kScopePane, "none", 0},
        {OptionName::StatusBg, OptionValueType::Colour, kScopeSession, "default", 0},
        {OptionName::Mouse, OptionValueType::Flag, kScopeSession, "off", 0},
        {OptionName::AutomaticRename, OptionValueType::Flag, kScopeWindow, "on", 0},
        {OptionName::Status, OptionValueType::Choice, kScopeSession, "on", 0},
        {OptionName::DefaultClientCommand, OptionValueType::Command, kScopeServer, "new-session", 0},
        {OptionName::PaneScrollbarsStyle, OptionValueType::String, kScopeWindow | kScopePane,
         "bg=black,fg=white,width=1,pad=0", 0},
    };
    for (const auto& c : cases) {
        const auto& row = option_metadata(c.option);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value_type, c.type);
        EXPECT_EQ(row.scopes, c.scopes);
        // A list default keeps its items in list_value, so text_value is the field to compare only
        // while is_list is false.
        EXPECT_FALSE(row.default_value.is_list);
        EXPECT_EQ(row.default_value.text_value, c.text_default);
        EXPECT_EQ(row.minimum, c.minimum);
    }
    // The choices are copied into vectors to compare them in order as well as by content: swapping
    // "off" and "on" would fail.
    const auto& status = option_metadata(OptionName::Status);
    EXPECT_EQ(std::vector<std::string_view>(status.choices.begin(), status.choices.end()),
              (std::vector<std::string_view>{"off", "on", "2", "3", "4", "5"}));
    const auto& message_line = option_metadata(OptionName::MessageLine);
    EXPECT_EQ(std::vector<std::string_view>(message_line.choices.begin(), message_line.choices.end()),
              (std::vector<std::string_view>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(option_metadata(OptionName::CursorColour).alias, "cursor-color");
    EXPECT_EQ(option_metadata(OptionName::WordSeparators).default_value.text_value,
              "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~");
}

// What a user relies on for every option: its default is a value its own
// rules accept, show-options prints it, and setting the option to the text
// printed gives the same value back. Style options separate their parts with
// commas.
TEST(OptionsTable, EveryDefaultParsesAndRoundTrips) {
    for (const auto& row : option_table()) {
        SCOPED_TRACE(row.name);
        // Each option is tried at the global scope its row names, since setting it at a scope it
        // does not support would be refused.
        const auto scope = global_scope_selector(row.global_scope());
        auto defaults = OptionStore::default_entry_for_scope(OptionQuery::from_option(row.option), scope);
        ASSERT_TRUE(defaults);
        EXPECT_EQ(defaults->rendered, row.default_text());
        if (row.has_style()) EXPECT_EQ(row.separator, ",");

        // A fresh store for each row keeps earlier assignments out of the result, so the first
        // listing shows the default and not a stored value.
        OptionStore store;
        auto shown = show_options_lines_filtered(store, scope, row.name, true);
        ASSERT_TRUE(shown) << shown.error();
        // With no items there is no printed text to set again, so the round trip ends here for
        // this row.
        if (row.array && row.default_text().empty()) {
            EXPECT_TRUE(shown->empty()) << "an empty list shows no line";
            continue;
        }
        ASSERT_FALSE(shown->empty());

        // A list default is set item by item, any other as one text (an
        // array's items split at its separator).
        std::vector<std::pair<std::string, std::string>> assignments;
        if (row.default_value.is_list) {
            // A list default of two items under a name x becomes the assignments x[0] and x[1], so
            // items are never joined and split again at the separator.
            for (std::size_t i = 0; i < row.default_value.list_value.size(); ++i) {
                assignments.emplace_back(std::string(row.name) + "[" + std::to_string(i) + "]",
                                         std::string(row.default_value.list_value[i]));
            }
        } else {
            assignments.emplace_back(std::string(row.name), row.default_text());
        }
        for (const auto& [name, value] : assignments) {
            auto set = store.set_by_name(scope, name, value, proto::SetOptionMode::Replace, false, false, false);
            ASSERT_TRUE(set) << name << ": " << set.error();
        }
        // The entry is read back from the store, so the comparison below covers what was stored
        // and not just what the setter accepted.
        const OptionEntry* stored = store.resolve_query(scope, OptionQuery::from_option(row.option));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->rendered, defaults->rendered);
        auto shown_again = show_options_lines_filtered(store, scope, row.name, true);
        ASSERT_TRUE(shown_again);
        EXPECT_EQ(*shown_again, *shown);
    }
}

// CursorColour is valid at both window and pane scope, yet its global value belongs to the window:
// the pane bit adds no global scope of its own.
TEST(OptionsTable, GlobalScopeFollowsScopes) {
    EXPECT_EQ(option_metadata(OptionName::BufferLimit).global_scope(), GlobalScope::Server);
    EXPECT_EQ(option_metadata(OptionName::Status).global_scope(), GlobalScope::Session);
    EXPECT_EQ(option_metadata(OptionName::CursorColour).global_scope(), GlobalScope::Window);
}

}  // namespace
}  // namespace zenk::core::options
