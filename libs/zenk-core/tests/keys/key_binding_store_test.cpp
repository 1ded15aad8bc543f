/*
 * Exercises the store of key tables and the two parsers that go with it, for sort order words and
 * for command words. A test starts from the default tables or from an empty store, makes changes,
 * and reads them back by lookup or listing. Each table keeps its default bindings beside the
 * current ones, which is what a reset goes back to. Tables without defaults live only as long as
 * they have a binding or a reference. The generation counter is checked last, with one store
 * carried through a series of changes.
 */
#include <functional>

#include <gtest/gtest.h>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/keys/key_binding_store.hpp"

namespace zenk::core::keys {
namespace {

// The result is dereferenced unchecked, so the name must be one that the lookup knows.
KeyCode key(std::string_view name) { return *key_string_lookup_string(name); }
// For valid command text only; tests of failing input keep the result and look at its error
// instead.
ParsedCommands commands(std::string_view text) { return *command_parser::parse_command_string(text); }

TEST(KeysDefaults, LoadTheFourTablesFromTheEmbeddedLines) {
    auto loaded = KeyBindingStore::with_defaults();
    ASSERT_TRUE(loaded) << loaded.error().message;
    const auto& store = *loaded;
    ASSERT_EQ(store.tables().size(), 4u);
    for (std::string_view name : {"prefix", "root", "copy-mode", "copy-mode-vi"}) {
        const auto* table = store.table(name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_FALSE(table->bindings.empty()) << name;
        // Straight after loading nothing has been rebound, so both sets must agree.
        EXPECT_EQ(table->defaults, table->bindings) << name;
        // What list-keys prints for every default binding reads back as the
        // same commands, so a listing can be pasted into a configuration.
        for (const auto& [key_code, binding] : table->bindings) {
            const std::string text = binding.commands.to_command_string();
            auto again = command_parser::parse_command_string(text);
            ASSERT_TRUE(again) << name << " " << text << ": " << again.error().message;
            // The texts are compared, not the parsed commands: printing must be stable once a
            // command has been through the parser again.
            EXPECT_EQ(again->to_command_string(), text) << name;
        }
    }

    const auto* send_prefix = store.get_binding("prefix", key("C-b"));
    ASSERT_NE(send_prefix, nullptr);
    EXPECT_EQ(send_prefix->commands.to_command_string(), "send-prefix");
    EXPECT_EQ(send_prefix->note, "Send the prefix key");
    EXPECT_FALSE(send_prefix->repeat);
    for (auto name : {"Up", "Down", "Left", "Right", "S-Up", "M-Left", "C-Right", "DC"}) {
        EXPECT_TRUE(store.get_binding("prefix", key(name))->repeat) << name;
    }
    // Given as one word rather than a block.
    EXPECT_EQ(store.get_binding("copy-mode", key("MouseDown1Pane"))->commands.to_command_string(), "select-pane");
    // Quoted and escaped keys are stored under the key they name.
    for (auto name : {"\"", "#", "$", "'", ";", "{", "}", "~", "/"}) {
        EXPECT_NE(store.get_binding("prefix", key(name)), nullptr) << name;
    }
    EXPECT_NE(store.get_binding("copy-mode", key("M-{")), nullptr);
    EXPECT_NE(store.get_binding("copy-mode", key("M-}")), nullptr);
    EXPECT_EQ(store.get_binding("copy-mode-vi", key(";"))->commands.to_command_string(), "send-keys -X jump-again");
}

// A key looked up by name can carry flag bits that a key from elsewhere lacks. The store drops the
// kFlagMask bits, so both forms reach one binding and the listing still prints "Up".
TEST(KeysBindingStore, FlagsNeverSplitAKey) {
    auto store = KeyBindingStore::empty();
    const KeyCode up = key("Up");
    // Without flag bits on this key the rest of the test would prove nothing.
    ASSERT_NE(up & kFlagMask, 0u);
    EXPECT_TRUE(store.add_binding("t", up, std::nullopt, false, commands("new-window")));
    const auto* binding = store.get_binding("t", up & ~kFlagMask);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->key, up & ~kFlagMask);
    auto listed = store.list_bindings("t", KeyBindingSortOrder::Key, false);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].key_text, "Up");
    EXPECT_EQ(listed[0].command_text, "new-window");
}

TEST(KeysBindingStore, NoteAndRepeatChanges) {
    auto store = KeyBindingStore::empty();
    // Without commands add_binding can only edit an existing binding. There is none here, so it
    // returns false.
    EXPECT_FALSE(store.add_binding("t", 'a', std::string("n"), true, std::nullopt));
    EXPECT_TRUE(store.table("t"));  // created even so
    store.add_binding("t", 'a', std::string("first"), true, commands("new-window"));
    // With neither note nor commands the call succeeds but changes nothing: the false passed for
    // repeat does not switch off the repeat set before.
    EXPECT_TRUE(store.add_binding("t", 'a', std::nullopt, false, std::nullopt));
    EXPECT_TRUE(store.get_binding("t", 'a')->repeat);
    EXPECT_TRUE(store.add_binding("t", 'a', std::string("second"), false, std::nullopt));
    EXPECT_EQ(store.get_binding("t", 'a')->note, "second");
    // Given commands, the call replaces the whole binding, so the old note goes and repeat takes
    // the new value.
    store.add_binding("t", 'a', std::nullopt, false, commands("kill-pane"));
    EXPECT_EQ(store.get_binding("t", 'a')->note, std::nullopt);
    EXPECT_FALSE(store.get_binding("t", 'a')->repeat);
}

TEST(KeysBindingStore, ResetAndRemoveTable) {
    // Default construction loads the default tables, unlike KeyBindingStore::empty().
    KeyBindingStore store;
    EXPECT_TRUE(store.remove_table("prefix"));
    ASSERT_NE(store.table("prefix"), nullptr);  // defaults keep it
    EXPECT_TRUE(store.table("prefix")->bindings.empty());
    // The defaults survived the removal above, so the binding comes back with its commands and
    // note.
    store.reset_binding("prefix", key("C-b"));
    const auto* restored = store.get_binding("prefix", key("C-b"));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->commands.to_command_string(), "send-prefix");
    EXPECT_EQ(restored->note, "Send the prefix key");

    // F7 has no default in this table, so resetting it removes the binding.
    store.add_binding("prefix", key("F7"), std::nullopt, false, commands("new-window"));
    store.reset_binding("prefix", key("F7"));
    EXPECT_EQ(store.get_binding("prefix", key("F7")), nullptr);
    EXPECT_FALSE(store.remove_table("nosuch"));
}

TEST(KeysBindingStore, UnusedEmptyTablesDisappear) {
    auto store = KeyBindingStore::empty();
    store.add_binding("mine", 'x', std::nullopt, false, commands("new-window"));
    // Nothing refers to "mine", so the table goes together with its last binding.
    EXPECT_TRUE(store.remove_binding("mine", 'x'));
    EXPECT_EQ(store.table("mine"), nullptr);

    // With false the call only looks and must not leave an empty table behind.
    EXPECT_EQ(store.get_table("held", false), std::nullopt);
    EXPECT_EQ(store.table("held"), nullptr);
    EXPECT_EQ(store.get_table("held", true), (std::pair<std::string, bool>{"held", true}));
    // The second value says whether the call created the table. Each of these two calls adds a
    // reference, so the count is 2 although the table was made once.
    EXPECT_EQ(store.get_table("held", true), (std::pair<std::string, bool>{"held", false}));
    EXPECT_EQ(store.table("held")->references, 2u);
    store.add_binding("held", 'x', std::nullopt, false, commands("new-window"));
    // The table is empty again but still referenced, so it stays.
    store.remove_binding("held", 'x');
    // Goes from 2 references to 1; the next call drops the last one and the empty table
    // disappears.
    store.unref_table("held");
    EXPECT_NE(store.table("held"), nullptr);
    store.unref_table("held");
    EXPECT_EQ(store.table("held"), nullptr);
}

// Three keys in two tables are enough to show both the main order and how ties are settled.
TEST(KeysBindingStore, ListingOrders) {
    auto store = KeyBindingStore::empty();
    for (auto table : {"b", "A"}) {
        for (auto name : {"x", "M-a", "C-a"}) store.add_binding(table, key(name), std::nullopt, false, commands("new-window"));
    }
    auto order = [&](KeyBindingSortOrder sort, bool reversed) {
        std::vector<std::string> out;
        for (const auto& d : store.list_bindings(std::nullopt, sort, reversed)) out.push_back(d.table + ":" + d.key_text);
        return out;
    };
    using V = std::vector<std::string>;
    // Modifiers outweigh the letter, so x comes before M-a and C-a. Equal keys are ordered by
    // table, A before b.
    EXPECT_EQ(order(KeyBindingSortOrder::Key, false), (V{"A:x", "b:x", "A:M-a", "b:M-a", "A:C-a", "b:C-a"}));
    // The finished order is turned round as a whole, ties included, so b now comes before A.
    EXPECT_EQ(order(KeyBindingSortOrder::Key, true), (V{"b:C-a", "A:C-a", "b:M-a", "A:M-a", "b:x", "A:x"}));
    // The table decides first here, and keys keep their usual order within it.
    EXPECT_EQ(order(KeyBindingSortOrder::Name, false), (V{"A:x", "A:M-a", "A:C-a", "b:x", "b:M-a", "b:C-a"}));
    EXPECT_EQ(order(KeyBindingSortOrder::Modifier, false), (V{"A:x", "b:x", "A:M-a", "b:M-a", "A:C-a", "b:C-a"}));

    EXPECT_TRUE(store.list_bindings("nosuch", KeyBindingSortOrder::Key, false).empty());
    EXPECT_EQ(KeyBindingStore::key_table_width({}), 0u);
    EXPECT_EQ(KeyBindingStore::key_string_width({}), 0u);
    EXPECT_FALSE(KeyBindingStore::has_repeat({}));
    auto all = store.list_bindings(std::nullopt, KeyBindingSortOrder::Key, false);
    EXPECT_EQ(KeyBindingStore::key_table_width(all), 1u);
    // The widest key text is "M-a" or "C-a", three characters; table names are one character wide.
    EXPECT_EQ(KeyBindingStore::key_string_width(all), 3u);
}

// Case does not matter, and "index" and "title" are second names for key and name order. Whole
// words are needed: "keys" is refused.
TEST(KeysBindingStore, SortOrderWords) {
    EXPECT_EQ(parse_sort_order("KEY"), KeyBindingSortOrder::Key);
    EXPECT_EQ(parse_sort_order("Index"), KeyBindingSortOrder::Key);
    EXPECT_EQ(parse_sort_order("Modifier"), KeyBindingSortOrder::Modifier);
    EXPECT_EQ(parse_sort_order("NAME"), KeyBindingSortOrder::Name);
    EXPECT_EQ(parse_sort_order("title"), KeyBindingSortOrder::Name);
    EXPECT_EQ(parse_sort_order("keys"), std::nullopt);
    EXPECT_EQ(parse_sort_order(""), std::nullopt);
}

TEST(KeysBindingStore, BindCommandWords) {
    auto parse = [](std::vector<std::string> words) { return parse_binding_command_tokens(words); };
    // A separator may be a word of its own, end a word or stand inside one; all three forms must
    // give two commands.
    const std::vector<std::vector<std::string>> two_commands = {
        {"new-window", ";", "split-window"},
        {"new-window;", "split-window"},
        {"new-window ; split-window"},
    };
    for (const auto& words : two_commands) {
        auto parsed = parse(words);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->commands.size(), 2u);
    }
    // The word is a backslash and a semicolon, which stands for a literal ";" argument and so must
    // not start a second command.
    auto escaped = parse({"display-message", "\\;"});
    ASSERT_TRUE(escaped);
    ASSERT_EQ(escaped->commands.size(), 1u);
    ASSERT_EQ(escaped->commands[0].args.size(), 1u);
    EXPECT_EQ(escaped->commands[0].args[0].text(), ";");
    auto alias = parse({"splitp", "-h"});
    ASSERT_TRUE(alias);
    // The alias is resolved while parsing, so the printed command has the full name.
    EXPECT_EQ(alias->to_command_string(), "split-window -h");
    auto unknown = parse({"no-such-command", "x"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "unknown command: no-such-command");
    // No words at all are accepted and give an empty list, not an error.
    EXPECT_TRUE(parse({})->commands.empty());
}

// Every change of a table or binding moves the generation; a lookup does
// not.
TEST(KeysBindingStore, EveryChangeMovesTheGeneration) {
    KeyBindingStore store;
    const KeyCode q = key("q");
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    // The order matters, since all steps share one store: the note needs the binding added before
    // it, and the dropped reference needs the table created just above. The reset counts as a
    // change although no earlier step touched that key.
    const Change changes[] = {
        {"a binding added", [&] { store.add_binding("root", q, std::nullopt, false, commands("display-message x")); }},
        {"its note changed", [&] { store.add_binding("root", q, "note", false, std::nullopt); }},
        {"a binding removed", [&] { store.remove_binding("root", q); }},
        {"a binding reset", [&] { store.reset_binding("prefix", key("c")); }},
        {"a table referenced into being", [&] { store.get_table("mine", true); }},
        {"its reference dropped", [&] { store.unref_table("mine"); }},
        {"a table emptied", [&] { store.remove_table("copy-mode"); }},
    };
    for (const Change& change : changes) {
        // Taken anew for each step, so the lookups are compared with the state just before them.
        // Only a difference is required afterwards, not a step of one.
        const std::uint64_t before = store.generation();
        (void)store.get_binding("root", q);
        (void)store.table("prefix");
        EXPECT_EQ(store.generation(), before) << "reading: " << change.what;
        change.make();
        EXPECT_NE(store.generation(), before) << change.what;
    }
}

}  // namespace
}  // namespace zenk::core::keys
