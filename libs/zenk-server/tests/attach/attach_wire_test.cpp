/*
 * Checks the server's end of the attach wire over a connected pair of local sockets: frames cut
 * into messages, a write deadline, a peer that hung up, and reads that do not wait. WirePair owns
 * the io_context and both ends. A test either runs one coroutine to its end with run_on_pair and
 * looks at its result, or spawns write_then_close while read_all_messages drains the other end on
 * a thread. Closing the server socket is what lets that thread finish.
 */
#include "attach/attach_wire.hpp"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>

#include <stdexcept>
#include <thread>

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using proto::attach::AttachFrameDecoder;
using proto::attach::AttachMessage;

struct WirePair {
    // Declared before the sockets, so it is built first and destroyed last; both sockets depend on
    // it.
    asio::io_context io;
    AttachSocket server{io};
    AttachSocket client{io};
    WirePair() {
        asio::local::connect_pair(server, client);
        // With small kernel buffers a large frame cannot vanish into the socket: the writer has to
        // wait for the client to read.
        const int small = 4096;
        ::setsockopt(server.native_handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(client.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
};

// Reads (blocking, on its own thread) until the peer closes and decodes
// every message.
void read_all_messages(int fd, std::vector<AttachMessage>& out) {
    AttachFrameDecoder decoder;
    std::array<std::uint8_t, 1000> buffer{};
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        decoder.push_bytes(proto::ByteView(buffer.data(), static_cast<std::size_t>(n)));
        // One read may complete several messages or only part of one, so the decoder is drained
        // after each push. An error or a missing message ends this inner loop only.
        for (;;) {
            auto message = decoder.next_message();
            if (!message || !*message) break;
            out.push_back(std::move(**message));
        }
    }
}

template <typename T>
asio::awaitable<void> store_wire_result(asio::awaitable<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

// Runs the task on the sockets' own runtime.
template <typename T>
T run_on_pair(WirePair& pair, asio::awaitable<T> task) {
    // Stays empty if the task throws, since detached drops the exception, or if ten seconds pass;
    // both end in the runtime_error below.
    std::optional<T> out;
    asio::co_spawn(pair.io, store_wire_result(std::move(task), out), asio::detached);
    pair.io.run_for(std::chrono::seconds(10));
    // run_for leaves the context stopped once its work is done; without the restart a second run
    // on the same pair would do nothing.
    pair.io.restart();
    if (!out) throw std::runtime_error("wire task did not finish");
    return std::move(*out);
}

std::string data_of(const AttachMessage& message) {
    const auto& bytes = std::get<proto::attach::Data>(message.value).bytes;
    return std::string(bytes.begin(), bytes.end());
}

// The pieces are taken by value because the coroutine outlives the caller's braced list; the
// socket and the results must outlive the coroutine.
asio::awaitable<void> write_then_close(AttachSocket& socket, std::vector<std::string> pieces,
                                       std::vector<ipc::IoResult<void>>& results) {
    for (const std::string& piece : pieces) results.push_back(co_await emit_attach_bytes(socket, piece));
    socket.close();
}

// A frame beyond the message limit arrives whole, as several messages in
// order, and the messages that follow it are not mixed into it.
TEST(AttachWire, LargeFramesAreSplitAndMessagesNeverInterleave) {
    WirePair pair;
    std::string big;
    // The colour number and the letter change at each step, so a lost or moved stretch shows in
    // the comparison. The length is two full messages and a remainder, hence three messages.
    for (std::size_t i = 0; big.size() < 2 * proto::attach::kMaxAttachLength + 12345; ++i) {
        big += "\x1b[38;5;" + std::to_string(i % 256) + "m" + static_cast<char>('a' + i % 26);
    }
    std::vector<AttachMessage> received;
    std::vector<ipc::IoResult<void>> results;
    // Must read while the context runs: the frame is far larger than the socket buffers, and the
    // write would stall without it.
    std::thread reader(read_all_messages, pair.client.native_handle(), std::ref(received));
    asio::co_spawn(pair.io, write_then_close(pair.server, {"", big, "after"}, results), asio::detached);
    pair.io.run_for(std::chrono::seconds(20));
    reader.join();
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) EXPECT_TRUE(r) << r.error().message();
    ASSERT_EQ(received.size(), 4u) << "empty bytes send nothing; the frame takes three messages";
    std::string joined;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_LE(data_of(received[i]).size(), proto::attach::kMaxAttachLength);
        joined += data_of(received[i]);
    }
    EXPECT_EQ(joined, big);
    EXPECT_EQ(data_of(received[3]), "after");
}

TEST(AttachWire, AClientThatStopsReadingTimesOut) {
    WirePair pair;
    // 1 MiB against buffers of a few KiB, with nobody reading, so the 50 ms limit must strike.
    const std::string frame(1 << 20, 'x');
    auto result = run_on_pair(pair,
        [](AttachSocket& socket, const std::string& bytes) -> asio::awaitable<ipc::IoResult<void>> {
            co_return co_await emit_attach_bytes(socket, bytes, std::chrono::milliseconds(50));
        }(pair.server, frame));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ipc::IoErrorKind::TimedOut);
}

TEST(AttachWire, AClientThatHungUpCountsAsWrittenTo) {
    WirePair pair;
    pair.client.close();
    auto result = run_on_pair(pair,
        [](AttachSocket& socket) -> asio::awaitable<ipc::IoResult<void>> {
            // Drawn bytes, which the first send tries at once, and a message.
            if (auto drawn = co_await emit_attach_bytes(socket, "x"); !drawn) co_return drawn;
            co_return co_await emit_detached_message(socket, "work");
        }(pair.server));
    EXPECT_TRUE(result) << result.error().message();
}

TEST(AttachWire, ClosingMessagesAndReads) {
    WirePair pair;
    auto written = run_on_pair(pair, [](AttachSocket& socket) -> asio::awaitable<ipc::IoResult<void>> {
        if (auto r = co_await emit_exited_message(socket); !r) co_return r;
        co_return co_await emit_detached_message(socket, "work");
    }(pair.server));
    ASSERT_TRUE(written);
    AttachFrameDecoder decoder;
    std::array<std::uint8_t, 8192> buffer{};
    // One read takes both messages into the decoder, which then gives them out one by one; an open
    // but empty socket and a closed one are told apart afterwards.
    ASSERT_EQ(try_read_socket_bytes(pair.client, decoder, buffer).value(), SocketRead::Data);
    EXPECT_EQ(data_of(*decoder.next_message().value()), "[exited]\r\n");
    EXPECT_EQ(data_of(*decoder.next_message().value()), "[detached (from session work)]\r\n");
    EXPECT_EQ(try_read_socket_bytes(pair.client, decoder, buffer).value(), SocketRead::WouldBlock);
    pair.server.close();
    EXPECT_EQ(try_read_socket_bytes(pair.client, decoder, buffer).value(), SocketRead::Closed);
}

}  // namespace
}  // namespace zenk::server
