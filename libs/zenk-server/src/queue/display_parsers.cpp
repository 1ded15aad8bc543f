#include "zenk/server/queue/display_parsers.hpp"

#include <optional>
#include <string>

#include "parser_words.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using parser_words::unexpected_argument;
using parser_words::take_text;
using parser_words::unknown_word;


// A line bound of capture-pane: "-" is the edge of the history or screen,
// anything else a signed line number.
proto::Result<void> display_parsers_take_bound(CommandTokens& tokens, std::string_view flag,
                                               std::optional<std::int64_t>& line, bool& absolute) {
    auto value = tokens.required(flag == "-S" ? "-S value" : "-E value");
    if (!value) return proto::fail(value.error());
    if (*value == "-") {
        absolute = true;
        return {};
    }
    auto number = parse_i64("capture-pane", flag, *value);
    if (!number) return proto::fail(number.error());
    line = *number;
    return {};
}

proto::Result<void> display_parsers_take_pane(CommandTokens& tokens, std::string_view command,
                                              std::optional<proto::PaneTarget>& field) {
    auto value = tokens.required("-t target");
    if (!value) return proto::fail(value.error());
    auto pane = parse_pane_target(command, *value);
    if (!pane) return proto::fail(pane.error());
    field = std::move(*pane);
    return {};
}

}  // namespace

proto::Result<proto::Request> parse_capture_pane(CommandTokens tokens) {
    constexpr std::string_view command = "capture-pane";
    proto::CapturePaneRequest request;
    std::optional<proto::PaneTarget> target;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-a") {
            request.alternate = true;
        } else if (*word == "-b") {
            taken = take_text(tokens, "-b buffer name", request.buffer_name);
        } else if (*word == "-C") {
            request.escape_sequences = true;
        } else if (*word == "-e") {
            request.escape_ansi = true;
        } else if (*word == "-E") {
            taken = display_parsers_take_bound(tokens, "-E", request.end, request.end_is_absolute);
        } else if (*word == "-J") {
            request.join_wrapped = true;
        } else if (*word == "-M") {
            request.use_mode_screen = true;
        } else if (*word == "-N") {
            request.do_not_trim_spaces = true;
        } else if (*word == "-p") {
            request.print = true;
        } else if (*word == "-P") {
            request.pending_input = true;
        } else if (*word == "-q") {
            request.quiet = true;
        } else if (*word == "-S") {
            taken = display_parsers_take_bound(tokens, "-S", request.start, request.start_is_absolute);
        } else if (*word == "-T") {
            request.preserve_trailing_spaces = true;
        } else if (*word == "-t") {
            taken = display_parsers_take_pane(tokens, command, target);
        } else {
            return proto::fail(unknown_word(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    request.target = std::move(*target);
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_clear_history(CommandTokens tokens) {
    constexpr std::string_view command = "clear-history";
    std::optional<proto::PaneTarget> target;
    bool reset_hyperlinks = false;
    while (auto word = tokens.next()) {
        if (*word == "-H") {
            reset_hyperlinks = true;
        } else if (*word == "-t") {
            auto taken = display_parsers_take_pane(tokens, command, target);
            if (!taken) return proto::fail(taken.error());
        } else {
            return proto::fail(unknown_word(*word, command));
        }
    }
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    return proto::Request::from(proto::ClearHistoryRequest{std::move(*target), reset_hyperlinks});
}

proto::Result<proto::Request> parse_show_messages(CommandTokens tokens) {
    constexpr std::string_view command = "show-messages";
    proto::ShowMessagesRequest request;
    while (auto word = tokens.next()) {
        if (*word == "-J") {
            request.jobs = true;
        } else if (*word == "-T") {
            request.terminals = true;
        } else if (*word == "-t") {
            auto taken = take_text(tokens, "-t target-client", request.target_client);
            if (!taken) return proto::fail(taken.error());
        } else {
            return proto::fail(unknown_word(*word, command));
        }
    }
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_display_message(CommandTokens tokens) {
    constexpr std::string_view command = "display-message";
    proto::DisplayMessageRequest request;
    bool formatted = false;
    while (const auto* word = tokens.peek()) {
        if (*word == "--") {
            tokens.next();
            break;
        }
        if (*word == "-p") {
            tokens.next();
            request.print = true;
        } else if (*word == "-F") {
            tokens.next();
            auto value = tokens.required("-F format");
            if (!value) return proto::fail(value.error());
            request.message = std::move(*value);
            formatted = true;
        } else if (*word == "-t") {
            tokens.next();
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto target = parse_target_arg(command, *value);
            if (!target) return proto::fail(target.error());
            request.target = std::move(*target);
        } else {
            break;
        }
    }
    if (formatted) {
        if (const auto* extra = tokens.peek()) return proto::fail(unexpected_argument(*extra, command));
    } else if (!tokens.empty()) {
        request.message = tokens.remaining_joined();
    }
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_list_panes(CommandTokens tokens, const core::SessionStore& sessions) {
    constexpr std::string_view command = "list-panes";
    std::optional<proto::ListPanesRequest> listed;
    std::optional<std::string> format;
    while (auto word = tokens.next()) {
        if (*word == "-F") {
            auto taken = take_text(tokens, "-F format", format);
            if (!taken) return proto::fail(taken.error());
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto target = proto::Target::parse(*value);
            if (!target) return proto::fail(target.error());
            if (const auto* session = std::get_if<proto::SessionName>(&target->value)) {
                const auto* found = sessions.session(*session);
                if (found == nullptr) return proto::fail(proto::ZenkError::session_not_found(session->str()));
                listed = proto::ListPanesRequest{*session, found->active_window, std::nullopt};
            } else if (const auto* window = std::get_if<proto::WindowTarget>(&target->value)) {
                listed = proto::ListPanesRequest{window->session_name, window->window_index, std::nullopt};
            } else {
                const auto& pane = std::get<proto::PaneTarget>(target->value);
                listed = proto::ListPanesRequest{pane.session_name, pane.window_index, std::nullopt};
            }
        } else {
            return proto::fail(unknown_word(*word, command));
        }
    }
    if (!listed) return proto::fail(missing_argument(command, "-t target"));
    listed->format = std::move(format);
    return proto::Request::from(std::move(*listed));
}

proto::Result<proto::Request> parse_list_windows(CommandTokens tokens) {
    constexpr std::string_view command = "list-windows";
    std::optional<proto::SessionName> target;
    std::optional<std::string> format;
    while (auto word = tokens.next()) {
        if (*word == "-F") {
            auto taken = take_text(tokens, "-F format", format);
            if (!taken) return proto::fail(taken.error());
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto name = parse_session_name(*value);
            if (!name) return proto::fail(name.error());
            target = std::move(*name);
        } else {
            return proto::fail(unknown_word(*word, command));
        }
    }
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    return proto::Request::from(proto::ListWindowsRequest{std::move(*target), std::move(format)});
}

}  // namespace zenk::server::queue
