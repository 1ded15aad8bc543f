// The WebSocket half of the fake service: accepted upgrades and the
// FakeWebSocket handles tests drive them with.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "fake_service.hpp"
#include "fake_service_state.hpp"

namespace corvane_test {

namespace websocket = boost::beast::websocket;

// Runs the server side of accepted WebSocket connections and gives test threads a handle on each.
// The send methods post work to the server thread, where one writer coroutine per connection takes
// it from a queue; a separate read loop records what the client sends. Both sides meet in Shared:
// the recorded results are guarded by its mutex and announced through its condition variable,
// while the stream and its queue stay with the server thread. At shutdown the sockets are closed
// first and the streams destroyed later, once no handler can reach them.
struct FakeWebSocket::Shared {
    enum class OutKind { Text, Binary, Ping, Close, Drop };
    struct Out {
        OutKind kind;
        std::string data;
    };

    RecordedRequest request;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    asio::io_context* io = nullptr;     // guarded by mutex; none once the service shut down
    std::vector<std::string> received;  // guarded by mutex
    std::vector<std::string> pongs;     // guarded by mutex
    bool ended = false;                 // guarded by mutex
    bool client_close = false;          // guarded by mutex

    // Server thread only.
    // Without permessage-deflate (the client never offers it), so Beast
    // leaves out its zlib code.
    std::optional<websocket::stream<tcp::socket, false>> ws;
    std::deque<Out> outgoing;
    // True from the spawn of write_loop until it has drained the queue, so two loops never write
    // to one stream at once, which Beast forbids.
    bool writing = false;

    // Applies the change under the lock and notifies after releasing it, so a woken waiter can
    // take the mutex at once and sees the whole change.
    void mark(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }

    // What a test sends after the service ended goes nowhere.
    static void enqueue(const std::shared_ptr<Shared>& self, Out out) {
        // Held across the post: release_streams clears io under this same mutex, so the context
        // cannot go away between the check and the post.
        std::lock_guard lock(self->mutex);
        if (!self->io) return;
        asio::io_context& io = *self->io;
        asio::post(io, [self, &io, out = std::move(out)]() mutable {
            self->outgoing.push_back(std::move(out));
            // The running loop will reach the new item by itself. Of two quick sends, the first
            // starts the loop and the second may only add to the queue.
            if (self->writing) return;
            self->writing = true;
            asio::co_spawn(io, write_loop(self), asio::detached);
        });
    }

    // Takes the pointer by value so that the coroutine frame keeps Shared alive while a write is
    // suspended.
    static asio::awaitable<void> write_loop(std::shared_ptr<Shared> self) {
        constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
        while (!self->outgoing.empty() && self->ws) {
            // Moved into the frame because async_write only refers to the bytes, which must stay
            // put until it completes; the deque may change meanwhile.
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
                // Completes only after the client's close frame or an error, so items queued
                // behind it wait until then.
                auto [ec] = co_await ws.async_close(websocket::close_code::normal, tuple);
                (void)ec;
                break;
            }
            case OutKind::Drop: {
                boost::system::error_code ignored;
                // Sends no close frame. The read pending in serve_websocket fails, and that is
                // what marks the connection ended.
                ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
                ws.next_layer().close(ignored);
                break;
            }
            }
        }
        // Nothing suspends between the last emptiness check and this line, so no posted item can
        // slip in between and be left without a writer.
        self->writing = false;
    }
};

asio::awaitable<void> FakeService::State::serve_websocket(tcp::socket socket, http::request<http::string_body> req,
                                                          RecordedRequest recorded) {
    auto shared = std::make_shared<FakeWebSocket::Shared>();
    shared->request = std::move(recorded);
    shared->io = &io;
    shared->ws.emplace(std::move(socket));
    {
        std::lock_guard lock(mutex);
        streams.push_back(shared);
    }
    auto& ws = *shared->ws;
    // 67,108,864 bytes; a larger message fails the read and so ends the connection.
    ws.read_message_max(64 * 1024 * 1024);
    // The stream inside Shared stores the callback, so a shared_ptr captured there would make a
    // cycle that keeps both alive.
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
    // A failed handshake leaves the stream listed for shutdown, but tests never see it as a
    // connection.
    if (accept_error) co_return;
    {
        std::lock_guard lock(mutex);
        websockets.push_back(std::make_shared<FakeWebSocket>(shared));
    }
    websockets_changed.notify_all();
    for (;;) {
        // A fresh buffer for each message, since async_read appends and would otherwise run
        // messages together.
        boost::beast::flat_buffer buffer;
        auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        (void)n;
        // The client's close frame also surfaces here as an error, so ended covers both a clean
        // close and a lost connection.
        if (ec) {
            shared->mark([&] { shared->ended = true; });
            co_return;
        }
        std::string text = boost::beast::buffers_to_string(buffer.data());
        shared->mark([&] { shared->received.push_back(std::move(text)); });
    }
}

// Needs no lock: the request is set before the handle is published and does not change afterwards.
const RecordedRequest& FakeWebSocket::request() const { return shared_->request; }

void FakeWebSocket::send_text(std::string text) { Shared::enqueue(shared_, {Shared::OutKind::Text, std::move(text)}); }

void FakeWebSocket::send_binary(std::string bytes) {
    Shared::enqueue(shared_, {Shared::OutKind::Binary, std::move(bytes)});
}

void FakeWebSocket::send_ping(std::string payload) {
    Shared::enqueue(shared_, {Shared::OutKind::Ping, std::move(payload)});
}

// Queued like a message, so whatever was sent earlier is written first.
void FakeWebSocket::close() { Shared::enqueue(shared_, {Shared::OutKind::Close, {}}); }

void FakeWebSocket::drop() { Shared::enqueue(shared_, {Shared::OutKind::Drop, {}}); }

std::vector<std::string> FakeWebSocket::received() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->received;
}

// The predicate runs with the mutex held, so it must judge by its argument and not call this
// handle's locking methods, which would deadlock. It is tested before waiting, so messages already
// received count.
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

// Works on the streams from the destructor's thread, which is sound only because the server thread
// has been joined. Repeated rounds may close a socket again, with errors ignored.
void FakeService::State::close_streams() {
    std::lock_guard lock(mutex);
    boost::system::error_code ignored;
    for (auto& shared : streams) {
        if (shared->ws) shared->ws->next_layer().close(ignored);
    }
}

void FakeService::State::release_streams() {
    std::vector<std::shared_ptr<FakeWebSocket::Shared>> released;
    {
        std::lock_guard lock(mutex);
        // Takes the list out so that the service mutex is not held while each stream is locked and
        // destroyed.
        released.swap(streams);
    }
    for (auto& shared : released) {
        {
            std::lock_guard lock(shared->mutex);
            // A test may keep its handle longer than the service; from here on its sends return
            // without posting.
            shared->io = nullptr;
        }
        // Destroys the stream while the io_context its socket belongs to still exists; the
        // recorded messages stay readable through the handle.
        shared->ws.reset();
    }
}

}  // namespace corvane_test
