// The realtime socket's connection over plain TCP (ws://).
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "inbox/realtime_byte_stream.hpp"

namespace corvane::inbox {
namespace {

namespace asio = boost::asio;

// Hands each operation straight to a TCP socket that is bound to the connection's strand.
class PlainTransport final : public RealtimeByteStream::Transport {
public:
    explicit PlainTransport(RealtimeStrand strand) : socket_(std::move(strand)) {}

    asio::ip::tcp::socket& socket() override { return socket_; }

    bool has_secure_step() const override { return false; }
    Result<void> prepare_secure(const std::string&) override { return {}; }
    // The connection skips this step because has_secure_step() is false. It still completes with
    // success, and through post, because an asynchronous operation must not call its handler from
    // inside the call that starts it.
    void secure(RealtimeByteStream::DoneHandler handler) override {
        asio::post(socket_.get_executor(), [handler = std::move(handler)]() mutable {
            std::move(handler)(boost::system::error_code{});
        });
    }

    // The array carries only pointers and sizes, so the memory behind it must stay valid until the
    // handler runs. Unused slots are empty and add nothing to the transfer.
    void read_some(RealtimeByteStream::MutableBuffers buffers, RealtimeByteStream::IoHandler handler) override {
        socket_.async_read_some(buffers, std::move(handler));
    }
    void write_some(RealtimeByteStream::ConstBuffers buffers, RealtimeByteStream::IoHandler handler) override {
        socket_.async_write_some(buffers, std::move(handler));
    }

    void teardown(boost::beast::role_type role, boost::system::error_code& ec) override {
        // The full qualification matters: the bare name would find this member function instead of
        // Beast's overload for sockets.
        boost::beast::websocket::teardown(role, socket_, ec);
    }
    void async_teardown(boost::beast::role_type role, RealtimeByteStream::DoneHandler handler) override {
        // Beast posts the completion to the handler's executor with a
        // requirement that an erased handler's executor does not take; the
        // socket's own executor (the connection's strand) does.
        boost::beast::websocket::async_teardown(role, socket_,
                                                asio::bind_executor(socket_.get_executor(), std::move(handler)));
    }

private:
    asio::ip::tcp::socket socket_;
};

}  // namespace

std::shared_ptr<RealtimeSocket::State> make_plain_realtime_connection(RealtimeStrand strand) {
    // The strand is copied into both the state and the socket, so they share one strand. Moving it
    // into either call could leave the other with an empty one, as the order of the arguments is
    // not fixed.
    return make_realtime_connection(strand, std::make_unique<PlainTransport>(strand));
}

}  // namespace corvane::inbox
