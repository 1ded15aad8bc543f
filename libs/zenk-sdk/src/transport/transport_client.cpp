/*
 * Implements the client side of a connection. TransportClient::spawn creates the bounded command
 * queue and the shared state, starts the actor on a strand of its own and keeps the sending end. A
 * request travels through the queue with a one-shot sender, on which its answer comes back; if
 * either channel fails, the actor has ended and closed_error supplies the recorded cause if there
 * is one. TransportDropGuard sends a last request without waiting when it is triggered.
 */
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "transport/actor_message.hpp"
#include "transport/transport_actor.hpp"
#include "zenk/sdk/transport.hpp"

namespace zenk::sdk {

namespace asio = boost::asio;
using detail::ActorMessage;

namespace detail {

Error actor_closed_error(std::string_view operation) {
    return Error::transport(operation,
                            ipc::IoError::custom(ipc::IoErrorKind::BrokenPipe, "zenk transport actor is closed"));
}

Error closed_error(const TransportState& state, std::string_view operation) {
    if (auto failure = state.terminal_failure()) return failure->to_error(operation);
    return actor_closed_error(operation);
}

}  // namespace detail

namespace {

asio::awaitable<Result<proto::Response>> request_over(std::shared_ptr<TransportClient::Shared> shared,
                                                      proto::Request request) {
    auto operation = request_operation(request.command_name());
    // Spares a failed connection the trip through the queue and still names this caller's
    // operation in the error.
    if (auto failure = shared->state->terminal_failure()) co_return std::unexpected(failure->to_error(operation));
    auto [reply, answer] = async::oneshot<Result<proto::Response>>();
    // A named message: GCC 12 destroys a temporary argument of a coroutine
    // call inside co_await while the callee still uses it.
    ActorMessage message{detail::RequestMessage{std::move(request), operation, std::move(reply)}};
    auto queued = co_await shared->sender.send(std::move(message));
    if (!queued) co_return std::unexpected(detail::closed_error(*shared->state, operation));
    auto outcome = co_await answer.recv();
    // The actor ended with this message still queued, which destroyed the reply sender unanswered.
    if (!outcome) co_return std::unexpected(detail::closed_error(*shared->state, operation));
    co_return std::move(*outcome);
}

asio::awaitable<Result<void>> shutdown_over(std::shared_ptr<TransportClient::Shared> shared) {
    auto [reply, answer] = async::oneshot<Result<void>>();
    ActorMessage message{detail::ShutdownMessage{std::move(reply)}};
    auto queued = co_await shared->sender.send(std::move(message));
    if (!queued) co_return std::unexpected(detail::closed_error(*shared->state, detail::kShutdownOperation));
    auto outcome = co_await answer.recv();
    if (!outcome) co_return std::unexpected(detail::closed_error(*shared->state, detail::kShutdownOperation));
    co_return std::move(*outcome);
}

}  // namespace

// Completes the phrase after "while" in transport errors: for handshake it names the handshake
// request/response exchange with the daemon.
std::string request_operation(std::string_view command_name) {
    return "complete `" + std::string(command_name) + "` request/response exchange with zenk daemon";
}

asio::awaitable<TransportClient> TransportClient::spawn(pty::UniqueFd stream,
                                                       std::optional<std::chrono::nanoseconds> exchange_timeout) {
    auto executor = co_await asio::this_coro::executor;
    auto [sender, receiver] = async::bounded_channel<ActorMessage>(detail::kCommandQueueCapacity);
    auto state = std::make_shared<detail::TransportState>();
    // The actor gets a copy of the state pointer here; the return below moves from it, so this
    // call must stay first.
    detail::start_transport_actor(asio::make_strand(executor), std::move(stream), std::move(receiver), state,
                                  exchange_timeout);
    co_return TransportClient(std::make_shared<Shared>(Shared{std::move(sender), std::move(state)}));
}

// Not a coroutine itself: the awaitable holds its own shared_ptr, so it does not depend on this
// client outliving it.
asio::awaitable<Result<proto::Response>> TransportClient::request(proto::Request request) const {
    return request_over(shared_, std::move(request));
}

asio::awaitable<Result<void>> TransportClient::shutdown() const { return shutdown_over(shared_); }

void TransportClient::send_final(proto::Request request) const {
    if (shared_->state->terminal_failure()) return;
    // Built before the request is moved into the message, since command_name reads from it. The
    // result of try_send is dropped: this path does not wait for room, and the caller is not told
    // if the request was not queued.
    auto operation = request_operation(request.command_name());
    (void)shared_->sender.try_send(ActorMessage{detail::RequestMessage{std::move(request), std::move(operation), std::nullopt}});
}

Capabilities TransportClient::cached_capabilities() const { return shared_->state->cached_capabilities(); }

Capabilities TransportClient::cache_capabilities(std::vector<std::string> capabilities) const {
    return shared_->state->cache_capabilities(std::move(capabilities));
}

std::uint64_t TransportClient::wait_owner_id() const { return shared_->state->wait_owner_id(); }

std::uint64_t TransportClient::next_wait_id() const { return shared_->state->next_wait_id(); }

// A moved-from optional still counts as set, so the source is emptied explicitly; otherwise both
// guards would send the request.
TransportDropGuard::TransportDropGuard(TransportDropGuard&& other) noexcept
    : client_(std::exchange(other.client_, std::nullopt)), request_(std::exchange(other.request_, std::nullopt)) {}

TransportDropGuard& TransportDropGuard::operator=(TransportDropGuard&& other) noexcept {
    if (this != &other) {
        // The request this guard already holds is sent before it is replaced; self-assignment is
        // skipped so that it does not fire.
        trigger();
        client_ = std::exchange(other.client_, std::nullopt);
        request_ = std::exchange(other.request_, std::nullopt);
    }
    return *this;
}

// Sends at most once per held request: both members are cleared, so a second call does nothing.
void TransportDropGuard::trigger() {
    if (client_ && request_) client_->send_final(std::move(*request_));
    client_.reset();
    request_.reset();
}

}  // namespace zenk::sdk
