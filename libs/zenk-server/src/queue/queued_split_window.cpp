#include <utility>
#include <vector>

#include "access/access_policy.hpp"
#include "handling/dispatch.hpp"
#include "hooks/hook_execution.hpp"
#include "hooks/request_hook.hpp"
#include "queue/queued_split_window_execution.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::server::queue {

namespace asio = boost::asio;
using core::command_parser::ParsedCommand;

namespace {

// A request that follows the split on its behalf: its inline hooks join the
// split's, its answer counts only when it is an error.
asio::awaitable<std::optional<proto::Response>> follow_up(ServerContext handler, proto::Request request,
                                                          std::uint32_t requester_pid,
                                                          std::optional<std::uint32_t> read_only_user,
                                                          const HookRuntime& capturing) {
    HandleOutcome done =
        co_await dispatch_request(handler, std::move(request), requester_pid, 0, capturing, read_only_user);
    if (done.response.kind() == proto::ResponseKind::Error) co_return std::move(done.response);
    co_return std::nullopt;
}

}  // namespace

asio::awaitable<QueueCommandAction> execute_queued_split_window(ServerContext handler, const ParsedCommand& command,
                                                                QueuedSplitWindow queued, std::uint32_t requester_pid,
                                                                std::optional<std::uint32_t> read_only_user,
                                                                HookRuntime hooks) {
    const AccessMode mode = read_only_user ? AccessMode::ReadOnly : AccessMode::ReadWrite;
    auto allowed = apply_access_policy(std::move(queued.request), mode);
    if (!allowed) co_return QueueCommandAction{QueueCommandAction::Failed{std::move(allowed).error()}};
    const proto::RequestKind kind = allowed->kind();
    std::optional<proto::Request> for_hooks;
    if (!hooks.hooks_disabled()) for_hooks.emplace(*allowed);

    std::vector<PendingInlineHook> inline_hooks;
    const HookRuntime capturing = hooks.capturing(inline_hooks);
    HandleOutcome split =
        co_await dispatch_request(handler, std::move(*allowed), requester_pid, 0, capturing, read_only_user);
    proto::Response response = std::move(split.response);
    if (const auto* made = response.get_if<proto::ResponseKind::SplitWindow>()) {
        const proto::PaneTarget pane = made->pane;
        std::optional<proto::Response> failed;
        if (queued.size) {
            failed = co_await follow_up(handler, proto::Request::from(proto::ResizePaneRequest{pane, *queued.size}),
                                        requester_pid, read_only_user, capturing);
        }
        if (!failed && queued.reselect) {
            failed = co_await follow_up(
                handler, proto::Request::from(proto::PaneSelectRequest{std::move(*queued.reselect), std::nullopt}),
                requester_pid, read_only_user, capturing);
        }
        if (failed) response = std::move(*failed);
    }

    std::vector<proto::HookName> fired;
    if (!inline_hooks.empty()) {
        fired = co_await run_inline_hooks(handler, std::move(inline_hooks), requester_pid, &command, hooks);
    }
    if (for_hooks && request_hook_to_fire(kind, response, hooks, fired)) {
        co_await run_request_hooks(handler, &command, *for_hooks, response, requester_pid, hooks, fired);
    }
    co_return queue_action_from_response(std::move(response));
}

}  // namespace zenk::server::queue
