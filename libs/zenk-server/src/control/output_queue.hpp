// ControlOutputQueue: every line a control connection writes waits here
// first, stamped with the instant it was queued and whether it carries pane
// output, so that flow control can see it.
//
// A client that reads too slowly is told which panes it falls behind on
// ("%pause", then "%continue" once it caught up); a client without
// pause-after whose pane output waited more than 300 seconds, or whose
// backlog grew past the byte limit (whether or not anything waited that
// long), is ended "too far behind". The queue decides; the connection task
// writes (`next_write`, then `written` after the bytes went out).
//
// Time comes from a `ControlClock` so that tests can move it.
//
// Thread-safety: owned by one control connection task; not shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clients/control_client_flags.hpp"

namespace zenk::server::control {

using ControlInstant = std::chrono::steady_clock::time_point;

class ControlClock {
public:
    virtual ~ControlClock() = default;
    virtual ControlInstant now() const = 0;
};

// The monotonic clock of the process.
const ControlClock& steady_control_clock();

// What a control connection's pane forwarders send it.
struct PaneEvent {
    struct Output {
        std::uint32_t pane_id = 0;
        std::vector<std::uint8_t> bytes;
        ControlInstant taken;
    };
    struct Lag {
        std::uint32_t pane_id = 0;
        std::uint64_t expected_sequence = 0;
        std::uint64_t resume_sequence = 0;
        std::uint64_t missed_events = 0;
    };
    std::variant<Output, Lag> value;
};

inline constexpr std::uint64_t kControlPauseThreshold = 8192;
inline constexpr std::uint64_t kControlContinueThreshold = 512;
inline constexpr std::chrono::seconds kControlTooFarBehindAge{300};
// What one client may have waiting (queued lines plus pane output not yet
// queued) before it is ended: a client that stopped reading must not make
// the server buffer without bound.
inline constexpr std::uint64_t kControlBacklogLimit = 8ULL << 20;
// How long a client ended too far behind has to read its exit line.
inline constexpr std::chrono::seconds kControlExitLineDeadline{60};
inline constexpr std::string_view kTooFarBehind = "too far behind";

// The text with one newline at its end (an empty text: a lone newline).
std::string ensure_control_newline(std::string text);

// Milliseconds from `taken` to `now` (0 when `now` is earlier; the largest
// value when it does not fit).
std::uint64_t control_age_ms(ControlInstant taken, ControlInstant now);

class ControlOutputQueue {
public:
    explicit ControlOutputQueue(const ControlClock& clock = steady_control_clock(),
                                std::uint64_t backlog_limit = kControlBacklogLimit)
        : clock_(&clock), backlog_limit_(backlog_limit) {}

    // An output line is queued as it is; any other line ends with one newline.
    void enqueue_line(std::string line, bool output_line);
    // Command output or an error text; an empty text is dropped.
    void enqueue_stdout(std::string text);

    // Queues zero, one or two lines for one pane event; never fails.
    void handle_pane_event(const PaneEvent& event, const ControlClientFlags& flags);

    // The next step of a flush.
    struct Write {
        std::string bytes;
    };
    struct TooFarBehind {};
    struct Empty {};
    using Step = std::variant<Write, TooFarBehind, Empty>;
    // Takes the first entry to write, or says the client is too far behind
    // (its oldest output line waited more than 300 seconds without
    // pause-after, or the backlog passed the limit).
    Step next_write(const ControlClientFlags& flags);
    // After the bytes of `next_write` went out: the continue lines to write
    // straight away (the queue dropped to 512 bytes or fewer), in order.
    std::vector<std::string> written(std::size_t length);

    // Pane output counted against the backlog limit before it is queued.
    void set_pending_pane_bytes(std::uint64_t bytes) { pending_pane_bytes_ = bytes; }
    bool over_backlog_limit() const;

    std::uint64_t queued_bytes() const { return queued_bytes_; }
    bool empty() const { return entries_.empty(); }
    const std::set<std::uint32_t>& paused_panes() const { return paused_; }

private:
    struct Entry {
        std::string bytes;
        ControlInstant queued;
        bool output_line = false;
    };

    const ControlClock* clock_;
    std::uint64_t backlog_limit_;
    std::uint64_t pending_pane_bytes_ = 0;
    std::deque<Entry> entries_;
    std::uint64_t queued_bytes_ = 0;
    std::set<std::uint32_t> paused_;
};

}  // namespace zenk::server::control
