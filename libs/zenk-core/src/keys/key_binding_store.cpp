/*
 * Keeps key bindings in named tables, lists them in sorted order for display, and turns the
 * arguments of a bind command into a command list. A table holds its current bindings next to a
 * default set, which resetting a key copies from. Keys are normalized before they are stored or
 * looked up, so different spellings of one key meet in the same entry. Removing, resetting and
 * unreferencing end in clean_up, which drops a table once nothing holds it, and both clean_up and
 * table_mut bump the generation counter.
 */
#include "zenk/core/keys/key_binding_store.hpp"

#include <algorithm>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/utf8/utf8_config.hpp"

namespace zenk::core::keys {
namespace {

std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

KeyBindingDisplay make_display(const std::string& table, const KeyBinding& binding) {
    return KeyBindingDisplay{table, binding, key_string_lookup_key(binding.key, false),
                             binding.commands.to_command_string()};
}

// Needs only operator<, and gives -1, 0 or 1, so that several comparisons can be chained on a zero
// result.
template <class T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::optional<KeyBindingSortOrder> parse_sort_order(std::string_view word) {
    const auto lowered = ascii_lowered(word);
    if (lowered == "key" || lowered == "index") return KeyBindingSortOrder::Key;
    if (lowered == "modifier") return KeyBindingSortOrder::Modifier;
    if (lowered == "name" || lowered == "title") return KeyBindingSortOrder::Name;
    return std::nullopt;
}

const KeyBindingTable* KeyBindingStore::table(std::string_view name) const {
    auto it = tables_.find(name);
    return it == tables_.end() ? nullptr : &it->second;
}

// Finds the table or creates it with no references. The counter moves before the lookup, so a call
// counts as a change even when the caller then alters nothing.
KeyBindingTable& KeyBindingStore::table_mut(std::string_view name) {
    // Every change goes through here or through clean_up.
    generation_.bump();
    auto it = tables_.find(name);
    if (it == tables_.end()) {
        it = tables_.emplace(std::string(name), KeyBindingTable{std::string(name), 0, {}, {}}).first;
    }
    return it->second;
}

// Erases the table only when it has no references, no bindings and no defaults. A table with
// defaults therefore survives being emptied, and reset_binding can still bring its keys back.
// Iterators and references into the table must not be used after this call.
void KeyBindingStore::clean_up(std::string_view name) {
    generation_.bump();
    auto it = tables_.find(name);
    if (it == tables_.end()) return;
    const auto& t = it->second;
    if (t.references == 0 && t.bindings.empty() && t.defaults.empty()) tables_.erase(it);
}

// Takes one reference, to be given back through unref_table. The bool tells whether the table was
// created by this call; without create, a missing table gives no result.
std::optional<std::pair<std::string, bool>> KeyBindingStore::get_table(std::string_view name, bool create) {
    auto it = tables_.find(name);
    if (it != tables_.end()) {
        // Stops at the maximum: wrapping to 0 would let clean_up erase a table that is still in
        // use.
        if (it->second.references != UINT64_MAX) ++it->second.references;
        return std::pair{it->second.name, false};
    }
    if (!create) return std::nullopt;
    auto& t = table_mut(name);
    t.references = 1;
    return std::pair{t.name, true};
}

void KeyBindingStore::unref_table(std::string_view name) {
    auto it = tables_.find(name);
    if (it == tables_.end()) return;
    if (it->second.references > 0) --it->second.references;
    clean_up(name);
}

// Works in two ways. With commands, the whole binding is replaced, including its note and repeat
// flag. Without them, an existing binding is edited: a given note replaces the old one, repeat can
// be switched on but not off, and false means there was no binding to edit.
bool KeyBindingStore::add_binding(std::string_view table, KeyCode key, std::optional<std::string> note, bool repeat,
                                  std::optional<ParsedCommands> commands) {
    key = normalize_binding_key(key);
    auto& t = table_mut(table);
    if (commands) {
        t.bindings.insert_or_assign(key, KeyBinding{key, std::move(*commands), std::move(note), repeat});
        return true;
    }
    auto it = t.bindings.find(key);
    if (it == t.bindings.end()) return false;
    if (note) it->second.note = std::move(note);
    if (repeat) it->second.repeat = true;
    return true;
}

// The pointer leads into the store, so it must not be kept across a change to it.
const KeyBinding* KeyBindingStore::get_binding(std::string_view table, KeyCode key) const {
    const auto* t = this->table(table);
    if (t == nullptr) return nullptr;
    auto it = t->bindings.find(normalize_binding_key(key));
    return it == t->bindings.end() ? nullptr : &it->second;
}

bool KeyBindingStore::remove_binding(std::string_view table, KeyCode key) {
    auto it = tables_.find(table);
    if (it == tables_.end()) return false;
    bool removed = it->second.bindings.erase(normalize_binding_key(key)) > 0;
    clean_up(table);
    return removed;
}

// A key with a default gets a copy of it back; a key without one was added later and is erased.
void KeyBindingStore::reset_binding(std::string_view table, KeyCode key) {
    auto it = tables_.find(table);
    if (it == tables_.end()) return;
    key = normalize_binding_key(key);
    auto& t = it->second;
    if (auto d = t.defaults.find(key); d != t.defaults.end()) {
        t.bindings.insert_or_assign(key, d->second);
    } else {
        t.bindings.erase(key);
    }
    clean_up(table);
}

// Returns whether there were bindings to clear, not whether the table is gone: references or
// defaults keep the emptied table in place.
bool KeyBindingStore::remove_table(std::string_view name) {
    auto it = tables_.find(name);
    if (it == tables_.end()) return false;
    bool had = !it->second.bindings.empty();
    it->second.bindings.clear();
    clean_up(name);
    return had;
}

std::vector<KeyBindingDisplay> KeyBindingStore::list_bindings(std::optional<std::string_view> table,
                                                              KeyBindingSortOrder order, bool reversed) const {
    std::vector<KeyBindingDisplay> displays;
    if (table) {
        if (const auto* t = this->table(*table)) {
            for (const auto& [key, binding] : t->bindings) displays.push_back(make_display(t->name, binding));
        }
    } else {
        for (const auto& [name, t] : tables_) {
            for (const auto& [key, binding] : t.bindings) displays.push_back(make_display(t.name, binding));
        }
    }
    auto compare = [&](const KeyBindingDisplay& a, const KeyBindingDisplay& b) {
        const KeyCode ka = a.binding.key, kb = b.binding.key;
        int result = 0;
        switch (order) {
        case KeyBindingSortOrder::Key: result = three_way(ka, kb); break;
        case KeyBindingSortOrder::Modifier: result = three_way(ka & kModifierMask, kb & kModifierMask); break;
        case KeyBindingSortOrder::Name: result = three_way(ascii_lowered(a.table), ascii_lowered(b.table)); break;
        }
        // Ties fall back to the table name and then to the key, so Modifier order, for example,
        // groups equal modifiers by table.
        if (result == 0) result = three_way(ascii_lowered(a.table), ascii_lowered(b.table));
        if (result == 0) result = three_way(ka, kb);
        // Reversing turns the tie-breaks round too. Equal entries give false both ways, which
        // std::stable_sort requires.
        return reversed ? result > 0 : result < 0;
    };
    std::stable_sort(displays.begin(), displays.end(), compare);
    return displays;
}

bool KeyBindingStore::has_repeat(std::span<const KeyBindingDisplay> displays) {
    return std::any_of(displays.begin(), displays.end(), [](const auto& d) { return d.binding.repeat; });
}

std::size_t KeyBindingStore::key_table_width(std::span<const KeyBindingDisplay> displays) {
    std::size_t width = 0;
    for (const auto& d : displays) width = std::max(width, text_width(d.table, Utf8Config::defaults()));
    return width;
}

std::size_t KeyBindingStore::key_string_width(std::span<const KeyBindingDisplay> displays) {
    std::size_t width = 0;
    for (const auto& d : displays) width = std::max(width, text_width(d.key_text, Utf8Config::defaults()));
    return width;
}

// A single block is used as it is. Otherwise the arguments are cut into commands at semicolons,
// and names are looked up once the whole list has been collected.
std::expected<ParsedCommands, CommandParseError> parse_binding_command_arguments(
    std::span<const command_parser::CommandArgument> arguments) {
    const command_parser::CommandParser parser;
    if (arguments.size() == 1 && arguments.front().is_block()) {
        return parser.expand_and_lookup(arguments.front().block(), false);
    }
    ParsedCommands commands;
    std::vector<command_parser::CommandArgument> pending;
    auto finish = [&]() -> std::expected<void, CommandParseError> {
        // Nothing pending is not an error, so a leading, doubled or trailing ";" adds no empty
        // command.
        if (pending.empty()) return {};
        auto command = command_parser::command_from_arguments(std::move(pending), 1);
        // A moved-from vector has unspecified contents; clearing it makes it ready for the next
        // command.
        pending.clear();
        if (!command) return std::unexpected(command.error());
        commands.push_command(std::move(*command));
        return {};
    };
    for (const auto& argument : arguments) {
        if (argument.is_block()) {
            pending.push_back(argument);
            continue;
        }
        const std::string& word = argument.text();
        if (word == ";") {
            if (auto done = finish(); !done) return std::unexpected(done.error());
        } else if (word.ends_with("\\;")) {
            // An escaped semicolon is text: "a\;" becomes "a;" and the command goes on. This must
            // be tested before the plain ending, which would match as well.
            pending.push_back(command_parser::CommandArgument::text(word.substr(0, word.size() - 2) + ";"));
        } else if (word.size() > 1 && word.ends_with(';')) {
            // "next;" adds the word "next" and then ends the command.
            pending.push_back(command_parser::CommandArgument::text(word.substr(0, word.size() - 1)));
            if (auto done = finish(); !done) return std::unexpected(done.error());
        } else {
            pending.push_back(argument);
        }
    }
    if (auto done = finish(); !done) return std::unexpected(done.error());
    return parser.expand_and_lookup(std::move(commands), false);
}

std::expected<ParsedCommands, CommandParseError> parse_binding_command_tokens(std::span<const std::string> words) {
    // One word is parsed as a complete command string; several words are taken as already split
    // and become one text argument apiece.
    if (words.size() == 1) return command_parser::parse_command_string(words[0]);
    std::vector<command_parser::CommandArgument> arguments;
    arguments.reserve(words.size());
    for (const auto& word : words) arguments.push_back(command_parser::CommandArgument::text(word));
    return parse_binding_command_arguments(arguments);
}

}  // namespace zenk::core::keys
