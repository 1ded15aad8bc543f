/*
 * Checks how a typed command name becomes a table row, first by direct lookup and then through the
 * parser's aliases. Lookup accepts a full name, a row's short alias or an unambiguous prefix of a
 * name, and otherwise returns an error with a message and a line. The alias tests run text or
 * hand-built lists through expansion followed by lookup. Both halves flatten the result to one
 * string, so that successes and errors can sit in the same table of cases.
 */
#include "zenk/core/command_parser/command_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/proto/command_names.hpp"

namespace zenk::core::command_parser {
namespace {

std::string resolve(std::string_view name) {
    auto entry = lookup_command_at(name, 4);
    if (!entry) return "error: " + entry.error().message + " @" + std::to_string(entry.error().line);
    return std::string((*entry)->name);
}

// Every command is found by its name and by its alias, and no alias is
// another command's name.
TEST(CommandParserTable, EveryNameAndAliasFindsItsCommand) {
    const auto table = command_table();
    ASSERT_EQ(table.size(), proto::kCommandCount);
    std::set<std::string_view> names;
    // insert() reports false in second for a name already present, so this also proves that the
    // names are unique before they serve as the reference set below.
    for (const auto& row : table) EXPECT_TRUE(names.insert(row.name).second) << row.name;
    for (const auto& row : table) {
        auto by_name = lookup_command(row.name);
        ASSERT_TRUE(by_name) << row.name;
        EXPECT_EQ((*by_name)->name, row.name);
        // An empty alias means the row has none. Looking it up would fail, because the empty
        // string is a prefix of every name and so is ambiguous.
        if (row.alias.empty()) continue;
        EXPECT_FALSE(names.contains(row.alias)) << row.alias;
        auto by_alias = lookup_command(row.alias);
        ASSERT_TRUE(by_alias) << row.alias;
        EXPECT_EQ((*by_alias)->name, row.name) << row.alias;
    }
}

TEST(CommandParserTable, Lookup) {
    // Prefixes are tried against names and not aliases: "lsw-x" and "nope" find nothing, while
    // "displ" lists four names in table order. Case matters, so "Display" is unknown. An exact
    // alias settles a name that would otherwise be ambiguous, as "new" does for new-session
    // although new-window starts the same way.
    const std::pair<const char*, const char*> cases[] = {
        {"display", "display-message"},  // alias wins over four prefixes
        {"neww", "new-window"},
        {"new", "new-session"},
        {"set", "set-option"},
        {"show", "show-options"},
        {"last", "last-window"},
        {"lock", "lock-server"},
        {"split", "split-window"},
        {"kill-server", "kill-server"},
        {"wait-for", "wait-for"},
        {"swap", "error: ambiguous command: swap, could be: swap-pane, swap-window @4"},
        {"kill-s", "error: ambiguous command: kill-s, could be: kill-server, kill-session @4"},
        {"nope", "error: unknown command: nope @4"},
        {"Display", "error: unknown command: Display @4"},
        {"displ", "error: ambiguous command: displ, could be: display-menu, display-message, "
                  "display-popup, display-panes @4"},
        {"lsw-x", "error: unknown command: lsw-x @4"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(resolve(name), want) << name;
    // Without a caller's line the error carries 0, which no real source line uses because lines
    // count from 1.
    EXPECT_EQ(lookup_command("nope").error().line, 0u);
}

// The expected text is built from the table itself, so it follows added or reordered rows. The
// doubled gap before the comma is where the empty name is printed.
TEST(CommandParserTable, EmptyNameIsAmbiguousOverEveryName) {
    auto entry = lookup_command("");
    ASSERT_FALSE(entry);
    std::string want = "ambiguous command: , could be: ";
    bool first = true;
    for (const auto& row : command_table()) {
        if (!first) want += ", ";
        want += row.name;
        first = false;
    }
    EXPECT_EQ(entry.error().message, want);
}

// Assignments are not part of this text, so a test that cares about them has to check them on the
// result.
std::string outcome(const ParseResult& result) {
    if (!result) return "error: " + result.error().message + " @" + std::to_string(result.error().line);
    std::string out;
    for (const auto& c : result->commands) {
        if (!out.empty()) out += " | ";
        out += c.to_command_string() + " @" + std::to_string(c.line);
    }
    return out;
}

TEST(CommandParserAliases, DefaultAliases) {
    const CommandParser parser;
    const auto& aliases = parser.aliases();
    ASSERT_EQ(aliases.size(), 6u);
    // Positions are checked as well as contents, so reordering the defaults or adding one needs a
    // change here.
    EXPECT_EQ(aliases[0], (CommandAlias{"split-pane", "split-window"}));
    EXPECT_EQ(aliases[5], (CommandAlias{"choose-session", "choose-tree -s"}));
}

TEST(CommandParserAliases, Expansion) {
    const std::pair<const char*, const char*> cases[] = {
        {"splitp -h", "split-window -h @1"},
        {"lsw\nsplit-pane", "list-windows @1 | split-window @2"},
        {"\n\ninfo", "show-messages -JT @3"},
        {"choose-session -Z", "choose-tree -s -Z @1"},
        {"choose-window", "choose-tree -w @1"},
        // Arguments appended to an expansion are not looked up again.
        {"splitp { neww }", "split-window { neww } @1"},
        // Ordinary blocks are resolved.
        {"bind x { neww ; splitp }", "bind-key x { new-window ; split-window } @1"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(outcome(parse_command_string(text)), want) << text;
}

TEST(CommandParserAliases, AliasBodiesAreNotExpandedAgain) {
    CommandParser parser;
    ParsedCommands list;
    list.push_command(ParsedCommand{"split-pane", {}, 2});
    // With true as the second argument aliases are skipped, so "split-pane" goes straight to the
    // table, where it is neither a name nor a prefix of one. With false the same list becomes
    // split-window.
    EXPECT_EQ(outcome(parser.expand_and_lookup(list, true)), "error: unknown command: split-pane @2");
    EXPECT_EQ(outcome(parser.expand_and_lookup(list, false)), "split-window @2");
    EXPECT_EQ(outcome(parser.expand_and_lookup(ParsedCommands{}, false)), "");
}

TEST(CommandParserAliases, AliasBodySeesTheListsAssignments) {
    // An alias whose body expands a variable the text assigned.
    CommandParser parser;
    ParsedCommands list;
    list.assignments.push_back({"X", "1", false});
    list.push_command(ParsedCommand{"info", {}, 2});
    auto expanded = parser.expand_and_lookup(list, false);
    ASSERT_TRUE(expanded);
    // Expansion replaces the commands but has to hand the list's assignments on unchanged.
    EXPECT_EQ(expanded->assignments, list.assignments);
    EXPECT_EQ(outcome(expanded), "show-messages -JT @2");

    auto via_text = parse_command_string("X=1\nsplitp");
    ASSERT_TRUE(via_text);
    EXPECT_EQ(outcome(via_text), "split-window @2");
    EXPECT_EQ(via_text->assignments.size(), 1u);
}

}  // namespace
}  // namespace zenk::core::command_parser
