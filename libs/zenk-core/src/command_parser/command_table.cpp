/*
 * Holds the static table of commands and resolves a typed name to one entry. Exact aliases are
 * tried first, then full names, then a prefix that fits a single command; anything else becomes an
 * error. Returned pointers and spans refer to static storage, so callers need not manage their
 * lifetime.
 */
#include "zenk/core/command_parser/command_table.hpp"

#include <array>
#include <vector>

#include "zenk/proto/command_names.hpp"

namespace zenk::core::command_parser {

namespace {

constexpr auto kCommands = std::to_array<CommandEntry>({
#define ZENK_COMMAND(Id, name, alias, synopsis) {name, alias},
#include "zenk/proto/command_list.def"
});
static_assert(kCommands.size() == proto::kCommandCount);

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

std::span<const CommandAlias> default_command_aliases() {
    static const std::array<CommandAlias, 6> aliases{{
        {"split-pane", "split-window"},
        {"splitp", "split-window"},
        {"server-info", "show-messages -JT"},
        {"info", "show-messages -JT"},
        {"choose-window", "choose-tree -w"},
        {"choose-session", "choose-tree -s"},
    }};
    return aliases;
}

std::expected<const CommandEntry*, CommandParseError> lookup_command_at(std::string_view name,
                                                                        std::size_t line) {
    for (const auto& entry : kCommands) {
        // The empty check keeps an empty name from matching a command that has no alias.
        if (!entry.alias.empty() && entry.alias == name) return &entry;
    }
    const CommandEntry* candidate = nullptr;
    std::size_t candidates = 0;
    for (const auto& entry : kCommands) {
        if (entry.name.size() < name.size()) continue;
        // An exact name returns even after prefix candidates were counted, so a name that is also
        // the start of longer ones is not ambiguous.
        if (entry.name == name) return &entry;
        if (entry.name.starts_with(name)) {
            candidate = &entry;
            ++candidates;
        }
    }
    if (candidates == 1) return candidate;
    if (candidates == 0) {
        return std::unexpected(CommandParseError{line, "unknown command: " + std::string(name)});
    }
    std::string message = "ambiguous command: " + std::string(name) + ", could be: ";
    bool first = true;
    for (const auto& entry : kCommands) {
        if (!entry.name.starts_with(name)) continue;
        if (!first) message += ", ";
        message += entry.name;
        first = false;
    }
    return std::unexpected(CommandParseError{line, std::move(message)});
}

std::expected<const CommandEntry*, CommandParseError> lookup_command(std::string_view name) {
    return lookup_command_at(name, 0);
}

}  // namespace zenk::core::command_parser
