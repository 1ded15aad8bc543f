#include <gtest/gtest.h>

#include <map>
#include <set>

#include "zenk/core/options/option_store.hpp"
#include "zenk/core/options/option_table.hpp"

namespace zenk::core::options {
namespace {

using proto::OptionName;

TEST(OptionsTable, EveryOptionNameHasOneRowWithItsText) {
    ASSERT_EQ(option_table().size(), 146u);
    std::set<OptionName> seen;
    for (std::uint32_t i = 0; i < proto::variant_count(OptionName{}); ++i) {
        const auto option = static_cast<OptionName>(i);
        const auto& row = option_metadata(option);
        EXPECT_EQ(row.option, option);
        EXPECT_EQ(row.name, proto::as_str(option));
        seen.insert(row.option);
    }
    EXPECT_EQ(seen.size(), 146u);
}

TEST(OptionsTable, TableOrderIsListingOrder) {
    const auto rows = option_table();
    EXPECT_EQ(rows[0].name, "backspace");
    EXPECT_EQ(rows[62].name, "status");
    EXPECT_EQ(rows[145].name, "xterm-keys");
}

// A few rows of every type, checked field by field.
TEST(OptionsTable, RowsOfEachType) {
    struct Case {
        OptionName option;
        OptionValueType type;
        std::uint8_t scopes;
        std::string_view text_default;
        std::uint32_t minimum;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {OptionName::Backspace, OptionValueType::Key, kScopeServer, "C-?", 0, 0},
        {OptionName::Prefix2, OptionValueType::Key, kScopeSession, "None", 0, 0},
        {OptionName::BufferLimit, OptionValueType::Number, kScopeServer, "50", 1, 0},
        {OptionName::InputBufferSize, OptionValueType::Number, kScopeServer, "1048576", 1048576, 0x04000},
        {OptionName::DisplayPanesTime, OptionValueType::Number, kScopeSession, "1000", 1, 0x00001},
        {OptionName::MonitorSilence, OptionValueType::Number, kScopeWindow, "0", 0, 0x00401},
        {OptionName::MainPaneHeight, OptionValueType::String, kScopeWindow, "24", 0, 0},
        {OptionName::DefaultTerminal, OptionValueType::String, kScopeServer, "screen-256color", 0, 0},
        {OptionName::StatusLeft, OptionValueType::String, kScopeSession, "[#{session_name}] ", 0, 0x00001},
        {OptionName::WindowStatusSeparator, OptionValueType::String, kScopeWindow, " ", 0, 0x00001},
        {OptionName::CursorColour, OptionValueType::Colour, kScopeWindow | kScopePane, "none", 0, 0x00081},
        {OptionName::StatusBg, OptionValueType::Colour, kScopeSession, "default", 0, 0x00001},
        {OptionName::Mouse, OptionValueType::Flag, kScopeSession, "off", 0, 0},
        {OptionName::AutomaticRename, OptionValueType::Flag, kScopeWindow, "on", 0, 0x10001},
        {OptionName::Status, OptionValueType::Choice, kScopeSession, "on", 0, 0x00201},
        {OptionName::DefaultClientCommand, OptionValueType::Command, kScopeServer, "new-session", 0, 0},
        {OptionName::PaneScrollbarsStyle, OptionValueType::String, kScopeWindow | kScopePane,
         "bg=black,fg=white,width=1,pad=0", 0, 0x01809},
    };
    for (const auto& c : cases) {
        const auto& row = option_metadata(c.option);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value_type, c.type);
        EXPECT_EQ(row.scopes, c.scopes);
        EXPECT_FALSE(row.default_value.is_list);
        EXPECT_EQ(row.default_value.text_value, c.text_default);
        EXPECT_EQ(row.minimum, c.minimum);
        EXPECT_EQ(row.flags, c.flags);
    }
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

TEST(OptionsTable, CountsOfFlagsAndShapes) {
    std::map<std::uint32_t, int> per_flag;
    int style_rows = 0, array_rows = 0, number_minimum_nonzero = 0;
    for (const auto& row : option_table()) {
        for (std::uint32_t bit = 1; bit <= change::kAutomaticRename; bit <<= 1) {
            if (row.flags & bit) ++per_flag[bit];
        }
        if (row.has_style()) {
            ++style_rows;
            EXPECT_EQ(row.separator, ",") << row.name;
        } else if (!row.array) {
            EXPECT_EQ(row.separator, "") << row.name;
        }
        if (row.array) ++array_rows;
        if (row.value_type == OptionValueType::Number && row.minimum != 0) ++number_minimum_nonzero;
        EXPECT_EQ(row.default_value.is_list, row.option == OptionName::StatusFormat) << row.name;
        // Every default is accepted by its own type's rules.
        EXPECT_TRUE(OptionStore::default_entry_for_scope(OptionQuery::from_option(row.option),
                                                         global_scope_selector(row.global_scope())))
            << row.name;
    }
    EXPECT_EQ(per_flag[change::kRedraw], 82);
    EXPECT_EQ(per_flag[change::kPaneStyle], 2);
    EXPECT_EQ(per_flag[change::kHistory], 1);
    EXPECT_EQ(per_flag[change::kStyle], 30);
    EXPECT_EQ(per_flag[change::kCursor], 2);
    EXPECT_EQ(per_flag[change::kStatus], 2);
    EXPECT_EQ(per_flag[change::kPaneFrame], 4);
    EXPECT_EQ(per_flag[change::kCharacterWidth], 2);
    EXPECT_EQ(per_flag[change::kAutomaticRename], 1);
    EXPECT_EQ(style_rows, 30);
    EXPECT_EQ(array_rows, 8);
    EXPECT_EQ(number_minimum_nonzero, 3);
}

TEST(OptionsTable, GlobalScopeFollowsScopes) {
    EXPECT_EQ(option_metadata(OptionName::BufferLimit).global_scope(), GlobalScope::Server);
    EXPECT_EQ(option_metadata(OptionName::Status).global_scope(), GlobalScope::Session);
    EXPECT_EQ(option_metadata(OptionName::CursorColour).global_scope(), GlobalScope::Window);
}

}  // namespace
}  // namespace zenk::core::options
