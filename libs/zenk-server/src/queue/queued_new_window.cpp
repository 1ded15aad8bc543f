/*
 * Creates a window for one queued command and turns the answer into the queue's next action. The
 * policy check comes first, and a refusal ends the step with no creation and no hook. Hooks queued
 * during the creation are held in a local list and run once it has returned, ahead of the error
 * hook.
 */
#include "queue/queued_new_window_execution.hpp"

#include <utility>

#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "access/access_policy.hpp"
#include "hooks/hook_execution.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"

namespace zenk::server::queue {

namespace asio = boost::asio;
using core::command_parser::ParsedCommand;

asio::awaitable<QueueCommandAction> execute_queued_new_window(ServerContext handler, ParsedCommand command,
                                                              QueuedNewWindow queued, std::uint32_t requester_pid,
                                                              std::optional<std::uint32_t> read_only_user,
                                                              HookRuntime hooks) {
    // A copy, because the creation below consumes queued.request while the error hook still needs
    // a request to read.
    const auto request = proto::Request::make<proto::RequestKind::NewWindow>(queued.request);
    if (auto allowed = apply_access_policy(request, read_only_user ? AccessMode::ReadOnly : AccessMode::ReadWrite);
        !allowed) {
        co_return QueueCommandAction{QueueCommandAction::Failed{std::move(allowed).error()}};
    }
    std::vector<PendingInlineHook> inline_hooks;
    proto::NewWindowRequest creation = std::move(queued.request);
    // The capturing runtime collects into inline_hooks, so that vector has to outlive the awaited
    // creation.
    const RequestOrigin origin{requester_pid, 0, hooks.capturing(inline_hooks)};
    HandleOutcome created = co_await commands::new_window(handler, std::move(creation), origin);
    proto::Response response = std::move(created.response);
    co_await run_inline_hooks(handler, std::move(inline_hooks), requester_pid, &command, hooks);
    // The creation queued after-new-window inline; only a failure still has
    // its hook to run.
    if (response.kind() == proto::ResponseKind::Error) {
        co_await run_request_hooks(handler, &command, request, response, requester_pid, hooks);
    }
    co_return queue_action_from_response(std::move(response));
}

}  // namespace zenk::server::queue
