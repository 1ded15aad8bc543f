// The realtime socket's connection over TLS (wss://).
#include "inbox/realtime_connection.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace corvane::inbox {
namespace realtime_connection {
namespace {

using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

template <>
Task<Result<void>> Connection<TlsWs>::secure(const RealtimeEndpoint& endpoint) {
    if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), endpoint.host.c_str())) {
        co_return fail("could not set the TLS server name");
    }
    ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
    auto [tls_ec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, kTuple);
    if (tls_ec) co_return fail(tls_ec.message());
    co_return Result<void>{};
}

}  // namespace realtime_connection

std::shared_ptr<RealtimeSocket::State> make_tls_realtime_connection(RealtimeStrand strand) {
    static std::shared_ptr<boost::asio::ssl::context> context = [] {
        auto made = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
        made->set_default_verify_paths();
        made->set_verify_mode(boost::asio::ssl::verify_peer);
        return made;
    }();
    return std::make_shared<realtime_connection::Connection<realtime_connection::TlsWs>>(strand, *context);
}

}  // namespace corvane::inbox
