// What the realtime socket's units share: the connection state behind a
// RealtimeSocket and the factories of its two kinds of stream.
//
// The Beast WebSocket code is instantiated once, in a unit of its own
// (realtime_connection.cpp), over a byte stream that hides whether TLS is
// under it (realtime_byte_stream.hpp), so that neither the socket's own unit
// nor each kind of stream pays for it again.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "corvane/error.hpp"
#include "corvane/inbox/realtime_request.hpp"
#include "corvane/inbox/realtime_socket.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

using RealtimeStrand = boost::asio::strand<boost::asio::any_io_executor>;

// A ws:// or wss:// URL taken apart.
struct RealtimeEndpoint {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string host_header;
    std::string target;  // path and query
};

struct RealtimeSocket::State {
    // Oversized: the service sent a message over kRealtimeMessageLimit.
    enum class EventKind { Message, Closed, Dropped, Oversized };
    struct Event {
        EventKind kind;
        std::string text;
    };

    explicit State(RealtimeStrand s) : strand(std::move(s)), notify(strand) {}
    virtual ~State() = default;

    virtual Task<Result<void>> open(RealtimeEndpoint endpoint, RealtimeRequest request,
                                    std::chrono::milliseconds limit) = 0;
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

    RealtimeStrand strand;
    boost::asio::steady_timer notify;  // cancelled whenever an event arrives
    std::deque<Event> events;          // an event that ends the connection is the last and stays
};

// A connection over plain TCP (ws://), not yet opened.
std::shared_ptr<RealtimeSocket::State> make_plain_realtime_connection(RealtimeStrand strand);
// A connection over TLS (wss://) that verifies the service's certificate
// and host name, not yet opened.
std::shared_ptr<RealtimeSocket::State> make_tls_realtime_connection(RealtimeStrand strand);

}  // namespace corvane::inbox
