// KeyBindingStore: the server's key tables ("root", "prefix", "copy-mode",
// "copy-mode-vi" and any a user names). Each table maps a key code to a
// parsed command list with an optional note and a repeat flag, keeps its
// default bindings so one key can be reset, and counts the holders that use
// it; a table nobody uses that has no bindings and no defaults disappears.
//
// Key codes are stored with their flag byte cleared, so flags never split one
// key into several bindings.
//
// No lock of its own: external synchronization required (the server state's
// lock).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenk/types/change_generation.hpp"
#include "zenk/core/command_parser/parse_error.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/keys/key_code.hpp"

namespace zenk::core::keys {

using command_parser::CommandParseError;
using command_parser::ParsedCommands;

struct KeyBinding {
    KeyCode key = 0;
    ParsedCommands commands;
    std::optional<std::string> note;
    bool repeat = false;

    friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

struct KeyBindingTable {
    std::string name;
    std::uint64_t references = 0;
    std::map<KeyCode, KeyBinding> bindings;
    std::map<KeyCode, KeyBinding> defaults;
};

struct KeyBindingDisplay {
    std::string table;
    KeyBinding binding;
    std::string key_text;
    std::string command_text;
};

enum class KeyBindingSortOrder { Key, Modifier, Name };

// "key"/"index", "modifier", "name"/"title" (ASCII case ignored).
std::optional<KeyBindingSortOrder> parse_sort_order(std::string_view word);

// Clears the flag byte of a key code.
constexpr KeyCode normalize_binding_key(KeyCode key) { return key & 0xFF00FFFFFFFFFFFFull; }

class KeyBindingStore {
public:
    // An empty store (no tables).
    static KeyBindingStore empty() { return KeyBindingStore(Empty{}); }
    // The store with the default tables loaded from the embedded bind lines.
    static std::expected<KeyBindingStore, CommandParseError> with_defaults();
    // with_defaults; the embedded lines always load (a failure is a broken
    // invariant: "embedded default bindings must parse").
    KeyBindingStore();

    const KeyBindingTable* table(std::string_view name) const;
    // A reference to the table (created when `create`): its name and
    // whether it was created; none when missing and not created.
    std::optional<std::pair<std::string, bool>> get_table(std::string_view name, bool create);
    void unref_table(std::string_view name);

    bool add_binding(std::string_view table, KeyCode key, std::optional<std::string> note, bool repeat,
                     std::optional<ParsedCommands> commands);
    const KeyBinding* get_binding(std::string_view table, KeyCode key) const;
    bool remove_binding(std::string_view table, KeyCode key);
    void reset_binding(std::string_view table, KeyCode key);
    bool remove_table(std::string_view name);

    std::vector<KeyBindingDisplay> list_bindings(std::optional<std::string_view> table, KeyBindingSortOrder order,
                                                 bool reversed) const;

    static bool has_repeat(std::span<const KeyBindingDisplay> displays);
    static std::size_t key_table_width(std::span<const KeyBindingDisplay> displays);
    static std::size_t key_string_width(std::span<const KeyBindingDisplay> displays);

    const std::map<std::string, KeyBindingTable, std::less<>>& tables() const { return tables_; }

    // Changes with every change of a table or binding: what was worked out
    // from the bindings holds while this stays the same.
    std::uint64_t generation() const { return generation_.value(); }

private:
    struct Empty {};
    explicit KeyBindingStore(Empty) {}
    KeyBindingTable& table_mut(std::string_view name);
    void clean_up(std::string_view name);

    std::map<std::string, KeyBindingTable, std::less<>> tables_;
    ChangeGeneration generation_;
};

// The command words of a bind-key line: one word is parsed as a whole
// command string; several are split at ";" into commands, then aliases and
// command names are resolved.
std::expected<ParsedCommands, CommandParseError> parse_binding_command_tokens(std::span<const std::string> words);
// The same over parsed arguments, where braced blocks may stand among the
// words: a block alone is the command list itself (as in the default
// tables); otherwise a block is an argument of the command it follows.
std::expected<ParsedCommands, CommandParseError> parse_binding_command_arguments(
    std::span<const command_parser::CommandArgument> arguments);

}  // namespace zenk::core::keys
