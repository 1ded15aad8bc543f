// The small steps of key dispatch that need no server: which key table a
// client starts from for a pane, a binding lookup with its table's `Any`
// binding as fallback, whether a table takes typed text, the keys that are
// dropped when the prefix table has no binding for them, and the built-in
// window moves of the prefix table's n and p.
//
// Pure functions; the lookup reads the store it is given (external
// synchronization: the server state's lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/core/keys/key_code.hpp"

namespace zenk::core::key_table {

// The table a key starts in for a pane: in copy mode "copy-mode-vi" when
// `mode_keys` is "vi", else "copy-mode"; otherwise the `key-table` option,
// or "root" when it is unset or empty.
std::string default_key_table_name(bool in_copy_mode, std::optional<std::string_view> mode_keys,
                                   std::optional<std::string_view> key_table);

// The binding of `key` in `table`, else the table's binding of `Any`; never
// a binding of another table (falling back to "root" is the dispatcher's).
std::optional<keys::KeyBinding> lookup_raw_key_table_binding(const keys::KeyBindingStore& store,
                                                             std::string_view table, keys::KeyCode key);

// Whether `key` is what typing a printable character gives: the character
// without modifiers.
bool is_typed_text_key(keys::KeyCode key);

// Whether typed text can find a binding in `table`: it binds a printable
// character without modifiers, or takes any key with its `Any` binding.
bool binds_typed_text(const keys::KeyBindingStore& store, std::string_view table);

// True for every key but mouse moves in the "prefix" table.
bool should_drop_unbound_prefix_key(std::string_view table, keys::KeyCode key);

enum class PrefixShortcut : std::uint8_t { NextWindow = 2, PreviousWindow = 3, None = 4 };

// The built-in move that stands in for the default binding of a prefix-table
// key: n and p the next and previous window. Modifiers count (M-n is no
// shortcut), flags do not. The arrows have none: their bindings select the
// pane in their direction.
PrefixShortcut step03_prefix_binding(keys::KeyCode key);

// Whether `binding` is the default binding of its key in `table` (one the
// user has not replaced).
bool is_default_binding(const keys::KeyBindingStore& store, std::string_view table, const keys::KeyBinding& binding);

}  // namespace zenk::core::key_table
