// The chunk callback of every pane reader: after the chunks a pane's reader
// published (it tells those read in one go at once, see
// pane_output_reader.hpp), clients that show the pane without following it
// are redrawn, the window's automatic name is brought up to date and the
// window's bell and activity alerts are queued. Below, "a chunk" is what
// one notice tells of.
//
// Work per pane is bounded: a pane has at most one per-chunk task waiting to
// run; chunks that come while it waits only add their bell count to it. The
// first chunk after a quiet moment is handled at once, after only the tasks
// its reading woke (among them the attach task that draws it), with no timer
// and no wake-up of its own: a typed key echoed by the pane costs one task.
// A chunk that comes within 16 ms of the last task's start waits until those
// 16 ms are over, and its task then
// takes the bells of every chunk so far, so one task covers a burst of
// output and a pane printing faster than the task runs never piles tasks
// up.
//
// The window's automatic name is worked out again as NameCheckPacer
// decides: at once when what it follows moved, else at most once a
// `kInterval`, the owed check made by a timer task of its own.
//
// A chunk that could come to nothing starts no task at all (no timer, no
// wake-up): one without bells, from a pane no session shows without
// following it, in a window whose name it cannot change now (one that takes
// no automatic name, or one whose name check is owed already), monitors neither
// activity nor silence, and holds the activity of earlier output pending
// already. The callback decides that at once when the state lock is free;
// otherwise, or when anything may come of the chunk, the task runs as ever
// and decides everything again itself.
//
// Thread-safety: the callback runs on the server's runtime, never blocks
// and keeps the server alive only while its task runs (weak reference).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"
#include "zenk/proto/ids.hpp"
#include "panes/pane_output_reader.hpp"
#include "window_names/name_check_pacer.hpp"

namespace zenk::server {

class ServerContext;
class ServerState;

namespace alerts {

// Whether a window monitors its panes' output (monitor-activity or
// monitor-silence), as last read for it: read again only when the options
// changed since (their generation) or the pane's chunks go to another
// window. Used under the state lock.
struct WindowMonitoring {
    bool known = false;
    std::uint64_t options = 0;
    proto::SessionName session;
    std::uint32_t window_index = 0;
    bool monitored = false;
};

// What one pane's chunks left for its per-chunk task.
class PendingPaneChunks {
public:
    using Clock = std::chrono::steady_clock;
    // How long after a task took the chunks the next one waits.
    static constexpr std::chrono::milliseconds kGathering{16};

    // Adds a chunk's bells; true when a task must be started for it (none
    // is waiting).
    bool add(std::uint64_t bells);
    // Until when the task started for the chunks waits before it takes
    // them: none when the previous task took its chunks long enough ago
    // (or never).
    std::optional<Clock::time_point> gather_until(Clock::time_point now) const;
    // The task starts at `now`: takes the bells gathered so far; chunks from
    // now on start the next task.
    std::uint64_t take(Clock::time_point now);
    // No task runs for the chunks so far after all (they would change
    // nothing): the next chunk is handled as if none had come.
    void drop();

    // When the pane's output works its window's name out again.
    NameCheckPacer& names() { return names_; }
    // What the callback last read of the window's monitoring (the
    // callback's alone: it runs on the server's runtime).
    WindowMonitoring& monitoring() { return monitoring_; }

private:
    NameCheckPacer names_;
    WindowMonitoring monitoring_;
    mutable std::mutex mutex_;
    bool waiting_ = false;     // GUARDED_BY(mutex_)
    std::uint64_t bells_ = 0;  // GUARDED_BY(mutex_)
    std::optional<Clock::time_point> last_take_;  // GUARDED_BY(mutex_)
};

// False when the server was started with ZENK_PANE_ALERTS=off: the
// baseline of the pane-alert benchmark (bench/pane_alerts), where no pane
// reader gets the callback (nothing but the followed pane is drawn, no
// alert is raised). Read once.
bool pane_alerts_enabled();

// The callback handed to one pane's reader (a fresh one per reader).
PaneOutputCallback pane_alert_callback(const ServerContext& server, const boost::asio::any_io_executor& executor);

// Where the pane lives for its alerts, and who must be redrawn.
struct PaneChunkPlace {
    proto::SessionName session;  // the session whose window holds the pane
    proto::SessionId session_id;
    std::uint32_t window_index = 0;
    proto::WindowId window_id;
    // Sessions whose current window shows the pane while their clients
    // follow another pane (or none): they need a whole redraw.
    std::vector<proto::SessionName> redraw;
};

// Under the state lock: the place of a chunk's pane; none when the pane is
// gone or its program was replaced since (generation mismatch).
std::optional<PaneChunkPlace> pane_chunk_place(const ServerState& state, const proto::SessionName& runtime_session,
                                               proto::PaneId pane, std::optional<std::uint64_t> generation);

// Under the state lock: a chunk of the pane without bells would change
// nothing if its task ran now (see above). With the pane's pacer of name
// checks, a window that takes automatic names may leave it alone too (a
// check of its name is owed already). With `monitoring`, the window's
// monitoring options are read only when they may have changed.
bool pane_chunk_comes_to_nothing(const ServerState& state, const PaneOutputNotice& notice,
                                 const NameCheckPacer* names = nullptr, WindowMonitoring* monitoring = nullptr);

// The per-chunk task for the chunks up to now of one pane.
boost::asio::awaitable<void> handle_pane_chunks(ServerContext server, std::shared_ptr<PendingPaneChunks> pending,
                                                PaneOutputNotice notice);

}  // namespace alerts
}  // namespace zenk::server
