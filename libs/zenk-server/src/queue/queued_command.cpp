/*
 * Turns one parsed command into the action its queue acts on, in two stages. The first reads the
 * requester's standing and then, under the server-state lock, resolves targets into an invocation;
 * the second runs that invocation after the lock is gone. An invocation holding a request passes
 * the access policy, is dispatched with its inline hooks captured, and is finished by running
 * hooks, moving the client into a session and converting the response. Other invocations are
 * carried out by kind. The functions ending in `_if_free`, `_if_ready` and `_if_done` answer
 * without suspending and return nullopt when the awaiting path is needed.
 */
#include "queue/queued_command.hpp"

#include <utility>

#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "access/access_policy.hpp"
#include "context/async_guarded.hpp"
#include "context/lock_if_free.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "clients/client_targets.hpp"
#include "clients/requester_standing.hpp"
#include "control/control_registry.hpp"
#include "handling/dispatch.hpp"
#include "state/server_state.hpp"
#include "hooks/hook_execution.hpp"
#include "hooks/request_hook.hpp"
#include "queue/mode_openers.hpp"
#include "queue/queue_invocation.hpp"
#include "queue/queue_targets.hpp"
#include "queue/queued_new_window_execution.hpp"
#include "queue/queued_split_window_execution.hpp"
#include "queue/shell_commands.hpp"
#include "queue/source_runtime.hpp"
#include "hooks/lifecycle_emit.hpp"

namespace zenk::server::queue {

namespace asio = boost::asio;
using core::command_parser::ParsedCommand;

namespace {

// Wraps an error in the Failed alternative, which is the one execute_queue_only_invocation tests
// for to decide whether command-error runs.
QueueCommandAction queued_command_failed(proto::ZenkError error) {
    return QueueCommandAction{QueueCommandAction::Failed{std::move(error)}};
}

// The access rules of a request on the socket: a read-only requester runs
// only what a read-only client may send, and acts on no other user's client.
asio::awaitable<proto::Result<proto::Request>> queued_command_read_only_allowed(const ServerContext& handler,
                                                                                proto::Request request,
                                                                                std::uint32_t requester_pid,
                                                                                std::uint32_t uid) {
    // The policy consumes the request and gives it back on success, so from here on only
    // `*allowed` may be read.
    auto allowed = apply_access_policy(std::move(request), AccessMode::ReadOnly);
    if (!allowed) co_return std::unexpected(std::move(allowed).error());
    const ipc::PeerIdentity peer{uid, requester_pid};
    // The target check runs second, on the request as the policy returned it, so a request refused
    // outright never gets as far as this wait. `*allowed` and `peer` live in this coroutine's
    // frame and stay valid across the suspension.
    auto own = co_await check_read_only_client_targets(handler, *allowed, peer);
    if (!own) co_return std::unexpected(std::move(own).error());
    co_return std::move(*allowed);
}

// Prepares a request for dispatch. Dispatch consumes the request while request hooks need it
// afterwards, so a copy is set aside first; with hooks disabled the copy is saved and `for_hooks`
// stays empty, which later steps read as "no request hooks".
QueuedRequest queued_request_from(proto::Request allowed, const HookRuntime& hooks) {
    std::optional<proto::Request> for_hooks;
    if (!hooks.hooks_disabled()) for_hooks.emplace(allowed);
    // Read before the return statement because a braced list is evaluated left to right: by the
    // time the second member is initialized, `allowed` has already been moved from.
    const proto::RequestKind kind = allowed.kind();
    return QueuedRequest{std::move(allowed), kind, std::move(for_hooks), {}};
}

// A request whose access checks may wait (a read-only requester's, with the
// user whose rights it has), then its dispatch.
asio::awaitable<QueueCommandAction> queued_command_request(ServerContext handler, const ParsedCommand& command,
                                                           proto::Request request, std::uint32_t requester_pid,
                                                           std::optional<std::uint32_t> read_only_user, bool control,
                                                           HookRuntime hooks) {
    // Empty only until one of the two branches below fills it. After them `*allowed` is the Result
    // to test and `**allowed` the request itself.
    std::optional<proto::Result<proto::Request>> allowed;
    // Without a read-only user the policy is applied in read-write mode and nothing is awaited;
    // the check of client targets belongs to read-only requesters alone.
    if (!read_only_user) {
        allowed.emplace(apply_access_policy(std::move(request), AccessMode::ReadWrite));
    } else {
        auto checked =
            co_await queued_command_read_only_allowed(handler, std::move(request), requester_pid, *read_only_user);
        allowed.emplace(std::move(checked));
    }
    if (!*allowed) co_return queued_command_failed(std::move(*allowed).error());
    QueuedRequest queued = queued_request_from(std::move(**allowed), hooks);
    // Moves out the request only. `queued` keeps the kind, the hook copy and the `inline_hooks`
    // list that the capture scope below collects into, so it has to stay in place until the
    // dispatch has returned.
    proto::Request dispatched = std::move(queued.request);
    // The dispatch in a capture scope of its own (as dispatch_captured).
    const HookRuntime capturing = hooks.capturing(queued.inline_hooks);
    HandleOutcome outcome =
        co_await dispatch_request(handler, std::move(dispatched), requester_pid, 0, capturing, read_only_user);
    // An answer with nothing left to do is converted here, without entering the finishing
    // coroutine. When this gives nullopt, `outcome` has not been moved from and can be handed on
    // whole.
    if (auto done = queued_request_action_if_done(queued, outcome, control, hooks)) co_return std::move(*done);
    co_return co_await finish_queued_request(handler, command, std::move(queued), std::move(outcome), requester_pid,
                                             control, hooks);
}

// The session an answer takes its client to: an attach-session's, or a
// new-session's that was not made detached (the command line attaches to it
// next).
std::optional<proto::SessionName> session_to_switch_to(const HandleOutcome& outcome) {
    // An attach-session response counts only when the outcome also carries `attach`. Without it
    // the code falls through, the new-session test cannot match the same response, and the result
    // is nullopt.
    if (const auto* attached = outcome.response.get_if<proto::ResponseKind::AttachSession>()) {
        if (outcome.attach) return attached->session_name;
    }
    if (const auto* made = outcome.response.get_if<proto::ResponseKind::NewSession>()) {
        if (!made->detached) return made->session_name;
    }
    return std::nullopt;
}

// In an attached client's queue (new-session or attach-session typed at the
// prompt, bound to a key or chosen from a menu) that client switches to the
// session, as a control client is moved; the connection upgrade of an
// attach answer has no connection to take it here.
asio::awaitable<void> switch_attached_requester(ServerContext handler, const HandleOutcome& outcome,
                                                std::uint32_t requester_pid, const HookRuntime& hooks) {
    auto session = session_to_switch_to(outcome);
    if (!session) co_return;
    {
        // A requester that is not an attached client is left where it is. The block ends the
        // registry lock before the dispatch below, so the lock is not held while that suspends.
        auto registry = co_await handler.attached_clients().lock();
        if (registry->find(requester_pid) == nullptr) co_return;
    }
    proto::SwitchClientExt3Request request;
    request.target = session->str();
    // The outcome is dropped: the queue's action is made from the first response, whatever comes
    // of this switch.
    co_await dispatch_request(handler, proto::Request::from(std::move(request)), requester_pid, 0, hooks);
}

// `-C new-session` (or `new-session -A`) is how a terminal's integration
// starts: without -d the control client goes into the session as the command
// line's client would attach to it, with its "%session-changed" line and the
// session's pane output. (Its attach-session moves it already.)
asio::awaitable<void> switch_control_requester(ServerContext handler, const HandleOutcome& outcome,
                                               std::uint32_t requester_pid, const HookRuntime& hooks) {
    const auto* made = outcome.response.get_if<proto::ResponseKind::NewSession>();
    if (made == nullptr || made->detached) co_return;
    {
        // Only a registered control client is moved. As with attached clients, the registry lock
        // ends with this block and is not held across the dispatch.
        auto registry = co_await handler.control_clients().lock();
        if (registry->find(requester_pid) == nullptr) co_return;
    }
    proto::SwitchClientExt3Request request;
    request.target = made->session_name.str();
    co_await dispatch_request(handler, proto::Request::from(std::move(request)), requester_pid, 0, hooks);
}

// The part shared by the waiting and the non-waiting parse. The caller holds the server-state lock
// behind `state` for the whole call, so target lookup and parser see the same sessions. A parse
// error is not raised here but stored in `invocation`, so that execute_parsed_queued_command can
// run command-error for it.
ParsedQueuedCommand parse_queued_command_locked(const ServerState& state, const ParsedCommand& command,
                                                std::uint32_t requester_pid, RequesterStanding requester,
                                                const QueueExecutionContext& context) {
    // The context's read-only user overrides the standing that was read. Clearing `can_write`
    // makes queued_request_if_ready decline, which sends the request down the path that also
    // checks client targets.
    if (context.read_only_user) requester.can_write = false;
    auto find_context = queue_target_find_context(state.sessions, requester_pid, requester.current_session,
                                                  context.current_target, context.mouse_target);
    // The lookup above is given only the session store, while the marked pane is kept on the
    // server state, so it is added here, before the parser resolves any target.
    if (auto marked = state.marked_pane_target()) find_context.marked = proto::Target{std::move(*marked)};
    return ParsedQueuedCommand{std::move(requester),
                               parse_queue_invocation(command, context.cwd, state.sessions, find_context)};
}

// The actions the queue carries out itself (everything but a request).
asio::awaitable<QueueCommandAction> execute_queue_only_invocation(ServerContext handler, const ParsedCommand& command,
                                                                  QueueInvocation invocation,
                                                                  std::uint32_t requester_pid,
                                                                  const QueueExecutionContext& context,
                                                                  const std::optional<proto::SessionName>& candidate,
                                                                  HookRuntime hooks, SourceFileBudget& files) {
    // New-window, split-window and the no-op return directly. The command-error step at the end is
    // reached only by kinds that assign `action`, which matters when adding a kind here.
    if (auto* new_window = std::get_if<QueuedNewWindow>(&invocation.value)) {
        QueuedNewWindow owned = std::move(*new_window);
        co_return co_await execute_queued_new_window(handler, command, std::move(owned), requester_pid,
                                                     context.read_only_user, hooks);
    }
    if (auto* split = std::get_if<QueuedSplitWindow>(&invocation.value)) {
        QueuedSplitWindow owned = std::move(*split);
        co_return co_await execute_queued_split_window(handler, command, std::move(owned), requester_pid,
                                                       context.read_only_user, hooks);
    }
    if (std::holds_alternative<QueueInvocation::Noop>(invocation.value)) {
        // start-server: the server runs already.
        co_return QueueCommandAction{QueueCommandAction::Output{}};
    }
    QueueCommandAction action;
    if (auto* source = std::get_if<ParsedSourceFileCommand>(&invocation.value)) {
        // Reading files is a change a read-only requester may not make: on the
        // socket its source-file request is refused as well.
        if (context.read_only_user) co_return queued_command_failed(proto::ZenkError::server("client is read-only"));
        ParsedSourceFileCommand owned = std::move(*source);
        // The caller's budget object goes on by reference, not as a copy, so whatever the sourcing
        // changes in it is still seen by the caller afterwards.
        action = co_await execute_queued_source_file(handler, std::move(owned), context, files);
    } else if (auto* if_shell = std::get_if<ParsedIfShellCommand>(&invocation.value)) {
        ParsedIfShellCommand owned = std::move(*if_shell);
        action = co_await execute_queued_if_shell(handler, std::move(owned), context, requester_pid, hooks);
    } else if (auto* launch = std::get_if<ModeTreeLaunch>(&invocation.value)) {
        ModeTreeLaunch owned = std::move(*launch);
        auto opened = co_await mode_tree_runtime::open_mode_tree(handler, std::move(owned), requester_pid,
                                                                 context.read_only_user, hooks);
        // Success becomes an empty Output, since opening the mode yields no text for the queue; a
        // failure goes through `action` and so reaches command-error below.
        action = opened ? QueueCommandAction{QueueCommandAction::Output{}}
                        : queued_command_failed(std::move(opened).error());
    } else if (auto* history = std::get_if<PromptHistoryAction>(&invocation.value)) {
        action = co_await prompt::execute_queued_prompt_history(handler, *history, context.read_only_user.has_value());
    } else if (auto* prompt = std::get_if<ParsedCommandPromptCommand>(&invocation.value)) {
        ParsedCommandPromptCommand owned = std::move(*prompt);
        action = co_await prompt::execute_queued_command_prompt(handler, std::move(owned), context, requester_pid);
    } else if (auto* confirm = std::get_if<ParsedConfirmBeforeCommand>(&invocation.value)) {
        ParsedConfirmBeforeCommand owned = std::move(*confirm);
        action = co_await prompt::execute_queued_confirm_before(handler, std::move(owned), context, requester_pid);
    } else if (auto* overlay = std::get_if<OverlayQueueCommand>(&invocation.value)) {
        // A popup's job is a shell run as the server's user: a requester that
        // may not write starts none. Menus and popups without a job stay
        // open to it (a chosen command passes the policy when it runs).
        const auto* popup = std::get_if<ParsedDisplayPopupCommand>(overlay);
        // A menu leaves `popup` null and passes. A popup with `close_all` set passes too, as
        // closing starts no job. With both flags false and a read-only user present, the popup is
        // refused.
        if (popup != nullptr && !popup->close_all && !popup->without_job && context.read_only_user) {
            co_return queued_command_failed(proto::ZenkError::server("client is read-only"));
        }
        OverlayQueueCommand owned = std::move(*overlay);
        auto shown = co_await execute_queued_overlay(handler, std::move(owned), context.current_target, requester_pid,
                                                     context.read_only_user);
        action = shown ? QueueCommandAction{QueueCommandAction::Output{}} : queued_command_failed(std::move(shown).error());
    } else {
        // Requests do not arrive here, because execute_parsed_queued_command takes them out first.
        // This catches any other alternative without a branch above and names the command in the
        // error.
        action = queued_command_failed(proto::ZenkError::server("unsupported command in queue: " + command.name));
    }
    // A queue-only action that failed runs command-error here; a request's
    // failure ran it through its request hooks.
    if (std::holds_alternative<QueueCommandAction::Failed>(action.value)) {
        // The hook is awaited before the return, but `action` is left as it is, so the queue still
        // gets the command's own error.
        co_await run_command_error_hook_for_parsed_command(handler, context.current_target, command, candidate,
                                                           requester_pid, hooks);
    }
    co_return action;
}

}  // namespace

// Tries the parse without waiting. It gives nullopt when the standing or the state lock cannot be
// had at once; the arguments are unchanged by then, so the caller can await parse_queued_command
// with the same ones. Both end in parse_queued_command_locked and differ only in how they get the
// locks.
std::optional<ParsedQueuedCommand> parse_queued_command_if_free(const ServerContext& handler,
                                                                const ParsedCommand& command,
                                                                std::uint32_t requester_pid,
                                                                const QueueExecutionContext& context) {
    // The requester's session and write permission, read together.
    std::optional<RequesterStanding> standing = requester_standing_if_free(handler, requester_pid);
    if (!standing) return std::nullopt;
    // The guard lives until the return, so the whole parse runs under the lock.
    auto state = lock_if_free(handler.state());
    if (!state) return std::nullopt;
    return parse_queued_command_locked(**state, command, requester_pid, std::move(*standing), context);
}

asio::awaitable<ParsedQueuedCommand> parse_queued_command(ServerContext handler, const ParsedCommand& command,
                                                          std::uint32_t requester_pid,
                                                          const QueueExecutionContext& context) {
    // The standing is complete before the state lock is requested, so no lock taken while reading
    // it is ever nested inside the state lock. Keep this order in both versions.
    RequesterStanding standing = co_await requester_standing(handler, requester_pid);
    // Nothing is awaited once this lock is held; it is released when the coroutine finishes.
    auto state = co_await handler.state().lock();
    co_return parse_queued_command_locked(*state, command, requester_pid, std::move(standing), context);
}

// Has three outcomes: nullopt when the command must go through execute_parsed_queued_command, an
// error when the policy refuses it, otherwise a request ready for dispatch. With nullopt `parsed`
// is untouched. In the other two cases its request has been moved out, so `parsed` must not be
// executed afterwards.
std::optional<proto::Result<QueuedRequest>> queued_request_if_ready(ParsedQueuedCommand& parsed,
                                                                    const HookRuntime& hooks) {
    // A requester that may not write is declined because its check of client targets can suspend.
    // A failed parse is declined because command-error has to be awaited for it.
    if (!parsed.requester.can_write || !parsed.invocation) return std::nullopt;
    auto* request = std::get_if<proto::Request>(&parsed.invocation->value);
    if (request == nullptr) return std::nullopt;
    auto allowed = apply_access_policy(std::move(*request), AccessMode::ReadWrite);
    if (!allowed) return proto::Result<QueuedRequest>(std::unexpected(std::move(allowed).error()));
    return proto::Result<QueuedRequest>(queued_request_from(std::move(*allowed), hooks));
}

// Converts the response at once if no awaited step remains. The tests only read `outcome`; its
// response is moved out on the last line alone, so after nullopt the same request and outcome can
// go to finish_queued_request.
std::optional<QueueCommandAction> queued_request_action_if_done(const QueuedRequest& request,
                                                                HandleOutcome& outcome, bool control,
                                                                const HookRuntime& hooks) {
    // A control client's answer takes the long way in every case. So does a new-session without
    // -d, even from a requester that turns out not to be attached, since finding that out means
    // locking the client registry.
    if (control || session_to_switch_to(outcome) || !request.inline_hooks.empty()) return std::nullopt;
    if (request.for_hooks && request_hook_to_fire(request.kind, outcome.response, hooks)) return std::nullopt;
    return queue_action_from_response(std::move(outcome.response));
}

// Runs what a dispatched request still owes, in a fixed order: inline hooks, request hooks, the
// move of the client, then the conversion. The conversion comes last because it moves the response
// away, and the earlier steps read it.
asio::awaitable<QueueCommandAction> finish_queued_request(ServerContext handler, const ParsedCommand& command,
                                                          QueuedRequest request, HandleOutcome outcome,
                                                          std::uint32_t requester_pid, bool control,
                                                          HookRuntime hooks) {
    // Collects the names of the hooks that ran inline. Both request-hook calls below receive it,
    // so that a hook already run for this command is known to them.
    std::vector<proto::HookName> fired;
    if (!request.inline_hooks.empty()) {
        fired = co_await run_inline_hooks(handler, std::move(request.inline_hooks), requester_pid, &command, hooks);
    }
    if (request.for_hooks && request_hook_to_fire(request.kind, outcome.response, hooks, fired)) {
        co_await run_request_hooks(handler, &command, *request.for_hooks, outcome.response, requester_pid, hooks,
                                   fired);
    }
    if (!control) {
        // Has to come before the next line, which moves the response that names the session.
        co_await switch_attached_requester(handler, outcome, requester_pid, hooks);
        co_return queue_action_from_response(std::move(outcome.response));
    }
    co_await switch_control_requester(handler, outcome, requester_pid, hooks);
    co_return co_await control_queue_action_from_outcome(handler, request.kind, std::move(outcome), requester_pid,
                                                         hooks);
}

// Runs a command parsed earlier, with no state lock held. A failed parse, a request and a
// queue-only action each take one of the three ways out, and `context` and `command` must outlive
// the coroutine because they are held by reference.
asio::awaitable<QueueCommandAction> execute_parsed_queued_command(ServerContext handler, const ParsedCommand& command,
                                                                  ParsedQueuedCommand parsed,
                                                                  std::uint32_t requester_pid,
                                                                  const QueueExecutionContext& context, bool control,
                                                                  HookRuntime hooks, SourceFileBudget& files) {
    // Refers into `parsed`, so `parsed.requester` has to stay in place to the end. The moves below
    // take only `parsed.invocation`.
    const std::optional<proto::SessionName>& candidate = parsed.requester.current_session;
    if (!parsed.invocation) {
        // A command that did not parse reaches neither execution path, so its command-error hook
        // is run here, before the error is moved into the result.
        co_await run_command_error_hook_for_parsed_command(handler, context.current_target, command, candidate,
                                                           requester_pid, hooks);
        co_return queued_command_failed(std::move(parsed.invocation).error());
    }
    // The queue-only actions, whose records are much larger than a request,
    // run in a frame of their own.
    if (auto* request = std::get_if<proto::Request>(&parsed.invocation->value)) {
        proto::Request owned = std::move(*request);
        co_return co_await queued_command_request(handler, command, std::move(owned), requester_pid,
                                                  context.read_only_user, control, hooks);
    }
    QueueInvocation invocation = std::move(*parsed.invocation);
    co_return co_await execute_queue_only_invocation(handler, command, std::move(invocation), requester_pid, context,
                                                     candidate, hooks, files);
}

// Builds the action for a control client. For an attach-session it performs the attach itself: it
// marks the session attached, points the control client at it and emits the event, and only then
// passes on the response. Any other outcome is just converted.
asio::awaitable<QueueCommandAction> control_queue_action_from_outcome(ServerContext handler, proto::RequestKind kind,
                                                                      HandleOutcome outcome,
                                                                      std::uint32_t requester_pid, HookRuntime hooks) {
    // Both the outcome's `attach` flag and one of these two kinds are required; an outcome flagged
    // `attach` for another request kind is converted like an ordinary response.
    const bool attach_request =
        kind == proto::RequestKind::AttachSessionExt2 || kind == proto::RequestKind::AttachSessionExt;
    if (!outcome.attach || !attach_request) co_return queue_action_from_response(std::move(outcome.response));
    const auto* attached = outcome.response.get_if<proto::ResponseKind::AttachSession>();
    // An outcome flagged as an attach but carrying another response names no session to move to,
    // so it fails instead of passing as a success.
    if (attached == nullptr) {
        co_return queued_command_failed(
            proto::ZenkError::server("attach-session upgrade requires an attach-session response"));
    }
    const proto::SessionName session = attached->session_name;
    {
        // The session is looked up again by name because this is a fresh lock. If it has gone
        // since the dispatch, nothing is touched. The block releases the lock before the registry
        // work and the event.
        auto state = co_await handler.state().lock();
        if (core::Session* found = state->sessions.session_mut(session)) found->touch_attached();
    }
    // An error here replaces the attach response as the command's result. Since the event comes
    // after this check, ClientAttached is emitted only for a client that was really moved.
    auto moved = co_await control::set_control_session(handler, requester_pid, session);
    if (!moved) co_return queued_command_failed(std::move(moved).error());
    // The client is named by its process id as decimal text: requester 4242 is reported as "4242".
    core::LifecycleEvent event = core::lifecycle::ClientAttached{session, std::to_string(requester_pid)};
    co_await emit(handler, std::move(event), hooks);
    co_return queue_action_from_response(std::move(outcome.response));
}

}  // namespace zenk::server::queue
