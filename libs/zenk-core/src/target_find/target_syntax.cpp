/*
 * Splits target text into optional session, window and pane parts, rewrites brace tokens to their
 * plain forms, and looks up which kinds of target a command takes. Parsing is purely lexical:
 * nothing checks that a part names something that exists, and a part that is set but empty differs
 * from one that is absent. Tokens are mapped on parts that have already been split, so parsing
 * comes first. The window and pane parts are views, so the parsed text must outlive them. The
 * command lookup stands apart from the parsing and reads a constant table.
 */
#include "zenk/core/target_find/target_syntax.hpp"

#include <array>
#include <utility>

#include "zenk/proto/command_names.hpp"

namespace zenk::core::target_find {

// A colon outranks everything else, then a leading $, % or @, and type is consulted only when
// neither is present. Only the first colon and the first period after it split, so "a:b.c.d" gives
// session "a", window "b" and pane "c.d".
TargetParts TargetParts::parse(std::string_view text, TargetType type) {
    TargetParts parts;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        parts.had_colon = true;
        parts.session = text.substr(0, colon);
        // The period is searched for only after the colon, which leaves periods in the session
        // name alone: "my.app:1" gives session "my.app", window "1" and no pane.
        const std::string_view rest = text.substr(colon + 1);
        if (const auto period = rest.find('.'); period != std::string_view::npos) {
            parts.window = rest.substr(0, period);
            parts.pane = rest.substr(period + 1);
            parts.had_period = true;
        } else {
            parts.window = rest;
        }
        return parts;
    }
    // The prefixed forms take the whole text whatever type was asked for, so "%3.1" becomes one
    // pane part and had_period is not set.
    if (text.starts_with('$')) {
        parts.session = text;
        return parts;
    }
    if (text.starts_with('%')) {
        parts.pane = text;
        return parts;
    }
    if (text.starts_with('@')) {
        parts.window = text;
        return parts;
    }
    // The same plain text splits differently by type: "1.2" is window "1" and pane "2" for a pane
    // target, but a single name, period included, for a session or window target.
    switch (type) {
    case TargetType::Session:
        parts.session = text;
        break;
    case TargetType::Window:
        parts.window = text;
        break;
    case TargetType::Pane:
        // For ".2" the window part is set but empty, while for "2" it stays unset; later steps can
        // tell the two apart, also through had_period.
        if (const auto period = text.find('.'); period != std::string_view::npos) {
            parts.window = text.substr(0, period);
            parts.pane = text.substr(period + 1);
            parts.had_period = true;
        } else {
            parts.pane = text;
        }
        break;
    }
    return parts;
}

namespace {

using Token = std::pair<std::string_view, std::string_view>;

constexpr std::array<Token, 5> kWindowTokens{{
    {"{start}", "^"},
    {"{end}", "$"},
    {"{last}", "!"},
    {"{next}", "+"},
    {"{previous}", "-"},
}};

// Kept apart from the window table because the sets differ: {start} and {end} are not translated
// in a pane part, and the edge and corner names just lose their braces.
constexpr std::array<Token, 11> kPaneTokens{{
    {"{last}", "!"},
    {"{next}", "+"},
    {"{previous}", "-"},
    {"{top}", "top"},
    {"{bottom}", "bottom"},
    {"{left}", "left"},
    {"{right}", "right"},
    {"{top-left}", "top-left"},
    {"{top-right}", "top-right"},
    {"{bottom-left}", "bottom-left"},
    {"{bottom-right}", "bottom-right"},
}};

// Only a part that equals a token as a whole is replaced: "{next}" becomes "+", while "{next}2"
// stays as written. An absent part stays absent.
template <std::size_t N>
void map_part(std::optional<std::string_view>& part, const std::array<Token, N>& tokens) {
    if (!part) return;
    for (const auto& [token, plain] : tokens) {
        if (*part == token) {
            // The new view points at a string literal, so it no longer depends on the parsed text.
            part = plain;
            return;
        }
    }
}

struct MetadataRow {
    proto::CommandId command;
    CommandTargetMetadata metadata;
};

constexpr TargetLookupSpec source(TargetType type, LookupFlags flags = 0) {
    return {'s', type, flags};
}
constexpr TargetLookupSpec target(TargetType type, LookupFlags flags = 0) {
    return {'t', type, flags};
}

constexpr auto S = TargetType::Session;
constexpr auto W = TargetType::Window;
constexpr auto P = TargetType::Pane;

using C = proto::CommandId;

// The first lookup in a row is the source, nullopt when the command has none, and the second is
// the target. The size is spelled out: a row beyond 54 fails to compile until the number is
// raised, while a number that is too high leaves value-initialised rows that a lookup could match.
const std::array<MetadataRow, 54> kMetadata{{
    {C::BreakPane, {source(P), target(W, kWindowIndex)}},
    {C::CapturePane, {std::nullopt, target(P)}},
    {C::ClearHistory, {std::nullopt, target(P)}},
    {C::ClockMode, {std::nullopt, target(P)}},
    {C::CopyMode, {source(P), target(P)}},
    {C::DisplayMessage, {std::nullopt, target(P, kCanFail)}},
    {C::DisplayPanes, {std::nullopt, target(S)}},
    {C::HasSession, {std::nullopt, target(S)}},
    {C::IfShell, {std::nullopt, target(P, kCanFail)}},
    {C::JoinPane, {source(P, kSourceTarget), target(P)}},
    {C::KillPane, {std::nullopt, target(P)}},
    {C::KillSession, {std::nullopt, target(S)}},
    {C::KillWindow, {std::nullopt, target(W)}},
    {C::LastPane, {std::nullopt, target(W)}},
    {C::LastWindow, {std::nullopt, target(S)}},
    {C::LinkWindow, {source(W), target(W, kWindowIndex)}},
    {C::ListPanes, {std::nullopt, target(W)}},
    {C::ListWindows, {std::nullopt, target(S)}},
    {C::MovePane, {source(P, kSourceTarget), target(P)}},
    {C::MoveWindow, {source(W), target(W, kWindowIndex)}},
    {C::NewWindow, {std::nullopt, target(W, kWindowIndex)}},
    {C::NextLayout, {std::nullopt, target(W)}},
    {C::NextWindow, {std::nullopt, target(S)}},
    {C::PasteBuffer, {std::nullopt, target(P)}},
    {C::PipePane, {std::nullopt, target(P)}},
    {C::PreviousLayout, {std::nullopt, target(W)}},
    {C::PreviousWindow, {std::nullopt, target(S)}},
    {C::RenameSession, {std::nullopt, target(S)}},
    {C::RenameWindow, {std::nullopt, target(W)}},
    {C::ResizePane, {std::nullopt, target(P)}},
    {C::ResizeWindow, {std::nullopt, target(W)}},
    {C::RespawnPane, {std::nullopt, target(P)}},
    {C::RespawnWindow, {std::nullopt, target(W)}},
    {C::RotateWindow, {std::nullopt, target(W)}},
    {C::RunShell, {std::nullopt, target(P, kCanFail)}},
    {C::SelectLayout, {std::nullopt, target(W)}},
    {C::SelectPane, {std::nullopt, target(P)}},
    {C::SelectWindow, {std::nullopt, target(W)}},
    {C::SendKeys, {std::nullopt, target(P)}},
    {C::SendPrefix, {std::nullopt, target(P)}},
    {C::SetEnvironment, {std::nullopt, target(S, kCanFail)}},
    {C::SetHook, {std::nullopt, target(P, kCanFail)}},
    {C::SetOption, {std::nullopt, target(S, kCanFail)}},
    {C::SetWindowOption, {std::nullopt, target(W, kCanFail)}},
    {C::ShowEnvironment, {std::nullopt, target(S, kCanFail)}},
    {C::ShowHooks, {std::nullopt, target(P, kCanFail)}},
    {C::ShowOptions, {std::nullopt, target(P, kCanFail)}},
    {C::ShowWindowOptions, {std::nullopt, target(W, kCanFail)}},
    {C::SourceFile, {std::nullopt, target(P, kCanFail)}},
    {C::SplitWindow, {std::nullopt, target(P)}},
    {C::SwapPane, {source(P, kSourceTarget), target(P)}},
    {C::SwapWindow, {source(W, kSourceTarget), target(W)}},
    {C::SwitchClient, {std::nullopt, target(S, kPreferUnattached)}},
    {C::UnlinkWindow, {std::nullopt, target(W)}},
}};

}  // namespace

// The session part is not mapped. The parts come in by value, so the caller's own copy keeps the
// tokens as typed.
TargetParts TargetParts::map_tokens(TargetParts parts) {
    map_part(parts.window, kWindowTokens);
    map_part(parts.pane, kPaneTokens);
    return parts;
}

// Scans from the top and the first match wins, so a second row for the same command would have no
// effect.
std::optional<CommandTargetMetadata> command_target_metadata(proto::CommandId command) {
    for (const auto& row : kMetadata) {
        if (row.command == command) return row.metadata;
    }
    return std::nullopt;
}

// An unknown name and a known command without a row both give nullopt, so callers cannot tell them
// apart here.
std::optional<CommandTargetMetadata> command_target_metadata(std::string_view command_name) {
    const auto command = proto::find_command(command_name);
    if (!command) return std::nullopt;
    return command_target_metadata(*command);
}

}  // namespace zenk::core::target_find
