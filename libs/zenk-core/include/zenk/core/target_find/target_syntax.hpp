// Target strings: how "work:2.1" and its shorter forms split into session,
// window and pane parts, the brace tokens that stand for plain forms
// ("{next}" is "+"), the lookup flags that steer resolution, and the table
// that tells which kind of target each command's -s and -t expect.
//
// Pure functions over borrowed text: parts are views into the target string
// (or into constant text for mapped tokens). Safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zenk::proto {
enum class CommandId : std::uint8_t;
}

namespace zenk::core::target_find {

// The kind of target a command expects; values as on the wire.
enum class TargetType : std::uint8_t { Session = 0, Window = 1, Pane = 2 };

// Lookup flags passed with every resolution.
using LookupFlags = std::uint8_t;
// When a default session must be chosen, prefer never-attached sessions.
inline constexpr LookupFlags kPreferUnattached = 0x01;
// The window part names an index that may not exist yet; no pane part allowed.
inline constexpr LookupFlags kWindowIndex = 0x04;
// Carried for the sources of join-pane, move-pane, swap-pane and swap-window;
// resolution gives it no effect.
inline constexpr LookupFlags kSourceTarget = 0x08;
// Set by a leading "=" on the session part: exact name only.
inline constexpr LookupFlags kExactSession = 0x10;
// Set by a leading "=" on the window part: exact name only.
inline constexpr LookupFlags kExactWindow = 0x20;
// Carried for commands whose target may be omitted freely; no effect here.
inline constexpr LookupFlags kCanFail = 0x40;

struct TargetParts {
    std::optional<std::string_view> session;
    std::optional<std::string_view> window;
    std::optional<std::string_view> pane;
    bool had_colon = false;
    bool had_period = false;

    // Splits a target string for the expected type. Never fails.
    static TargetParts parse(std::string_view text, TargetType type);
    // Replaces the brace tokens of the window and pane parts by their plain
    // forms ("{end}" → "$", "{top-left}" → "top-left"). Never fails.
    static TargetParts map_tokens(TargetParts parts);

    friend bool operator==(const TargetParts&, const TargetParts&) = default;
};

// One entry of the command target table.
struct TargetLookupSpec {
    char flag = 't';  // 's' or 't'
    TargetType type = TargetType::Session;
    LookupFlags flags = 0;

    friend bool operator==(const TargetLookupSpec&, const TargetLookupSpec&) = default;
};

struct CommandTargetMetadata {
    std::optional<TargetLookupSpec> source;  // -s
    std::optional<TargetLookupSpec> target;  // -t

    friend bool operator==(const CommandTargetMetadata&, const CommandTargetMetadata&) = default;
};

// The target kinds of a command; none for commands without targets. By name:
// the canonical name only (none for aliases and abbreviations).
std::optional<CommandTargetMetadata> command_target_metadata(proto::CommandId command);
std::optional<CommandTargetMetadata> command_target_metadata(std::string_view command_name);

}  // namespace zenk::core::target_find
