// Loading the default key tables: each embedded bind line is parsed with the
// command parser and its flags (-N note, -n root table, -r repeat, -T table)
// are read by a small interpreter.
#include "zenk/types/broken_invariant.hpp"

#include "default_binding_lines.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/keys/key_binding_store.hpp"

namespace zenk::core::keys {
namespace {

std::unexpected<CommandParseError> load_error(std::string message) {
    return std::unexpected(CommandParseError{1, std::move(message)});
}

// Reads the arguments from left to right and stores at most one binding. Flags count only before
// the key: the first word that is not a flag is taken as the key, the argument after it as the
// command list, and the function returns there without looking at what follows.
std::expected<void, CommandParseError> load_bind_command(KeyBindingStore& store,
                                                         const command_parser::ParsedCommand& command) {
    std::string table = "prefix";
    std::optional<std::string> note;
    bool repeat = false;
    const auto& args = command.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].is_block()) return load_error("bind-key missing key");
        const std::string& word = args[i].text();
        // Moves i onto the value it hands back, so the loop does not read that value again as a
        // flag or key. A block or the end of the arguments gives null and leaves i alone.
        auto next_word = [&]() -> const std::string* {
            if (i + 1 < args.size() && args[i + 1].is_text()) return &args[++i].text();
            return nullptr;
        };
        if (word == "-T") {
            const auto* value = next_word();
            if (value == nullptr) return load_error("bind-key missing -T key-table");
            table = *value;
        } else if (word.starts_with("-T")) {
            // Attached form: "-Troot" gives the table "root". The bare "-T" is matched above, so
            // the name here has at least one character.
            table = word.substr(2);
        } else if (word == "-n") {
            table = "root";
        } else if (word == "-N") {
            const auto* value = next_word();
            if (value == nullptr) return load_error("bind-key missing -N note");
            note = *value;
        } else if (word.starts_with("-N")) {
            note = word.substr(2);
        } else if (word == "-r") {
            repeat = true;
        } else if (word.size() >= 2 && word.starts_with('-')) {
            // A single "-" is too short for this branch and goes on to be looked up as the minus
            // key.
            return load_error("unsupported default bind-key flag: " + word);
        } else {
            auto key = key_string_lookup_string(word);
            if (!key) return load_error("unknown key: " + word);
            if (i + 1 >= args.size()) return load_error("default bind-key must include a command list");
            const auto& list = args[i + 1];
            ParsedCommands commands;
            if (list.is_block()) {
                commands = list.block();
            } else {
                // A text argument still has to be parsed, while a block already holds parsed
                // commands.
                auto parsed = command_parser::parse_command_string(list.text());
                if (!parsed) return std::unexpected(parsed.error());
                commands = std::move(*parsed);
            }
            store.add_binding(table, *key, std::move(note), repeat, std::move(commands));
            return {};
        }
    }
    return load_error("bind-key missing key");
}

}  // namespace

// Starts from empty() because the default constructor calls this function and would recurse.
std::expected<KeyBindingStore, CommandParseError> KeyBindingStore::with_defaults() {
    KeyBindingStore store = empty();
    for (auto line : kDefaultBindingLines) {
        auto parsed = command_parser::parse_command_string(line);
        if (!parsed) return std::unexpected(parsed.error());
        for (const auto& command : parsed->commands) {
            if (auto loaded = load_bind_command(store, command); !loaded) return std::unexpected(loaded.error());
        }
    }
    // The defaults are copied only after the last line is loaded, so they hold the final state of
    // each table; reset_binding restores keys from them.
    for (auto& [name, t] : store.tables_) {
        if (t.defaults.empty()) t.defaults = t.bindings;
    }
    return store;
}

KeyBindingStore::KeyBindingStore() {
    auto loaded = with_defaults();
    if (!loaded) {
        throw BrokenInvariant("embedded default bindings must parse: " + loaded.error().message);
    }
    *this = std::move(*loaded);
}

}  // namespace zenk::core::keys
