// The realtime socket's connection over TLS (wss://).
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "inbox/realtime_byte_stream.hpp"

namespace corvane::inbox {
namespace {

namespace asio = boost::asio;

// Carries the bytes through a TLS stream that owns the TCP socket. Reads and writes work only
// after prepare_secure() and secure(), in that order.
class TlsTransport final : public RealtimeByteStream::Transport {
public:
    TlsTransport(RealtimeStrand strand, asio::ssl::context& context) : stream_(std::move(strand), context) {}

    // This is the TCP socket below TLS: it is connected before the TLS handshake, and closing it
    // cuts the connection without a TLS shutdown.
    asio::ip::tcp::socket& socket() override { return stream_.next_layer(); }

    bool has_secure_step() const override { return true; }
    // Must run before the handshake, since the server name is sent in the client's first message
    // and the certificate is checked during the handshake.
    Result<void> prepare_secure(const std::string& host) override {
        if (!SSL_set_tlsext_host_name(stream_.native_handle(), host.c_str())) {
            return fail("could not set the TLS server name");
        }
        // A valid chain alone would also accept a certificate issued for some other host; this
        // ties it to the name that was resolved.
        stream_.set_verify_callback(asio::ssl::host_name_verification(host));
        return {};
    }
    void secure(RealtimeByteStream::DoneHandler handler) override {
        stream_.async_handshake(asio::ssl::stream_base::client, std::move(handler));
    }

    void read_some(RealtimeByteStream::MutableBuffers buffers, RealtimeByteStream::IoHandler handler) override {
        stream_.async_read_some(buffers, std::move(handler));
    }
    void write_some(RealtimeByteStream::ConstBuffers buffers, RealtimeByteStream::IoHandler handler) override {
        stream_.async_write_some(buffers, std::move(handler));
    }

    void teardown(boost::beast::role_type role, boost::system::error_code& ec) override {
        boost::beast::teardown(role, stream_, ec);
    }
    void async_teardown(boost::beast::role_type role, RealtimeByteStream::DoneHandler handler) override {
        // Beast posts the completion to the handler's executor with a
        // requirement that an erased handler's executor does not take; the
        // stream's own executor (the connection's strand) does.
        boost::beast::async_teardown(role, stream_, asio::bind_executor(stream_.get_executor(), std::move(handler)));
    }

private:
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
};

}  // namespace

std::shared_ptr<RealtimeSocket::State> make_tls_realtime_connection(RealtimeStrand strand) {
    // Built on the first call and shared by later TLS connections, so the trust store is set up
    // once. If the setup throws, the static stays unset and the next call tries again.
    static std::shared_ptr<asio::ssl::context> context = [] {
        auto made = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        made->set_default_verify_paths();
        // Without this mode a client handshake would go on even when the certificate check fails.
        made->set_verify_mode(asio::ssl::verify_peer);
        return made;
    }();
    return make_realtime_connection(strand, std::make_unique<TlsTransport>(strand, *context));
}

}  // namespace corvane::inbox
