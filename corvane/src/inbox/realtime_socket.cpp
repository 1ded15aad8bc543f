#include "corvane/inbox/realtime_socket.hpp"

#include <deque>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "zenk/text/utf8.hpp"

namespace corvane::inbox {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// A whole message may be a sealed result chunk; anything past this is a
// broken peer.
constexpr std::size_t kMaxMessage = 64 * 1024 * 1024;
// A peer that never answers our close frame must not hold the caller.
constexpr auto kCloseGrace = std::chrono::milliseconds(500);

struct Endpoint {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string host_header;
    std::string target;  // path and query
};

Result<Endpoint> split_url(std::string_view url) {
    Endpoint endpoint;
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
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    endpoint.host_header = std::string(authority);
    std::string_view host = authority;
    std::string_view port;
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
    endpoint.port = port.empty() ? (endpoint.tls ? "443" : "80") : std::string(port);
    return endpoint;
}

bool is_end_of_stream(const boost::system::error_code& ec) {
    return ec == websocket::error::closed || ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
           ec == asio::ssl::error::stream_truncated;
}

}  // namespace

struct RealtimeSocket::State {
    enum class EventKind { Message, Closed, Dropped };
    struct Event {
        EventKind kind;
        std::string text;
    };

    explicit State(Strand s) : strand(std::move(s)), notify(strand) {}
    virtual ~State() = default;

    virtual Task<Result<void>> open(Endpoint endpoint, RealtimeRequest request, std::chrono::milliseconds limit) = 0;
    virtual Task<Result<void>> write(std::string text) = 0;
    virtual Task<void> send_close() = 0;
    virtual void drop() = 0;

    void push(Event event) {
        events.push_back(std::move(event));
        notify.cancel();
    }
    // The end of the connection, reported once.
    void push_end(Event event) {
        if (!events.empty() && events.back().kind != EventKind::Message) return;
        push(std::move(event));
    }

    Strand strand;
    asio::steady_timer notify;  // cancelled whenever an event arrives
    std::deque<Event> events;   // a Closed or Dropped event is the last and stays
};

namespace {

template <class Ws>
struct Connection final : RealtimeSocket::State, std::enable_shared_from_this<Connection<Ws>> {
    template <class... Args>
    Connection(Strand s, Args&&... args) : State(s), ws(s, std::forward<Args>(args)...) {}

    Task<Result<void>> open(Endpoint endpoint, RealtimeRequest request, std::chrono::milliseconds limit) override {
        struct Deadline {
            bool passed = false;
        };
        auto deadline = std::make_shared<Deadline>();
        auto self = this->shared_from_this();
        auto resolver = std::make_shared<tcp::resolver>(strand);
        asio::steady_timer timer(strand);
        timer.expires_after(limit);
        timer.async_wait([deadline, self, resolver](const boost::system::error_code& ec) {
            if (ec) return;
            deadline->passed = true;
            resolver->cancel();
            boost::system::error_code ignored;
            beast::get_lowest_layer(self->ws).socket().close(ignored);
        });
        auto outcome = co_await handshake(*resolver, endpoint, request);
        // After this, the handler only ever sees an aborted wait, or had run already.
        timer.cancel();
        if (deadline->passed) co_return fail("realtime WebSocket connection timed out");
        if (!outcome) co_return fail("realtime WebSocket unavailable: " + outcome.error().message());
        ws.read_message_max(kMaxMessage);
        // The close frame ends the connection for its user at once; the
        // close handshake and the TCP teardown finish in the background, so
        // a service that is slow to drop the connection holds nobody.
        std::weak_ptr<Connection> weak = self;
        ws.control_callback([weak](websocket::frame_type kind, beast::string_view) {
            auto connection = weak.lock();
            if (connection && kind == websocket::frame_type::close) connection->push_end({EventKind::Closed, {}});
        });
        asio::co_spawn(strand, read_loop(self), asio::detached);
        co_return Result<void>{};
    }

    Task<Result<void>> handshake(tcp::resolver& resolver, const Endpoint& endpoint, const RealtimeRequest& request) {
        auto [resolve_ec, results] = co_await resolver.async_resolve(endpoint.host, endpoint.port, kTuple);
        if (resolve_ec) co_return fail(resolve_ec.message());
        auto [connect_ec, ignored_endpoint] =
            co_await asio::async_connect(beast::get_lowest_layer(ws).socket(), results, kTuple);
        if (connect_ec) co_return fail(connect_ec.message());
        if constexpr (!std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>) {
            if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), endpoint.host.c_str())) {
                co_return fail("could not set the TLS server name");
            }
            ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
            auto [tls_ec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, kTuple);
            if (tls_ec) co_return fail(tls_ec.message());
        }
        ws.set_option(websocket::stream_base::decorator([headers = request.headers](websocket::request_type& req) {
            for (const auto& [name, value] : headers) req.set(name, value);
        }));
        websocket::response_type response;
        auto [ws_ec] = co_await ws.async_handshake(response, endpoint.host_header, endpoint.target, kTuple);
        if (ws_ec) {
            unsigned status = response.result_int();
            if (status != 0 && status != 101) {
                if (auto detail = realtime_connect_status_detail(status)) co_return fail(*detail);
            }
            co_return fail(ws_ec.message());
        }
        co_return Result<void>{};
    }

    static Task<void> read_loop(std::shared_ptr<Connection> self) {
        for (;;) {
            beast::flat_buffer buffer;
            auto [ec, size] = co_await self->ws.async_read(buffer, kTuple);
            if (ec) {
                if (self->dropped) co_return;
                if (is_end_of_stream(ec)) {
                    self->push_end({EventKind::Closed, {}});
                } else {
                    self->push_end({EventKind::Dropped, ec.message()});
                }
                co_return;
            }
            std::string text = beast::buffers_to_string(buffer.data());
            if (self->ws.got_text() || zenk::text::is_valid_utf8(text)) self->push({EventKind::Message, std::move(text)});
        }
    }

    Task<Result<void>> write(std::string text) override {
        ws.text(true);
        auto [ec, size] = co_await ws.async_write(asio::buffer(text), kTuple);
        if (ec) co_return fail(ec.message());
        co_return Result<void>{};
    }

    Task<void> send_close() override {
        if (dropped || !ws.is_open()) co_return;
        auto self = this->shared_from_this();
        // The close handshake waits for the peer's answer; give it a moment, then drop.
        asio::steady_timer timer(strand);
        timer.expires_after(kCloseGrace);
        timer.async_wait([self](const boost::system::error_code& ec) {
            if (!ec) self->drop();
        });
        co_await ws.async_close(websocket::close_reason{}, kTuple);
        timer.cancel();
    }

    void drop() override {
        dropped = true;
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    Ws ws;
    bool dropped = false;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

RealtimeSocket::RealtimeSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}

RealtimeSocket::~RealtimeSocket() {
    asio::post(state_->strand, [state = state_] { state->drop(); });
}

Task<Result<std::unique_ptr<RealtimeSocket>>> RealtimeSocket::connect(RealtimeRequest request,
                                                                      std::chrono::milliseconds limit) {
    auto endpoint = split_url(request.url);
    if (!endpoint) co_return fail("realtime WebSocket unavailable: " + endpoint.error().message());
    Strand strand = asio::make_strand(co_await asio::this_coro::executor);
    std::shared_ptr<State> state;
    if (endpoint->tls) {
        static std::shared_ptr<asio::ssl::context> context = [] {
            auto made = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
            made->set_default_verify_paths();
            made->set_verify_mode(asio::ssl::verify_peer);
            return made;
        }();
        state = std::make_shared<Connection<TlsWs>>(strand, *context);
    } else {
        state = std::make_shared<Connection<PlainWs>>(strand);
    }
    auto opened = co_await asio::co_spawn(strand, state->open(std::move(*endpoint), std::move(request), limit),
                                          asio::use_awaitable);
    if (!opened) {
        asio::post(strand, [state] { state->drop(); });
        co_return std::unexpected(std::move(opened.error()));
    }
    co_return std::unique_ptr<RealtimeSocket>(new RealtimeSocket(std::move(state)));
}

Task<Result<void>> RealtimeSocket::send_text(std::string text) {
    co_return co_await asio::co_spawn(state_->strand, state_->write(std::move(text)), asio::use_awaitable);
}

namespace {

// Coroutine parameters live in the frame; lambda captures would not.
Task<Result<std::optional<std::string>>> next_on_strand(std::shared_ptr<RealtimeSocket::State> state,
                                                        std::chrono::milliseconds limit) {
    using EventKind = RealtimeSocket::State::EventKind;
    if (state->events.empty()) {
        state->notify.expires_after(limit);
        co_await state->notify.async_wait(kTuple);
    }
    if (state->events.empty()) co_return std::optional<std::string>{};
    auto& event = state->events.front();
    switch (event.kind) {
    case EventKind::Closed:
        co_return fail("realtime WebSocket closed");
    case EventKind::Dropped:
        co_return fail("realtime WebSocket dropped: " + event.text);
    case EventKind::Message:
        break;
    }
    std::string text = std::move(event.text);
    state->events.pop_front();
    co_return std::optional<std::string>(std::move(text));
}

std::optional<Error> terminal_error(const RealtimeSocket::State& state) {
    using EventKind = RealtimeSocket::State::EventKind;
    if (state.events.empty()) return std::nullopt;
    const auto& last = state.events.back();
    if (last.kind == EventKind::Closed) return Error("realtime WebSocket closed");
    if (last.kind == EventKind::Dropped) return Error("realtime WebSocket dropped: " + last.text);
    return std::nullopt;
}

Task<std::optional<Error>> end_reason_on_strand(std::shared_ptr<RealtimeSocket::State> state,
                                                std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto ended = terminal_error(*state)) co_return ended;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) co_return std::nullopt;
        state->notify.expires_after(deadline - now);
        co_await state->notify.async_wait(kTuple);
    }
}

}  // namespace

Task<std::optional<Error>> RealtimeSocket::end_reason(std::chrono::milliseconds limit) {
    co_return co_await asio::co_spawn(state_->strand, end_reason_on_strand(state_, limit), asio::use_awaitable);
}

Task<Result<std::optional<std::string>>> RealtimeSocket::next_message(std::chrono::milliseconds limit) {
    co_return co_await asio::co_spawn(state_->strand, next_on_strand(state_, limit), asio::use_awaitable);
}

Task<void> RealtimeSocket::close() {
    co_await asio::co_spawn(state_->strand, state_->send_close(), asio::use_awaitable);
}

}  // namespace corvane::inbox
