/*
 * Holds one lease per session and enforces it: the store keeps tokens and deadlines, three
 * commands create, renew and release leases, and a janitor kills the sessions whose lease ran out.
 * The first create request that passes its checks starts the janitor. Each pass takes the expired
 * leases out of the store and sends a kill request for each session through the request
 * dispatcher. Commands and janitor share the store behind its lock, which they hold for one store
 * call at a time and not across an await.
 */
#include "sdk/session_leases.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "diagnostics/diagnostics.hpp"
#include "handling/dispatch.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "handling/error_response.hpp"
#include "race/race.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using core::events::MonotonicClock;
using core::events::MonotonicInstant;

core::events::MonotonicInstant SessionLeaseStore::deadline_after(MonotonicInstant now, std::uint64_t ttl_millis) {
    using Rep = MonotonicClock::duration::rep;
    const auto room = MonotonicInstant::max() - now;
    const auto room_millis = std::chrono::duration_cast<std::chrono::milliseconds>(room).count();
    // The room is rounded down to whole milliseconds, so an equal ttl already counts as too long:
    // with 10.4 ms of room, 10 gives the last instant and 9 gives now + 9 ms. The sign is tested
    // before the cast, which would turn a negative count into a huge one. What gets past this test
    // fits the clock, so the addition below does not overflow.
    if (room_millis < 0 || ttl_millis >= static_cast<std::uint64_t>(room_millis)) return MonotonicInstant::max();
    return now + std::chrono::duration_cast<MonotonicClock::duration>(
                     std::chrono::milliseconds(static_cast<Rep>(ttl_millis)));
}

std::uint64_t SessionLeaseStore::create(const proto::SessionName& session, MonotonicInstant now,
                                        std::uint64_t ttl_millis) {
    // One counter serves every session and goes up before use, so the first token is 1. At its
    // maximum it stays put instead of wrapping to 0.
    if (next_token_ != std::numeric_limits<std::uint64_t>::max()) ++next_token_;
    leases_.insert_or_assign(session, Lease{next_token_, deadline_after(now, ttl_millis)});
    return next_token_;
}

bool SessionLeaseStore::renew(const proto::SessionName& session, std::uint64_t token, MonotonicInstant now,
                              std::uint64_t ttl_millis) {
    auto it = leases_.find(session);
    if (it == leases_.end() || it->second.token != token) return false;
    // The new deadline counts from now, not from the old one. The old one is not checked, so a
    // lease that ran out can be renewed until the janitor takes it: with 500 ms from 0, a renewal
    // at 550 that comes before the next pass moves the deadline to 1050.
    it->second.deadline = deadline_after(now, ttl_millis);
    return true;
}

bool SessionLeaseStore::release(const proto::SessionName& session, std::uint64_t token) {
    auto it = leases_.find(session);
    if (it == leases_.end() || it->second.token != token) return false;
    leases_.erase(it);
    return true;
}

std::vector<proto::SessionName> SessionLeaseStore::expired(MonotonicInstant now) {
    std::vector<proto::SessionName> names;
    // Each expired lease is erased as it is collected, so it is reported once, and a renewal that
    // comes after this call fails.
    for (auto it = leases_.begin(); it != leases_.end();) {
        if (it->second.deadline <= now) {
            names.push_back(it->first);
            it = leases_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.str() < b.str(); });
    return names;
}

void SessionLeaseStore::remove_sessions(const std::vector<proto::SessionName>& sessions) {
    for (const auto& name : sessions) leases_.erase(name);
}

const SessionLeaseStore::Lease* SessionLeaseStore::find(const proto::SessionName& session) const {
    auto it = leases_.find(session);
    // The pointer leads into the map and holds until that lease is erased.
    return it == leases_.end() ? nullptr : &it->second;
}

namespace {

std::optional<proto::ZenkError> check_ttl(std::uint64_t ttl_millis) {
    if (ttl_millis == 0) return proto::ZenkError::server("session lease ttl must be greater than zero");
    // The floor is five janitor periods: 499 is refused, 500 accepted.
    if (ttl_millis < kMinSessionLeaseTtlMillis) {
        return proto::ZenkError::server("session lease ttl must be at least " +
                                        std::to_string(kMinSessionLeaseTtlMillis) + "ms");
    }
    return std::nullopt;
}

void log_janitor_failure(std::string_view, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        diag_warn(std::string("session lease janitor failed: ") + e.what());
    } catch (...) {
        diag_warn("session lease janitor failed");
    }
}

}  // namespace

asio::awaitable<void> reap_expired_session_leases(ServerContext handler, MonotonicInstant now) {
    // The expired leases leave the store in one locked step, and the lock is free again before the
    // first kill is awaited.
    auto names = handler.session_leases().with([now](SessionLeaseStore& leases) { return leases.expired(now); });
    const auto self = static_cast<std::uint32_t>(::getpid());
    for (auto& name : names) {
        proto::KillSessionRequest kill;
        kill.target = std::move(name);
        proto::Request request = proto::Request::make<proto::RequestKind::KillSession>(std::move(kill));
        auto outcome = co_await dispatch_to_handler(handler, std::move(request), self, self);
        const auto kind = outcome.response.kind();
        // An error answer passes without a warning. The lease is gone by then, so a later pass
        // does not try that kill again.
        if (kind != proto::ResponseKind::KillSession && kind != proto::ResponseKind::Error) {
            diag_warn("unexpected lease reaper response");
        }
    }
}

asio::awaitable<void> session_lease_janitor(WeakServerContext weak, std::chrono::nanoseconds period) {
    for (;;) {
        // The period runs between passes, not from start to start: a pass that takes 30 ms puts
        // the next one about 130 ms after it began.
        co_await detail::sleep_for(period);
        std::optional<ServerContext> handler = weak.upgrade();
        if (!handler) co_return;
        co_await reap_expired_session_leases(*handler, MonotonicClock::now());
    }
}

void remove_session_leases(const ServerContext& handler, const std::vector<proto::SessionName>& sessions) {
    handler.session_leases().with([&](SessionLeaseStore& leases) { leases.remove_sessions(sessions); });
}

asio::awaitable<HandleOutcome> commands::create_session_lease(const ServerContext& server,
                                                              proto::CreateSessionLeaseRequest request,
                                                              const RequestOrigin&) {
    if (auto invalid = check_ttl(request.ttl_millis)) co_return error_response(std::move(*invalid));
    bool exists = false;
    {
        auto state = co_await server.state().lock();
        exists = state->sessions.contains_session(request.session_name);
    }
    if (!exists) co_return error_response(proto::ZenkError::session_not_found(request.session_name.str()));
    // exchange answers the earlier value, so of several requests at once just one sees false and
    // spawns the janitor.
    if (!server.lease_janitor_started().exchange(true)) {
        async::spawn_logged(co_await asio::this_coro::executor,
                            session_lease_janitor(server.downgrade(), kSessionLeaseJanitorPeriod),
                            "session lease janitor", log_janitor_failure);
    }
    // Read after the waits above, so that time spent on the state lock does not shorten the lease.
    const auto now = MonotonicClock::now();
    const std::uint64_t token = server.session_leases().with(
        [&](SessionLeaseStore& leases) { return leases.create(request.session_name, now, request.ttl_millis); });
    proto::CreateSessionLeaseResponse response;
    response.token = token;
    response.ttl_millis = request.ttl_millis;
    co_return proto::Response::from(std::move(response));
}

asio::awaitable<HandleOutcome> commands::renew_session_lease(const ServerContext& server,
                                                             proto::RenewSessionLeaseRequest request,
                                                             const RequestOrigin&) {
    if (auto invalid = check_ttl(request.ttl_millis)) co_return error_response(std::move(*invalid));
    const auto now = MonotonicClock::now();
    const bool renewed = server.session_leases().with([&](SessionLeaseStore& leases) {
        return leases.renew(request.session_name, request.token, now, request.ttl_millis);
    });
    // A lease already reaped, released or replaced and a wrong token look the same here and give
    // the same error.
    if (!renewed) co_return error_response(proto::ZenkError::owned_session_lease_lost(request.session_name));
    co_return proto::Response::from(proto::RenewSessionLeaseResponse{true});
}

asio::awaitable<HandleOutcome> commands::release_session_lease(const ServerContext& server,
                                                               proto::ReleaseSessionLeaseRequest request,
                                                               const RequestOrigin&) {
    const bool released = server.session_leases().with(
        [&](SessionLeaseStore& leases) { return leases.release(request.session_name, request.token); });
    // A token that does not match is no error here: the answer just carries false.
    co_return proto::Response::from(proto::ReleaseSessionLeaseResponse{released});
}

}  // namespace zenk::server
