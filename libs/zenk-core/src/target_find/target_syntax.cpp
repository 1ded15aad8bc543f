#include "zenk/core/target_find/target_syntax.hpp"

#include <array>
#include <utility>

namespace zenk::core::target_find {

TargetParts TargetParts::parse(std::string_view text, TargetType type) {
    TargetParts parts;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        parts.had_colon = true;
        parts.session = text.substr(0, colon);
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
    switch (type) {
    case TargetType::Session:
        parts.session = text;
        break;
    case TargetType::Window:
        parts.window = text;
        break;
    case TargetType::Pane:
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

template <std::size_t N>
void map_part(std::optional<std::string_view>& part, const std::array<Token, N>& tokens) {
    if (!part) return;
    for (const auto& [token, plain] : tokens) {
        if (*part == token) {
            part = plain;
            return;
        }
    }
}

struct MetadataRow {
    std::string_view command;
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

const std::array<MetadataRow, 45> kMetadata{{
    {"break-pane", {source(P), target(W, kWindowIndex)}},
    {"capture-pane", {std::nullopt, target(P)}},
    {"display-message", {std::nullopt, target(P, kCanFail)}},
    {"display-panes", {std::nullopt, target(S)}},
    {"has-session", {std::nullopt, target(S)}},
    {"if-shell", {std::nullopt, target(P, kCanFail)}},
    {"join-pane", {source(P, kSourceTarget), target(P)}},
    {"kill-pane", {std::nullopt, target(P)}},
    {"kill-session", {std::nullopt, target(S)}},
    {"kill-window", {std::nullopt, target(W)}},
    {"last-pane", {std::nullopt, target(W)}},
    {"last-window", {std::nullopt, target(S)}},
    {"list-panes", {std::nullopt, target(W)}},
    {"list-windows", {std::nullopt, target(S)}},
    {"move-pane", {source(P, kSourceTarget), target(P)}},
    {"move-window", {source(W), target(W, kWindowIndex)}},
    {"new-window", {std::nullopt, target(W, kWindowIndex)}},
    {"next-layout", {std::nullopt, target(W)}},
    {"next-window", {std::nullopt, target(S)}},
    {"paste-buffer", {std::nullopt, target(P)}},
    {"pipe-pane", {std::nullopt, target(P)}},
    {"previous-layout", {std::nullopt, target(W)}},
    {"previous-window", {std::nullopt, target(S)}},
    {"rename-session", {std::nullopt, target(S)}},
    {"rename-window", {std::nullopt, target(W)}},
    {"resize-pane", {std::nullopt, target(P)}},
    {"respawn-pane", {std::nullopt, target(P)}},
    {"respawn-window", {std::nullopt, target(W)}},
    {"rotate-window", {std::nullopt, target(W)}},
    {"run-shell", {std::nullopt, target(P, kCanFail)}},
    {"select-layout", {std::nullopt, target(W)}},
    {"select-pane", {std::nullopt, target(P)}},
    {"select-window", {std::nullopt, target(W)}},
    {"send-keys", {std::nullopt, target(P)}},
    {"set-environment", {std::nullopt, target(S, kCanFail)}},
    {"set-hook", {std::nullopt, target(P, kCanFail)}},
    {"set-option", {std::nullopt, target(S, kCanFail)}},
    {"show-environment", {std::nullopt, target(S, kCanFail)}},
    {"show-hooks", {std::nullopt, target(P, kCanFail)}},
    {"show-options", {std::nullopt, target(P, kCanFail)}},
    {"source-file", {std::nullopt, target(P, kCanFail)}},
    {"split-window", {std::nullopt, target(P)}},
    {"swap-pane", {source(P, kSourceTarget), target(P)}},
    {"swap-window", {source(W, kSourceTarget), target(W)}},
    {"switch-client", {std::nullopt, target(S, kPreferUnattached)}},
}};

}  // namespace

TargetParts TargetParts::map_tokens(TargetParts parts) {
    map_part(parts.window, kWindowTokens);
    map_part(parts.pane, kPaneTokens);
    return parts;
}

std::optional<CommandTargetMetadata> command_target_metadata(std::string_view command_name) {
    for (const auto& row : kMetadata) {
        if (row.command == command_name) return row.metadata;
    }
    return std::nullopt;
}

}  // namespace zenk::core::target_find
