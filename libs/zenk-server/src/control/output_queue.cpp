/*
 * Holds the lines a control client has yet to receive and counts their bytes, so that a slow
 * reader first gets pause lines and is at last given up. Lines enter through enqueue_line, which
 * stamps each with the clock and adds its size to queued_bytes_. next_write takes a line out of
 * the deque but leaves its bytes counted; only written subtracts them, so the caller has to report
 * what went out. Pausing and continuing panes both hang on that counter and the paused_ set.
 */
#include "control/output_queue.hpp"

#include <limits>
#include <utility>

#include "zenk/proto/control.hpp"
#include "diagnostics/diagnostics.hpp"

namespace zenk::server::control {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares b with the room left above a, because a + b would wrap before it could be tested.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

class SteadyControlClock final : public ControlClock {
public:
    ControlInstant now() const override { return std::chrono::steady_clock::now(); }
};

proto::ByteView view_of(const std::vector<std::uint8_t>& bytes) { return proto::ByteView(bytes.data(), bytes.size()); }

}  // namespace

const ControlClock& steady_control_clock() {
    static const SteadyControlClock clock;
    return clock;
}

std::string ensure_control_newline(std::string text) {
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    return text;
}

std::uint64_t control_age_ms(ControlInstant taken, ControlInstant now) {
    if (now <= taken) return 0;
    const auto elapsed = now - taken;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    // Only the part below a second is counted in nanoseconds: 1.5 s gives whole 1 and nanos
    // 500,000,000, hence 1000 + 500 = 1500 ms.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds).count();
    const auto whole = static_cast<std::uint64_t>(seconds.count());
    if (whole > std::numeric_limits<std::uint64_t>::max() / 1000) return std::numeric_limits<std::uint64_t>::max();
    return saturating_add(whole * 1000, static_cast<std::uint64_t>(nanos) / 1'000'000);
}

void ControlOutputQueue::enqueue_line(std::string line, bool output_line) {
    if (!output_line) line = ensure_control_newline(std::move(line));
    queued_bytes_ = saturating_add(queued_bytes_, line.size());
    entries_.push_back(Entry{std::move(line), clock_->now(), output_line});
}

void ControlOutputQueue::enqueue_stdout(std::string text) {
    if (text.empty()) return;
    enqueue_line(std::move(text), false);
}

void ControlOutputQueue::handle_pane_event(const PaneEvent& event, const ControlClientFlags& flags) {
    if (flags.no_output) return;
    if (const auto* lag = std::get_if<PaneEvent::Lag>(&event.value)) {
        diag_warn("control pane output cursor lagged (pane_id=" + std::to_string(lag->pane_id) +
                  " expected_sequence=" + std::to_string(lag->expected_sequence) +
                  " resume_sequence=" + std::to_string(lag->resume_sequence) +
                  " missed_events=" + std::to_string(lag->missed_events) + ")");
        return;
    }
    const auto& output = std::get<PaneEvent::Output>(event.value);
    const proto::PaneId pane(output.pane_id);
    // A pane is paused once 8192 bytes wait. Its output is still queued, behind the pause line,
    // and paused_ holds back a second pause line until written clears the set.
    if (flags.pause_after_ms && queued_bytes_ >= kControlPauseThreshold && !paused_.contains(output.pane_id)) {
        paused_.insert(output.pane_id);
        enqueue_line(proto::control::format_pause_line(pane), false);
    }
    std::string line = flags.pause_after_ms
                           ? proto::control::format_extended_output_line(
                                 pane, control_age_ms(output.taken, clock_->now()), view_of(output.bytes))
                           : proto::control::format_output_line(pane, view_of(output.bytes));
    enqueue_line(std::move(line), true);
}

bool ControlOutputQueue::over_backlog_limit() const {
    return saturating_add(queued_bytes_, pending_pane_bytes_) > backlog_limit_;
}

ControlOutputQueue::Step ControlOutputQueue::next_write(const ControlClientFlags& flags) {
    if (entries_.empty()) return Empty{};
    if (over_backlog_limit()) return TooFarBehind{};
    const Entry& front = entries_.front();
    // Age counts only while pane output is at the front, so an old command reply there does not
    // end the client.
    if (front.output_line && !flags.pause_after_ms && clock_->now() - front.queued > kControlTooFarBehindAge) {
        return TooFarBehind{};
    }
    Write write{std::move(entries_.front().bytes)};
    entries_.pop_front();
    return write;
}

std::vector<std::string> ControlOutputQueue::written(std::size_t length) {
    queued_bytes_ = length > queued_bytes_ ? 0 : queued_bytes_ - length;
    std::vector<std::string> continues;
    // The gap between the two thresholds keeps panes from flipping between pause and continue. All
    // paused panes resume together, in ascending id order.
    if (queued_bytes_ <= kControlContinueThreshold && !paused_.empty()) {
        for (std::uint32_t pane : paused_) continues.push_back(proto::control::format_continue_line(proto::PaneId(pane)));
        paused_.clear();
    }
    return continues;
}

}  // namespace zenk::server::control
