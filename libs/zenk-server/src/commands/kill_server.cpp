// kill-server, and the drain deadline that keeps a pending shutdown from
// waiting forever on client-library subscriptions nobody reads.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/proto/response_payload.hpp"
#include "diagnostics/diagnostics.hpp"
#include "context/server_context.hpp"
#include "sdk/retained_exited_outputs.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> carry_out_after(WeakServerContext weak, std::chrono::nanoseconds deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
    if (auto handler = weak.upgrade(); handler && handler->carry_out_pending_shutdown()) {
        diag_debug("pending shutdown carried out after the drain deadline");
    }
}

void report_drain_failure(std::string_view, std::exception_ptr failure) {
    diag_warn("shutdown drain timer failed: " + async::describe_failure(failure));
}

}  // namespace

asio::awaitable<HandleOutcome> commands::kill_server(const ServerContext& server, proto::NoPayload,
                                                     const RequestOrigin&) {
    server.retained_exited_outputs().with([](RetainedExitedPaneOutputs& outputs) { outputs.clear(); });
    server.mark_shutdown_pending();
    // Held back only by client-library subscriptions, the shutdown waits for
    // them to go, but not for ever: a subscriber that stopped reading must
    // not keep the server (and its kill-server caller) waiting.
    async::spawn_logged(co_await asio::this_coro::executor,
                        carry_out_after(server.downgrade(), server.shutdown_drain_deadline()), "shutdown drain timer",
                        report_drain_failure);
    co_return proto::Response::from(proto::KillServerResponse{});
}

}  // namespace zenk::server
