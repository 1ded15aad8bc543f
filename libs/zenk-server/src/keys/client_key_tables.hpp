// The key table an attached client is in, and the two timers that bring it
// back to its session's default table: the prefix time-out and the end of
// a repeat window.
//
// Every table some client is in holds one reference in the key-binding
// store per such client. Moving a client releases exactly the name it
// replaced and references the new one, after the registry lock is let go,
// so references stay balanced whatever runs in between; the client's
// unregistration releases the table it is still in.
//
// A stay in a table is known by the time it was entered, a repeat window by
// its deadline. Timers are detached tasks that are never cancelled: each
// acts only when the stamp or deadline it was armed with is still the
// client's, so a stale timer costs a wake-up and a look-up.
//
// Time comes from the handler's KeyTableClock, which tests replace.
//
// Thread-safety: coroutines on the server's runtime; they take the attach
// registry's lock and the state lock one after the other, never together.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"

namespace zenk::server {

class ServerContext;

// The time the key-table timers go by.
class KeyTableClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~KeyTableClock() = default;
    virtual time_point now() const = 0;
    // Completes once `deadline` has come.
    virtual boost::asio::awaitable<void> sleep_until(time_point deadline) const = 0;

    // The steady clock with the runtime's timers.
    static std::shared_ptr<const KeyTableClock> steady();
};

// Moves the client into `table` (none: its session's default table) with
// `entered_at` as the stay's stamp. Re-entering the table it is in only
// renews the stamp. "attached client disappeared" for an unknown client.
boost::asio::awaitable<proto::Result<void>> set_attached_key_table(const ServerContext& handler, std::uint32_t client,
                                                                   std::optional<std::string> table,
                                                                   std::optional<KeyTableClock::time_point> entered_at);

// After `timeout_ms`, takes the client out of `prefix` when that stay is
// still the one entered at `entered_at` and it is not repeating.
void schedule_attached_prefix_timeout(const ServerContext& handler, const boost::asio::any_io_executor& executor,
                                      std::uint32_t client, KeyTableClock::time_point entered_at,
                                      std::uint64_t timeout_ms);

// At `deadline`, takes the client out of whatever table it is in when that
// repeat window is still its own.
void schedule_attached_repeat_timeout(const ServerContext& handler, const boost::asio::any_io_executor& executor,
                                      std::uint32_t client, KeyTableClock::time_point deadline);

}  // namespace zenk::server
