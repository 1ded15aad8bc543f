// wait-for: waits on, signals, locks or unlocks a named channel of the
// server's store. A waiting or locking request holds only its own connection
// or command list; when it is abandoned (its client went away) or fails, its
// guard takes its waiter out of the store and passes on a lock handed to it.
#include <string>
#include <utility>
#include <variant>

#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "handling/commands.hpp"
#include "handling/error_response.hpp"
#include "handling/handle_outcome.hpp"
#include "context/server_context.hpp"
#include "context/wait_for_store.hpp"

namespace zenk::server::commands {

namespace {

proto::Response wait_for_answer() { return proto::Response::from(proto::WaitForResponse{}); }

proto::ZenkError interrupted() { return proto::ZenkError::server("wait-for interrupted by server shutdown"); }

}  // namespace

boost::asio::awaitable<HandleOutcome> wait_for(const ServerContext& server,
                                               proto::RequestPayload<proto::RequestKind::WaitFor> request,
                                               const RequestOrigin&) {
    if (request.channel.empty()) {
        co_return error_response(proto::ZenkError::server("wait-for channel must not be empty"));
    }
    auto& guarded = server.wait_for();
    const proto::WaitForMode mode = request.mode;
    if (mode == proto::WaitForMode::Signal || mode == proto::WaitForMode::Unlock) {
        auto done = guarded.with([&](WaitForStore& store) {
            return mode == proto::WaitForMode::Signal ? store.signal(request.channel) : store.unlock(request.channel);
        });
        if (!done) co_return error_response(std::move(done).error());
        co_return wait_for_answer();
    }
    const bool is_lock = mode == proto::WaitForMode::Lock;
    auto registration = guarded.with([&](WaitForStore& store) {
        return is_lock ? store.register_lock(std::move(request.channel))
                       : store.register_wait(std::move(request.channel));
    });
    if (std::holds_alternative<WaitForReady>(registration)) co_return wait_for_answer();
    if (std::holds_alternative<WaitForShuttingDown>(registration)) co_return error_response(interrupted());
    auto queued = std::get<WaitForQueued>(std::move(registration));
    WaitForCleanupGuard guard(guarded, queued.channel, queued.waiter_id, is_lock);
    const std::optional<WaitForWake> wake = co_await queued.wake.recv();
    if (!wake || *wake == WaitForWake::Shutdown) co_return error_response(interrupted());
    if (!is_lock) {
        guard.disarm();
        co_return wait_for_answer();
    }
    const bool taken =
        guarded.with([&](WaitForStore& store) { return store.accept_lock(queued.channel, queued.waiter_id); });
    if (!taken) co_return error_response(proto::ZenkError::server("wait-for lock grant was cancelled"));
    guard.disarm();
    co_return wait_for_answer();
}

}  // namespace zenk::server::commands
