// The HTTP half of the fake service; the WebSocket half is fake_websocket.cpp.
#include "fake_service.hpp"
#include "fake_service_state.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace corvane_test {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

FakeReply FakeService::State::answer(const RecordedRequest& request) {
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

asio::awaitable<void> FakeService::State::serve(tcp::socket socket) {
    OpenSocket listed(*this, socket);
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

        if (boost::beast::websocket::is_upgrade(req) && takes_websocket(recorded)) {
            co_await serve_websocket(std::move(socket), std::move(req), std::move(recorded));
            co_return;
        }

        FakeReply reply = answer(recorded);
        if (reply.gather > 0) {
            auto& held = gathering[{recorded.method, recorded.path}];
            if (held.size() + 1 >= reply.gather) {
                for (asio::steady_timer* other : held) other->cancel();
                held.clear();
            } else {
                asio::steady_timer released(socket.get_executor(), asio::steady_timer::time_point::max());
                held.push_back(&released);
                co_await released.async_wait(asio::as_tuple(asio::use_awaitable));
            }
        }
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

asio::awaitable<void> FakeService::State::accept_loop() {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (error) co_return;
        asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
}

void FakeService::State::close_open_sockets() {
    std::lock_guard lock(mutex);
    boost::system::error_code ignored;
    for (tcp::socket* socket : open_sockets) socket->close(ignored);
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

FakeReply FakeReply::gathered(std::size_t requests) && {
    gather = requests;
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
    // socket and let them see the error and finish.
    // A poll can open a stream of its own (a connection accepted just before
    // the stop reads its request, then upgrades to a WebSocket), so the
    // rounds go on until a poll has nothing left to run.
    boost::system::error_code ignored;
    state_->acceptor.close(ignored);
    state_->io.restart();
    for (int round = 0; round < 100; ++round) {
        state_->close_open_sockets();
        state_->close_streams();
        if (state_->io.poll() == 0) break;
    }
    // What is still suspended waits where no socket error reaches: a delayed
    // reply's timer, or an operation Beast parked inside a WebSocket stream
    // until another one of that stream lets go of its lock. Two of them can
    // wait on each other for good: when the client's close frame comes
    // right behind a message, our read meets it and waits for the write
    // lock, which our own close holds while it waits for the read lock. An
    // awaited operation's arguments, the stream's shared state among them,
    // live in its coroutine's frames, and the parked handler owns those
    // frames: a cycle that frees nothing by itself. Shutting the services down
    // destroys every handler still waiting, parked ones too (Beast's
    // service reaches every stream that still exists, and all still do:
    // the list owns them), and with them the coroutine frames. Only then
    // are the streams themselves destroyed, before the io_context is.
    state_->io.shutdown();
    state_->release_streams();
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
    State::Route& route = state_->routes[{std::move(method), std::move(path)}];
    route.handler = nullptr;
    route.replies.push_back(std::move(reply));
}

void FakeService::reply(std::string method, std::string path, std::vector<FakeReply> replies) {
    for (auto& r : replies) reply(method, path, std::move(r));
}

void FakeService::handle(std::string method, std::string path, FakeHandler handler) {
    std::lock_guard lock(state_->mutex);
    State::Route& route = state_->routes[{std::move(method), std::move(path)}];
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
