// The attach task's loop: controls first, then the client's input (held
// back while a whole redraw is pending, so it is handled after it), then a
// wait for the first of shutdown, the redraw deadline, the status deadline,
// the client's socket, a control or the followed pane's output.
#include "attach/attach_task.hpp"

#include <poll.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "context/race.hpp"
#include "attach/attach_schedulers.hpp"
#include "attach/attach_wire.hpp"
#include "daemon/diagnostics.hpp"
#include "zenk/ipc/stream.hpp"
#include "context/server_context.hpp"
#include "panes/pane_output_wait.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kAttachReadSize = 8192;
// Chunks of the followed pane taken from its channel at once.
constexpr std::size_t kOutputBatch = 256;

// What one step decided: go on within the pass, start the next pass, or end.
enum class AttachStep : std::uint8_t { Go, NextPass, End };

ipc::IoResult<AttachStep> attach_step(AttachStep step) { return step; }

class AttachTask {
public:
    AttachTask(AttachSocket& stream, AttachTarget target, async::Receiver<AttachControl> control_rx,
               AttachSharedCells cells, ShutdownNotice& notice, const ServerContext& handler, std::uint32_t client)
        : controls_(stream, open_attach_target(std::move(target)), std::move(control_rx), cells.switch_slot, &handler),
          cells_(std::move(cells)),
          notice_(notice),
          handler_(handler),
          client_(client) {}

    asio::awaitable<ipc::IoResult<void>> run(proto::Bytes leftover);

private:
    // What woke the waiting step; several may be set when they raced.
    struct Wake {
        bool shutdown = false;
        bool refresh = false;
        bool status = false;
        std::optional<boost::system::error_code> readable;
        std::optional<std::optional<AttachControl>> control;
        std::optional<PaneOutputItem> output;
    };

    asio::awaitable<ipc::IoResult<void>> start(proto::Bytes leftover);
    asio::awaitable<ipc::IoResult<void>> loop();
    asio::awaitable<ipc::IoResult<AttachStep>> pass();
    asio::awaitable<ipc::IoResult<AttachStep>> wait_and_handle();
    ipc::IoResult<AttachStep> hold_back(Wake wake, ipc::IoResult<AttachStep> step);

    // The outcome of applying controls, as the loop acts on it.
    ipc::IoResult<AttachStep> after_controls(ipc::IoResult<ControlsOutcome> outcome) const;
    asio::awaitable<ipc::IoResult<AttachStep>> apply_pending();
    asio::awaitable<ipc::IoResult<AttachStep>> read_client_input();
    asio::awaitable<ipc::IoResult<AttachStep>> full_redraw();
    asio::awaitable<ipc::IoResult<AttachStep>> status_timer();
    asio::awaitable<ipc::IoResult<AttachStep>> socket_readable(boost::system::error_code ec);
    asio::awaitable<ipc::IoResult<AttachStep>> received_control(std::optional<AttachControl> control);
    asio::awaitable<ipc::IoResult<AttachStep>> pane_output(PaneOutputItem item);
    asio::awaitable<ipc::IoResult<AttachStep>> stop();
    // After a switch: output of the pane that came between the new frame's
    // composition and its subscription is drawn at once instead of waiting
    // for the pane's next output.
    asio::awaitable<ipc::IoResult<void>> catch_up_followed_pane();
    asio::awaitable<ipc::IoResult<void>> draw_delta(LivePaneDelta delta);
    bool delta_possible() const {
        return !controls_.locked && !controls_.overlays.cache_on_screen && !controls_.overlays.cache &&
               controls_.shown.live_render != nullptr;
    }

    // The branches of the waiting step.
    asio::awaitable<void> wait_shutdown(Wake& wake);
    asio::awaitable<void> wait_refresh(Wake& wake);
    asio::awaitable<void> wait_status(Wake& wake);
    asio::awaitable<void> wait_readable(Wake& wake);
    asio::awaitable<void> wait_control(Wake& wake);
    asio::awaitable<void> wait_output(Wake& wake);
    static asio::awaitable<void> race(std::vector<asio::awaitable<void>> branches, std::size_t from);

    bool closing() const { return cells_.closed->load(std::memory_order_acquire); }
    // The client's socket has bytes (or its end) to read, looked at without waiting.
    bool socket_ready() {
        pollfd descriptor{controls_.stream.native_handle(), POLLIN, 0};
        return ::poll(&descriptor, 1, 0) > 0;
    }
    OpenAttachTarget& shown() { return controls_.shown; }

    AttachControlState controls_;
    AttachSharedCells cells_;
    ShutdownNotice& notice_;
    const ServerContext& handler_;
    std::uint32_t client_;
    proto::attach::AttachFrameDecoder decoder_;
    std::array<std::uint8_t, kAttachReadSize> buffer_{};
    AttachRefreshScheduler refresh_;
    // A chunk taken from the pane's channel that waits for the next pass.
    std::optional<PaneOutputItem> held_output_;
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
    decoder_.push_bytes(proto::ByteView(leftover.data(), leftover.size()));
    AttachSocket& stream = controls_.stream;
    const std::string start_sequence = shown().outer_terminal.attach_start_sequence();
    if (auto written = co_await emit_attach_bytes(stream, start_sequence); !written) co_return written;
    if (auto cursor = shown().outer_terminal.render_cursor_style_transition(std::nullopt, shown().cursor_style)) {
        if (auto written = co_await emit_attach_bytes(stream, *cursor); !written) co_return written;
    }
    co_return co_await emit_render_frame(stream, shown().outer_terminal, shown().frame);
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

    auto applied = co_await apply_pending();
    if (!applied || *applied != AttachStep::Go) co_return applied;

    // While a whole redraw is pending the client's input waits in the socket
    // and the decoder: it is handled after the redraw, in arrival order.
    if (!refresh_.deadline()) {
        auto read = co_await read_client_input();
        if (!read || *read != AttachStep::Go) co_return read;
    }

    controls_.prime_persistent_overlay_barriers();
    applied = co_await apply_pending();
    if (!applied || *applied != AttachStep::Go) co_return applied;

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
    auto delta = shown().live_render->render_delta_from_transcript();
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
    if (delta.bytes.empty()) co_return ipc::IoResult<void>{};
    co_return co_await emit_render_frame(stream, shown().outer_terminal, delta.bytes);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::read_client_input() {
    bool peer_closed = false;
    for (;;) {
        auto read = try_read_socket_bytes(controls_.stream, decoder_, buffer_);
        if (!read) co_return ipc::io_fail(std::move(read).error());
        if (*read == SocketRead::WouldBlock) break;
        if (*read == SocketRead::Closed) {
            peer_closed = true;
            break;
        }
    }
    // What the client sent before it hung up is still handled.
    auto processed = co_await process_socket_messages(controls_, decoder_, handler_, client_);
    if (!processed) co_return ipc::io_fail(std::move(processed).error());
    if (peer_closed) co_return co_await stop();
    co_return attach_step(AttachStep::Go);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::stop() {
    auto stopped = co_await emit_attach_stop(controls_.stream, shown());
    if (!stopped) co_return ipc::io_fail(std::move(stopped).error());
    co_return attach_step(AttachStep::End);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::wait_and_handle() {
    Wake wake;
    // Polled in a fixed order first, so that of several ready branches the
    // earlier one wins.
    const auto now = AttachClock::now();
    if (notice_.is_closed()) {
        wake.shutdown = true;
    } else if (refresh_.deadline() && *refresh_.deadline() <= now) {
        wake.refresh = true;
    } else if (controls_.status.deadline() && *controls_.status.deadline() <= now) {
        wake.status = true;
    } else if (socket_ready()) {
        wake.readable = boost::system::error_code{};
    } else if (!controls_.pending.empty()) {
        wake.control = co_await controls_.recv_attach_control();
    } else if (held_output_) {
        wake.output = std::move(*held_output_);
        held_output_.reset();
    } else {
        std::vector<asio::awaitable<void>> branches;
        branches.push_back(wait_shutdown(wake));
        if (refresh_.deadline()) branches.push_back(wait_refresh(wake));
        if (controls_.status.deadline()) branches.push_back(wait_status(wake));
        branches.push_back(wait_readable(wake));
        if (controls_.receiver || !controls_.pending.empty()) branches.push_back(wait_control(wake));
        if (shown().output) branches.push_back(wait_output(wake));
        co_await race(std::move(branches), 0);
    }

    if (wake.shutdown) co_return co_await stop();
    // Every branch that completed is handled in the fixed order. Once one
    // decides to start the next pass (or to end), a control or a chunk that
    // was already taken out of its channel is kept for later, never lost.
    if (wake.refresh) {
        auto step = co_await full_redraw();
        if (!step || *step != AttachStep::Go) co_return hold_back(std::move(wake), std::move(step));
    }
    if (wake.status) {
        auto step = co_await status_timer();
        if (!step || *step != AttachStep::Go) co_return hold_back(std::move(wake), std::move(step));
    }
    if (wake.readable) {
        auto step = co_await socket_readable(*wake.readable);
        wake.readable.reset();
        if (!step || *step != AttachStep::Go) co_return hold_back(std::move(wake), std::move(step));
    }
    if (wake.control) {
        std::optional<AttachControl> control = std::move(*wake.control);
        wake.control.reset();
        auto step = co_await received_control(std::move(control));
        if (!step || *step != AttachStep::Go) co_return hold_back(std::move(wake), std::move(step));
    }
    if (wake.output) {
        PaneOutputItem item = std::move(*wake.output);
        wake.output.reset();
        co_return co_await pane_output(std::move(item));
    }
    co_return attach_step(AttachStep::Go);
}

ipc::IoResult<AttachStep> AttachTask::hold_back(Wake wake, ipc::IoResult<AttachStep> step) {
    if (step && *step == AttachStep::NextPass) {
        if (wake.control && *wake.control) controls_.pending.push_front(std::move(**wake.control));
        if (wake.output) held_output_ = std::move(*wake.output);
    }
    return step;
}

asio::awaitable<void> AttachTask::race(std::vector<asio::awaitable<void>> branches, std::size_t from) {
    if (from + 1 == branches.size()) {
        co_await std::move(branches[from]);
        co_return;
    }
    asio::awaitable<void> first = std::move(branches[from]);
    asio::awaitable<void> rest = race(std::move(branches), from + 1);
    (void)co_await detail::first_of(std::move(first), std::move(rest));
}

asio::awaitable<void> AttachTask::wait_shutdown(Wake& wake) {
    co_await detail::notice_given(notice_);
    wake.shutdown = true;
}

asio::awaitable<void> AttachTask::wait_refresh(Wake& wake) {
    co_await wait_for_refresh_deadline(refresh_.deadline());
    if (refresh_.deadline() && *refresh_.deadline() <= AttachClock::now()) wake.refresh = true;
}

asio::awaitable<void> AttachTask::wait_status(Wake& wake) {
    co_await wait_for_refresh_deadline(controls_.status.deadline());
    if (controls_.status.deadline() && *controls_.status.deadline() <= AttachClock::now()) wake.status = true;
}

asio::awaitable<void> AttachTask::wait_readable(Wake& wake) {
    auto [ec] = co_await controls_.stream.async_wait(AttachSocket::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec != asio::error::operation_aborted) wake.readable = ec;
}

asio::awaitable<void> AttachTask::wait_control(Wake& wake) {
    wake.control = co_await controls_.recv_attach_control();
}

asio::awaitable<void> AttachTask::wait_output(Wake& wake) {
    wake.output = co_await recv_pane_output(*shown().output);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::full_redraw() {
    refresh_.clear();
    if (closing()) co_return co_await stop();
    auto applied = co_await apply_pending();
    if (!applied || *applied != AttachStep::Go) co_return applied;
    if (controls_.locked) co_return attach_step(AttachStep::Go);
    if (closing()) co_return co_await stop();
    const proto::SessionName session = shown().session_name;
    co_await handler_.refresh_attached_session(session);
    co_return attach_step(AttachStep::Go);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::status_timer() {
    if (closing()) co_return co_await stop();
    auto outcome = co_await controls_.apply_pending_attach_controls();
    auto applied = after_controls(std::move(outcome));
    if (!applied) co_return applied;
    if (*applied == AttachStep::End) co_return applied;
    const proto::SessionName session = shown().session_name;
    if (*applied == AttachStep::NextPass) {
        co_await reschedule_status_refresh_for_session(controls_.status, handler_, session);
        co_return applied;
    }
    if (!controls_.locked) {
        // A client that went meanwhile is found out by the next pass.
        (void)co_await handler_.refresh_attached_client_status(session, client_);
    }
    co_await reschedule_status_refresh_for_session(controls_.status, handler_, session);
    co_return attach_step(AttachStep::Go);
}

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::socket_readable(boost::system::error_code ec) {
    if (ec) {
        auto failure = ec.category() == boost::system::system_category()
                           ? ipc::IoError::from_errno(ec.value())
                           : ipc::IoError::custom(ipc::IoErrorKind::Other, ec.message());
        co_return ipc::io_fail(std::move(failure));
    }
    auto read = try_read_socket_bytes(controls_.stream, decoder_, buffer_);
    if (!read) {
        if (ipc::is_peer_disconnect(read.error())) co_return co_await stop();
        co_return ipc::io_fail(std::move(read).error());
    }
    if (*read == SocketRead::Closed) {
        // Messages that came whole before the end are still handled.
        auto processed = co_await process_socket_messages(controls_, decoder_, handler_, client_);
        if (!processed) co_return ipc::io_fail(std::move(processed).error());
        co_return co_await stop();
    }
    co_return attach_step(AttachStep::NextPass);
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

asio::awaitable<ipc::IoResult<AttachStep>> AttachTask::pane_output(PaneOutputItem item) {
    // The chunks already waiting in the channel are taken with this one: the
    // delta is drawn from the pane's screen as it is now, which holds them
    // all, so one drawing serves the whole batch.
    bool lagged = false;
    bool ended = false;
    auto take = [&](const PaneOutputItem& taken) {
        if (const auto* gap = std::get_if<core::events::OutputGap>(&taken)) {
            diag_debug("attach pane output receiver lagged (expected_sequence=" +
                       std::to_string(gap->expected_sequence) + ", resume_sequence=" +
                       std::to_string(gap->resume_sequence) + ", missed_events=" +
                       std::to_string(gap->missed_events) + ", recent_bytes=" +
                       std::to_string(gap->recent.bytes.size()) + ")");
            lagged = true;
        } else if (std::get<core::events::OutputEvent>(taken).bytes->empty()) {
            ended = true;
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
        co_return attach_step(AttachStep::Go);
    }
    if (ended) {
        // The pane's output has ended; what follows comes from the controls
        // the pane's exit sends.
        shown().output.reset();
        if (std::get<core::events::OutputEvent>(item).bytes->empty()) co_return attach_step(AttachStep::Go);
    }
    if (closing()) co_return co_await stop();
    auto applied = co_await apply_pending();
    // Something else was drawn: the chunk is dropped, and the next delta is
    // taken against what was last drawn, so nothing is lost.
    if (!applied || *applied != AttachStep::Go) co_return applied;
    if (controls_.locked) co_return attach_step(AttachStep::Go);
    if (closing()) co_return co_await stop();
    if (!delta_possible()) {
        refresh_.schedule_now();
        co_return attach_step(AttachStep::Go);
    }
    auto delta = shown().live_render->render_delta_from_transcript();
    if (!delta) {
        refresh_.schedule_now();
        co_return attach_step(AttachStep::Go);
    }
    if (auto drawn = co_await draw_delta(std::move(*delta)); !drawn) co_return ipc::io_fail(std::move(drawn).error());
    co_return attach_step(AttachStep::Go);
}

}  // namespace

asio::awaitable<ipc::IoResult<void>> forward_attach(AttachSocket& stream, AttachTarget target, proto::Bytes leftover,
                                                    async::Receiver<AttachControl> control_rx, AttachSharedCells cells,
                                                    ShutdownNotice& notice, const ServerContext& handler,
                                                    std::uint32_t client) {
    AttachTask task(stream, std::move(target), std::move(control_rx), std::move(cells), notice, handler, client);
    co_return co_await task.run(std::move(leftover));
}

}  // namespace zenk::server
