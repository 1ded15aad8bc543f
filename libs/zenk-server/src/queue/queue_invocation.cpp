#include "zenk/server/queue/queue_invocation.hpp"

#include <algorithm>
#include <utility>

#include "zenk/proto/request_payload.hpp"
#include "zenk/server/queue/buffer_parsers.hpp"
#include "zenk/server/queue/client_parsers.hpp"
#include "zenk/server/queue/command_tokens.hpp"
#include "zenk/server/queue/display_parsers.hpp"
#include "zenk/server/queue/pane_layout_parsers.hpp"
#include "zenk/server/queue/pane_parsers.hpp"
#include "zenk/server/queue/queue_targets.hpp"
#include "zenk/server/queue/session_parsers.hpp"
#include "zenk/server/queue/window_link_parsers.hpp"
#include "zenk/server/queue/window_parsers.hpp"

namespace zenk::server::queue {

namespace {

using Failure = std::unexpected<proto::ZenkError>;

proto::ZenkError queue_invocation_unsupported(std::string_view command) {
    return proto::ZenkError::server("unsupported command in queue: " + std::string(command));
}

// Queue-only commands whose actions this server does not carry out yet; they
// are refused before their arguments are looked at, since some take blocks.
constexpr std::string_view kQueueOnlyNotYetRun[] = {
    "confirm-before", "confirm",     "if-shell",       "source-file",
    "command-prompt", "choose-tree", "choose-buffer",  "choose-client", "customize-mode",
    "find-window",    "display-menu", "menu",          "display-popup", "popup",
    "show-prompt-history", "clear-prompt-history",
};

}  // namespace

proto::Result<QueueInvocation> parse_queue_invocation(core::command_parser::ParsedCommand command,
                                                      const std::optional<std::string>& cwd,
                                                      const core::SessionStore& sessions,
                                                      const core::target_find::TargetFindContext& context) {
    const std::string name = command.name == "rename" ? std::string("rename-session") : std::move(command.name);
    if (std::find(std::begin(kQueueOnlyNotYetRun), std::end(kQueueOnlyNotYetRun), name) !=
        std::end(kQueueOnlyNotYetRun)) {
        return Failure(queue_invocation_unsupported(name));
    }
    if (name == "new-window") {
        auto queued = parse_queued_new_window(std::move(command), sessions, context);
        if (!queued) return Failure(std::move(queued).error());
        return QueueInvocation{std::move(*queued)};
    }

    std::vector<std::string> words;
    words.reserve(command.args.size());
    for (const auto& argument : command.args) {
        if (argument.is_block()) {
            return Failure(proto::ZenkError::server(name + " does not accept a parsed command-list argument"));
        }
        words.push_back(argument.text());
    }
    auto resolved = resolve_queue_target_arguments(name, std::move(words), sessions, context);
    if (!resolved) return Failure(std::move(resolved).error());

    if (name == "start-server") {
        if (!resolved->empty()) {
            return Failure(proto::ZenkError::server("unexpected argument '" + resolved->front() + "' for " + name));
        }
        return QueueInvocation{QueueInvocation::Noop{}};
    }
    auto request = parse_request_from_parts(name, std::move(*resolved), cwd, sessions, context);
    if (!request) return Failure(std::move(request).error());
    return QueueInvocation{std::move(*request)};
}

proto::Result<proto::Request> parse_request_from_parts(std::string_view command, std::vector<std::string> words,
                                                       const std::optional<std::string>& cwd,
                                                       const core::SessionStore& sessions,
                                                       const core::target_find::TargetFindContext& context) {
    CommandTokens tokens(std::move(words));
    // Sessions.
    if (command == "new-session") return parse_new_session(std::move(tokens));
    if (command == "kill-session") return parse_kill_session(std::move(tokens));
    if (command == "attach-session") return parse_attach_session(std::move(tokens));
    if (command == "rename-session" || command == "rename") {
        return parse_rename_session(std::move(tokens), sessions, context);
    }
    if (command == "list-sessions") return parse_list_sessions(std::move(tokens));
    if (command == "has-session" || command == "next-window" || command == "previous-window" ||
        command == "last-window" || command == "lock-session") {
        return parse_session_request(std::move(tokens), command, sessions, context);
    }
    // Windows.
    if (command == "kill-window") return parse_kill_window(std::move(tokens), sessions, context);
    if (command == "rename-window") return parse_rename_window(std::move(tokens), sessions, context);
    if (command == "resize-window") return parse_resize_window(std::move(tokens));
    if (command == "rotate-window") return parse_rotate_window(std::move(tokens), sessions, context);
    if (command == "respawn-window") return parse_respawn_window(std::move(tokens), sessions, context);
    if (command == "select-window" || command == "last-pane" || command == "next-layout" ||
        command == "previous-layout") {
        return parse_window_request(command, std::move(tokens), sessions, context);
    }
    if (command == "link-window") return parse_link_window(std::move(tokens));
    if (command == "move-window") return parse_move_window(std::move(tokens), sessions, context);
    if (command == "swap-window") return parse_swap_window(std::move(tokens));
    if (command == "unlink-window") return parse_unlink_window(std::move(tokens));
    // Panes and layouts.
    if (command == "pipe-pane") return parse_pipe_pane(std::move(tokens));
    if (command == "swap-pane") return parse_swap_pane(std::move(tokens), sessions, context);
    if (command == "break-pane") return parse_break_pane(std::move(tokens), sessions, context);
    if (command == "select-pane") return parse_select_pane(std::move(tokens), sessions, context);
    if (command == "kill-pane") return parse_pane_request(std::move(tokens), command, sessions, context);
    if (command == "respawn-pane") return parse_respawn_pane(std::move(tokens), sessions, context);
    if (command == "split-window") return parse_split_window(std::move(tokens), sessions, context);
    if (command == "resize-pane") return parse_resize_pane(std::move(tokens), sessions, context);
    if (command == "display-panes") return parse_display_panes(std::move(tokens), sessions, context);
    if (command == "select-layout") return parse_select_layout(std::move(tokens), sessions, context);
    if (command == "join-pane") return parse_join_pane(std::move(tokens));
    if (command == "move-pane") return parse_move_pane(std::move(tokens));
    // Display, capture and lists.
    if (command == "capture-pane") return parse_capture_pane(std::move(tokens));
    if (command == "clear-history") return parse_clear_history(std::move(tokens));
    if (command == "show-messages") return parse_show_messages(std::move(tokens));
    if (command == "display-message") return parse_display_message(std::move(tokens));
    if (command == "list-panes") return parse_list_panes(std::move(tokens), sessions);
    if (command == "list-windows") return parse_list_windows(std::move(tokens));
    // Clients.
    if (command == "lock-client") return parse_lock_client(std::move(tokens));
    if (command == "list-clients") return parse_list_clients(std::move(tokens));
    if (command == "detach-client") return parse_detach_client(std::move(tokens));
    if (command == "server-access") return parse_server_access(std::move(tokens));
    if (command == "switch-client") return parse_switch_client(std::move(tokens));
    if (command == "refresh-client") return parse_refresh_client(std::move(tokens));
    if (command == "suspend-client") return parse_suspend_client(std::move(tokens));
    // Paste buffers.
    if (command == "set-buffer") return parse_set_buffer(std::move(tokens));
    if (command == "load-buffer") return parse_load_buffer(std::move(tokens), cwd);
    if (command == "save-buffer") return parse_save_buffer(std::move(tokens), cwd);
    if (command == "show-buffer") return parse_show_buffer(std::move(tokens));
    if (command == "delete-buffer") return parse_delete_buffer(std::move(tokens));
    if (command == "list-buffers") return parse_list_buffers(std::move(tokens));
    if (command == "paste-buffer") return parse_paste_buffer(std::move(tokens), sessions, context);
    // The server.
    if (command == "kill-server" || command == "lock-server") {
        return parse_no_argument_request(std::vector<std::string>(tokens.words().begin(), tokens.words().end()),
                                         command);
    }
    return Failure(queue_invocation_unsupported(command));
}

proto::Result<proto::Request> parse_no_argument_request(std::vector<std::string> words, std::string_view command) {
    if (!words.empty()) {
        return Failure(proto::ZenkError::server("unexpected argument '" + words.front() + "' for " +
                                                std::string(command)));
    }
    if (command == "kill-server") return proto::Request::make<proto::RequestKind::KillServer>(proto::NoPayload{});
    if (command == "lock-server") return proto::Request::make<proto::RequestKind::LockServer>(proto::NoPayload{});
    return Failure(queue_invocation_unsupported(command));
}

}  // namespace zenk::server::queue
