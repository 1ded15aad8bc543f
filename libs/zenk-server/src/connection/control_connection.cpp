#include "connection/control_connection.hpp"

#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <tuple>
#include <map>
#include <memory>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "zenk/async/channel.hpp"
#include "zenk/async/notify.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/ipc/stream.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/environment_store_source.hpp"
#include "zenk/proto/control.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registration.hpp"
#include "clients/client_registries.hpp"
#include "control/control_registry.hpp"
#include "queue/command_queue_executor.hpp"
#include "control/output_queue.hpp"
#include "handling/dispatch.hpp"
#include "state/server_state.hpp"
#include "panes/pane_output.hpp"
#include "zenk/text/utf8.hpp"
#include "race/race.hpp"
#include "panes/pane_output_wait.hpp"

namespace zenk::server::control {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;

namespace {

constexpr std::size_t kControlReadSize = 8192;
constexpr std::size_t kDeferredNotificationLimit = 1024;
constexpr std::string_view kNotificationQueueExceeded = "control notification queue exceeded";
constexpr std::string_view kControlLineTooLong = "control line too long";
// What a line waiting to run costs besides its bytes (its string and its
// place in the queue), so that a flood of short lines is bounded as well.
constexpr std::size_t kControlLineRecord = 64;

ipc::IoError control_io_error(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category()) return ipc::IoError::from_errno(ec.value());
    return ipc::IoError::custom(ipc::IoErrorKind::Other, ec.message());
}

// What wakes the connection task.
struct ControlWake {
    struct Input {
        std::vector<std::uint8_t> bytes;
    };
    struct InputEnded {};
    // The client closed its end for good (it was killed or exited): nobody
    // reads what the connection would still write.
    struct PeerGone {};
    struct InputFailed {
        ipc::IoError error;
    };
    struct Server {
        ControlServerEvent event;
    };
    struct ServerClosed {};
    struct PaneReady {};
    struct CommandDone {
        queue::QueueRunResult result;
    };
    struct CommandFailed {
        std::string reason;
    };
    struct Shutdown {};
    std::variant<Input, InputEnded, PeerGone, InputFailed, Server, ServerClosed, PaneReady, CommandDone, CommandFailed,
                 Shutdown>
        value;
};

// What the pane forwarders and the connection share: the pane output not yet
// queued counts against the client's backlog; past the limit the forwarders
// stop passing output on and the connection is woken to end the client.
struct ControlBacklog {
    std::atomic<std::uint64_t> pending_pane_bytes{0};
    std::atomic<std::uint64_t> queued_bytes{0};
    std::atomic<bool> overflowed{false};
    async::Sender<int> overflow;
    std::uint64_t limit = kControlBacklogLimit;

    explicit ControlBacklog(async::Sender<int> signal) : overflow(std::move(signal)) {}
};

asio::awaitable<void> control_sleep_forever() {
    for (;;) co_await detail::sleep_for(std::chrono::hours(24));
}

// After the client's input has ended: a client that only closed its
// sending side still reads the answers to its last lines; one that closed
// both sides is gone. Readiness stays set after the end of input, so the
// socket is looked at for a hang-up every 25 ms instead.
asio::awaitable<void> control_watch_hang_up(Socket& socket, async::Sender<ControlWake> wake) {
    for (;;) {
        auto hung_up = ipc::peer_close_is_pollable(socket.native_handle());
        if (!hung_up || *hung_up) {
            (void)wake.send(ControlWake{ControlWake::PeerGone{}});
            co_return;
        }
        co_await detail::sleep_for(std::chrono::milliseconds(25));
    }
}

// Whether the client's input may be read on: shared by the pump that reads
// the socket and the session that runs the lines. The pump reads once the
// session has taken its last read, and only while the session has room, so
// what a client sends faster than its lines run waits in the socket, where
// it costs the server nothing. Both run on the connection's one thread.
struct ControlInputRoom {
    bool taken = true;  // the session has taken the pump's last read
    bool room = true;   // the session holds less than kControlHeldInput
    async::Notify changed;

    bool may_read() const { return taken && room; }
};

asio::awaitable<void> control_room_changed(async::Notify& changed, async::Notify::Ticket ticket) {
    co_await changed.wait(ticket);
}

// False when the client hung up while the pump waited.
asio::awaitable<bool> control_wait_for_room(Socket& socket, ControlInputRoom& room,
                                            const async::Sender<ControlWake>& wake) {
    while (!room.may_read()) {
        const auto ticket = room.changed.prepare();
        if (room.may_read()) break;
        if (room.room) {
            co_await control_room_changed(room.changed, ticket);
            continue;
        }
        // Full: the socket is not read, so a client that goes meanwhile is
        // seen only by looking for its hang-up.
        if (!co_await detail::first_of(control_room_changed(room.changed, ticket),
                                       control_watch_hang_up(socket, wake))) {
            co_return false;
        }
    }
    co_return true;
}

asio::awaitable<void> control_input_pump(Socket& socket, ControlInputRoom& room, async::Sender<ControlWake> wake) {
    std::vector<std::uint8_t> buffer(kControlReadSize);
    for (;;) {
        if (!co_await control_wait_for_room(socket, room, wake)) break;
        boost::system::error_code ec;
        std::size_t read = 0;
        std::tie(ec, read) = co_await socket.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                             asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::eof || (!ec && read == 0)) {
            (void)wake.send(ControlWake{ControlWake::InputEnded{}});
            co_await control_watch_hang_up(socket, wake);
            break;
        }
        if (ec) {
            (void)wake.send(ControlWake{ControlWake::InputFailed{control_io_error(ec)}});
            break;
        }
        room.taken = false;
        (void)wake.send(ControlWake{ControlWake::Input{std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + read)}});
    }
    co_await control_sleep_forever();
}

asio::awaitable<void> control_event_pump(async::Receiver<ControlServerEvent>& events, async::Sender<ControlWake> wake) {
    for (;;) {
        std::optional<ControlServerEvent> event = co_await events.recv();
        if (!event) break;
        (void)wake.send(ControlWake{ControlWake::Server{std::move(*event)}});
    }
    (void)wake.send(ControlWake{ControlWake::ServerClosed{}});
    co_await control_sleep_forever();
}

asio::awaitable<void> control_shutdown_pump(ShutdownNotice& notice, async::Sender<ControlWake> wake) {
    co_await detail::notice_given(notice);
    (void)wake.send(ControlWake{ControlWake::Shutdown{}});
    co_await control_sleep_forever();
}

asio::awaitable<void> control_event_and_shutdown_pumps(async::Receiver<ControlServerEvent>& events,
                                                       ShutdownNotice& notice, async::Sender<ControlWake> wake) {
    co_await detail::first_of(control_event_pump(events, wake), control_shutdown_pump(notice, wake));
}

asio::awaitable<void> control_pumps(Socket& socket, ControlInputRoom& room, async::Receiver<ControlServerEvent>& events,
                                    ShutdownNotice& notice, async::Sender<ControlWake> wake) {
    co_await detail::first_of(control_input_pump(socket, room, wake),
                              control_event_and_shutdown_pumps(events, notice, wake));
}

// One pane's forwarder: output chunks and lag notices of its channel go to
// the connection until its stop channel closes.
asio::awaitable<void> control_pane_receive(PaneOutputReceiver& receiver, std::optional<PaneOutputItem>& out) {
    out = co_await recv_pane_output(receiver);
}

asio::awaitable<void> control_pane_stop(async::Receiver<int>& stop) { (void)co_await stop.recv(); }

// Items a forwarder takes from its pane's channel at once, and in one turn
// of the runtime. The pane's reader publishes up to 16 chunks a turn; a
// forwarder that took one item a turn would fall further behind with each
// turn of a pane that prints in bulk, and once past the channel's 1,024
// chunks it would get nothing but gaps: after a gap it resumes at the
// oldest chunk kept, which the next turn of the reader pushes out.
constexpr std::size_t kForwardBatch = 64;
constexpr std::size_t kForwardTurn = 1024;

asio::awaitable<void> control_pane_forwarder(PaneOutputReceiver receiver, async::Receiver<int> stop,
                                             async::Sender<PaneEvent> panes, async::Sender<ControlWake> wake,
                                             std::shared_ptr<ControlBacklog> backlog, std::uint32_t pane_id) {
    // Whether the event went to the connection (false once it is gone).
    const auto forward = [&](PaneOutputItem& item) {
        if (backlog->overflowed.load()) return true;
        std::optional<PaneEvent> event;
        if (const auto* output = std::get_if<core::events::OutputEvent>(&item)) {
            const auto view = output->view();
            if (view.empty()) return true;  // the end mark of the pane's output
            const std::uint64_t pending = backlog->pending_pane_bytes.fetch_add(view.size()) + view.size();
            if (pending + backlog->queued_bytes.load() > backlog->limit) {
                if (!backlog->overflowed.exchange(true)) (void)backlog->overflow.send(1);
                return true;
            }
            event.emplace(PaneEvent{PaneEvent::Output{pane_id, std::vector<std::uint8_t>(view.begin(), view.end()),
                                                      std::chrono::steady_clock::now()}});
        } else {
            const auto& gap = std::get<core::events::OutputGap>(item);
            event.emplace(
                PaneEvent{PaneEvent::Lag{pane_id, gap.expected_sequence, gap.resume_sequence, gap.missed_events}});
        }
        return panes.send(std::move(*event)).has_value();
    };
    for (;;) {
        std::optional<PaneOutputItem> item;
        if (!co_await detail::first_of(control_pane_receive(receiver, item), control_pane_stop(stop))) co_return;
        if (!item) continue;
        bool open = forward(*item);
        // What else is there now goes in the same turn, a gap included:
        // nothing runs between taking it and reading on from where it ends.
        for (std::size_t taken = 1; open && taken < kForwardTurn;) {
            std::vector<PaneOutputItem> batch = receiver.try_recv_batch(kForwardBatch);
            if (batch.empty()) break;
            taken += batch.size();
            for (PaneOutputItem& next : batch) open = open && forward(next);
        }
        if (open) (void)wake.send(ControlWake{ControlWake::PaneReady{}});
    }
}

// A control client's line runs in the command queue on the client's behalf,
// under the same access rules as its requests on the socket: a read-only
// client's line keeps its rights to the end, also once it has gone.
asio::awaitable<void> control_command_task(ServerContext handler, core::command_parser::ParsedCommands commands,
                                           ipc::PeerIdentity peer, async::Sender<ControlWake> wake, bool read_only) {
    try {
        queue::QueueExecutionContext context;
        if (read_only) context.read_only_user = peer.uid;
        queue::QueueRunResult result =
            co_await queue::execute_command_queue(handler, peer.pid, std::move(commands), std::move(context), true);
        (void)wake.send(ControlWake{ControlWake::CommandDone{std::move(result)}});
    } catch (const std::exception& e) {
        (void)wake.send(ControlWake{ControlWake::CommandFailed{e.what()}});
    }
}

struct ControlPendingExit {
    std::optional<std::string> reason;
};

// The state of one control connection.
class ControlSession {
public:
    ControlSession(ServerContext handler, Socket& socket, const ipc::PeerIdentity& peer,
                   std::shared_ptr<std::atomic<bool>> exit_flag, ShutdownHandle shutdown,
                   async::Sender<ControlWake> wake)
        : handler_(std::move(handler)),
          socket_(socket),
          peer_(peer),
          exit_flag_(std::move(exit_flag)),
          shutdown_(std::move(shutdown)),
          wake_(std::move(wake)),
          commands_(socket.get_executor(), "control command") {
        auto [overflow, overflow_receiver] = async::unbounded_channel<int>();
        overflow_receiver_.emplace(std::move(overflow_receiver));
        backlog_ = std::make_shared<ControlBacklog>(std::move(overflow));
        auto [panes, pane_receiver] = async::unbounded_channel<PaneEvent>();
        pane_sender_.emplace(std::move(panes));
        pane_receiver_.emplace(std::move(pane_receiver));
    }

    ~ControlSession() { subscriptions_.clear(); }

    // Ends the command still running, if any, and waits until it has
    // unwound, so that what it waited for (a wait-for channel, a lock) no
    // longer counts it once the client is unregistered.
    asio::awaitable<void> end_commands() { co_await commands_.shutdown(); }

    // The client was ended too far behind; the last line written to it was
    // cut short.
    bool ended_too_far_behind() const { return ended_too_far_behind_; }
    bool ended_mid_line() const { return ended_mid_line_; }

    ControlInputRoom& input_room() { return input_room_; }

    // The start: what was read past the request, the client's session and
    // flags, its panes, and the events already waiting (the "%config-error"
    // lines of the registration go first). A value ends the connection.
    asio::awaitable<std::optional<ipc::IoResult<void>>> start(std::vector<std::uint8_t> buffered,
                                                              async::Receiver<ControlServerEvent>& events) {
        using R = std::optional<ipc::IoResult<void>>;
        pending_input_ = std::move(buffered);
        take_complete_lines();
        if (line_too_long_) co_return R{co_await end_line_too_long()};
        session_ = co_await control_session_name(handler_, peer_.pid);
        co_await reread_flags();
        co_await refresh_subscriptions();
        for (;;) {
            auto waiting = events.try_recv();
            if (!waiting) break;
            auto handled = co_await handle_server_event(std::move(*waiting), false);
            if (!handled) co_return R{ipc::io_fail(std::move(handled).error())};
            if (*handled) co_return R{ipc::IoResult<void>{}};
        }
        co_return R{};
    }

    asio::awaitable<ipc::IoResult<void>> run(async::Receiver<ControlWake>& wakes) {
        for (;;) {
            if (exit_flag_->load(std::memory_order_acquire) && !running_) co_return co_await write_exit(std::nullopt);
            if (input_ended_ && !running_ && pending_lines_.empty()) co_return co_await write_exit(std::nullopt);
            if (!running_ && !pending_lines_.empty()) {
                std::string line = take_pending_line();
                if (line.empty()) co_return co_await write_exit(std::nullopt);
                if (auto started = co_await start_command(std::move(line)); !started) co_return started;
                continue;
            }
            std::optional<ControlWake> wake = co_await wakes.recv();
            if (!wake) co_return co_await write_exit(std::nullopt);
            std::optional<ipc::IoResult<void>> ended = co_await handle_wake(std::move(*wake));
            if (ended) co_return std::move(*ended);
            if (!running_) {
                if (auto done = co_await run_deferred(); done) co_return std::move(*done);
            }
        }
    }

private:
    // A long line comes in many reads: only the bytes read since the last
    // look are searched for its end, or each read would search it all again.
    // A line longer than kMaxControlLine, finished or not, ends the client.
    void take_complete_lines() {
        const auto unseen = pending_input_.begin() + static_cast<std::ptrdiff_t>(scanned_input_);
        if (std::find(unseen, pending_input_.end(), std::uint8_t{'\n'}) != pending_input_.end()) {
            for (std::string& line : extract_complete_control_lines(pending_input_)) {
                if (line.size() > kMaxControlLine) line_too_long_ = true;
                held_lines_ += line.size() + kControlLineRecord;
                pending_lines_.push_back(std::move(line));
            }
        }
        // What is left holds no line end. A carriage return at its end may
        // yet be dropped with the line feed after it.
        const std::size_t unfinished = pending_input_.size();
        if (unfinished > kMaxControlLine && !(unfinished == kMaxControlLine + 1 && pending_input_.back() == '\r')) {
            line_too_long_ = true;
        }
        scanned_input_ = unfinished;
        update_input_room();
    }

    std::string take_pending_line() {
        std::string line = std::move(pending_lines_.front());
        pending_lines_.pop_front();
        held_lines_ -= line.size() + kControlLineRecord;
        update_input_room();
        return line;
    }

    // While lines wait to run, the client's input is read only up to
    // kControlHeldInput. A line not yet finished alone is always read on:
    // its end is what lets it run, and past kMaxControlLine it ends the
    // client.
    void update_input_room() {
        const bool room =
            !line_too_long_ && (held_lines_ == 0 || held_lines_ + pending_input_.size() < kControlHeldInput);
        if (room == input_room_.room) return;
        input_room_.room = room;
        input_room_.changed.notify_all();
    }

    // What the client sent is dropped unrun, and it is told why.
    asio::awaitable<ipc::IoResult<void>> end_line_too_long() {
        pending_lines_.clear();
        held_lines_ = 0;
        pending_input_ = std::vector<std::uint8_t>();
        scanned_input_ = 0;
        co_return co_await write_exit(std::string(kControlLineTooLong));
    }

    // Ends the connection when it returns a value.
    asio::awaitable<std::optional<ipc::IoResult<void>>> handle_wake(ControlWake wake) {
        using R = std::optional<ipc::IoResult<void>>;
        if (auto* input = std::get_if<ControlWake::Input>(&wake.value)) {
            pending_input_.insert(pending_input_.end(), input->bytes.begin(), input->bytes.end());
            input_room_.taken = true;
            input_room_.changed.notify_all();
            take_complete_lines();
            if (line_too_long_) co_return R{co_await end_line_too_long()};
            co_return R{};
        }
        if (std::holds_alternative<ControlWake::InputEnded>(wake.value)) {
            input_ended_ = true;
            co_return R{};
        }
        if (std::holds_alternative<ControlWake::PeerGone>(wake.value)) co_return R{ipc::IoResult<void>{}};
        if (auto* failed = std::get_if<ControlWake::InputFailed>(&wake.value)) co_return R{ipc::io_fail(failed->error)};
        if (auto* server = std::get_if<ControlWake::Server>(&wake.value)) {
            auto handled = co_await handle_server_event(std::move(server->event), running_.has_value());
            if (!handled) co_return R{ipc::io_fail(std::move(handled).error())};
            if (*handled) co_return R{ipc::IoResult<void>{}};
            co_return R{};
        }
        if (std::holds_alternative<ControlWake::ServerClosed>(wake.value)) co_return R{};
        if (std::holds_alternative<ControlWake::PaneReady>(wake.value)) {
            drain_ready_pane_events();
            auto flushed = co_await flush();
            if (!flushed) co_return R{std::move(flushed)};
            co_return R{};
        }
        if (auto* done = std::get_if<ControlWake::CommandDone>(&wake.value)) {
            co_return co_await complete_command(std::move(done->result));
        }
        if (auto* failed = std::get_if<ControlWake::CommandFailed>(&wake.value)) {
            running_.reset();
            co_return R{ipc::io_fail(
                ipc::IoError::custom(ipc::IoErrorKind::Other, "control command task failed: " + failed->reason))};
        }
        // The server shuts down.
        auto written = co_await write_exit(std::string("server shutting down"));
        co_return R{std::move(written)};
    }

    asio::awaitable<ipc::IoResult<void>> start_command(std::string line) {
        const std::int64_t seconds = unix_epoch_seconds();
        const std::uint64_t number = next_number_;
        if (next_number_ != std::numeric_limits<std::uint64_t>::max()) ++next_number_;
        queue_.enqueue_line(proto::control::format_guard_line(proto::control::GuardKind::Begin, seconds, number, 1),
                            false);
        if (auto flushed = co_await flush(); !flushed) co_return flushed;
        bool read_only = false;
        {
            auto control = co_await handler_.control_clients().lock();
            const ActiveControl* self = control->find(peer_.pid);
            read_only = self != nullptr && self->access_mode == AccessMode::ReadOnly;
        }
        // "$NAME" reads the global environment, which a read-only client is
        // not shown.
        std::optional<core::command_parser::ParseResult> parsed;
        if (read_only) {
            parsed.emplace(core::command_parser::CommandParser().parse_one_group(line));
        } else {
            auto state = co_await handler_.state().lock();
            core::command_parser::EnvironmentStoreSource environment(state->environment);
            parsed.emplace(core::command_parser::CommandParser().with_environment_store(environment).parse_one_group(line));
        }
        if (!*parsed) {
            queue_.enqueue_stdout("parse error: " + parsed->error().message);
            drain_ready_pane_events();
            queue_.enqueue_line(
                proto::control::format_guard_line(proto::control::GuardKind::Error, seconds, number, 1), false);
            co_return co_await flush();
        }
        running_ = RunningCommand{seconds, number};
        commands_.spawn(control_command_task(handler_, std::move(**parsed), peer_, wake_, read_only));
        co_return ipc::IoResult<void>{};
    }

    asio::awaitable<std::optional<ipc::IoResult<void>>> complete_command(queue::QueueRunResult result) {
        using R = std::optional<ipc::IoResult<void>>;
        const RunningCommand command = *running_;
        running_.reset();
        if (!result.output.empty()) queue_.enqueue_stdout(ensure_control_newline(result.output));
        drain_ready_pane_events();
        if (result.result) {
            queue_.enqueue_line(
                proto::control::format_guard_line(proto::control::GuardKind::End, command.seconds, command.number, 1),
                false);
        } else {
            queue_.enqueue_stdout(result.result.error().message());
            queue_.enqueue_line(proto::control::format_guard_line(proto::control::GuardKind::Error, command.seconds,
                                                                  command.number, 1),
                                false);
        }
        auto flushed = co_await flush();
        if (!flushed) co_return R{std::move(flushed)};
        if (handler_.request_shutdown_if_pending()) shutdown_.request_shutdown();
        co_return R{};
    }

    // Value: whether the connection ends (an exit was written).
    asio::awaitable<ipc::IoResult<bool>> handle_server_event(ControlServerEvent event, bool defer) {
        switch (event.kind) {
            case ControlServerEvent::Kind::SessionChanged:
                session_ = event.session;
                co_await refresh_subscriptions();
                co_await reread_flags();
                co_return false;
            case ControlServerEvent::Kind::Refresh:
                co_await refresh_subscriptions();
                co_await reread_flags();
                co_return false;
            case ControlServerEvent::Kind::Notification: {
                if (defer || pending_exit_) {
                    defer_notification(std::move(event.line));
                    co_return false;
                }
                drain_ready_pane_events();
                queue_.enqueue_line(ensure_control_newline(std::move(event.line)), false);
                auto flushed = co_await flush();
                if (!flushed) co_return std::unexpected(std::move(flushed).error());
                co_return false;
            }
            case ControlServerEvent::Kind::Exit:
                if (defer || !deferred_.empty()) {
                    pending_exit_ = ControlPendingExit{std::move(event.reason)};
                    co_return false;
                }
                if (auto written = co_await write_exit(std::move(event.reason)); !written) {
                    co_return std::unexpected(std::move(written).error());
                }
                co_return true;
        }
        co_return false;
    }

    // An unregistered client keeps the flags it had.
    asio::awaitable<void> reread_flags() {
        std::optional<ControlClientFlags> flags = co_await control_client_flags(handler_, peer_.pid);
        if (flags) flags_ = *flags;
    }

    void defer_notification(std::string line) {
        if (pending_exit_) return;
        if (deferred_.size() >= kDeferredNotificationLimit) {
            deferred_.clear();
            pending_exit_ = ControlPendingExit{std::string(kNotificationQueueExceeded)};
            return;
        }
        deferred_.push_back(std::move(line));
    }

    asio::awaitable<std::optional<ipc::IoResult<void>>> run_deferred() {
        using R = std::optional<ipc::IoResult<void>>;
        while (!deferred_.empty()) {
            std::string line = std::move(deferred_.front());
            deferred_.pop_front();
            ControlServerEvent event{ControlServerEvent::Kind::Notification, std::nullopt, std::move(line), {}};
            auto handled = co_await handle_server_event(std::move(event), false);
            if (!handled) co_return R{ipc::io_fail(std::move(handled).error())};
        }
        if (!pending_exit_) co_return R{};
        std::optional<std::string> reason = std::move(pending_exit_->reason);
        pending_exit_.reset();
        auto written = co_await write_exit(std::move(reason));
        co_return R{std::move(written)};
    }

    void drain_ready_pane_events() {
        for (;;) {
            auto event = pane_receiver_->try_recv();
            if (!event) break;
            if (const auto* output = std::get_if<PaneEvent::Output>(&event->value)) {
                backlog_->pending_pane_bytes.fetch_sub(std::min<std::uint64_t>(
                    output->bytes.size(), backlog_->pending_pane_bytes.load()));
            }
            queue_.handle_pane_event(*event, flags_);
        }
        backlog_->queued_bytes.store(queue_.queued_bytes());
    }

    asio::awaitable<void> refresh_subscriptions() {
        if (!session_) {
            subscriptions_.clear();
            co_return;
        }
        std::vector<std::pair<proto::PaneId, PaneOutputSender>> panes;
        {
            auto state = co_await handler_.state().lock();
            auto listed = state->session_pane_outputs(*session_);
            if (listed) panes = std::move(*listed);
        }
        std::map<std::uint32_t, async::Sender<int>> kept;
        for (auto& [pane, sender] : panes) {
            const std::uint32_t id = pane.value;
            if (auto it = subscriptions_.find(id); it != subscriptions_.end()) {
                kept.emplace(id, std::move(it->second));
                continue;
            }
            auto [stop, stop_receiver] = async::unbounded_channel<int>();
            const auto executor = co_await asio::this_coro::executor;
            asio::co_spawn(executor,
                           control_pane_forwarder(sender.subscribe(), std::move(stop_receiver), *pane_sender_, wake_,
                                                  backlog_, id),
                           asio::detached);
            kept.emplace(id, std::move(stop));
        }
        // Dropping a stop sender ends that pane's forwarder.
        subscriptions_ = std::move(kept);
    }

    asio::awaitable<void> write_all(std::string_view bytes, boost::system::error_code& ec, std::size_t& written) {
        std::tie(ec, written) = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                                                           asio::as_tuple(asio::use_awaitable));
    }

    asio::awaitable<void> wait_overflow() { (void)co_await overflow_receiver_->recv(); }

    // Writes one piece, unless the backlog passes its limit meanwhile.
    asio::awaitable<ipc::IoResult<bool>> write_piece(std::string_view bytes) {
        boost::system::error_code ec;
        std::size_t written = 0;
        if (!co_await detail::first_of(write_all(bytes, ec, written), wait_overflow())) {
            // Given up part way through: the client has half a line.
            ended_mid_line_ = written > 0 && written < bytes.size();
            co_return false;
        }
        if (ec) co_return std::unexpected(control_io_error(ec));
        co_return true;
    }

    // Ends the client at once: its pane output stops, and what waited for
    // it (the queue, events not yet queued) is dropped here, so that the
    // memory goes with it. The exit line is written after the session has
    // gone (`serve_control_connection`), once the client reads again.
    ipc::IoResult<void> too_far_behind() {
        ended_too_far_behind_ = true;
        subscriptions_.clear();
        while (pane_receiver_->try_recv()) {
        }
        queue_ = ControlOutputQueue();
        return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, std::string(kTooFarBehind)));
    }


    asio::awaitable<ipc::IoResult<void>> flush() {
        for (;;) {
            queue_.set_pending_pane_bytes(backlog_->pending_pane_bytes.load());
            if (backlog_->overflowed.load()) co_return too_far_behind();
            auto step = queue_.next_write(flags_);
            if (std::holds_alternative<ControlOutputQueue::Empty>(step)) co_return ipc::IoResult<void>{};
            if (std::holds_alternative<ControlOutputQueue::TooFarBehind>(step)) co_return too_far_behind();
            const std::string bytes = std::move(std::get<ControlOutputQueue::Write>(step).bytes);
            auto written = co_await write_piece(bytes);
            if (!written) co_return ipc::io_fail(std::move(written).error());
            if (!*written) co_return too_far_behind();
            for (const std::string& line : queue_.written(bytes.size())) {
                auto resumed = co_await write_piece(line);
                if (!resumed) co_return ipc::io_fail(std::move(resumed).error());
                if (!*resumed) co_return too_far_behind();
            }
            backlog_->queued_bytes.store(queue_.queued_bytes());
        }
    }

    asio::awaitable<ipc::IoResult<void>> write_exit(std::optional<std::string> reason) {
        queue_.enqueue_line(proto::control::format_exit_line(reason ? std::optional<std::string_view>(*reason)
                                                                    : std::nullopt),
                            false);
        co_return co_await flush();
    }

    struct RunningCommand {
        std::int64_t seconds = 0;
        std::uint64_t number = 0;
    };

    ServerContext handler_;
    Socket& socket_;
    ipc::PeerIdentity peer_;
    std::shared_ptr<std::atomic<bool>> exit_flag_;
    ShutdownHandle shutdown_;
    async::Sender<ControlWake> wake_;
    std::optional<async::Receiver<int>> overflow_receiver_;
    std::shared_ptr<ControlBacklog> backlog_;
    std::optional<async::Sender<PaneEvent>> pane_sender_;
    std::optional<async::Receiver<PaneEvent>> pane_receiver_;

    std::vector<std::uint8_t> pending_input_;
    // The bytes at the front of pending_input_ already searched for a line end.
    std::size_t scanned_input_ = 0;
    bool input_ended_ = false;
    bool line_too_long_ = false;
    std::deque<std::string> pending_lines_;
    // What pending_lines_ holds: their bytes and kControlLineRecord each.
    std::size_t held_lines_ = 0;
    ControlInputRoom input_room_;
    std::uint64_t next_number_ = 1;
    std::optional<RunningCommand> running_;
    std::optional<proto::SessionName> session_;
    ControlClientFlags flags_;
    std::map<std::uint32_t, async::Sender<int>> subscriptions_;
    ControlOutputQueue queue_;
    bool ended_too_far_behind_ = false;
    bool ended_mid_line_ = false;
    std::deque<std::string> deferred_;
    std::optional<ControlPendingExit> pending_exit_;
    // The running command line (one at a time); a client that goes away
    // cancels it.
    async::TaskSet commands_;
};

asio::awaitable<void> control_main(ControlSession& session, async::Receiver<ControlWake>& wakes,
                                   std::optional<ipc::IoResult<void>>& result) {
    result.emplace(co_await session.run(wakes));
}

}  // namespace

std::vector<std::string> extract_complete_control_lines(std::vector<std::uint8_t>& pending) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i] != '\n') continue;
        std::size_t end = i;
        if (end > start && pending[end - 1] == '\r') --end;
        lines.push_back(text::decode_utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(pending.data()) + start, end - start)));
        start = i + 1;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
    return lines;
}

std::int64_t unix_epoch_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

asio::awaitable<ipc::IoResult<void>> serve_control_connection(ServerContext handler, Socket& socket,
                                                              proto::Bytes buffered, const ControlUpgrade& upgrade,
                                                              const ipc::PeerIdentity& peer, AccessMode mode,
                                                              ShutdownNotice& notice, ShutdownHandle shutdown) {
    auto [events_sender, events] = async::unbounded_channel<ControlServerEvent>();
    auto exit_flag = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t registration =
        co_await register_control_with_access(handler, upgrade, std::move(events_sender), exit_flag, peer, mode);
    co_await deliver_startup_config_errors(handler, peer.pid);

    auto [wake_sender, wakes] = async::unbounded_channel<ControlWake>();
    std::optional<ipc::IoResult<void>> result;
    bool too_far_behind = false;
    bool mid_line = false;
    {
        ControlSession session(handler, socket, peer, exit_flag, std::move(shutdown), wake_sender);
        std::vector<std::uint8_t> input(buffered.begin(), buffered.end());
        result = co_await session.start(std::move(input), events);
        if (!result) {
            co_await detail::first_of(control_main(session, wakes, result),
                                      control_pumps(socket, session.input_room(), events, notice, wake_sender));
        }
        co_await session.end_commands();
        too_far_behind = session.ended_too_far_behind();
        mid_line = session.ended_mid_line();
    }
    co_await unregister_control(handler, peer.pid, registration);
    if (too_far_behind) {
        // What the backlog held is free; hand it back to the system rather
        // than keep it for a client that is gone.
        ::malloc_trim(0);
        // The client is told why once it reads again, within a limit: its
        // socket still holds the output written before.
        // A line cut short is ended first, so that the exit line stands
        // on its own.
        const std::string line =
            (mid_line ? std::string("\n") : std::string()) + proto::control::format_exit_line(kTooFarBehind);
        auto write_exit_line = [&]() -> asio::awaitable<void> {
            (void)co_await asio::async_write(socket, asio::buffer(line.data(), line.size()),
                                             asio::as_tuple(asio::use_awaitable));
        };
        auto give_up = [&]() -> asio::awaitable<void> {
            (void)co_await detail::first_of(detail::sleep_for(kControlExitLineDeadline), detail::notice_given(notice));
        };
        (void)co_await detail::first_of(write_exit_line(), give_up());
    }
    if (!result) result.emplace(ipc::IoResult<void>{});
    co_return std::move(*result);
}

}  // namespace zenk::server::control
