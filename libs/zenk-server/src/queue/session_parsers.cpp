#include "zenk/server/queue/session_parsers.hpp"

#include <utility>

#include "zenk/proto/request_payload.hpp"
#include "zenk/server/queue/queue_targets.hpp"

namespace zenk::server::queue {

namespace {

using Failure = std::unexpected<proto::ZenkError>;
using proto::RequestKind;

proto::ZenkError session_parsers_unexpected(std::string_view word, std::string_view command) {
    return proto::ZenkError::server("unexpected argument '" + std::string(word) + "' for " + std::string(command));
}

bool session_parsers_is_flag(const std::string& word) { return !word.empty() && word.front() == '-'; }

}  // namespace

proto::Result<proto::Request> parse_new_session(CommandTokens tokens) {
    constexpr std::string_view kCommand = "new-session";
    proto::NewSessionExtRequest request;
    std::optional<std::uint16_t> width;
    std::optional<std::uint16_t> height;
    std::vector<std::string> command;
    auto append = [](std::optional<proto::TextList>& list, std::string value) {
        if (!list) list.emplace();
        list->push_back(std::move(value));
    };
    while (const std::string* front = tokens.peek()) {
        const std::string word = *front;
        if (word == "--") {
            tokens.next();
            break;
        }
        if (!session_parsers_is_flag(word)) break;
        tokens.next();
        if (word == "-A") {
            request.attach_if_exists = true;
        } else if (word == "-D") {
            request.detach_other_clients = true;
        } else if (word == "-d") {
            request.detached = true;
        } else if (word == "-P") {
            request.print_session_info = true;
        } else if (word == "-X") {
            request.detach_other_clients = true;
            request.kill_other_clients = true;
        } else if (word == "-c") {
            auto value = tokens.required("-c start-directory");
            if (!value) return Failure(std::move(value).error());
            request.working_directory = std::move(*value);
        } else if (word == "-e") {
            auto value = tokens.required("-e name=value");
            if (!value) return Failure(std::move(value).error());
            append(request.environment, std::move(*value));
        } else if (word == "-F") {
            auto value = tokens.required("-F format");
            if (!value) return Failure(std::move(value).error());
            request.print_format = std::move(*value);
        } else if (word == "-f") {
            auto value = tokens.required("-f flags");
            if (!value) return Failure(std::move(value).error());
            append(request.flags, std::move(*value));
        } else if (word == "-n") {
            auto value = tokens.required("-n window-name");
            if (!value) return Failure(std::move(value).error());
            request.window_name = std::move(*value);
        } else if (word == "-s") {
            auto value = tokens.required("-s session");
            if (!value) return Failure(std::move(value).error());
            auto name = parse_session_name(*value);
            if (!name) return Failure(std::move(name).error());
            request.session_name = std::move(*name);
        } else if (word == "-t") {
            auto value = tokens.required("-t group");
            if (!value) return Failure(std::move(value).error());
            auto name = parse_session_name(*value);
            if (!name) return Failure(std::move(name).error());
            request.group_target = std::move(*name);
        } else if (word == "-x" || word == "-y") {
            auto value = tokens.required(word == "-x" ? "-x value" : "-y value");
            if (!value) return Failure(std::move(value).error());
            auto number = parse_u16(kCommand, word, *value);
            if (!number) return Failure(std::move(number).error());
            (word == "-x" ? width : height) = *number;
        } else {
            return Failure(unsupported_flag(kCommand, word));
        }
    }
    while (auto word = tokens.next()) command.push_back(std::move(*word));

    if (width || height) request.size = TerminalSize{width.value_or(80), height.value_or(24)};
    if (request.group_target && (request.window_name || !command.empty())) {
        return Failure(proto::ZenkError::server("command or window name given with target"));
    }
    if (!command.empty()) request.command = std::move(command);
    return proto::Request::make<RequestKind::NewSessionExt>(std::move(request));
}

proto::Result<proto::Request> parse_kill_session(CommandTokens tokens) {
    constexpr std::string_view kCommand = "kill-session";
    std::optional<proto::SessionName> target;
    bool all_except = false;
    bool clear_alerts = false;
    while (auto word = tokens.next()) {
        if (*word == "-a") {
            all_except = true;
        } else if (*word == "-C") {
            clear_alerts = true;
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return Failure(std::move(value).error());
            auto name = parse_session_name(*value);
            if (!name) return Failure(std::move(name).error());
            target = std::move(*name);
        } else if (session_parsers_is_flag(*word)) {
            return Failure(unsupported_flag(kCommand, *word));
        } else {
            return Failure(session_parsers_unexpected(*word, kCommand));
        }
    }
    if (!target) return Failure(missing_argument(kCommand, "-t target"));
    return proto::Request::make<RequestKind::KillSession>(
        proto::KillSessionRequest{std::move(*target), all_except, clear_alerts});
}

proto::Result<proto::Request> parse_attach_session(CommandTokens tokens) {
    constexpr std::string_view kCommand = "attach-session";
    proto::AttachSessionExt2Request request;
    while (auto word = tokens.next()) {
        if (*word == "-c") {
            auto value = tokens.required("-c working-directory");
            if (!value) return Failure(std::move(value).error());
            request.working_directory = std::move(*value);
        } else if (*word == "-d") {
            request.detach_other_clients = true;
        } else if (*word == "-E") {
            request.skip_environment_update = true;
        } else if (*word == "-f") {
            auto value = tokens.required("-f flags");
            if (!value) return Failure(std::move(value).error());
            if (!request.flags) request.flags.emplace();
            request.flags->push_back(std::move(*value));
        } else if (*word == "-r") {
            request.read_only = true;
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return Failure(std::move(value).error());
            auto name = parse_session_name(*value);
            if (!name) return Failure(std::move(name).error());
            request.target = std::move(*name);
            request.target_spec = std::move(*value);
        } else if (*word == "-x") {
            request.kill_other_clients = true;
            request.detach_other_clients = true;
        } else if (session_parsers_is_flag(*word)) {
            return Failure(unsupported_flag(kCommand, *word));
        } else {
            return Failure(session_parsers_unexpected(*word, kCommand));
        }
    }
    return proto::Request::make<RequestKind::AttachSessionExt2>(std::move(request));
}

proto::Result<proto::Request> parse_rename_session(CommandTokens tokens, const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context) {
    constexpr std::string_view kCommand = "rename-session";
    std::optional<proto::SessionName> target;
    while (const std::string* front = tokens.peek()) {
        if (front->size() != 2) break;
        if (*front == "--") {
            tokens.next();
            break;
        }
        if (*front != "-t") break;
        tokens.next();
        auto value = tokens.required("-t target");
        if (!value) return Failure(std::move(value).error());
        auto name = parse_session_name(*value);
        if (!name) return Failure(std::move(name).error());
        target = std::move(*name);
    }
    auto new_name_text = tokens.required("rename-session new-name");
    if (!new_name_text) return Failure(std::move(new_name_text).error());
    auto new_name = parse_session_name(*new_name_text);
    if (!new_name) return Failure(std::move(new_name).error());
    if (auto extra = tokens.no_extra(kCommand); !extra) return Failure(std::move(extra).error());
    auto implicit = implicit_session_name(sessions, context, kCommand);
    if (!implicit) return Failure(std::move(implicit).error());
    return proto::Request::make<RequestKind::RenameSession>(
        proto::RenameSessionRequest{target ? std::move(*target) : std::move(*implicit), std::move(*new_name)});
}

proto::Result<proto::Request> parse_list_sessions(CommandTokens tokens) {
    proto::ListSessionsRequest request;
    while (auto word = tokens.next()) {
        std::optional<std::string>* field = nullptr;
        std::string_view label;
        if (*word == "-F") {
            field = &request.format;
            label = "-F format";
        } else if (*word == "-f") {
            field = &request.filter;
            label = "-f filter";
        } else if (*word == "-O") {
            field = &request.sort_order;
            label = "-O sort-order";
        } else if (*word == "-r") {
            request.reversed = true;
            continue;
        } else {
            return Failure(session_parsers_unexpected(*word, "list-sessions"));
        }
        auto value = tokens.required(label);
        if (!value) return Failure(std::move(value).error());
        *field = std::move(*value);
    }
    return proto::Request::make<RequestKind::ListSessions>(std::move(request));
}

proto::Result<proto::Request> parse_session_request(CommandTokens tokens, std::string_view command,
                                                    const core::SessionStore& sessions,
                                                    const core::target_find::TargetFindContext& context) {
    const bool steps_windows = command == "next-window" || command == "previous-window";
    std::optional<proto::SessionName> target;
    bool alerts_only = false;
    while (auto word = tokens.next()) {
        if (*word == "-a" && steps_windows) {
            alerts_only = true;
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return Failure(std::move(value).error());
            auto name = parse_session_name(*value);
            if (!name) return Failure(std::move(name).error());
            target = std::move(*name);
        } else if (session_parsers_is_flag(*word)) {
            return Failure(unsupported_flag(command, *word));
        } else {
            return Failure(session_parsers_unexpected(*word, command));
        }
    }
    auto implicit = implicit_session_name(sessions, context, command);
    if (!implicit) return Failure(std::move(implicit).error());
    proto::SessionName session = target ? std::move(*target) : std::move(*implicit);
    if (command == "has-session") return proto::Request::make<RequestKind::HasSession>(std::move(session));
    if (command == "last-window") return proto::Request::make<RequestKind::LastWindow>(std::move(session));
    if (command == "lock-session") return proto::Request::make<RequestKind::LockSession>(std::move(session));
    if (command == "next-window") {
        return proto::Request::make<RequestKind::NextWindow>(proto::NextWindowRequest{std::move(session), alerts_only});
    }
    if (command == "previous-window") {
        return proto::Request::make<RequestKind::PreviousWindow>(
            proto::PreviousWindowRequest{std::move(session), alerts_only});
    }
    return Failure(proto::ZenkError::server("unsupported command in queue: " + std::string(command)));
}

}  // namespace zenk::server::queue
