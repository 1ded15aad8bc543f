#include "zenk/server/queue/window_link_parsers.hpp"

#include <optional>
#include <string>

#include "parser_words.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using parser_words::unexpected_argument;

proto::Result<void> window_link_parsers_take(CommandTokens& tokens, std::string_view command, std::string_view label,
                                             std::optional<proto::WindowTarget>& field) {
    auto value = tokens.required(label);
    if (!value) return proto::fail(value.error());
    auto window = parse_window_target(command, *value);
    if (!window) return proto::fail(window.error());
    field = std::move(*window);
    return {};
}

proto::Result<void> window_link_parsers_last_word(const CommandTokens& tokens, std::string_view command) {
    if (const auto* word = tokens.peek()) return proto::fail(unexpected_argument(*word, command));
    return {};
}

}  // namespace

proto::Result<proto::Request> parse_link_window(CommandTokens tokens) {
    constexpr std::string_view command = "link-window";
    proto::LinkWindowRequest request;
    std::optional<proto::WindowTarget> source;
    std::optional<proto::WindowTarget> target;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-a" || *word == "-b") {
            const bool after = *word == "-a";
            if (after ? request.before : request.after) {
                return proto::fail(proto::ZenkError::server("link-window accepts only one of -a or -b"));
            }
            (after ? request.after : request.before) = true;
        } else if (*word == "-d") {
            request.detached = true;
        } else if (*word == "-k") {
            request.kill_destination = true;
        } else if (*word == "-s") {
            taken = window_link_parsers_take(tokens, command, "-s target", source);
        } else if (*word == "-t") {
            taken = window_link_parsers_take(tokens, command, "-t target", target);
        } else if (*word == "--") {
            taken = window_link_parsers_last_word(tokens, command);
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    if (!source) return proto::fail(missing_argument(command, "-s target"));
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    request.source = std::move(*source);
    request.target = std::move(*target);
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_move_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "move-window";
    std::optional<proto::WindowTarget> source;
    std::optional<proto::MoveWindowTarget> target;
    bool renumber = false;
    bool kill_destination = false;
    bool detached = false;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-r") {
            renumber = true;
        } else if (*word == "-k") {
            kill_destination = true;
        } else if (*word == "-d") {
            detached = true;
        } else if (*word == "-s") {
            taken = window_link_parsers_take(tokens, command, "-s target", source);
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto parsed = parse_move_window_target(*value);
            if (!parsed) return proto::fail(parsed.error());
            target = std::move(*parsed);
        } else if (*word == "--") {
            taken = window_link_parsers_last_word(tokens, command);
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    if (!renumber) {
        if (!source || !target || target->kind() != proto::MoveWindowTarget::Kind::Window) {
            return proto::fail(proto::ZenkError::server(
                "move-window requires -s source-window and -t destination-window targets"));
        }
        return proto::Request::from(
            proto::MoveWindowRequest{std::move(source), std::move(*target), false, kill_destination, detached});
    }
    if (source) return proto::fail(proto::ZenkError::server("move-window -r does not accept -s"));
    if (kill_destination) return proto::fail(proto::ZenkError::server("move-window -r does not accept -k"));
    if (target && target->kind() == proto::MoveWindowTarget::Kind::Window) {
        return proto::fail(proto::ZenkError::server("move-window -r requires a session target"));
    }
    if (!target) {
        auto session = implicit_session_name(sessions, context, command);
        if (!session) return proto::fail(session.error());
        target = proto::MoveWindowTarget{std::move(*session)};
    }
    return proto::Request::from(proto::MoveWindowRequest{std::nullopt, std::move(*target), true, false, detached});
}

proto::Result<proto::Request> parse_swap_window(CommandTokens tokens) {
    constexpr std::string_view command = "swap-window";
    std::optional<proto::WindowTarget> source;
    std::optional<proto::WindowTarget> target;
    bool detached = false;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-d") {
            detached = true;
        } else if (*word == "-s") {
            taken = window_link_parsers_take(tokens, command, "-s target", source);
        } else if (*word == "-t") {
            taken = window_link_parsers_take(tokens, command, "-t target", target);
        } else if (*word == "--") {
            taken = window_link_parsers_last_word(tokens, command);
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    if (!source) return proto::fail(missing_argument(command, "-s target"));
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    return proto::Request::from(proto::SwapWindowRequest{std::move(*source), std::move(*target), detached});
}

proto::Result<proto::Request> parse_unlink_window(CommandTokens tokens) {
    constexpr std::string_view command = "unlink-window";
    std::optional<proto::WindowTarget> target;
    bool kill_if_last = false;
    while (auto word = tokens.next()) {
        if (*word == "-k") {
            kill_if_last = true;
        } else if (*word == "-t") {
            auto taken = window_link_parsers_take(tokens, command, "-t target", target);
            if (!taken) return proto::fail(taken.error());
        } else {
            return proto::fail(parser_words::unknown_word(*word, command));
        }
    }
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    return proto::Request::from(proto::UnlinkWindowRequest{std::move(*target), kill_if_last});
}

}  // namespace zenk::server::queue
