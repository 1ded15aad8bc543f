#include "zenk/server/queue/pane_parsers.hpp"

#include <optional>
#include <string>
#include <vector>

#include "parser_words.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using parser_words::implicit_pane;
using parser_words::unexpected_argument;

// Strict parsers refuse anything after "--".
proto::Result<void> pane_parsers_nothing_after_dashes(const CommandTokens& tokens, std::string_view command) {
    if (const auto* word = tokens.peek()) return proto::fail(unexpected_argument(*word, command));
    return {};
}

std::vector<std::string> pane_parsers_take_rest(CommandTokens& tokens) {
    return {std::make_move_iterator(tokens.words().begin()), std::make_move_iterator(tokens.words().end())};
}

}  // namespace

proto::Result<proto::Request> parse_pipe_pane(CommandTokens tokens) {
    constexpr std::string_view command = "pipe-pane";
    proto::PipePaneRequest request;
    std::optional<proto::PaneTarget> target;
    bool output = false;
    while (const auto* word = tokens.peek()) {
        if (*word == "--") {
            tokens.next();
            break;
        }
        if (*word == "-I") {
            request.stdin = true;
        } else if (*word == "-O") {
            output = true;
        } else if (*word == "-o") {
            request.once = true;
        } else if (*word == "-t") {
            tokens.next();
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto pane = parse_pane_target(command, *value);
            if (!pane) return proto::fail(pane.error());
            target = std::move(*pane);
            continue;
        } else {
            break;
        }
        tokens.next();
    }
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    request.target = std::move(*target);
    // Without -O, -I alone turns the pane's output off.
    request.stdout = output || !request.stdin;
    if (!tokens.empty()) request.command = rebuild_shell_command(pane_parsers_take_rest(tokens));
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_swap_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                              const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "swap-pane";
    std::optional<proto::PaneTarget> source;
    std::optional<proto::PaneTarget> target;
    std::optional<proto::SwapPaneDirection> direction;
    bool detached = false;
    bool zoom = false;
    while (auto word = tokens.next()) {
        if (*word == "--") {
            auto rest = pane_parsers_nothing_after_dashes(tokens, command);
            if (!rest) return proto::fail(rest.error());
            break;
        }
        if (*word == "-d") {
            detached = true;
        } else if (*word == "-D" || *word == "-U") {
            if (direction) return proto::fail(proto::ZenkError::server("swap-pane accepts only one of -D or -U"));
            direction = *word == "-D" ? proto::SwapPaneDirection::Down : proto::SwapPaneDirection::Up;
        } else if (*word == "-s" || *word == "-t") {
            auto value = tokens.required(*word == "-s" ? "-s target" : "-t target");
            if (!value) return proto::fail(value.error());
            auto pane = parse_pane_target(command, *value);
            if (!pane) return proto::fail(pane.error());
            (*word == "-s" ? source : target) = std::move(*pane);
        } else if (*word == "-Z") {
            zoom = true;
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
    }
    auto current = implicit_pane(sessions, context, command);
    if (!current) return proto::fail(current.error());
    proto::PaneTarget resolved = target ? std::move(*target) : std::move(*current);
    proto::PaneTarget resolved_source;
    if (direction && !source) {
        resolved_source = resolved;
    } else if (source && !direction) {
        resolved_source = std::move(*source);
    } else if (source) {
        return proto::fail(proto::ZenkError::server("swap-pane -D/-U does not accept -s"));
    } else {
        return proto::fail(proto::ZenkError::server("swap-pane requires -s source-pane unless -D/-U is used"));
    }
    return proto::Request::from(
        proto::SwapPaneRequest{std::move(resolved_source), std::move(resolved), direction, detached, zoom});
}

proto::Result<proto::Request> parse_break_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                               const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "break-pane";
    proto::BreakPaneRequest request;
    std::optional<proto::PaneTarget> source;
    while (auto word = tokens.next()) {
        if (*word == "--") {
            auto rest = pane_parsers_nothing_after_dashes(tokens, command);
            if (!rest) return proto::fail(rest.error());
            break;
        }
        if (*word == "-a" || *word == "-b") {
            const bool after = *word == "-a";
            if (after ? request.before : request.after) {
                return proto::fail(proto::ZenkError::server("break-pane accepts only one of -a or -b"));
            }
            (after ? request.after : request.before) = true;
        } else if (*word == "-d") {
            request.detached = true;
        } else if (*word == "-F") {
            auto value = tokens.required("-F format");
            if (!value) return proto::fail(value.error());
            request.format = std::move(*value);
        } else if (*word == "-n") {
            auto value = tokens.required("-n name");
            if (!value) return proto::fail(value.error());
            request.name = std::move(*value);
        } else if (*word == "-P") {
            request.print_target = true;
        } else if (*word == "-s") {
            auto value = tokens.required("-s target");
            if (!value) return proto::fail(value.error());
            auto pane = parse_pane_target(command, *value);
            if (!pane) return proto::fail(pane.error());
            source = std::move(*pane);
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto window = parse_window_target(command, *value);
            if (!window) return proto::fail(window.error());
            request.target = std::move(*window);
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
    }
    auto current = implicit_pane(sessions, context, command);
    if (!current) return proto::fail(current.error());
    request.source = source ? std::move(*source) : std::move(*current);
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_select_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "select-pane";
    std::optional<proto::PaneDirection> direction;
    bool mark = false;
    bool clear_mark = false;
    std::optional<std::string> title;
    std::optional<proto::PaneTarget> target;
    while (auto word = tokens.next()) {
        if (*word == "--") {
            auto rest = pane_parsers_nothing_after_dashes(tokens, command);
            if (!rest) return proto::fail(rest.error());
            break;
        }
        if (*word == "-D") {
            direction = proto::PaneDirection::Down;
        } else if (*word == "-L") {
            direction = proto::PaneDirection::Left;
        } else if (*word == "-R") {
            direction = proto::PaneDirection::Right;
        } else if (*word == "-U") {
            direction = proto::PaneDirection::Up;
        } else if (*word == "-m") {
            mark = true;
        } else if (*word == "-M") {
            clear_mark = true;
        } else if (*word == "-T") {
            auto value = tokens.required("-T title");
            if (!value) return proto::fail(value.error());
            title = std::move(*value);
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto pane = parse_pane_target(command, *value);
            if (!pane) return proto::fail(pane.error());
            target = std::move(*pane);
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
    }
    if (mark && clear_mark) {
        return proto::fail(proto::ZenkError::server("select-pane flags -m and -M cannot be used together"));
    }
    if (direction && (mark || clear_mark || title)) {
        return proto::fail(proto::ZenkError::server("select-pane -U/-D/-L/-R cannot be combined with -m, -M, or -T"));
    }
    if (!target) {
        auto current = implicit_pane(sessions, context, command);
        if (!current) return proto::fail(current.error());
        target = std::move(*current);
    }
    if (direction) return proto::Request::from(proto::SelectPaneAdjacentRequest{std::move(*target), *direction});
    if (mark || clear_mark) {
        return proto::Request::from(proto::SelectPaneMarkRequest{std::move(*target), clear_mark, std::move(title)});
    }
    return proto::Request::from(proto::SelectPaneRequest{std::move(*target), std::move(title)});
}

proto::Result<proto::Request> parse_pane_request(CommandTokens tokens, std::string_view command,
                                                 const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context) {
    std::optional<proto::PaneTarget> target;
    bool kill_all_others = false;
    while (auto word = tokens.next()) {
        if (*word == "--") {
            auto rest = pane_parsers_nothing_after_dashes(tokens, command);
            if (!rest) return proto::fail(rest.error());
            break;
        }
        if (*word == "-a") {
            kill_all_others = true;
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto pane = parse_pane_target(command, *value);
            if (!pane) return proto::fail(pane.error());
            target = std::move(*pane);
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
    }
    auto current = implicit_pane(sessions, context, command);
    if (!current) return proto::fail(current.error());
    return proto::Request::from(
        proto::KillPaneRequest{target ? std::move(*target) : std::move(*current), kill_all_others});
}

proto::Result<proto::Request> parse_respawn_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "respawn-pane";
    proto::RespawnPaneRequest request;
    std::optional<proto::PaneTarget> target;
    while (const auto* word = tokens.peek()) {
        if (*word == "--") {
            tokens.next();
            break;
        }
        if (*word == "-k") {
            tokens.next();
            request.kill = true;
        } else if (*word == "-c" || *word == "-e" || *word == "-t") {
            const char letter = (*word)[1];
            tokens.next();
            auto value = tokens.required(letter == 'c'   ? "-c start-directory"
                                         : letter == 'e' ? "-e environment"
                                                         : "-t target");
            if (!value) return proto::fail(value.error());
            if (letter == 'c') {
                request.start_directory = std::move(*value);
            } else if (letter == 'e') {
                if (!request.environment) request.environment.emplace();
                request.environment->push_back(std::move(*value));
            } else {
                auto pane = parse_pane_target(command, *value);
                if (!pane) return proto::fail(pane.error());
                target = std::move(*pane);
            }
        } else {
            break;
        }
    }
    if (!tokens.empty()) request.command = pane_parsers_take_rest(tokens);
    auto current = implicit_pane(sessions, context, command);
    if (!current) return proto::fail(current.error());
    request.target = target ? std::move(*target) : std::move(*current);
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_split_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "split-window";
    std::optional<proto::SplitWindowTarget> target;
    std::optional<proto::SplitDirection> direction;
    bool before = false;
    std::optional<proto::TextList> environment;
    while (const auto* word = tokens.peek()) {
        if (*word == "--") {
            tokens.next();
            break;
        }
        if (*word == "-b") {
            tokens.next();
            before = true;
        } else if (*word == "-h" || *word == "-v") {
            if (direction) return proto::fail(proto::ZenkError::server("split-window accepts only one of -h or -v"));
            direction = *word == "-h" ? proto::SplitDirection::Horizontal : proto::SplitDirection::Vertical;
            tokens.next();
        } else if (*word == "-e") {
            tokens.next();
            auto value = tokens.required("-e name=value");
            if (!value) return proto::fail(value.error());
            if (!environment) environment.emplace();
            environment->push_back(std::move(*value));
        } else if (*word == "-t") {
            tokens.next();
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto parsed = parse_split_window_target(*value);
            if (!parsed) return proto::fail(parsed.error());
            target = std::move(*parsed);
        } else {
            break;
        }
    }
    auto current = implicit_pane(sessions, context, command);
    if (!current) return proto::fail(current.error());
    proto::SplitWindowTarget resolved = target ? std::move(*target) : proto::SplitWindowTarget{std::move(*current)};
    const auto split = direction.value_or(proto::SplitDirection::Vertical);
    if (tokens.empty()) {
        return proto::Request::from(proto::SplitWindowRequest{std::move(resolved), split, before, std::move(environment)});
    }
    proto::SplitWindowExtRequest request;
    request.target = std::move(resolved);
    request.direction = split;
    request.before = before;
    request.environment = std::move(environment);
    request.command = pane_parsers_take_rest(tokens);
    return proto::Request::from(std::move(request));
}

}  // namespace zenk::server::queue
