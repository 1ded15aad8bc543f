/*
 * Runs the commands a control client sends, one after another, and gathers their output and the
 * first failure. Each parsed command is turned into a typed one; the session commands become
 * protocol requests that pass the access policy, the dispatcher and the hooks, while attaching
 * changes the client's entry in the control registry directly. Targets are resolved to a session
 * name before a request that needs one is built. Failures travel upwards as error values, and the
 * first one ends the batch.
 */
#include "zenk/server/control/control_commands.hpp"

#include <utility>

#include "zenk/cli_args/command_payload.hpp"
#include "zenk/cli_args/queue.hpp"
#include "zenk/cli_args/session.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/server/access_policy.hpp"
#include "zenk/server/client_targets.hpp"
#include "zenk/server/control/control_registry.hpp"
#include "zenk/server/dispatch.hpp"
#include "zenk/server/hook_execution.hpp"

namespace zenk::server::control {

namespace asio = boost::asio;
using cli_args::CommandKind;
using proto::RequestKind;

namespace {

using Failure = std::unexpected<proto::ZenkError>;

// A request as a client would send it, the reply's output, or the failure.
asio::awaitable<proto::Result<std::string>> run_control_request(const RequestHandler& handler, proto::Request request,
                                                                const ipc::PeerIdentity& peer,
                                                                std::uint64_t connection_id) {
    // The order of the steps matters: the policy may refuse the request or hand back the form to
    // be run, and both the target check and the dispatch work on what it returned, not on the
    // request passed in.
    const AccessMode mode = handler.access_mode_for_peer(peer);
    if (mode == AccessMode::Denied) co_return Failure(proto::ZenkError::server("access not allowed"));
    auto allowed = apply_access_policy(std::move(request), mode);
    if (!allowed) co_return Failure(std::move(allowed).error());
    // Read-only peers pass a second check, on the clients the request targets, which needs the
    // handler and so may suspend.
    if (mode == AccessMode::ReadOnly) {
        auto own = co_await check_read_only_client_targets(handler, *allowed, peer);
        if (!own) co_return Failure(std::move(own).error());
    }
    // The dispatch consumes the request, but the request hooks need it afterwards, so they get a
    // copy taken beforehand.
    proto::Request for_hooks = *allowed;
    auto captured = co_await dispatch_captured(handler, peer.pid, connection_id, std::move(*allowed));
    // Hooks captured during the dispatch run before the hooks of the request itself. Both are
    // awaited before the response is examined, so they also run when the request ended in an
    // error, and the caller gets its reply only after they are done.
    co_await run_inline_hooks(handler, std::move(captured.inline_hooks), peer.pid, nullptr, HookRuntime{});
    co_await run_request_hooks(handler, nullptr, for_hooks, captured.outcome.response, peer.pid, HookRuntime{});
    const proto::Response& response = captured.outcome.response;
    if (const auto* error = response.get_if<proto::ResponseKind::Error>()) co_return Failure(error->error);
    std::string output;
    // A response that carries no command output is still a success and gives an empty string,
    // which execute_control_commands leaves out of the result.
    if (const proto::CommandOutput* carried = response.command_output()) {
        output.assign(carried->stdout.begin(), carried->stdout.end());
    }
    co_return output;
}

// Turns an optional target into a session name by asking the handler's resolver. Without a target
// the request's field keeps its default, which leaves the choice to the resolver. An error
// response is passed on as it is, and a response of an unexpected kind becomes a server error, so
// the callers only have to tell a name from a failure.
asio::awaitable<proto::Result<proto::SessionName>> resolve_control_session(
    const RequestHandler& handler, const std::optional<cli_args::TargetSpec>& target) {
    proto::ResolveTargetRequest request;
    if (target) request.target = target->raw;
    request.target_type = proto::ResolveTargetType::Session;
    auto response = co_await handler.handle_resolve_target(std::move(request));
    if (const auto* error = response.get_if<proto::ResponseKind::Error>()) co_return Failure(error->error);
    const auto* resolved = response.get_if<proto::ResponseKind::ResolveTarget>();
    if (resolved == nullptr) co_return Failure(proto::ZenkError::server("target resolution gave no session"));
    co_return resolved->target.session_name();
}

// A control client attaching moves it to the session; its panes' output
// follows from the session change.
asio::awaitable<proto::Result<std::string>> attach_control_client(const RequestHandler& handler,
                                                                  const cli_args::AttachSessionArgs& args,
                                                                  const ipc::PeerIdentity& peer) {
    auto session = co_await resolve_control_session(handler, args.target);
    if (!session) co_return Failure(std::move(session).error());
    // Read before the move, because set_control_session overwrites the name that the comparison
    // below needs.
    const std::optional<proto::SessionName> before = co_await control_session_name(handler, peer.pid);
    auto moved = co_await set_control_session(handler, peer.pid, *session);
    if (!moved) co_return Failure(std::move(moved).error());
    // A client without a session compares as different, so its first attach emits the event.
    // Moving from \"a\" to \"b\" emits it too, while attaching to \"a\" again does not. The
    // client's name in the event is its process id as text.
    if (before != *session) {
        core::LifecycleEvent changed = core::lifecycle::ClientSessionChanged{*session, std::to_string(peer.pid)};
        co_await handler.emit(std::move(changed), HookRuntime{});
    }
    co_return std::string{};
}

asio::awaitable<proto::Result<std::string>> run_control_command(const RequestHandler& handler,
                                                                core::command_parser::ParsedCommand parsed,
                                                                const ipc::PeerIdentity& peer,
                                                                std::uint64_t connection_id) {
    auto command = cli_args::queue::command_from_parsed(std::move(parsed));
    if (!command) {
        // The rendered text may end in line feeds, and these are cut off so that the message ends
        // with its last visible line: \"bad flag\\n\\n\" becomes \"bad flag\".
        std::string text = command.error().rendered();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        co_return Failure(proto::ZenkError::message(text));
    }
    switch (command->kind()) {
        case CommandKind::ListSessions: {
            const auto& args = command->get<CommandKind::ListSessions>();
            proto::ListSessionsRequest record{args.format, args.filter, args.sort_order, args.reversed};
            auto request = proto::Request::make<RequestKind::ListSessions>(std::move(record));
            co_return co_await run_control_request(handler, std::move(request), peer, connection_id);
        }
        case CommandKind::HasSession: {
            // The target is resolved first because the request takes a session name, so a target
            // that does not resolve fails here and no request is dispatched.
            auto session = co_await resolve_control_session(handler, command->get<CommandKind::HasSession>().target);
            if (!session) co_return Failure(std::move(session).error());
            auto request = proto::Request::make<RequestKind::HasSession>(std::move(*session));
            co_return co_await run_control_request(handler, std::move(request), peer, connection_id);
        }
        case CommandKind::KillSession: {
            const auto& args = command->get<CommandKind::KillSession>();
            auto session = co_await resolve_control_session(handler, args.target);
            if (!session) co_return Failure(std::move(session).error());
            proto::KillSessionRequest record{std::move(*session), args.kill_all_except_target, args.clear_alerts};
            auto request = proto::Request::make<RequestKind::KillSession>(std::move(record));
            co_return co_await run_control_request(handler, std::move(request), peer, connection_id);
        }
        case CommandKind::RenameSession: {
            const auto& args = command->get<CommandKind::RenameSession>();
            auto session = co_await resolve_control_session(handler, args.target);
            if (!session) co_return Failure(std::move(session).error());
            proto::RenameSessionRequest record{std::move(*session), args.new_name};
            auto request = proto::Request::make<RequestKind::RenameSession>(std::move(record));
            co_return co_await run_control_request(handler, std::move(request), peer, connection_id);
        }
        case CommandKind::AttachSession:
            co_return co_await attach_control_client(handler, command->get<CommandKind::AttachSession>(), peer);
        default:
            co_return Failure(proto::ZenkError::server("'" + std::string(command->name()) +
                                                       "' is not supported in control mode yet"));
    }
}

}  // namespace

// Parameters are taken by value because the coroutine suspends between commands and must own what
// it still reads. Of three commands where the second fails, the result holds the first one's
// output together with the second one's error, and the third is not run.
asio::awaitable<ControlCommandResult> execute_control_commands(RequestHandler handler,
                                                               core::command_parser::ParsedCommands commands,
                                                               ipc::PeerIdentity peer, std::uint64_t connection_id) {
    ControlCommandResult result{std::nullopt, {}};
    for (core::command_parser::ParsedCommand& parsed : commands.commands) {
        auto ran = co_await run_control_command(handler, std::move(parsed), peer, connection_id);
        if (!ran) {
            result.result = std::unexpected(std::move(ran).error());
            break;
        }
        if (!ran->empty()) {
            // The output stays empty as an optional until a command prints something, so a caller
            // can tell silence from text. Pieces are joined without a separator.
            if (!result.output) result.output.emplace();
            *result.output += *ran;
        }
    }
    co_return result;
}

}  // namespace zenk::server::control
