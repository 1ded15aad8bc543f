// The command table: every command of the command language as an identifier
// (`CommandId`), with its name, its short alias and the synopsis that
// list-commands prints. The one list of command names; everything that
// enumerates commands (the command language's lookup, the command line's
// commands, the queue's switch, the wire catalogue's command texts) is
// generated from command_list.def or keyed by `CommandId`.
//
// Constant data and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zenk::proto {

enum class CommandId : std::uint8_t {
#define ZENK_COMMAND(Id, name, alias, synopsis) Id,
#include "zenk/proto/command_list.def"
};

struct CommandNames {
    std::string_view name;   // "attach-session"
    std::string_view alias;  // "attach"; empty when the command has none
};

namespace detail {
inline constexpr auto kCommandNames = std::to_array<CommandNames>({
#define ZENK_COMMAND(Id, name, alias, synopsis) {name, alias},
#include "zenk/proto/command_list.def"
});
}  // namespace detail

inline constexpr std::size_t kCommandCount = detail::kCommandNames.size();

constexpr std::string_view command_name(CommandId id) {
    return detail::kCommandNames[static_cast<std::size_t>(id)].name;
}
constexpr std::string_view command_alias(CommandId id) {
    return detail::kCommandNames[static_cast<std::size_t>(id)].alias;
}
// The command at `index` of the table (command_list.def's order).
// REQUIRES: index < kCommandCount.
constexpr CommandId command_at(std::size_t index) { return static_cast<CommandId>(index); }

// The command whose name is exactly `name` (no alias, no prefix).
constexpr std::optional<CommandId> find_command(std::string_view name) {
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (detail::kCommandNames[i].name == name) return command_at(i);
    }
    return std::nullopt;
}

// The arguments part of list-commands' line: "(alias) " when the command has
// an alias, then its synopsis ("[-aC] [-t target-session]").
std::string_view command_usage(CommandId id);

}  // namespace zenk::proto
