/*
 * Splits a pane for a queued command, then sends up to two further requests that finish what the
 * command line asked for: a resize of the new pane and a selection of the former one. They go
 * through dispatch_request one after another with one capturing hook runtime, so their inline
 * hooks gather in a single list. A failing follow-up replaces the split's answer, and
 * finish_queued_request turns the answer that stands at the end into the action.
 */
#include <utility>

#include "access/access_policy.hpp"
#include "handling/dispatch.hpp"
#include "queue/queued_command.hpp"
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
    // An empty result tells the caller to carry on; the follow-up's own success answer is dropped,
    // so the split's answer stands.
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
    QueuedRequest split;
    // The kind and the hooks' copy come from the request the policy returned, and must be read
    // before the move below empties it.
    split.kind = allowed->kind();
    if (!hooks.hooks_disabled()) split.for_hooks.emplace(*allowed);
    split.request = std::move(*allowed);

    // The list must stay in place until the last dispatch returns; split is moved away only after
    // that.
    const HookRuntime capturing = hooks.capturing(split.inline_hooks);
    HandleOutcome outcome =
        co_await dispatch_request(handler, std::move(split.request), requester_pid, 0, capturing, read_only_user);
    // Any other answer, an error included, skips both follow-ups.
    if (const auto* made = outcome.response.get_if<proto::ResponseKind::SplitWindow>()) {
        const proto::PaneTarget pane = made->pane;
        std::optional<proto::Response> failed;
        if (queued.size) {
            failed = co_await follow_up(handler, proto::Request::from(proto::ResizePaneRequest{pane, *queued.size}),
                                        requester_pid, read_only_user, capturing);
        }
        // With both -l and -d, a failed resize leaves the selection unsent; the split itself is
        // not undone here.
        if (!failed && queued.reselect) {
            failed = co_await follow_up(
                handler, proto::Request::from(proto::PaneSelectRequest{std::move(*queued.reselect), std::nullopt}),
                requester_pid, read_only_user, capturing);
        }
        if (failed) outcome.response = std::move(*failed);
    }
    // The inline hooks, then after-split-window (or command-error), as for
    // any queued request.
    co_return co_await finish_queued_request(handler, command, std::move(split), std::move(outcome), requester_pid,
                                             false, hooks);
}

}  // namespace zenk::server::queue
