/*
 * Checks how a pressed key is resolved against named binding tables: which table applies, which
 * binding the key finds there, and what happens to a prefix key that finds none. The tests that
 * need bindings fill a local KeyBindingStore with add_binding, or start from the defaults, and
 * then query it through the key_table functions.
 */
#include "zenk/core/keys/key_table.hpp"

#include <gtest/gtest.h>

namespace zenk::core {
namespace {

using key_table::PrefixShortcut;

// value() throws on a name that does not parse, so a misspelt key fails the test instead of
// binding something else.
keys::KeyCode key_named(const char* name) { return keys::key_string_lookup_string(name).value(); }

TEST(KeyTable, DefaultTableName) {
    using key_table::default_key_table_name;
    // In copy mode the second argument picks the table and the third is ignored. Outside it the
    // roles swap, and an empty or absent third argument falls back to root.
    EXPECT_EQ(default_key_table_name(true, "vi", "root"), "copy-mode-vi");
    EXPECT_EQ(default_key_table_name(true, "emacs", "root"), "copy-mode");
    EXPECT_EQ(default_key_table_name(true, std::nullopt, std::nullopt), "copy-mode");
    EXPECT_EQ(default_key_table_name(false, "vi", "mine"), "mine");
    EXPECT_EQ(default_key_table_name(false, "vi", ""), "root");
    EXPECT_EQ(default_key_table_name(false, "vi", std::nullopt), "root");
}

TEST(KeyTable, LookupFallsBackToAnyInTheSameTableOnly) {
    auto store = keys::KeyBindingStore::empty();
    auto commands = [](const char* text) {
        std::vector<std::string> words{text};
        return keys::parse_binding_command_tokens(words).value();
    };
    // c is bound only in prefix and Any only in root, so the miss on x in prefix would turn into a
    // hit if lookup went on to another table.
    store.add_binding("prefix", 'c', std::nullopt, false, commands("new-window"));
    store.add_binding("root", key_named("Any"), std::nullopt, false, commands("display-message any"));
    // A key with a flag finds the binding of the key without it.
    auto found = key_table::lookup_raw_key_table_binding(store, "prefix", 'c' | keys::flag::kImpliedMeta);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, 'c');
    EXPECT_FALSE(key_table::lookup_raw_key_table_binding(store, "prefix", 'x'));
    auto any = key_table::lookup_raw_key_table_binding(store, "root", 'x');
    ASSERT_TRUE(any);
    // The result carries the key it was bound under, not the x that was looked up.
    EXPECT_EQ(any->key, key_named("Any"));
    EXPECT_FALSE(key_table::lookup_raw_key_table_binding(store, "nowhere", 'x'));
}

TEST(KeyTable, ATableBindsTypedTextWithAPrintableKeyOrAny) {
    struct Case {
        std::vector<keys::KeyCode> bound;
        bool binds;
    };
    // Typed text means a printable character without modifiers, up to 0x10FFFF, or Any, which
    // matches them all. One such key is enough whatever else is bound, while Tab, Escape and DEL
    // are control characters and do not count.
    const std::pair<const char*, Case> cases[] = {
        {"nothing bound", {{}, false}},
        {"keys that type no text", {{key_named("C-a"), key_named("F1"), key_named("M-a"), 0x7F, key_named("Tab"),
                                      key_named("MouseDown1Pane"), key_named("User0"), key_named("Escape")},
                                     false}},
        {"a letter among them", {{key_named("C-a"), 'a', key_named("MouseDown1Pane")}, true}},
        {"space", {{' '}, true}},
        {"a character past ASCII", {{0xE9}, true}},
        {"the highest character", {{0x10FFFF, key_named("F1")}, true}},
        {"Any", {{key_named("Any"), key_named("C-a")}, true}},
        {"DEL alone", {{0x7F}, false}},
    };
    std::vector<std::string> words{"display-message x"};
    const auto commands = keys::parse_binding_command_tokens(words).value();
    for (const auto& [what, c] : cases) {
        // A new store for each case keeps a printable key from an earlier one out of the result.
        auto store = keys::KeyBindingStore::empty();
        for (const keys::KeyCode key : c.bound) store.add_binding("mine", key, std::nullopt, false, commands);
        EXPECT_EQ(key_table::binds_typed_text(store, "mine"), c.binds) << what;
    }
    EXPECT_FALSE(key_table::binds_typed_text(keys::KeyBindingStore::empty(), "nowhere"));
}

TEST(KeyTable, UnboundPrefixKeysAreDroppedButMouseMoves) {
    EXPECT_TRUE(key_table::should_drop_unbound_prefix_key("prefix", 'x'));
    EXPECT_TRUE(key_table::should_drop_unbound_prefix_key("prefix", key_named("MouseDown1Pane")));
    EXPECT_FALSE(key_table::should_drop_unbound_prefix_key("prefix", key_named("MouseMovePane")));
    EXPECT_FALSE(key_table::should_drop_unbound_prefix_key("root", 'x'));
}

TEST(KeyTable, PrefixShortcuts) {
    // A modifier or a capital makes a different key, so M-n and N have no shortcut, while the
    // implied Meta flag checked below is ignored.
    const std::pair<const char*, PrefixShortcut> cases[] = {
        {"n", PrefixShortcut::NextWindow}, {"p", PrefixShortcut::PreviousWindow},
        {"Right", PrefixShortcut::None},   {"Up", PrefixShortcut::None},  // their bindings select by direction
        {"M-n", PrefixShortcut::None},     {"N", PrefixShortcut::None},
    };
    for (const auto& [name, shortcut] : cases) {
        EXPECT_EQ(key_table::step03_prefix_binding(key_named(name)), shortcut) << name;
    }
    // Flags take no part: a decoded n with bit 51 is still n.
    EXPECT_EQ(key_table::step03_prefix_binding('n' | keys::flag::kImpliedMeta), PrefixShortcut::NextWindow);
}

TEST(KeyTable, ABindingIsTheDefaultUntilTheUserReplacesIt) {
    auto store = keys::KeyBindingStore::with_defaults();
    ASSERT_TRUE(store);
    const auto n = key_table::lookup_raw_key_table_binding(*store, "prefix", 'n');
    ASSERT_TRUE(n);
    EXPECT_TRUE(key_table::is_default_binding(*store, "prefix", *n));
    // The answer depends on the table name too: the same binding asked about under another table
    // is not a default.
    EXPECT_FALSE(key_table::is_default_binding(*store, "mine", *n));
    std::vector<std::string> words{"new-window"};
    store->add_binding("prefix", 'n', std::nullopt, false, keys::parse_binding_command_tokens(words).value());
    // Looked up again so the check sees the binding now stored, not the one found before the
    // replacement.
    const auto replaced = key_table::lookup_raw_key_table_binding(*store, "prefix", 'n');
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(key_table::is_default_binding(*store, "prefix", *replaced));
}

}  // namespace
}  // namespace zenk::core
