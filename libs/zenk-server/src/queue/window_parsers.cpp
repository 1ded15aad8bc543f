#include "zenk/server/queue/window_parsers.hpp"

#include <optional>
#include <string>
#include <vector>

#include "parser_words.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/text/number.hpp"

namespace zenk::server::queue {
namespace {

using parser_words::implicit_window;
using parser_words::unexpected_argument;

proto::Result<void> window_parsers_take_target(CommandTokens& tokens, std::string_view command,
                                               std::optional<proto::WindowTarget>& field) {
    auto value = tokens.required("-t target");
    if (!value) return proto::fail(value.error());
    auto window = parse_window_target(command, *value);
    if (!window) return proto::fail(window.error());
    field = std::move(*window);
    return {};
}

// "--" may only close the words.
proto::Result<void> window_parsers_last_word(const CommandTokens& tokens, std::string_view command) {
    if (const auto* word = tokens.peek()) return proto::fail(unexpected_argument(*word, command));
    return {};
}

proto::Result<proto::WindowTarget> window_parsers_given_or_current(std::optional<proto::WindowTarget> given,
                                                                   const core::SessionStore& sessions,
                                                                   const core::target_find::TargetFindContext& context,
                                                                   std::string_view command) {
    if (given) return std::move(*given);
    return implicit_window(sessions, context, command);
}

// An unsigned 16-bit number with an optional "+"; nothing otherwise.
std::optional<std::uint16_t> window_parsers_cells(std::string_view text) {
    auto value = text::parse_int<std::uint16_t>(text);
    if (!value) return std::nullopt;
    return *value;
}

}  // namespace

proto::Result<proto::Request> parse_kill_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "kill-window";
    std::optional<proto::WindowTarget> target;
    bool kill_all_others = false;
    while (auto word = tokens.next()) {
        if (*word == "-a") {
            kill_all_others = true;
        } else if (*word == "-t") {
            auto taken = window_parsers_take_target(tokens, command, target);
            if (!taken) return proto::fail(taken.error());
        } else {
            return proto::fail(parser_words::unknown_word(*word, command));
        }
    }
    auto window = window_parsers_given_or_current(std::move(target), sessions, context, command);
    if (!window) return proto::fail(window.error());
    return proto::Request::from(proto::KillWindowRequest{std::move(*window), kill_all_others});
}

proto::Result<proto::Request> parse_rename_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "rename-window";
    std::optional<proto::WindowTarget> target;
    std::optional<std::string> name;
    while (auto word = tokens.next()) {
        if (name) return proto::fail(unexpected_argument(*word, command));
        if (*word == "-t") {
            auto taken = window_parsers_take_target(tokens, command, target);
            if (!taken) return proto::fail(taken.error());
        } else if (*word == "--") {
            name = tokens.next();
            if (!name) break;
        } else {
            name = std::move(*word);
        }
    }
    if (!name) return proto::fail(proto::ZenkError::server("missing rename-window new-name"));
    auto window = window_parsers_given_or_current(std::move(target), sessions, context, command);
    if (!window) return proto::fail(window.error());
    return proto::Request::from(proto::RenameWindowRequest{std::move(*window), std::move(*name)});
}

proto::Result<proto::Request> parse_resize_window(CommandTokens tokens) {
    constexpr std::string_view command = "resize-window";
    proto::ResizeWindowRequest request;
    std::optional<proto::WindowTarget> target;
    std::optional<proto::ResizeWindowAdjustment::Kind> direction;
    std::optional<std::uint16_t> amount;
    while (auto word = tokens.next()) {
        if (amount) return proto::fail(unexpected_argument(*word, command));
        if (*word == "-U") {
            direction = proto::ResizeWindowAdjustment::Kind::Up;
        } else if (*word == "-D") {
            direction = proto::ResizeWindowAdjustment::Kind::Down;
        } else if (*word == "-L") {
            direction = proto::ResizeWindowAdjustment::Kind::Left;
        } else if (*word == "-R") {
            direction = proto::ResizeWindowAdjustment::Kind::Right;
        } else if (*word == "-t") {
            auto taken = window_parsers_take_target(tokens, command, target);
            if (!taken) return proto::fail(taken.error());
        } else if (*word == "-x" || *word == "-y") {
            const bool width = *word == "-x";
            auto value = tokens.required(width ? "-x width" : "-y height");
            if (!value) return proto::fail(value.error());
            auto cells = window_parsers_cells(*value);
            if (!cells) {
                return proto::fail(proto::ZenkError::server(std::string("resize-window: invalid ") +
                                                            (width ? "width: " : "height: ") + *value));
            }
            (width ? request.width : request.height) = *cells;
        } else if (*word == "--") {
            auto last = window_parsers_last_word(tokens, command);
            if (!last) return proto::fail(last.error());
        } else {
            amount = window_parsers_cells(*word);
            if (!amount) return proto::fail(proto::ZenkError::server("resize-window: invalid adjustment: " + *word));
        }
    }
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    request.target = std::move(*target);
    if (direction) {
        using Adjustment = proto::ResizeWindowAdjustment;
        const std::uint16_t cells = amount.value_or(1);
        switch (*direction) {
            case Adjustment::Kind::Up: request.adjustment = Adjustment{Adjustment::Up{cells}}; break;
            case Adjustment::Kind::Down: request.adjustment = Adjustment{Adjustment::Down{cells}}; break;
            case Adjustment::Kind::Left: request.adjustment = Adjustment{Adjustment::Left{cells}}; break;
            case Adjustment::Kind::Right: request.adjustment = Adjustment{Adjustment::Right{cells}}; break;
        }
    }
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_rotate_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "rotate-window";
    std::optional<proto::WindowTarget> target;
    std::optional<proto::RotateWindowDirection> direction;
    bool restore_zoom = false;
    while (auto word = tokens.next()) {
        if (*word == "-D" || *word == "-U") {
            if (direction) return proto::fail(proto::ZenkError::server("rotate-window accepts only one of -D or -U"));
            direction = *word == "-D" ? proto::RotateWindowDirection::Down : proto::RotateWindowDirection::Up;
        } else if (*word == "-Z") {
            restore_zoom = true;
        } else if (*word == "-t") {
            auto taken = window_parsers_take_target(tokens, command, target);
            if (!taken) return proto::fail(taken.error());
        } else if (*word == "--") {
            auto last = window_parsers_last_word(tokens, command);
            if (!last) return proto::fail(last.error());
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
    }
    auto window = window_parsers_given_or_current(std::move(target), sessions, context, command);
    if (!window) return proto::fail(window.error());
    return proto::Request::from(proto::RotateWindowRequest{
        std::move(*window), direction.value_or(proto::RotateWindowDirection::Up), restore_zoom});
}

proto::Result<proto::Request> parse_respawn_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "respawn-window";
    proto::RespawnWindowRequest request;
    std::optional<proto::WindowTarget> target;
    while (const auto* word = tokens.peek()) {
        if (word->empty() || !word->starts_with('-')) break;
        auto flag = *tokens.next();
        if (flag == "--") break;
        if (flag == "-k") {
            request.kill = true;
        } else if (flag == "-c") {
            auto taken = parser_words::take_text(tokens, "-c start-directory", request.start_directory);
            if (!taken) return proto::fail(taken.error());
        } else if (flag == "-e") {
            auto value = tokens.required("-e environment");
            if (!value) return proto::fail(value.error());
            if (!request.environment) request.environment.emplace();
            request.environment->push_back(std::move(*value));
        } else if (flag == "-t") {
            auto taken = window_parsers_take_target(tokens, command, target);
            if (!taken) return proto::fail(taken.error());
        } else {
            return proto::fail(unexpected_argument(flag, command));
        }
    }
    if (!tokens.empty()) {
        request.command = std::vector<std::string>(std::make_move_iterator(tokens.words().begin()),
                                                   std::make_move_iterator(tokens.words().end()));
    }
    auto window = window_parsers_given_or_current(std::move(target), sessions, context, command);
    if (!window) return proto::fail(window.error());
    request.target = std::move(*window);
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_window_request(std::string_view command, CommandTokens tokens,
                                                   const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context) {
    if (command != "select-window" && command != "last-pane" && command != "next-layout" &&
        command != "previous-layout") {
        return proto::fail(
            proto::ZenkError::server("unsupported window request parser command: " + std::string(command)));
    }
    std::optional<proto::WindowTarget> target;
    while (auto word = tokens.next()) {
        if (*word == "-t") {
            auto taken = window_parsers_take_target(tokens, command, target);
            if (!taken) return proto::fail(taken.error());
        } else if (*word == "--") {
            auto last = window_parsers_last_word(tokens, command);
            if (!last) return proto::fail(last.error());
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
    }
    auto window = window_parsers_given_or_current(std::move(target), sessions, context, command);
    if (!window) return proto::fail(window.error());
    if (command == "select-window") return proto::Request::from(proto::SelectWindowRequest{std::move(*window)});
    if (command == "last-pane") return proto::Request::make<proto::RequestKind::LastPane>(std::move(*window));
    if (command == "next-layout") return proto::Request::from(proto::NextLayoutRequest{std::move(*window)});
    return proto::Request::from(proto::PreviousLayoutRequest{std::move(*window)});
}

}  // namespace zenk::server::queue
