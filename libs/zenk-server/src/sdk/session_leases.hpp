// SessionLeaseStore: client-library leases on sessions. A lease is a token
// and a deadline; its holder renews it before the deadline or the lease
// janitor kills the session. At most one lease per session: a new lease
// replaces the old one (whose token then stops working).
//
// The store never reads a clock: callers pass the current instant. A
// time-to-live so long that the deadline would overflow the clock saturates
// at the clock's last instant (the lease then never expires) instead of
// wrapping round into an immediate expiry.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/events/monotonic.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;
class WeakServerContext;

inline constexpr std::uint64_t kMinSessionLeaseTtlMillis = 500;
inline constexpr std::chrono::milliseconds kSessionLeaseJanitorPeriod{100};

class SessionLeaseStore {
public:
    struct Lease {
        std::uint64_t token = 0;
        core::events::MonotonicInstant deadline;
    };

    // now + ttl, saturating at the clock's last instant.
    static core::events::MonotonicInstant deadline_after(core::events::MonotonicInstant now, std::uint64_t ttl_millis);

    // A new lease (replacing any of that session); answers its token.
    std::uint64_t create(const proto::SessionName& session, core::events::MonotonicInstant now,
                         std::uint64_t ttl_millis);
    // True when the session's lease has that token (its deadline moves).
    bool renew(const proto::SessionName& session, std::uint64_t token, core::events::MonotonicInstant now,
               std::uint64_t ttl_millis);
    // True when the session's lease had that token (it is gone).
    bool release(const proto::SessionName& session, std::uint64_t token);
    // Removes the leases whose deadline is at or before `now`; their
    // sessions in ascending order.
    std::vector<proto::SessionName> expired(core::events::MonotonicInstant now);
    // Drops the leases of sessions that went, whatever their token.
    void remove_sessions(const std::vector<proto::SessionName>& sessions);

    const Lease* find(const proto::SessionName& session) const;
    std::size_t size() const { return leases_.size(); }

private:
    std::map<proto::SessionName, Lease> leases_;
    std::uint64_t next_token_ = 0;
};

// The janitor's pass: kills (as kill-session does) every session whose
// lease expired by `now`.
boost::asio::awaitable<void> reap_expired_session_leases(ServerContext handler, core::events::MonotonicInstant now);

// The janitor: every `period`, a pass while the server still exists; holds
// the handler only during a pass. Started once, by the first lease.
boost::asio::awaitable<void> session_lease_janitor(WeakServerContext handler, std::chrono::nanoseconds period);

// Removes the leases of sessions that are gone (kill-session, the last pane
// of a session exiting, ...).
void remove_session_leases(const ServerContext& handler, const std::vector<proto::SessionName>& sessions);

}  // namespace zenk::server
