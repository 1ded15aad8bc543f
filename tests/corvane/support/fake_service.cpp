// The one unit of the tests that includes Boost.Beast.
#include "fake_service.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

namespace corvane_test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

struct Route {
    std::deque<FakeReply> replies;  // the last one stays
    FakeHandler handler;
};

}  // namespace

struct FakeService::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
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

    asio::awaitable<void> serve_websocket(tcp::socket socket, http::request<http::string_body> req,
                                          RecordedRequest recorded);

    FakeReply answer(const RecordedRequest& request) {
        FakeHandler handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            auto found = routes.find({request.method, request.path});
            if (found == routes.end()) return FakeReply::json(404, {{"error", "not_found"}});
            Route& route = found->second;
            if (!route.handler) {
                FakeReply next = route.replies.front();
                if (route.replies.size() > 1) route.replies.pop_front();
                return next;
            }
            handler = route.handler;
        }
        return handler(request);
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            auto [read_error, read_bytes] = co_await http::async_read(socket, buffer, req, asio::as_tuple(asio::use_awaitable));
            (void)read_bytes;
            if (read_error) co_return;

            RecordedRequest recorded;
            recorded.method = std::string(req.method_string());
            recorded.target = std::string(req.target());
            auto question = recorded.target.find('?');
            recorded.path = recorded.target.substr(0, question);
            if (question != std::string::npos) recorded.query = recorded.target.substr(question + 1);
            for (const auto& field : req) {
                recorded.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
            }
            recorded.body = req.body();

            if (websocket::is_upgrade(req) && takes_websocket(recorded)) {
                co_await serve_websocket(std::move(socket), std::move(req), std::move(recorded));
                co_return;
            }

            FakeReply reply = answer(recorded);
            if (reply.delay.count() > 0) {
                asio::steady_timer timer(socket.get_executor(), reply.delay);
                auto [wait_error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
                if (wait_error) co_return;
            }
            if (reply.drop) co_return;
            if (reply.raw) {
                co_await asio::async_write(socket, asio::buffer(*reply.raw), asio::as_tuple(asio::use_awaitable));
                co_return;
            }

            http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
            for (const auto& [name, value] : reply.headers) res.set(name, value);
            res.body() = reply.body;
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            auto [write_error, written] = co_await http::async_write(socket, res, asio::as_tuple(asio::use_awaitable));
            (void)written;
            if (write_error || !res.keep_alive()) co_return;
        }
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (error) co_return;
            asio::co_spawn(io, serve(std::move(socket)), asio::detached);
        }
    }
};

struct FakeWebSocket::Shared {
    enum class OutKind { Text, Binary, Ping, Close, Drop };
    struct Out {
        OutKind kind;
        std::string data;
    };

    RecordedRequest request;
    asio::io_context* io = nullptr;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received;  // guarded by mutex
    std::vector<std::string> pongs;     // guarded by mutex
    bool ended = false;                 // guarded by mutex
    bool client_close = false;          // guarded by mutex

    // Server thread only.
    std::optional<websocket::stream<tcp::socket>> ws;
    std::deque<Out> outgoing;
    bool writing = false;

    void mark(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }

    static void enqueue(const std::shared_ptr<Shared>& self, Out out) {
        asio::post(*self->io, [self, out = std::move(out)]() mutable {
            self->outgoing.push_back(std::move(out));
            if (self->writing) return;
            self->writing = true;
            asio::co_spawn(*self->io, write_loop(self), asio::detached);
        });
    }

    static asio::awaitable<void> write_loop(std::shared_ptr<Shared> self) {
        constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
        while (!self->outgoing.empty() && self->ws) {
            Out out = std::move(self->outgoing.front());
            self->outgoing.pop_front();
            auto& ws = *self->ws;
            switch (out.kind) {
            case OutKind::Text:
            case OutKind::Binary: {
                ws.text(out.kind == OutKind::Text);
                auto [ec, n] = co_await ws.async_write(asio::buffer(out.data), tuple);
                (void)ec;
                (void)n;
                break;
            }
            case OutKind::Ping: {
                auto [ec] = co_await ws.async_ping(websocket::ping_data(out.data.c_str()), tuple);
                (void)ec;
                break;
            }
            case OutKind::Close: {
                auto [ec] = co_await ws.async_close(websocket::close_code::normal, tuple);
                (void)ec;
                break;
            }
            case OutKind::Drop: {
                boost::system::error_code ignored;
                ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
                ws.next_layer().close(ignored);
                break;
            }
            }
        }
        self->writing = false;
    }
};

asio::awaitable<void> FakeService::State::serve_websocket(tcp::socket socket, http::request<http::string_body> req,
                                                          RecordedRequest recorded) {
    auto shared = std::make_shared<FakeWebSocket::Shared>();
    shared->request = std::move(recorded);
    shared->io = &io;
    shared->ws.emplace(std::move(socket));
    auto& ws = *shared->ws;
    ws.read_message_max(64 * 1024 * 1024);
    std::weak_ptr<FakeWebSocket::Shared> weak = shared;
    ws.control_callback([weak](websocket::frame_type kind, boost::beast::string_view payload) {
        auto self = weak.lock();
        if (!self) return;
        if (kind == websocket::frame_type::pong) {
            self->mark([&] { self->pongs.emplace_back(payload); });
        } else if (kind == websocket::frame_type::close) {
            self->mark([&] { self->client_close = true; });
        }
    });
    auto [accept_error] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
    if (accept_error) co_return;
    {
        std::lock_guard lock(mutex);
        websockets.push_back(std::make_shared<FakeWebSocket>(shared));
    }
    websockets_changed.notify_all();
    for (;;) {
        boost::beast::flat_buffer buffer;
        auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) {
            shared->mark([&] { shared->ended = true; });
            co_return;
        }
        std::string text = boost::beast::buffers_to_string(buffer.data());
        shared->mark([&] { shared->received.push_back(std::move(text)); });
    }
}

const RecordedRequest& FakeWebSocket::request() const { return shared_->request; }

void FakeWebSocket::send_text(std::string text) { Shared::enqueue(shared_, {Shared::OutKind::Text, std::move(text)}); }

void FakeWebSocket::send_binary(std::string bytes) {
    Shared::enqueue(shared_, {Shared::OutKind::Binary, std::move(bytes)});
}

void FakeWebSocket::send_ping(std::string payload) {
    Shared::enqueue(shared_, {Shared::OutKind::Ping, std::move(payload)});
}

void FakeWebSocket::close() { Shared::enqueue(shared_, {Shared::OutKind::Close, {}}); }

void FakeWebSocket::drop() { Shared::enqueue(shared_, {Shared::OutKind::Drop, {}}); }

std::vector<std::string> FakeWebSocket::received() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->received;
}

bool FakeWebSocket::wait_received(const std::function<bool(const std::vector<std::string>&)>& done,
                                  std::chrono::milliseconds deadline) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, deadline, [&] { return done(shared_->received); });
}

std::vector<std::string> FakeWebSocket::pongs() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->pongs;
}

bool FakeWebSocket::ended() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->ended;
}

bool FakeWebSocket::wait_ended(std::chrono::milliseconds deadline) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, deadline, [&] { return shared_->ended; });
}

bool FakeWebSocket::client_sent_close() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->client_close;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (key == wanted) return value;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& [key, value] : headers) names.push_back(key);
    return names;
}

nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body); }

FakeReply FakeReply::json(int status, const nlohmann::json& body) {
    FakeReply reply;
    reply.status = status;
    reply.body = body.dump();
    reply.headers.emplace_back("content-type", "application/json");
    return reply;
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.emplace_back("content-type", std::move(content_type));
    return reply;
}

FakeReply FakeReply::redirect(int status, std::string location) {
    FakeReply reply;
    reply.status = status;
    reply.headers.emplace_back("location", std::move(location));
    return reply;
}

FakeReply FakeReply::dropped() {
    FakeReply reply;
    reply.drop = true;
    return reply;
}

FakeReply FakeReply::raw_bytes(std::string bytes) {
    FakeReply reply;
    reply.raw = std::move(bytes);
    return reply;
}

FakeReply FakeReply::after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

FakeService::FakeService() : state_(std::make_shared<State>()) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

FakeService::~FakeService() {
    state_->io.stop();
    state_->thread.join();
    // Coroutines still waiting on a socket hold their stream: close every
    // socket and let them see the error and finish, so nothing is left
    // suspended (and leaked) in the stopped io_context.
    boost::system::error_code ignored;
    state_->acceptor.close(ignored);
    std::vector<std::shared_ptr<FakeWebSocket>> sockets;
    {
        std::lock_guard lock(state_->mutex);
        sockets = state_->websockets;
    }
    for (auto& socket : sockets) {
        if (socket->shared()->ws) socket->shared()->ws->next_layer().close(ignored);
    }
    state_->io.restart();
    state_->io.poll();
    // The streams belong to the stopped io_context; handles a test still
    // holds must not reach them.
    std::lock_guard lock(state_->mutex);
    for (auto& socket : state_->websockets) socket->shared()->ws.reset();
}

void FakeService::accept_websockets(std::string path) {
    std::lock_guard lock(state_->mutex);
    state_->websocket_paths.insert(std::move(path));
}

std::shared_ptr<FakeWebSocket> FakeService::wait_websocket(std::size_t index, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->websockets_changed.wait_for(lock, deadline, [&] { return state_->websockets.size() > index; })) {
        return nullptr;
    }
    return state_->websockets[index];
}

std::size_t FakeService::websocket_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->websockets.size();
}

std::string FakeService::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeService::api_base() const { return origin() + "/api/v1"; }

void FakeService::reply(std::string method, std::string path, FakeReply reply) {
    std::lock_guard lock(state_->mutex);
    Route& route = state_->routes[{std::move(method), std::move(path)}];
    route.handler = nullptr;
    route.replies.push_back(std::move(reply));
}

void FakeService::reply(std::string method, std::string path, std::vector<FakeReply> replies) {
    for (auto& r : replies) reply(method, path, std::move(r));
}

void FakeService::handle(std::string method, std::string path, FakeHandler handler) {
    std::lock_guard lock(state_->mutex);
    Route& route = state_->routes[{std::move(method), std::move(path)}];
    route.replies.clear();
    route.handler = std::move(handler);
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<RecordedRequest> FakeService::requests_to(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : state_->requests) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

std::size_t FakeService::request_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

}  // namespace corvane_test
