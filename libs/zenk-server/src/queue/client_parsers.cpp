#include "zenk/server/queue/client_parsers.hpp"

#include <optional>
#include <string>

#include "parser_words.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using parser_words::unexpected_argument;
using parser_words::take_text;
using parser_words::unknown_word;


proto::Result<void> client_parsers_take_session(CommandTokens& tokens, std::string_view label,
                                                std::optional<proto::SessionName>& field) {
    auto value = tokens.required(label);
    if (!value) return proto::fail(value.error());
    auto name = parse_session_name(*value);
    if (!name) return proto::fail(name.error());
    field = std::move(*name);
    return {};
}

// After "--" these parsers take no word at all.
proto::Result<void> client_parsers_end(const CommandTokens& tokens, std::string_view command) {
    if (const auto* word = tokens.peek()) return proto::fail(unexpected_argument(*word, command));
    return {};
}

}  // namespace

proto::Result<proto::Request> parse_lock_client(CommandTokens tokens) {
    constexpr std::string_view command = "lock-client";
    std::string client = "=";
    while (auto word = tokens.next()) {
        if (*word == "-t") {
            auto value = tokens.required("-t target-client");
            if (!value) return proto::fail(value.error());
            client = std::move(*value);
        } else if (*word == "--") {
            auto end = client_parsers_end(tokens, command);
            if (!end) return proto::fail(end.error());
            break;
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
    }
    return proto::Request::make<proto::RequestKind::LockClient>(std::move(client));
}

proto::Result<proto::Request> parse_list_clients(CommandTokens tokens) {
    constexpr std::string_view command = "list-clients";
    proto::ListClientsRequest request;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-F") {
            taken = take_text(tokens, "-F format", request.format);
        } else if (*word == "-f") {
            taken = take_text(tokens, "-f filter", request.filter);
        } else if (*word == "-O") {
            taken = take_text(tokens, "-O sort-order", request.sort_order);
        } else if (*word == "-r") {
            request.reversed = true;
        } else if (*word == "-t") {
            taken = client_parsers_take_session(tokens, "-t target-session", request.target_session);
        } else if (*word == "--") {
            taken = client_parsers_end(tokens, command);
            if (!taken) return proto::fail(taken.error());
            break;
        } else {
            return proto::fail(unknown_word(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_detach_client(CommandTokens tokens) {
    constexpr std::string_view command = "detach-client";
    proto::DetachClientExtRequest request;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-a") {
            request.all_other_clients = true;
        } else if (*word == "-E") {
            taken = take_text(tokens, "-E shell-command", request.exec_command);
        } else if (*word == "-P") {
            request.kill_on_detach = true;
        } else if (*word == "-s") {
            taken = client_parsers_take_session(tokens, "-s target-session", request.target_session);
        } else if (*word == "-t") {
            taken = take_text(tokens, "-t target-client", request.target_client);
        } else if (*word == "--") {
            taken = client_parsers_end(tokens, command);
            if (!taken) return proto::fail(taken.error());
            break;
        } else {
            return proto::fail(unknown_word(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_server_access(CommandTokens tokens) {
    constexpr std::string_view command = "server-access";
    proto::ServerAccessRequest request;
    while (const auto* word = tokens.peek()) {
        if (*word == "-a") {
            request.add = true;
        } else if (*word == "-d") {
            request.deny = true;
        } else if (*word == "-l") {
            request.list = true;
        } else if (*word == "-r") {
            request.read_only = true;
        } else if (*word == "-w") {
            request.write = true;
        } else if (*word == "--") {
            tokens.next();
            break;
        } else {
            break;
        }
        tokens.next();
    }
    request.user = tokens.next();
    if (const auto* extra = tokens.peek()) return proto::fail(unexpected_argument(*extra, command));
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_switch_client(CommandTokens tokens) {
    constexpr std::string_view command = "switch-client";
    proto::SwitchClientExt3Request request;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-c") {
            taken = take_text(tokens, "-c target-client", request.target_client);
        } else if (*word == "-E") {
            request.skip_environment_update = true;
        } else if (*word == "-l") {
            request.last_session = true;
        } else if (*word == "-n") {
            request.next_session = true;
        } else if (*word == "-O") {
            taken = take_text(tokens, "-O sort-order", request.sort_order);
        } else if (*word == "-p") {
            request.previous_session = true;
        } else if (*word == "-r") {
            request.toggle_read_only = true;
        } else if (*word == "-T") {
            taken = take_text(tokens, "-T key-table", request.key_table);
        } else if (*word == "-t") {
            taken = take_text(tokens, "-t target", request.target);
        } else if (*word == "-Z") {
            request.zoom = true;
        } else if (*word == "--") {
            taken = client_parsers_end(tokens, command);
            if (!taken) return proto::fail(taken.error());
            break;
        } else {
            return proto::fail(unknown_word(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    const int choices = int(request.target.has_value()) + int(request.last_session) + int(request.next_session) +
                        int(request.previous_session);
    if (choices > 1) return proto::fail(proto::ZenkError::server("switch-client accepts only one of -t, -l, -n, or -p"));
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_refresh_client(CommandTokens tokens) {
    constexpr std::string_view command = "refresh-client";
    proto::RefreshClientRequest request;
    bool adjusted = false;
    auto take_adjustment = [&](const std::string& word) -> proto::Result<void> {
        auto cells = proto::parse_index(word);
        if (!cells) return proto::fail(proto::ZenkError::server("invalid refresh-client adjustment '" + word + "'"));
        request.adjustment = *cells;
        adjusted = true;
        return {};
    };
    while (auto word = tokens.next()) {
        if (adjusted) return proto::fail(unexpected_argument(*word, command));
        proto::Result<void> taken;
        if (*word == "-A" || *word == "-B") {
            auto value = tokens.required(*word == "-A" ? "-A pane:state" : "-B name:pane:format");
            if (!value) return proto::fail(value.error());
            (*word == "-A" ? request.subscriptions : request.subscriptions_format).push_back(std::move(*value));
        } else if (*word == "-c") {
            request.clear_pan = true;
        } else if (*word == "-C") {
            taken = take_text(tokens, "-C widthxheight", request.control_size);
        } else if (*word == "-D") {
            request.pan_down = true;
        } else if (*word == "-f") {
            taken = take_text(tokens, "-f flags", request.flags);
        } else if (*word == "-F") {
            taken = take_text(tokens, "-F flags", request.flags_alias);
        } else if (*word == "-l") {
            request.clipboard_query = true;
        } else if (*word == "-L") {
            request.pan_left = true;
        } else if (*word == "-r") {
            taken = take_text(tokens, "-r pane", request.colour_report);
        } else if (*word == "-R") {
            request.pan_right = true;
        } else if (*word == "-S") {
            request.status_only = true;
        } else if (*word == "-t") {
            taken = take_text(tokens, "-t target-client", request.target_client);
        } else if (*word == "-U") {
            request.pan_up = true;
        } else if (*word == "--") {
            auto next = tokens.next();
            if (!next) break;
            taken = take_adjustment(*next);
        } else if (word->starts_with('-')) {
            return proto::fail(unsupported_flag(command, *word));
        } else {
            taken = take_adjustment(*word);
        }
        if (!taken) return proto::fail(taken.error());
    }
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_suspend_client(CommandTokens tokens) {
    constexpr std::string_view command = "suspend-client";
    std::optional<std::string> client;
    while (auto word = tokens.next()) {
        if (*word == "-t") {
            auto taken = take_text(tokens, "-t target-client", client);
            if (!taken) return proto::fail(taken.error());
        } else if (*word == "--") {
            auto end = client_parsers_end(tokens, command);
            if (!end) return proto::fail(end.error());
            break;
        } else {
            return proto::fail(unknown_word(*word, command));
        }
    }
    return proto::Request::make<proto::RequestKind::SuspendClient>(std::move(client));
}

}  // namespace zenk::server::queue
