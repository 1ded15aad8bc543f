/*
 * The caller's side of a realtime connection: connect() splits the URL, makes a plain or TLS state
 * on a new strand and opens it. From then on each method spawns its work on that strand, because
 * the event queue and the notify timer are shared with the connection's read loop. A reader looks
 * at the queue, sleeps on the timer if there is nothing to take, and looks again. Messages are
 * taken off the queue, but an event that ends the connection stays there, so later reads report
 * the same end.
 */
#include "corvane/inbox/realtime_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "inbox/realtime_socket_state.hpp"

namespace corvane::inbox {
namespace {

namespace asio = boost::asio;
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

Result<RealtimeEndpoint> split_url(std::string_view url) {
    RealtimeEndpoint endpoint;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        endpoint.tls = true;
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        rest = url.substr(5);
    } else {
        return fail("unsupported realtime URL: " + std::string(url));
    }
    auto slash = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, slash);
    endpoint.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // Cuts up to the last "@", so user information reaches neither the Host header nor the
    // resolver.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    endpoint.host_header = std::string(authority);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket.
    // "[::1]:81" gives host "::1" and port "81", while the Host header keeps the brackets.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("invalid realtime URL host: " + std::string(authority));
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return fail("invalid realtime URL host: " + std::string(authority));
    endpoint.host = std::string(host);
    // Covers both a missing port and a bare trailing colon, as in "host:".
    endpoint.port = port.empty() ? (endpoint.tls ? "443" : "80") : std::string(port);
    return endpoint;
}

}  // namespace

RealtimeSocket::RealtimeSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}

RealtimeSocket::~RealtimeSocket() {
    // A destructor can't wait, and the socket may be touched on the strand only, so the drop is
    // posted. The captured pointer keeps the state alive until it has run; no close frame is sent.
    asio::post(state_->strand, [state = state_] { state->drop(); });
}

Task<Result<std::unique_ptr<RealtimeSocket>>> RealtimeSocket::connect(RealtimeRequest request,
                                                                      std::chrono::milliseconds limit) {
    auto endpoint = split_url(request.url);
    if (!endpoint) co_return fail("realtime WebSocket unavailable: " + endpoint.error().message());
    RealtimeStrand strand = asio::make_strand(co_await asio::this_coro::executor);
    std::shared_ptr<State> state =
        endpoint->tls ? make_tls_realtime_connection(strand) : make_plain_realtime_connection(strand);
    auto opened = co_await asio::co_spawn(strand, state->open(std::move(*endpoint), std::move(request), limit),
                                          asio::use_awaitable);
    if (!opened) {
        // A failed open can leave a connected socket behind, for instance when the TLS step fails,
        // so it is dropped here, again on the strand.
        asio::post(strand, [state] { state->drop(); });
        co_return std::unexpected(std::move(opened.error()));
    }
    co_return std::unique_ptr<RealtimeSocket>(new RealtimeSocket(std::move(state)));
}

Task<Result<void>> RealtimeSocket::send_text(std::string text) {
    // Beast allows one write at a time, so a send must finish before the next one starts. The
    // write runs on the state this object holds, so the object must outlive it.
    co_return co_await asio::co_spawn(state_->strand, state_->write(std::move(text)), asio::use_awaitable);
}

namespace {

// Coroutine parameters live in the frame; lambda captures would not.
Task<Result<std::optional<std::string>>> next_on_strand(std::shared_ptr<RealtimeSocket::State> state,
                                                        std::chrono::milliseconds limit) {
    using EventKind = RealtimeSocket::State::EventKind;
    if (state->events.empty()) {
        // Setting a new expiry cancels a wait already pending on the timer, so only one reader may
        // wait at a time.
        state->notify.expires_after(limit);
        // The wait's result is ignored, since expiry and cancellation both lead to the same
        // question: is there an event now?
        co_await state->notify.async_wait(kAsTuple);
    }
    if (state->events.empty()) co_return std::optional<std::string>{};
    auto& event = state->events.front();
    switch (event.kind) {
    // The end events are left at the front of the queue on purpose. Messages that came before them
    // have been handed out by then.
    case EventKind::Closed:
        co_return fail("realtime WebSocket closed");
    case EventKind::Dropped:
        co_return fail("realtime WebSocket dropped: " + event.text);
    case EventKind::Oversized:
        co_return fail(std::string(kRealtimeOversizedMessage));
    case EventKind::Message:
        break;
    }
    // The text is moved out first, because event refers to the element that pop_front destroys.
    std::string text = std::move(event.text);
    state->events.pop_front();
    co_return std::optional<std::string>(std::move(text));
}

// Looks at the newest event, not the oldest, so an end is found even behind unread messages, and
// nothing is taken off the queue.
std::optional<Error> terminal_error(const RealtimeSocket::State& state) {
    using EventKind = RealtimeSocket::State::EventKind;
    if (state.events.empty()) return std::nullopt;
    const auto& last = state.events.back();
    if (last.kind == EventKind::Closed) return Error("realtime WebSocket closed");
    if (last.kind == EventKind::Dropped) return Error("realtime WebSocket dropped: " + last.text);
    if (last.kind == EventKind::Oversized) return Error(std::string(kRealtimeOversizedMessage));
    return std::nullopt;
}

Task<std::optional<Error>> end_reason_on_strand(std::shared_ptr<RealtimeSocket::State> state,
                                                std::chrono::milliseconds limit) {
    // The deadline is fixed once, so messages that wake the loop do not extend it: with a 500 ms
    // limit, a wake after 200 ms leaves 300 ms.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto ended = terminal_error(*state)) co_return ended;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) co_return std::nullopt;
        state->notify.expires_after(deadline - now);
        co_await state->notify.async_wait(kAsTuple);
    }
}

}  // namespace

Task<std::optional<Error>> RealtimeSocket::end_reason(std::chrono::milliseconds limit) {
    co_return co_await asio::co_spawn(state_->strand, end_reason_on_strand(state_, limit), asio::use_awaitable);
}

Task<Result<std::optional<std::string>>> RealtimeSocket::next_message(std::chrono::milliseconds limit) {
    co_return co_await asio::co_spawn(state_->strand, next_on_strand(state_, limit), asio::use_awaitable);
}

// Returns once the close handshake is over or its grace period has cut it short. Does nothing when
// the connection is already dropped or not open.
Task<void> RealtimeSocket::close() {
    co_await asio::co_spawn(state_->strand, state_->send_close(), asio::use_awaitable);
}

}  // namespace corvane::inbox
