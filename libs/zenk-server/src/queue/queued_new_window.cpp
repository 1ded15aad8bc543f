#include "zenk/server/queue/queued_new_window.hpp"

#include <deque>
#include <utility>

#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/server/access_policy.hpp"
#include "zenk/server/client_runtime.hpp"
#include "zenk/server/hook_execution.hpp"
#include "zenk/server/queue/command_tokens.hpp"
#include "zenk/server/queue/queue_targets.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server::queue {

namespace asio = boost::asio;
using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommand;
using core::target_find::TargetType;

namespace {

using Failure = std::unexpected<proto::ZenkError>;

proto::ZenkError queued_new_window_unexpected(std::string_view word) {
    return proto::ZenkError::server("unexpected argument '" + std::string(word) + "' for new-window");
}

}  // namespace

proto::Result<QueuedNewWindow> parse_queued_new_window(ParsedCommand command, const core::SessionStore& sessions,
                                                       const core::target_find::TargetFindContext& context) {
    constexpr std::string_view kCommand = "new-window";
    std::deque<CommandArgument> arguments(std::make_move_iterator(command.args.begin()),
                                          std::make_move_iterator(command.args.end()));
    proto::NewWindowRequest request;
    bool after = false;
    bool before = false;
    std::optional<NewWindowTarget> target;
    bool flags_ended = false;
    while (!arguments.empty() && arguments.front().is_text() && arguments.front().text().size() == 2) {
        const std::string word = arguments.front().text();
        if (word == "--") {
            arguments.pop_front();
            flags_ended = true;
            break;
        }
        if (word.front() != '-') break;
        arguments.pop_front();
        if (word == "-a") {
            after = true;
        } else if (word == "-b") {
            before = true;
        } else if (word == "-d") {
            request.detached = true;
        } else if (word == "-c" || word == "-e" || word == "-n" || word == "-t") {
            const std::string_view label = word == "-c"   ? "-c start-directory"
                                            : word == "-e" ? "-e name=value"
                                            : word == "-n" ? "-n name"
                                                           : "-t target";
            auto value = pop_string_argument(arguments, label);
            if (!value) return Failure(std::move(value).error());
            if (word == "-c") {
                request.start_directory = std::move(*value);
            } else if (word == "-e") {
                if (!request.environment) request.environment.emplace();
                request.environment->push_back(std::move(*value));
            } else if (word == "-n") {
                request.name = std::move(*value);
            } else {
                auto parsed = parse_new_window_target_argument(*value, sessions, context);
                if (!parsed) return Failure(std::move(parsed).error());
                target = std::move(*parsed);
            }
        } else {
            return Failure(queued_new_window_unexpected(word));
        }
    }
    // A longer word beginning with "-" is no command either.
    if (!flags_ended && !arguments.empty() && arguments.front().is_text() && arguments.front().text().size() > 2 &&
        arguments.front().text().front() == '-') {
        return Failure(queued_new_window_unexpected(arguments.front().text()));
    }
    std::vector<std::string> words;
    while (!arguments.empty()) {
        auto word = pop_string_argument(arguments, "new-window command");
        if (!word) return Failure(std::move(word).error());
        words.push_back(std::move(*word));
    }
    if (!words.empty()) request.command = std::move(words);

    auto implicit = implicit_session_name(sessions, context, kCommand);
    if (!implicit) return Failure(std::move(implicit).error());
    proto::SessionName session = std::move(*implicit);
    std::optional<std::uint32_t> index;
    if (target) {
        session = target->session;
        index = target->window_index;
    }
    if (after || before) {
        std::uint32_t base = 0;
        if (target && target->window_index) {
            base = *target->window_index;
        } else if (target) {
            const core::Session* found = sessions.session(target->session);
            if (found == nullptr) return Failure(proto::ZenkError::session_not_found(target->session.str()));
            base = found->active_window;
        } else {
            auto window = implicit_target_for_type(sessions, context, TargetType::Window, kCommand);
            if (!window) return Failure(std::move(window).error());
            const auto* resolved = std::get_if<proto::WindowTarget>(&window->value);
            if (resolved == nullptr) {
                throw BrokenInvariant("internal error: entered unreachable code: window target lookup must return a window");
            }
            session = resolved->session_name;
            base = resolved->window_index;
        }
        if (after) {
            if (base == UINT32_MAX) return Failure(proto::ZenkError::server("window index space exhausted for new-window"));
            ++base;
        }
        index = base;
        request.shift_windows = true;
    }
    request.target = std::move(session);
    request.window_index = index;
    return QueuedNewWindow{std::move(request)};
}

asio::awaitable<QueueCommandAction> execute_queued_new_window(RequestHandler handler, ParsedCommand command,
                                                              QueuedNewWindow queued, std::uint32_t requester_pid,
                                                              HookRuntime hooks) {
    const bool can_write = co_await requester_can_write(handler, requester_pid);
    const auto request = proto::Request::make<proto::RequestKind::NewWindow>(queued.request);
    if (auto allowed = apply_access_policy(request, can_write ? AccessMode::ReadWrite : AccessMode::ReadOnly);
        !allowed) {
        co_return QueueCommandAction{QueueCommandAction::Failed{std::move(allowed).error()}};
    }
    std::vector<PendingInlineHook> inline_hooks;
    proto::NewWindowRequest creation = std::move(queued.request);
    const HookRuntime capturing = hooks.capturing(inline_hooks);
    proto::Response response = co_await handler.handle_new_window(std::move(creation), capturing);
    co_await run_inline_hooks(handler, std::move(inline_hooks), requester_pid, &command, hooks);
    // The creation queued after-new-window inline; only a failure still has
    // its hook to run.
    if (response.kind() == proto::ResponseKind::Error) {
        co_await run_request_hooks(handler, &command, request, response, requester_pid, hooks);
    }
    co_return queue_action_from_response(std::move(response));
}

}  // namespace zenk::server::queue
