// The attach task's loop: controls first, then the client's input (held
// back while a whole redraw is pending, so it is handled after it), then the
// sources looked at in a fixed order without waiting (shutdown, the redraw
// deadline, the status deadline, the client's socket, a held ESC's
// escape-time, a double click's deadline, a control, the paced drawing and
// the followed pane's output)
// and, when none has anything, a wait on the one wake event they all signal.
#include "attach/attach_task.hpp"
#include "clients/attach_registry.hpp"
#include "clients/client_registries.hpp"
#include "clients/input_hold.hpp"
#include "context/async_guarded.hpp"

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENK_ADDRESS_SANITIZER 1
#include <sanitizer/allocator_interface.h>
#endif
#endif
#ifndef ZENK_ADDRESS_SANITIZER
#define ZENK_ADDRESS_SANITIZER 0
#endif

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/wake_event.hpp"
#include "zenk/async/wake_sources.hpp"
#include "attach/attach_schedulers.hpp"
#include "attach/attach_wire.hpp"
#include "attach/attached_input.hpp"
#include "context/async_guarded.hpp"
#include "diagnostics/diagnostics.hpp"
#include "zenk/ipc/stream.hpp"
#include "context/server_context.hpp"
#include "panes/pane_output_wait.hpp"
#include "state/server_state.hpp"
#include "views/attach_status_frame.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kAttachReadSize = 8192;
// A view whose frames reached this size (a window of several hundred
// columns and rows) leaves megabytes of free heap behind it: its frames and
// the copies of screens they were drawn from.
constexpr std::size_t kLargeFrame = std::size_t{1} << 20;

// Free heap goes back to the system (the sanitizers' allocator is asked
// the same in the tests' build).
void release_free_heap() {
#if ZENK_ADDRESS_SANITIZER
    __sanitizer_purge_allocator();
#else
    (void)::malloc_trim(0);
#endif
}
// Chunks of the followed pane taken from its channel at once.
constexpr std::size_t kOutputBatch = 256;

// What one step decided: go on within the pass, start the next pass, or end.
enum class AttachStep : std::uint8_t { Go, NextPass, End };

ipc::IoResult<AttachStep> attach_step(AttachStep step) { return step; }

class AttachTask {
public:
    AttachTask(AttachSocket& stream, AttachTarget target, async::Receiver<AttachControl> control_rx,
               AttachSharedCells cells, ShutdownNotice& notice, const ServerContext& handler, std::uint32_t client,
               const asio::any_io_executor& executor)
        : controls_(stream, open_attach_target(std::move(target)), std::move(control_rx), cells.switch_slot, &handler),
          cells_(std::move(cells)),
          notice_(notice),
          handler_(handler),
          client_(client),
          refresh_timer_(executor, wake_),
          status_timer_(executor, wake_),
          escape_timer_(executor, wake_),
          click_timer_(executor, wake_),
          pace_timer_(executor, wake_),
          readable_(stream, wake_) {
        notice_.set_wake_event(wake_);
        if (controls_.receiver) controls_.receiver->set_wake_event(wake_);
    }

    asio::awaitable<ipc::IoResult<void>> run(proto::Bytes leftover);

private:
    asio::awaitable<ipc::IoResult<void>> start(proto::Bytes leftover);
    asio::awaitable<ipc::IoResult<void>> loop();
    asio::awaitable<ipc::IoResult<AttachStep>> pass();
    asio::awaitable<ipc::IoResult<AttachStep>> wait_and_handle();

    // The outcome of applying controls, as the loop acts on it.
    ipc::IoResult<AttachStep> after_controls(ipc::IoResult<ControlsOutcome> outcome) const;
    asio::awaitable<ipc::IoResult<AttachStep>> apply_pending();

    asio::awaitable<ipc::IoResult<AttachStep>> read_client_input();
    // Routes the input held while a binding's list got ready to read it,
    // once the hold has ended, before anything the client sent later.
    asio::awaitable<ipc::IoResult<void>> route_released_input();
    asio::awaitable<ipc::IoResult<AttachStep>> full_redraw();
    asio::awaitable<ipc::IoResult<AttachStep>> status_timer();
    asio::awaitable<ipc::IoResult<AttachStep>> escape_timer();
    asio::awaitable<ipc::IoResult<AttachStep>> click_timer();
    asio::awaitable<ipc::IoResult<AttachStep>> received_control(std::optional<AttachControl> control);
    // Takes `item` and the chunks waiting behind it: how many bytes to
    // draw, or none when nothing is to be drawn (a lag scheduled a whole
    // redraw, or the output ended). Not a coroutine: the drawing that
    // follows is awaited by the caller, one frame fewer per chunk.
    std::optional<std::size_t> take_pane_output(PaneOutputItem item);
    // The followed pane's screen drawn as a delta, after the checks every
    // drawing of output makes; output of `bytes` in bulk may wait for its
    // pace (nothing: the paced drawing itself).
    asio::awaitable<ipc::IoResult<AttachStep>> draw_pane_output(std::optional<std::size_t> bytes);
    asio::awaitable<ipc::IoResult<AttachStep>> stop();
    // After a switch: output of the pane that came between the new frame's
    // composition and its subscription is drawn at once instead of waiting
    // for the pane's next output.
    asio::awaitable<ipc::IoResult<void>> catch_up_followed_pane();
    asio::awaitable<ipc::IoResult<void>> draw_live_delta();
    asio::awaitable<ipc::IoResult<void>> draw_delta(LivePaneDelta delta);
    bool delta_possible() const {
        // A delta leaves the cursor in the pane, not in a prompt.
        return !controls_.locked && !controls_.overlays.cache_on_screen && !controls_.overlays.cache &&
               controls_.shown.live_render != nullptr && !controls_.shown.prompt;
    }
    // Input that ends with a lone ESC starts its escape-time (an
    // escape-time of 0 takes it as Escape at once); any other input stops
    // it.
    asio::awaitable<ipc::IoResult<void>> schedule_held_escape();
    // A second click that no third press has followed yet is a double click
    // at its deadline.
    asio::awaitable<void> schedule_double_click();
    // The timers and the pane output registration follow the deadlines and
    // the followed pane as they are now.
    void follow_sources();

    bool closing() const { return cells_.closed->load(std::memory_order_acquire); }
    bool status_line_shown() const {
        const auto& geometry = controls_.shown.geometry;
        return geometry && (geometry->status_top != 0 || geometry->status_bottom != 0);
    }

public:
    std::size_t largest_frame() const { return controls_.largest_frame; }

private:
    OpenAttachTarget& shown() { return controls_.shown; }

    AttachControlState controls_;
    AttachSharedCells cells_;
    ShutdownNotice& notice_;
    const ServerContext& handler_;
    std::uint32_t client_;
    proto::attach::AttachFrameDecoder decoder_;
    std::array<std::uint8_t, kAttachReadSize> buffer_{};
    AttachRefreshScheduler refresh_;
    AttachDeltaPacer pacer_;
    // Set while a held ESC waits: when its input came, and when its
    // escape-time runs out.
    AttachClock::time_point escape_held_since_{};
    std::optional<AttachClock::time_point> escape_deadline_;
    // Set while a double click waits for its deadline.
    std::optional<AttachClock::time_point> click_deadline_;
    // Where the client's cursor stands for the next delta.
    render::ClientCursor client_cursor_ = render::ClientCursor::Unknown;

    // Every source signals this one event (biased select).
    async::WakeEvent wake_;
    async::TimerWake refresh_timer_;
    async::TimerWake status_timer_;
    async::TimerWake escape_timer_;
    async::TimerWake click_timer_;
    async::TimerWake pace_timer_;
    std::optional<AttachClock::time_point> refresh_armed_;
    std::optional<AttachClock::time_point> status_armed_;
    std::optional<AttachClock::time_point> escape_armed_;
    std::optional<AttachClock::time_point> click_armed_;
    std::optional<AttachClock::time_point> pace_armed_;
    async::ReadyWake<AttachSocket> readable_;
    // The client may have sent something not handled yet: the bytes that came
    // with its attach request, or a readiness taken while input was held back.
    bool input_ready_ = true;
    std::optional<PaneOutputWakeup> output_wakeup_;
};

asio::awaitable<ipc::IoResult<void>> AttachTask::run(proto::Bytes leftover) {
    if (auto started = co_await start(std::move(leftover)); !started) co_return started;
    auto ended = co_await loop();
    if (!ended) {
        (void)co_await emit_attach_stop(controls_.stream, shown());
    }
    co_return ended;
}

asio::awaitable<ipc::IoResult<void>> AttachTask::start(proto::Bytes leftover) {
    controls_.status.reschedule(co_await attached_status_interval(handler_, shown().session_name));
    {
        auto registry = co_await handler_.attached_clients().lock();
        if (const ActiveAttach* found = registry->find(client_)) {
            controls_.client_size = TerminalSize{found->size.columns, found->size.rows};
        }
    }
    controls_.pan = cells_.pan;
    controls_.fit_viewport();
    decoder_.push_bytes(proto::ByteView(leftover.data(), leftover.size()));
    AttachSocket& stream = controls_.stream;
    if (auto written = co_await emit_attach_start(stream, shown()); !written) co_return written;
    controls_.largest_frame = shown().frame.size();
    auto drawn = co_await controls_.emit_drawn_frame(shown().frame);
    if (drawn) controls_.frame_drawn_whole();
    co_return drawn;
}

asio::awaitable<ipc::IoResult<void>> AttachTask::loop() {
    for (;;) {
        auto step = co_await pass();
        if (!step) co_return ipc::io_fail(std::move(step).error());
        if (*step == AttachStep::End) co_return ipc::IoResult<void>{};
    }
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::pass() {
    controls_.advance_persistent_overlay_state(cells_.overlay_floor->load(std::memory_order_acquire));
    if (closing()) co_return co_await stop();

    if (controls_.control_waiting()) {
        auto applied = co_await apply_pending();
        if (!applied || *applied != AttachStep::Go) co_return applied;
    }
    if (controls_.input_released) {
        if (auto routed = co_await route_released_input(); !routed) co_return ipc::io_fail(std::move(routed).error());
    }

    // While a whole redraw is pending the client's input waits in the socket
    // and the decoder: it is handled after the redraw, in arrival order.
    if (!refresh_.deadline() && (std::exchange(input_ready_, false) || readable_.try_take())) {
        auto read = co_await read_client_input();
        if (!read || *read != AttachStep::Go) co_return read;
    }

    // Priming has just moved what the channel held into the queue: the
    // queue alone says whether a control waits, without another look at
    // the channel's lock.
    controls_.prime_persistent_overlay_barriers();
    if (!controls_.pending.empty()) {
        auto applied = co_await apply_pending();
        if (!applied || *applied != AttachStep::Go) co_return applied;
    }

    if (handler_.request_shutdown_if_pending()) co_return co_await stop();
    co_return co_await wait_and_handle();
}

ipc::IoResult<AttachStep> AttachTask::after_controls(ipc::IoResult<ControlsOutcome> outcome) const {
    if (!outcome) return ipc::io_fail(std::move(outcome).error());
    switch (*outcome) {
        case ControlsOutcome::Ended: return attach_step(AttachStep::End);
        // A switch has rescheduled the status timer for its target itself.
        case ControlsOutcome::AppliedTargetChanged:
        case ControlsOutcome::Applied: return attach_step(AttachStep::NextPass);
        case ControlsOutcome::NothingApplied: break;
    }
    return attach_step(AttachStep::Go);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::apply_pending() {
    auto outcome = co_await controls_.apply_pending_attach_controls();
    if (outcome && *outcome == ControlsOutcome::AppliedTargetChanged) {
        if (auto caught_up = co_await catch_up_followed_pane(); !caught_up) {
            co_return ipc::io_fail(std::move(caught_up).error());
        }
    }
    co_return after_controls(std::move(outcome));
}

asio::awaitable<ipc::IoResult<void>> AttachTask::catch_up_followed_pane() {
    if (!delta_possible()) co_return ipc::IoResult<void>{};
    auto delta = shown().live_render->render_delta_from_transcript(
        std::exchange(controls_.drew, false) ? render::ClientCursor::Unknown : client_cursor_);
    if (!delta) co_return ipc::IoResult<void>{};
    co_return co_await draw_delta(std::move(*delta));
}

asio::awaitable<ipc::IoResult<void>> AttachTask::draw_delta(LivePaneDelta delta) {
    AttachSocket& stream = controls_.stream;
    if (delta.cursor_style) {
        if (auto cursor =
                shown().outer_terminal.render_cursor_style_transition(shown().cursor_style, *delta.cursor_style)) {
            if (auto written = co_await emit_attach_bytes(stream, *cursor); !written) co_return written;
        }
        shown().cursor_style = *delta.cursor_style;
    }
    client_cursor_ = delta.after;
    pacer_.drawn(AttachClock::now());
    if (delta.bytes.empty()) co_return ipc::IoResult<void>{};
    if (controls_.on_screen) controls_.on_screen->pane_redrawn = true;
    // A change to one row goes out as it is: it reaches the terminal in one
    // write, and the synchronized-update pair would cost more than it.
    if (delta.rows_drawn <= 1) co_return co_await controls_.emit_drawn(delta.bytes);
    co_return co_await controls_.emit_drawn_frame(delta.bytes);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::read_client_input() {
    // A short read took all the socket held: the socket's next watch looks
    // again before the task sleeps, so no read is spent on finding it empty.
    bool peer_closed = false;
    bool short_read = false;
    while (!short_read) {
        auto read = try_read_socket_bytes(controls_.stream, decoder_, buffer_, &short_read);
        if (!read) co_return ipc::io_fail(std::move(read).error());
        if (*read == SocketRead::WouldBlock) break;
        if (*read == SocketRead::Closed) {
            peer_closed = true;
            break;
        }
    }
    // What the client sent before it hung up is still handled.
    controls_.input_walked = false;
    auto processed = co_await process_socket_messages(controls_, decoder_, handler_, client_);
    if (!processed) co_return ipc::io_fail(std::move(processed).error());
    if (peer_closed) co_return co_await stop();
    // Text that went to the pane as typed neither holds an ESC nor clicks:
    // the deadlines stand as the last walk left them.
    if (std::exchange(controls_.input_walked, false)) {
        if (auto scheduled = co_await schedule_held_escape(); !scheduled) {
            co_return ipc::io_fail(std::move(scheduled).error());
        }
        co_await schedule_double_click();
    }
    co_return attach_step(AttachStep::Go);
}

asio::awaitable<ipc::IoResult<void>> AttachTask::route_released_input() {
    if (!std::exchange(controls_.input_released, false) || controls_.locked) co_return ipc::IoResult<void>{};
    std::string held = co_await input_hold::take_held_input(handler_, client_);
    if (held.empty()) co_return ipc::IoResult<void>{};
    auto routed = co_await attached_input::handle_attached_live_input_inner(handler_, client_, controls_.pending_input,
                                                                            std::move(held));
    if (!routed) co_return ipc::io_fail(std::move(routed).error());
    if (auto scheduled = co_await schedule_held_escape(); !scheduled) co_return scheduled;
    co_await schedule_double_click();
    co_return ipc::IoResult<void>{};
}

asio::awaitable<ipc::IoResult<void>> AttachTask::schedule_held_escape() {
    escape_deadline_.reset();
    if (!attached_input::holds_lone_escape(controls_.pending_input)) co_return ipc::IoResult<void>{};
    escape_held_since_ = AttachClock::now();
    auto due = co_await attached_input::complete_held_escape(handler_, client_, controls_.pending_input,
                                                             escape_held_since_, escape_held_since_);
    if (!due) co_return ipc::io_fail(std::move(due).error());
    escape_deadline_ = *due;
    co_return ipc::IoResult<void>{};
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::escape_timer() {
    escape_deadline_.reset();
    if (closing()) co_return co_await stop();
    if (controls_.locked) co_return attach_step(AttachStep::Go);
    auto due = co_await attached_input::complete_held_escape(handler_, client_, controls_.pending_input,
                                                             escape_held_since_, AttachClock::now());
    if (!due) co_return ipc::io_fail(std::move(due).error());
    if (*due) {
        // Not yet: escape-time grew since.
        escape_deadline_ = *due;
    } else if (auto scheduled = co_await schedule_held_escape(); !scheduled) {
        // (What the Escape did may have left another lone ESC held.)
        co_return ipc::io_fail(std::move(scheduled).error());
    }
    co_return attach_step(AttachStep::NextPass);
}

asio::awaitable<void> AttachTask::schedule_double_click() {
    click_deadline_ = co_await attached_input::pending_double_click_deadline(handler_, client_);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::click_timer() {
    click_deadline_.reset();
    if (closing()) co_return co_await stop();
    if (controls_.locked) co_return attach_step(AttachStep::Go);
    auto completed = co_await attached_input::complete_double_click(handler_, client_);
    if (!completed) co_return ipc::io_fail(std::move(completed).error());
    co_return attach_step(AttachStep::NextPass);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::stop() {
    auto stopped = co_await emit_attach_stop(controls_.stream, shown());
    if (!stopped) co_return ipc::io_fail(std::move(stopped).error());
    co_return attach_step(AttachStep::End);
}

void AttachTask::follow_sources() {
    auto follow = [](async::TimerWake& timer, std::optional<AttachClock::time_point>& armed,
                     std::optional<AttachClock::time_point> deadline) {
        if (deadline == armed) return;
        if (deadline) {
            timer.expires_at(*deadline);
        } else {
            timer.cancel();
        }
        armed = deadline;
    };
    follow(refresh_timer_, refresh_armed_, refresh_.deadline());
    follow(status_timer_, status_armed_, controls_.status.deadline());
    follow(escape_timer_, escape_armed_, escape_deadline_);
    follow(click_timer_, click_armed_, click_deadline_);
    follow(pace_timer_, pace_armed_, pacer_.deadline());
    readable_.arm();
    if (!shown().output) {
        output_wakeup_.reset();
    } else if (!output_wakeup_ || !output_wakeup_->watches(*shown().output)) {
        output_wakeup_.reset();
        output_wakeup_.emplace(*shown().output, wake_);
    }
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::wait_and_handle() {
    // The sources in their fixed order, each looked at without waiting;
    // the first that has something is served, and the next pass looks
    // again from the start. A source that becomes ready meanwhile signals
    // the wake event, so the wait below returns at once.
    for (;;) {
        // A message over a row of the panes has gone: the view comes back.
        if (std::exchange(controls_.redraw_wanted, false) && !controls_.locked) {
            co_await refresh_attached_client(handler_, shown().session_name, client_);
        }
        follow_sources();
        if (notice_.is_closed()) co_return co_await stop();
        // A release applied with controls since this pass routed input.
        if (controls_.input_released) co_return attach_step(AttachStep::NextPass);
        const auto now = AttachClock::now();
        const auto due = [now](async::TimerWake& timer, std::optional<AttachClock::time_point> deadline) {
            const bool fired = timer.try_take();
            return deadline && (fired || *deadline <= now);
        };
        if (due(refresh_timer_, refresh_.deadline())) co_return co_await full_redraw();
        if (due(status_timer_, controls_.status.deadline())) co_return co_await status_timer();
        // The client's input waits while a whole redraw is pending.
        if (!refresh_.deadline() && readable_.try_take()) {
            input_ready_ = true;
            co_return attach_step(AttachStep::NextPass);
        }
        // After the socket: a byte that came in time decides a held ESC.
        if (due(escape_timer_, escape_deadline_)) co_return co_await escape_timer();
        if (due(click_timer_, click_deadline_)) co_return co_await click_timer();
        if (auto control = controls_.try_recv_attach_control()) co_return co_await received_control(std::move(control));
        if (due(pace_timer_, pacer_.deadline())) {
            pacer_.clear();
            co_return co_await draw_pane_output(std::nullopt);
        }
        if (shown().output) {
            if (auto item = shown().output->try_recv()) {
                const std::optional<std::size_t> bytes = take_pane_output(std::move(*item));
                if (!bytes) co_return attach_step(AttachStep::Go);
                co_return co_await draw_pane_output(*bytes);
            }
        }
        co_await wake_.wait();
    }
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::full_redraw() {
    refresh_.clear();
    if (closing()) co_return co_await stop();
    auto applied = co_await apply_pending();
    if (!applied || *applied != AttachStep::Go) co_return applied;
    if (controls_.locked) co_return attach_step(AttachStep::Go);
    if (closing()) co_return co_await stop();
    const proto::SessionName session = shown().session_name;
    co_await refresh_attached_session(handler_, session);
    co_return attach_step(AttachStep::Go);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::status_timer() {
    if (closing()) co_return co_await stop();
    // A switch taken here draws what its pane printed since its frame was
    // composed, as one taken anywhere else does.
    auto applied = co_await apply_pending();
    if (!applied) co_return applied;
    if (*applied == AttachStep::End) co_return applied;
    const proto::SessionName session = shown().session_name;
    if (*applied == AttachStep::NextPass) {
        co_await reschedule_status_refresh_for_session(controls_.status, handler_, session);
        co_return applied;
    }
    const AttachClock::time_point now = AttachClock::now();
    const bool message_was_held = controls_.held_message.has_value();
    if (const auto* held = controls_.message_held_at(now)) {
        // The status line comes back when the message is due to go.
        co_await reschedule_status_refresh_for_session(controls_.status, handler_, session);
        controls_.status.no_later_than(held->until);
        co_return attach_step(AttachStep::Go);
    }
    // A message whose restore was dropped is replaced by the status line;
    // over a row of the panes (no status line), by the view drawn again.
    if (message_was_held) {
        controls_.status_shown.reset();
        if (!status_line_shown()) controls_.redraw_wanted = true;
    }
    if (!controls_.locked) {
        // A client that went meanwhile is found out by the next pass. An
        // unchanged line that nothing has drawn over is not sent again.
        auto frame = co_await attached_client_status_frame(handler_, session, client_);
        if (frame && !frame->empty() && controls_.status_shown != *frame) {
            if (auto written = co_await controls_.emit_drawn(*frame); !written) {
                co_return ipc::io_fail(std::move(written).error());
            }
            controls_.drew = true;
            controls_.status_shown = std::move(*frame);
            if (controls_.on_screen) controls_.on_screen->status_redrawn = true;
        }
    }
    co_await reschedule_status_refresh_for_session(controls_.status, handler_, session);
    co_return attach_step(AttachStep::Go);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::received_control(std::optional<AttachControl> control) {
    // A closed channel only disables the branch.
    if (!control) co_return attach_step(AttachStep::Go);
    auto outcome = co_await controls_.apply_received_attach_control(std::move(*control));
    if (outcome && *outcome == ControlsOutcome::AppliedTargetChanged) {
        if (auto caught_up = co_await catch_up_followed_pane(); !caught_up) {
            co_return ipc::io_fail(std::move(caught_up).error());
        }
    }
    co_return after_controls(std::move(outcome));
}

std::optional<std::size_t> AttachTask::take_pane_output(PaneOutputItem item) {
    // The chunks already waiting in the channel are taken with this one: the
    // delta is drawn from the pane's screen as it is now, which holds them
    // all, so one drawing serves the whole batch.
    bool lagged = false;
    bool ended = false;
    std::size_t bytes = 0;
    auto take = [&](const PaneOutputItem& taken) {
        if (const auto* gap = std::get_if<core::events::OutputGap>(&taken)) {
            diag_debug("attach pane output receiver lagged (expected_sequence=" +
                       std::to_string(gap->expected_sequence) + ", resume_sequence=" +
                       std::to_string(gap->resume_sequence) + ", missed_events=" +
                       std::to_string(gap->missed_events) + ", recent_bytes=" +
                       std::to_string(gap->recent.bytes.size()) + ")");
            lagged = true;
        } else if (const auto& chunk = std::get<core::events::OutputEvent>(taken).bytes; chunk->empty()) {
            ended = true;
        } else {
            bytes += chunk->size();
        }
    };
    take(item);
    while (!lagged && !ended && shown().output) {
        std::vector<PaneOutputItem> batch = shown().output->try_recv_batch(kOutputBatch);
        if (batch.empty()) break;
        for (const PaneOutputItem& taken : batch) {
            take(taken);
            if (lagged || ended) break;
        }
    }
    if (lagged) {
        refresh_.schedule_now();
        return std::nullopt;
    }
    if (ended) {
        // The pane's output has ended; what follows comes from the controls
        // the pane's exit sends.
        shown().output.reset();
        if (std::get<core::events::OutputEvent>(item).bytes->empty()) return std::nullopt;
    }
    return bytes;
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::draw_pane_output(std::optional<std::size_t> bytes) {
    if (closing()) co_return co_await stop();
    if (controls_.control_waiting()) {
        auto applied = co_await apply_pending();
        // Something else was drawn: the chunk is dropped, and the next delta
        // is taken against what was last drawn, so nothing is lost.
        if (!applied || *applied != AttachStep::Go) co_return applied;
    }
    if (controls_.locked) co_return attach_step(AttachStep::Go);
    if (closing()) co_return co_await stop();
    if (!delta_possible()) {
        refresh_.schedule_now();
        co_return attach_step(AttachStep::Go);
    }
    if (bytes && pacer_.defer(*bytes, AttachClock::now())) co_return attach_step(AttachStep::Go);
    auto delta = shown().live_render->render_delta_from_transcript(
        std::exchange(controls_.drew, false) ? render::ClientCursor::Unknown : client_cursor_);
    if (!delta) {
        refresh_.schedule_now();
        co_return attach_step(AttachStep::Go);
    }
    // The status line shows the followed pane's title: a new one is drawn
    // now rather than at the next interval.
    if (delta->title_changed) controls_.status.no_later_than(AttachClock::now());
    const bool rows_drawn = delta->rows_drawn > 0;
    if (auto drawn = co_await draw_delta(std::move(*delta)); !drawn) co_return ipc::io_fail(std::move(drawn).error());
    // Without a status line a message shares its row with the panes: it
    // stays over what they draw until it goes.
    if (const auto* held = controls_.message_held_at(AttachClock::now()); held && rows_drawn && !status_line_shown()) {
        if (auto written = co_await controls_.emit_drawn(held->frame); !written) {
            co_return ipc::io_fail(std::move(written).error());
        }
        controls_.drew = true;
    }
    co_return attach_step(AttachStep::Go);
}

}  // namespace

asio::awaitable<ipc::IoResult<void>> forward_attach(AttachSocket& stream, AttachTarget target, proto::Bytes leftover,
                                                    async::Receiver<AttachControl> control_rx, AttachSharedCells cells,
                                                    ShutdownNotice& notice, const ServerContext& handler,
                                                    std::uint32_t client) {
    std::size_t largest_frame = 0;
    ipc::IoResult<void> ended;
    {
        AttachTask task(stream, std::move(target), std::move(control_rx), std::move(cells), notice, handler, client,
                        co_await asio::this_coro::executor);
        ended = co_await task.run(std::move(leftover));
        largest_frame = task.largest_frame();
    }
    if (largest_frame >= kLargeFrame) release_free_heap();
    co_return ended;
}

}  // namespace zenk::server
