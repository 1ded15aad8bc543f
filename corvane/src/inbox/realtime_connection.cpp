// The WebSocket connection behind a RealtimeSocket. Beast's WebSocket
// operations are instantiated here once, over RealtimeByteStream; the plain
// and TLS streams under it live in realtime_connection_plain.cpp and
// realtime_connection_tls.cpp.
#include <memory>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "inbox/realtime_byte_stream.hpp"
#include "inbox/realtime_socket_state.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// A peer that never answers our close frame must not hold the caller.
constexpr auto kCloseGrace = std::chrono::milliseconds(500);

bool is_end_of_stream(const boost::system::error_code& ec) {
    return ec == websocket::error::closed || ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
           ec == asio::ssl::error::stream_truncated;
}

struct Connection final : RealtimeSocket::State, std::enable_shared_from_this<Connection> {
    Connection(RealtimeStrand s, std::unique_ptr<RealtimeByteStream::Transport> transport)
        : State(std::move(s)), ws(std::move(transport)) {}

    Task<Result<void>> open(RealtimeEndpoint endpoint, RealtimeRequest request,
                            std::chrono::milliseconds limit) override {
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
            self->ws.next_layer().socket().close(ignored);
        });
        auto outcome = co_await handshake(*resolver, endpoint, request);
        // After this, the handler only ever sees an aborted wait, or had run already.
        timer.cancel();
        if (deadline->passed) co_return fail("realtime WebSocket connection timed out");
        if (!outcome) co_return fail("realtime WebSocket unavailable: " + outcome.error().message());
        // Beast refuses a frame over the limit from its header, before it
        // holds any of it.
        ws.read_message_max(kRealtimeMessageLimit);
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

    Task<Result<void>> handshake(tcp::resolver& resolver, const RealtimeEndpoint& endpoint,
                                 const RealtimeRequest& request) {
        auto [resolve_ec, results] = co_await resolver.async_resolve(endpoint.host, endpoint.port, kTuple);
        if (resolve_ec) co_return fail(resolve_ec.message());
        auto [connect_ec, ignored_endpoint] =
            co_await asio::async_connect(ws.next_layer().socket(), results, kTuple);
        if (connect_ec) co_return fail(connect_ec.message());
        if (ws.next_layer().transport().has_secure_step()) {
            auto prepared = ws.next_layer().transport().prepare_secure(endpoint.host);
            if (!prepared) co_return prepared;
            auto [secure_ec] = co_await ws.next_layer().async_secure(kTuple);
            if (secure_ec) co_return fail(secure_ec.message());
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
                } else if (ec == websocket::error::message_too_big) {
                    self->push_end({EventKind::Oversized, {}});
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
        ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
        ws.next_layer().socket().close(ignored);
    }

    // Without permessage-deflate (never offered), so Beast leaves out its zlib code.
    websocket::stream<RealtimeByteStream, false> ws;
    bool dropped = false;
};

}  // namespace

std::shared_ptr<RealtimeSocket::State> make_realtime_connection(
    RealtimeStrand strand, std::unique_ptr<RealtimeByteStream::Transport> transport) {
    return std::make_shared<Connection>(std::move(strand), std::move(transport));
}

}  // namespace corvane::inbox
