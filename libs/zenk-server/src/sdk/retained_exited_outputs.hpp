// RetainedExitedPaneOutputs: the output channels of panes removed because
// their program exited, kept readable for a while (5 seconds) so that a
// client-library subscription that comes a moment late still finds the
// final output. Found by the pane (session name and pane id) and by the
// target the pane had; a newer pane at the same target takes the target.
//
// The store reads no clock: callers pass the current instant. Every insert
// and lookup first drops what has expired (the deadline itself counts as
// expired).
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/events/monotonic.hpp"
#include "zenk/proto/identity.hpp"
#include "panes/pane_output.hpp"

namespace zenk::server {

class ServerContext;
class WeakServerContext;

inline constexpr std::chrono::seconds kExitedPaneOutputRetention{5};

struct RetainedPaneKey {
    proto::SessionName session;
    proto::PaneId pane;
    friend auto operator<=>(const RetainedPaneKey&, const RetainedPaneKey&) = default;
    friend bool operator==(const RetainedPaneKey&, const RetainedPaneKey&) = default;
};

struct RetainedExitedPaneOutput {
    proto::PaneTarget target;
    RetainedPaneKey key;
    core::events::MonotonicInstant deadline;
    PaneOutputSender output;
};

class RetainedExitedPaneOutputs {
public:
    void insert(const proto::PaneTarget& target, const RetainedPaneKey& key, PaneOutputSender output,
                core::events::MonotonicInstant now, std::chrono::nanoseconds retention);
    // What the target's last exited pane left, while it is kept.
    std::optional<RetainedExitedPaneOutput> get(const proto::PaneTarget& target, core::events::MonotonicInstant now);
    std::optional<RetainedExitedPaneOutput> get_by_pane(const RetainedPaneKey& key, core::events::MonotonicInstant now);
    // The watcher's step: drops that pane's output once its deadline passed
    // (and its target entry while the target still names it).
    void cleanup_pane_if_expired(const RetainedPaneKey& key, core::events::MonotonicInstant now);
    void clear();
    // Drops every expired output and every target entry left without one.
    void purge(core::events::MonotonicInstant now);
    bool any_retained() const { return !by_target_.empty(); }
    std::size_t size() const { return by_pane_.size(); }

private:
    std::map<proto::PaneTarget, RetainedPaneKey> by_target_;
    std::map<RetainedPaneKey, RetainedExitedPaneOutput> by_pane_;
};

// Keeps an exited pane's output for 5 seconds and starts its watcher, which
// drops it then and carries out a shutdown that it alone held back.
// Runs on the server's runtime (the watcher is spawned there).
boost::asio::awaitable<void> retain_exited_pane_output(const ServerContext& handler, proto::PaneTarget target,
                                                       RetainedPaneKey key, PaneOutputSender output);

// The watcher of one retained output; holds only a weak handler while it
// waits.
boost::asio::awaitable<void> watch_retained_exited_pane_output(WeakServerContext handler, RetainedPaneKey key,
                                                               std::chrono::nanoseconds wait);

}  // namespace zenk::server
