// The tests' fake service itself: what its shutdown must free.
#include "fake_service.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

namespace corvane_test {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A connection to the service, written byte for byte.
struct RawClient {
    asio::io_context io;
    tcp::socket socket{io};

    explicit RawClient(std::uint16_t port) { socket.connect({asio::ip::make_address("127.0.0.1"), port}); }

    void send(const std::string& bytes) { asio::write(socket, asio::buffer(bytes)); }

    // Sends a request and reads up to the end of the answer's headers.
    std::string request(const std::string& head) {
        send(head);
        asio::streambuf answer;
        std::size_t size = asio::read_until(socket, answer, "\r\n\r\n");
        return {asio::buffers_begin(answer.data()), asio::buffers_begin(answer.data()) + static_cast<long>(size)};
    }
};

// A client frame (masked, with a key of zeros, so the payload reads as is).
std::string client_frame(unsigned char opcode, const std::string& payload) {
    std::string frame;
    frame += static_cast<char>(0x80 | opcode);
    frame += static_cast<char>(0x80 | payload.size());
    frame += std::string(4, '\0');
    return frame + payload;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The service's close frame crosses the client's, which comes right behind a
// message: the service's read meets the close frame while its own close
// waits for the read, and each then waits for the other's lock inside the
// stream. Shutdown must still end both and free the stream.
TEST(FakeServiceShutdown, FreesAWebSocketWhoseCloseCrossedTheClients) {
    std::optional<FakeService> service(std::in_place);
    service->accept_websockets("/ws");
    std::promise<void> held;
    std::promise<void> release;
    auto released = release.get_future().share();
    service->handle("GET", "/hold", [&](const RecordedRequest&) {
        held.set_value();
        released.wait();
        return FakeReply::json(200, {});
    });

    RawClient client(service->port());
    auto answer = client.request(
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 101")) << answer;
    auto socket = service->wait_websocket(0, 5s);
    ASSERT_TRUE(socket);

    // With the server thread held in a handler, the service's close and the
    // client's message and close frame wait for it together.
    RawClient holder(service->port());
    holder.send("GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(held.get_future().wait_for(5s), std::future_status::ready);
    socket->close();
    client.send(client_frame(0x1, "last words") + client_frame(0x8, "\x03\xe8"));
    release.set_value();

    ASSERT_TRUE(socket->wait_received([](const auto& m) { return !m.empty(); }, 5s));
    ASSERT_TRUE(wait_for([&] { return socket->client_sent_close(); }, 5s));
    EXPECT_EQ(socket->received(), std::vector<std::string>{"last words"});

    service.reset();
    // Nothing of the service holds the connection any more: its coroutines
    // ended, parked or not.
    EXPECT_EQ(socket->shared().use_count(), 1);
}

}  // namespace
}  // namespace corvane_test
