#include "zenk/core/keys/key_table.hpp"

namespace zenk::core::key_table {

std::string default_key_table_name(bool in_copy_mode, std::optional<std::string_view> mode_keys,
                                   std::optional<std::string_view> key_table) {
    if (in_copy_mode) return mode_keys == "vi" ? "copy-mode-vi" : "copy-mode";
    if (!key_table || key_table->empty()) return "root";
    return std::string(*key_table);
}

std::optional<keys::KeyBinding> lookup_raw_key_table_binding(const keys::KeyBindingStore& store,
                                                             std::string_view table, keys::KeyCode key) {
    if (const keys::KeyBinding* binding = store.get_binding(table, key)) return *binding;
    if (const keys::KeyBinding* any = store.get_binding(table, keys::special_key(keys::SpecialKey::Any))) return *any;
    return std::nullopt;
}

bool is_typed_text_key(keys::KeyCode key) {
    if ((key & keys::kModifierMask) != 0) return false;
    const keys::KeyCode character = key & keys::kKeyMask;
    return character >= 0x20 && character != 0x7F && character < keys::kUserBase;
}

bool binds_typed_text(const keys::KeyBindingStore& store, std::string_view table) {
    // Asked for every run of typed text, of a table that holds the mouse
    // bindings: the codes are looked up, not walked. A stored code has no
    // flag byte, so a typed-text key is a code from space up to the user
    // keys; only codes with the bits above the flag byte set (none are
    // made) are looked at one by one.
    const keys::KeyBindingTable* found = store.table(table);
    if (found == nullptr) return false;
    const auto& bindings = found->bindings;
    if (bindings.contains(keys::normalize_binding_key(keys::special_key(keys::SpecialKey::Any)))) return true;
    for (auto it = bindings.lower_bound(0x20); it != bindings.end() && it->first < keys::kUserBase; ++it) {
        if (it->first != 0x7F) return true;
    }
    for (auto it = bindings.lower_bound(keys::KeyCode{1} << 56); it != bindings.end(); ++it) {
        if (is_typed_text_key(it->first)) return true;
    }
    return false;
}

bool should_drop_unbound_prefix_key(std::string_view table, keys::KeyCode key) {
    return table == "prefix" && !keys::key_code_is_mouse_move(key);
}

PrefixShortcut step03_prefix_binding(keys::KeyCode key) {
    constexpr keys::KeyCode kLow48 = (1ull << 48) - 1;
    struct Shortcut {
        keys::KeyCode key;
        PrefixShortcut shortcut;
    };
    static constexpr Shortcut kShortcuts[] = {
        {'n', PrefixShortcut::NextWindow},
        {'p', PrefixShortcut::PreviousWindow},
    };
    for (const Shortcut& s : kShortcuts) {
        if ((key & kLow48) == s.key) return s.shortcut;
    }
    return PrefixShortcut::None;
}

bool is_default_binding(const keys::KeyBindingStore& store, std::string_view table, const keys::KeyBinding& binding) {
    const keys::KeyBindingTable* found = store.table(table);
    if (found == nullptr) return false;
    const auto standard = found->defaults.find(keys::normalize_binding_key(binding.key));
    return standard != found->defaults.end() && standard->second == binding;
}

}  // namespace zenk::core::key_table
