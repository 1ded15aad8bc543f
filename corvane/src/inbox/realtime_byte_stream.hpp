// The byte stream under the realtime WebSocket: plain TCP or TLS, behind one
// type, so that Beast's WebSocket operations are instantiated once (in
// realtime_connection.cpp) instead of once per stream type. Each kind of
// stream lives in a unit of its own (realtime_connection_plain.cpp,
// realtime_connection_tls.cpp) behind RealtimeByteStream::Transport.
//
// Not thread-safe: used on the connection's strand only.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>

#include "corvane/error.hpp"
#include "inbox/realtime_socket_state.hpp"

namespace corvane::inbox {

class RealtimeByteStream {
public:
    // At most this many buffers of a sequence go into one read or write; the
    // rest waits for the next call (a read or write may always do less).
    static constexpr std::size_t kMaxBuffers = 8;
    using MutableBuffers = std::array<boost::asio::mutable_buffer, kMaxBuffers>;
    using ConstBuffers = std::array<boost::asio::const_buffer, kMaxBuffers>;
    using IoHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
    using DoneHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

    // One kind of stream over a TCP socket.
    class Transport {
    public:
        virtual ~Transport() = default;
        virtual boost::asio::ip::tcp::socket& socket() = 0;
        // The step between the TCP connection and the WebSocket handshake:
        // whether there is one (the TLS handshake), what it needs set up
        // first for the service `host`, and the step itself.
        virtual bool has_secure_step() const = 0;
        virtual Result<void> prepare_secure(const std::string& host) = 0;
        virtual void secure(DoneHandler handler) = 0;
        virtual void read_some(MutableBuffers buffers, IoHandler handler) = 0;
        virtual void write_some(ConstBuffers buffers, IoHandler handler) = 0;
        virtual void teardown(boost::beast::role_type role, boost::system::error_code& ec) = 0;
        virtual void async_teardown(boost::beast::role_type role, DoneHandler handler) = 0;
    };

    using executor_type = boost::asio::any_io_executor;

    explicit RealtimeByteStream(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

    executor_type get_executor() { return transport_->socket().get_executor(); }
    boost::asio::ip::tcp::socket& socket() { return transport_->socket(); }
    Transport& transport() { return *transport_; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [](IoHandler handler, Transport* transport, MutableBuffers first) {
                transport->read_some(first, std::move(handler));
            },
            token, transport_.get(), leading<MutableBuffers>(buffers));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [](IoHandler handler, Transport* transport, ConstBuffers first) {
                transport->write_some(first, std::move(handler));
            },
            token, transport_.get(), leading<ConstBuffers>(buffers));
    }

    template <class Token>
    auto async_secure(Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [](DoneHandler handler, Transport* transport) { transport->secure(std::move(handler)); }, token,
            transport_.get());
    }

private:
    // The first kMaxBuffers non-empty buffers of a sequence; unused slots
    // stay empty.
    template <class Array, class Buffers>
    static Array leading(const Buffers& buffers) {
        Array out{};
        std::size_t i = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && i < out.size(); ++it) {
            typename Array::value_type buffer = *it;
            if (buffer.size() != 0) out[i++] = buffer;
        }
        return out;
    }

    std::unique_ptr<Transport> transport_;
};

// How Beast's WebSocket stream closes the connection under it (found by
// argument-dependent lookup).
inline void teardown(boost::beast::role_type role, RealtimeByteStream& stream, boost::system::error_code& ec) {
    stream.transport().teardown(role, ec);
}

// How Beast's WebSocket stream drops the connection when an operation fails
// or times out (found by argument-dependent lookup).
inline void beast_close_socket(RealtimeByteStream& stream) {
    boost::system::error_code ignored;
    stream.socket().close(ignored);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, RealtimeByteStream& stream, Handler&& handler) {
    stream.transport().async_teardown(role, RealtimeByteStream::DoneHandler(std::forward<Handler>(handler)));
}

// A connection over `transport`, not yet opened (realtime_connection.cpp).
std::shared_ptr<RealtimeSocket::State> make_realtime_connection(
    RealtimeStrand strand, std::unique_ptr<RealtimeByteStream::Transport> transport);

}  // namespace corvane::inbox
