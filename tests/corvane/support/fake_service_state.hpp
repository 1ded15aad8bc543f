// FakeService's state, shared by its HTTP unit (fake_service.cpp) and its
// WebSocket unit (fake_websocket.cpp), so each compiles only its own half of
// Boost.Beast. Internal to the test support.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "fake_service.hpp"

namespace corvane_test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct FakeService::State {
    struct Route {
        std::deque<FakeReply> replies;  // the last one stays
        FakeHandler handler;
    };

    // An io_context whose services can be shut down ahead of its
    // destruction: the destructor needs the handlers still waiting destroyed
    // while the WebSocket streams they wait in still exist (see
    // ~FakeService).
    class Context : public asio::io_context {
    public:
        using asio::io_context::shutdown;
    };

    // Declared before the io_context: coroutine frames it still holds when
    // its services shut down unlist their sockets.
    mutable std::mutex mutex;
    std::set<tcp::socket*> open_sockets;  // guarded by mutex

    Context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    std::map<std::pair<std::string, std::string>, Route> routes;  // guarded by mutex
    // Answers held for FakeReply::gather, per method and path: each waiting
    // connection's timer, cancelled to release it. Server thread only.
    std::map<std::pair<std::string, std::string>, std::vector<asio::steady_timer*>> gathering;
    std::vector<RecordedRequest> requests;                         // guarded by mutex
    std::set<std::string> websocket_paths;                         // guarded by mutex
    // Every WebSocket stream the service created, listed as it is created
    // (before its handshake), so that shutdown reaches each one.
    std::vector<std::shared_ptr<FakeWebSocket::Shared>> streams;  // guarded by mutex
    // The accepted ones, in order, as the tests see them.
    std::vector<std::shared_ptr<FakeWebSocket>> websockets;  // guarded by mutex
    mutable std::condition_variable websockets_changed;

    // Records the upgrade request and tells whether to accept it.
    bool takes_websocket(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        if (!websocket_paths.contains(request.path) || routes.contains({"GET", request.path})) return false;
        requests.push_back(request);
        return true;
    }

    // An accepted upgrade: the WebSocket handshake, then its frames until it ends (fake_websocket.cpp).
    asio::awaitable<void> serve_websocket(tcp::socket socket, http::request<http::string_body> req,
                                          RecordedRequest recorded);

    // The scripted reply to a plain request, recorded.
    FakeReply answer(const RecordedRequest& request);
    // One HTTP connection, request after request (fake_service.cpp).
    asio::awaitable<void> serve(tcp::socket socket);
    asio::awaitable<void> accept_loop();

    // Lists a connection's socket for as long as its coroutine uses it.
    class OpenSocket {
    public:
        OpenSocket(State& state, tcp::socket& socket) : state_(state), socket_(&socket) {
            std::lock_guard lock(state_.mutex);
            state_.open_sockets.insert(socket_);
        }
        ~OpenSocket() {
            std::lock_guard lock(state_.mutex);
            state_.open_sockets.erase(socket_);
        }
        OpenSocket(const OpenSocket&) = delete;
        OpenSocket& operator=(const OpenSocket&) = delete;

    private:
        State& state_;
        tcp::socket* socket_;
    };

    // After the server thread stopped: closes every HTTP connection still
    // open, a kept-alive one waiting for its next request, so that its
    // coroutine sees the error and finishes (fake_service.cpp).
    void close_open_sockets();

    // After the server thread stopped: closes the socket of every WebSocket
    // stream, in its handshake or accepted; then, once the io_context's
    // services are shut down (no handler left to reach a stream), destroys
    // the streams (fake_websocket.cpp).
    void close_streams();
    void release_streams();
};

}  // namespace corvane_test
