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

    // Declared before the io_context: coroutine frames it still holds when
    // it is destroyed unlist their sockets.
    mutable std::mutex mutex;
    std::set<tcp::socket*> open_sockets;  // guarded by mutex

    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    std::map<std::pair<std::string, std::string>, Route> routes;  // guarded by mutex
    std::vector<RecordedRequest> requests;                         // guarded by mutex
    std::set<std::string> websocket_paths;                         // guarded by mutex
    std::vector<std::shared_ptr<FakeWebSocket>> websockets;        // guarded by mutex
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

    // After the server thread stopped: closes every connection still open,
    // a kept-alive one waiting for its next request or a WebSocket still in
    // its handshake, so that its coroutine sees the error and finishes
    // (fake_service.cpp).
    void close_open_sockets();

    // After the server thread stopped: closes the accepted WebSocket
    // streams, then (once the coroutines using them finished) releases them
    // (fake_websocket.cpp).
    void cut_websockets();
    void release_websockets();
};

}  // namespace corvane_test
