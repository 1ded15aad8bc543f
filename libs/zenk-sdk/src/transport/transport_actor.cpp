/*
 * Runs one daemon connection as a single coroutine that owns the socket. run() sleeps on a shared
 * wake event and serves whichever source is ready: commands are encoded, recorded in pending_ and
 * written, and decoded answers complete the front of that queue, so matching rests on order plus a
 * check of the command name. A shutdown closes the sending half and is answered when the daemon
 * closes its own side. Failures of the connection meet in fail_transport, which records the cause
 * in the shared state before it fails the waiting calls; finished_ then ends the loop.
 */
#include "transport/transport_actor.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "asio_errors.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/async/wake_sources.hpp"
#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::sdk::detail {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Socket = asio::local::stream_protocol::socket;

// Reads go through one buffer of this size, reused for the connection's life.
constexpr std::size_t kReadBufferSize = 8192;

// A request written and not answered yet.
struct PendingCall {
    // None for a request nobody waits for, the actor's own handshake included; its answer is still
    // matched and removed in order.
    std::optional<ReplySender> reply;
    std::string operation;
    std::string command;
    // None when the exchange has no time-out; a set deadline therefore implies that
    // exchange_timeout_ is set.
    std::optional<Clock::time_point> deadline;

    // Uses up the reply sender, so it may run once per call. The send result is dropped because a
    // client that stopped waiting is no error for the connection.
    void complete(Result<proto::Response> outcome) {
        if (reply) (void)std::move(*reply).send(std::move(outcome));
    }
    void fail(const TransportFailure& failure) {
        if (reply) (void)std::move(*reply).send(std::unexpected(failure.to_error_for_command(operation, command)));
    }
};

class TransportActor {
public:
    // Hands the descriptor to the socket and makes it non-blocking, which read_available relies on
    // to stop when no bytes are left. If that fails, fail_transport sets finished_ here and run()
    // goes straight to its cleanup.
    TransportActor(const asio::any_io_executor& executor, pty::UniqueFd stream, async::Receiver<ActorMessage> commands,
                   std::shared_ptr<TransportState> state, std::optional<std::chrono::nanoseconds> exchange_timeout)
        : socket_(executor),
          commands_(std::move(commands)),
          state_(std::move(state)),
          exchange_timeout_(exchange_timeout),
          readable_(socket_, wake_),
          deadline_(executor, wake_) {
        boost::system::error_code ec;
        socket_.assign(asio::local::stream_protocol(), stream.release(), ec);
        if (!ec) socket_.non_blocking(true, ec);
        if (ec) fail_transport(TransportFailure::io(io_error_of(ec)));
    }

    asio::awaitable<void> run();

private:
    void read_available();
    void handle_response(proto::Response response);
    void handle_read_failure(TransportFailure failure);
    asio::awaitable<void> handle_command(ActorMessage message);
    asio::awaitable<void> handle_request(RequestMessage message);
    void handle_shutdown(ShutdownMessage message);
    void handle_deadline();
    // Writes a frame of the newest pending call, bounded by the oldest
    // pending call's deadline.
    asio::awaitable<std::optional<TransportFailure>> write_frame(const proto::Bytes& frame);
    std::optional<Clock::time_point> deadline_from_now() const;
    void arm_deadline();
    void end_if_idle();
    void fail_transport(const TransportFailure& failure);

    Socket socket_;
    async::Receiver<ActorMessage> commands_;
    std::shared_ptr<TransportState> state_;
    std::optional<std::chrono::nanoseconds> exchange_timeout_;
    proto::codec::AnswerDecoder decoder_;
    // The handshake asking for answers larger than a frame in pieces went
    // out (ahead of the first request).
    bool asked_for_pieces_ = false;
    std::array<std::uint8_t, kReadBufferSize> buffer_{};
    std::deque<PendingCall> pending_;
    // Held from an accepted shutdown until end of input or a failure; while set, it keeps
    // end_if_idle from ending the actor.
    std::optional<ShutdownSender> shutdown_reply_;
    bool shutdown_accepted_ = false;
    bool commands_closed_ = false;
    bool finished_ = false;
    // Declared after socket_ and before the two sources below: they are built from both, and
    // members are destroyed in reverse order.
    async::WakeEvent wake_;
    async::ReadyWake<Socket> readable_;
    async::TimerWake deadline_;
};

// Each pass serves one source and starts over, so an answer that has already arrived completes its
// call before the deadline is looked at. The loop waits when a pass finds nothing to do.
asio::awaitable<void> TransportActor::run() {
    commands_.set_wake_event(wake_);
    if (!finished_) readable_.arm();
    while (!finished_) {
        if (readable_.try_take()) {
            read_available();
            if (!finished_) readable_.arm();
            end_if_idle();
            continue;
        }
        if (!commands_closed_) {
            auto message = commands_.try_recv();
            if (message || message.error() == async::TryRecvError::Closed) {
                if (message) {
                    co_await handle_command(std::move(*message));
                } else {
                    // Remembered so that the closed queue is not polled again, which would find
                    // Closed on each pass and keep the loop from sleeping.
                    commands_closed_ = true;
                }
                end_if_idle();
                continue;
            }
        }
        if (deadline_.try_take()) {
            handle_deadline();
            continue;
        }
        co_await wake_.wait();
    }
    readable_.cancel();
    deadline_.cancel();
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void TransportActor::read_available() {
    for (;;) {
        boost::system::error_code ec;
        std::size_t n = socket_.read_some(asio::buffer(buffer_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted) return;
        if (ec == asio::error::eof || (!ec && n == 0)) return handle_read_failure(TransportFailure::eof());
        if (ec) return handle_read_failure(TransportFailure::io(io_error_of(ec)));
        decoder_.push_bytes(proto::ByteView(buffer_.data(), n));
        for (;;) {
            // Three outcomes: an error fails the connection, an empty optional means the frame
            // still lacks bytes, and a value is a whole response. One read may hold several
            // frames, hence the inner loop.
            auto frame = decoder_.next_frame();
            if (!frame) return handle_read_failure(TransportFailure::frame(std::move(frame).error()));
            if (!*frame) break;
            handle_response(std::move(**frame));
            if (finished_) return;
        }
        // A read that did not fill the buffer emptied the socket for now: 100 bytes end the drain,
        // while a full 8192 may have left more behind and calls for another read.
        if (n < buffer_.size()) return;
    }
}

// An answer with no call waiting, or one for the wrong command, means the order of the stream can
// no longer be relied on, so the connection fails. An error answer concerns its own call, and the
// connection goes on.
void TransportActor::handle_response(proto::Response response) {
    if (pending_.empty()) return fail_transport(TransportFailure::unsolicited_response(response.command_name()));
    PendingCall& call = pending_.front();
    if (!response.answers(call.command)) {
        return fail_transport(TransportFailure::mismatched_response(response.command_name(), call.command));
    }
    // call refers to the front element, so it is moved out before pop_front destroys it. Arming
    // afterwards moves the timer on to the next oldest call, or stops it.
    PendingCall answered = std::move(call);
    pending_.pop_front();
    arm_deadline();
    if (const auto* error = response.get_if<proto::ResponseKind::Error>()) {
        answered.complete(std::unexpected(Error::protocol(error->error)));
    } else {
        answered.complete(std::move(response));
    }
}

// End of input is the success of a shutdown, but just when no call is still waiting: with one
// request unanswered, both it and the shutdown fail.
void TransportActor::handle_read_failure(TransportFailure failure) {
    if (shutdown_reply_ && pending_.empty() && failure.kind == ipc::IoErrorKind::UnexpectedEof) {
        (void)std::move(*shutdown_reply_).send(Result<void>{});
        shutdown_reply_.reset();
        finished_ = true;
        return;
    }
    fail_transport(failure);
}

asio::awaitable<void> TransportActor::handle_command(ActorMessage message) {
    if (auto* request = std::get_if<RequestMessage>(&message)) {
        co_await handle_request(std::move(*request));
    } else {
        handle_shutdown(std::get<ShutdownMessage>(std::move(message)));
    }
}

asio::awaitable<void> TransportActor::handle_request(RequestMessage message) {
    if (shutdown_accepted_) {
        if (message.reply) {
            (void)std::move(*message.reply).send(std::unexpected(actor_closed_error(message.operation)));
        }
        co_return;
    }
    auto frame = proto::codec::encode_frame(message.request);
    if (!frame) {
        // Only this request fails: nothing of it reached the wire.
        if (message.reply) {
            auto failure = TransportFailure::encode(std::move(frame).error());
            (void)std::move(*message.reply).send(std::unexpected(failure.to_error(message.operation)));
        }
        co_return;
    }
    // Taken before anything is pushed. If a call is already waiting, the timer follows that older
    // one and must not be moved.
    const bool was_idle = pending_.empty();
    if (!asked_for_pieces_) {
        // In the same write as the first request. Its answer completes no
        // call: a server that offers no pieces refuses it, and answers stay
        // within a frame.
        asked_for_pieces_ = true;
        auto handshake = proto::codec::encode_frame(
            proto::Request::from(proto::HandshakeRequest{proto::codec::kWireVersion,
                                                         proto::codec::kWireVersion,
                                                         {std::string(proto::codec::kSplitAnswersCapability)}}));
        if (handshake) {
            // A time-out while it is unanswered names the request it went with.
            pending_.push_back(PendingCall{std::nullopt, message.operation, "handshake", deadline_from_now()});
            handshake->insert(handshake->end(), frame->begin(), frame->end());
            frame = std::move(handshake);
        }
    }
    std::string command(message.request.command_name());
    // Pushed before the write: write_frame needs a front element, and a failed write must reach
    // this call through fail_transport. The time-out counts from here, so time spent in the
    // command queue is not included.
    pending_.push_back(
        PendingCall{std::move(message.reply), std::move(message.operation), std::move(command), deadline_from_now()});
    if (was_idle) arm_deadline();
    if (auto failure = co_await write_frame(*frame)) fail_transport(*failure);
}

// Closes the sending half so the daemon sees end of input, while answers to earlier requests can
// still be read. The reply waits for handle_read_failure.
void TransportActor::handle_shutdown(ShutdownMessage message) {
    if (shutdown_accepted_) {
        (void)std::move(message.reply).send(std::unexpected(actor_closed_error(kShutdownOperation)));
        return;
    }
    shutdown_accepted_ = true;
    boost::system::error_code ec;
    socket_.shutdown(Socket::shutdown_send, ec);
    if (ec) {
        // Answered directly, with shutdown_reply_ still empty, so fail_transport does not answer
        // it a second time.
        auto failure = TransportFailure::io(io_error_of(ec));
        (void)std::move(message.reply).send(std::unexpected(failure.to_error(kShutdownOperation)));
        fail_transport(failure);
        return;
    }
    shutdown_reply_ = std::move(message.reply);
}

void TransportActor::handle_deadline() {
    // The wake may be stale, left from a call that was answered meanwhile, so the deadline is
    // checked against the clock before the connection is failed.
    if (pending_.empty() || !pending_.front().deadline || Clock::now() < *pending_.front().deadline) {
        arm_deadline();
        return;
    }
    fail_transport(TransportFailure::timed_out(pending_.front().operation, *exchange_timeout_));
}

asio::awaitable<std::optional<TransportFailure>> TransportActor::write_frame(const proto::Bytes& frame) {
    using namespace asio::experimental::awaitable_operators;
    auto write = asio::async_write(socket_, asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
    const PendingCall& oldest = pending_.front();
    if (!oldest.deadline) {
        auto [ec, written] = co_await std::move(write);
        if (ec) co_return TransportFailure::io(io_error_of(ec));
        co_return std::nullopt;
    }
    // A server that stops reading must not hold the actor past the oldest
    // exchange's deadline either.
    asio::steady_timer timer(socket_.get_executor(), *oldest.deadline);
    auto outcome = co_await (std::move(write) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    // Index 1 means the timer finished first; the write was then cancelled, perhaps midway through
    // a frame, so the stream cannot be continued and the caller fails the connection.
    if (outcome.index() == 1) co_return TransportFailure::timed_out(pending_.front().operation, *exchange_timeout_);
    auto [ec, written] = std::get<0>(outcome);
    if (ec) co_return TransportFailure::io(io_error_of(ec));
    co_return std::nullopt;
}

std::optional<Clock::time_point> TransportActor::deadline_from_now() const {
    if (!exchange_timeout_) return std::nullopt;
    auto now = Clock::now();
    // Compares with the room left before the clock's largest value instead of adding first, which
    // could overflow. A time-out beyond that room means no deadline, while 5 s gives now plus 5 s.
    if (*exchange_timeout_ >= Clock::time_point::max() - now) return std::nullopt;
    return now + std::chrono::duration_cast<Clock::duration>(*exchange_timeout_);
}

// The timer follows the oldest pending exchange: answers come in order, so
// its deadline is the earliest.
void TransportActor::arm_deadline() {
    if (pending_.empty() || !pending_.front().deadline) {
        deadline_.cancel();
        return;
    }
    deadline_.expires_at(*pending_.front().deadline);
}

// Ends the actor once the clients are gone and nothing is owed to anyone. A pending call without a
// reply counts too, so the answer to a drop guard's last request is still awaited.
void TransportActor::end_if_idle() {
    if (finished_ || !commands_closed_ || !pending_.empty() || shutdown_reply_) return;
    boost::system::error_code ignored;
    socket_.shutdown(Socket::shutdown_send, ignored);
    finished_ = true;
}

// The failure is recorded before the calls are failed, so a client that wakes and asks again finds
// it. Requests still in the queue are not answered here; they end with the queue and read the
// recorded failure in closed_error.
void TransportActor::fail_transport(const TransportFailure& failure) {
    if (shutdown_reply_) {
        (void)std::move(*shutdown_reply_).send(std::unexpected(failure.to_error(kShutdownOperation)));
        shutdown_reply_.reset();
    }
    state_->set_terminal_failure(failure);
    // The recorded failure, which an earlier one may have set.
    auto recorded = state_->terminal_failure().value_or(failure);
    for (PendingCall& call : pending_) call.fail(recorded);
    pending_.clear();
    finished_ = true;
}

asio::awaitable<void> actor_task(pty::UniqueFd stream, async::Receiver<ActorMessage> commands,
                                 std::shared_ptr<TransportState> state,
                                 std::optional<std::chrono::nanoseconds> exchange_timeout) {
    auto executor = co_await asio::this_coro::executor;
    TransportActor actor(executor, std::move(stream), std::move(commands), std::move(state), exchange_timeout);
    co_await actor.run();
}

}  // namespace

void start_transport_actor(const asio::any_io_executor& strand, pty::UniqueFd stream,
                           async::Receiver<ActorMessage> commands, std::shared_ptr<TransportState> state,
                           std::optional<std::chrono::nanoseconds> exchange_timeout) {
    async::spawn_logged(strand, actor_task(std::move(stream), std::move(commands), std::move(state), exchange_timeout),
                        "zenk SDK transport actor");
}

}  // namespace zenk::sdk::detail
