// The plain connect: who serves the socket is checked before anything is
// sent, and failures are Transport errors of "connect to zenk daemon".
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sdk_test_support.hpp"
#include "transport_samples.hpp"
#include "zenk/sdk/bootstrap.hpp"

namespace zenk::sdk {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// The returned reader ignores its descriptor and reports the given uid with a fixed pid, so a test
// can play a server run by another user without starting one.
PeerReader peer_with_uid(std::uint32_t uid) {
    return [uid](int) -> ipc::IoResult<ipc::PeerIdentity> { return ipc::PeerIdentity{uid, 4242}; };
}

// The error text of a connect, or "" when it connected.
std::string connect_outcome(const std::string& path, PeerReader reader) {
    // Starts as text that no connect produces, so a coroutine that stops before the assignment
    // below is not mistaken for "", which means connected.
    std::string text = "(not run)";
    testing::run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await connect_transport(ZenkEndpoint::unix_socket(path), 1s, reader);
        text = client ? "" : client.error().message();
    });
    return text;
}

// Nothing reaches a listener whose peer check failed; the connection is
// simply closed.
bool accepted_connection_saw_nothing(int listener) {
    // A Unix stream connect completes once it is queued on the listener, so the connection can
    // still be accepted here after the client has come and gone.
    pty::UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return false;
    std::uint8_t byte = 0;
    // recv gives 0 only at end of stream. A result of 1 would mean the client had sent a byte, and
    // -1 a failed read.
    return ::recv(connection.get(), &byte, 1, 0) == 0;
}

TEST(SdkConnect, ServerMustRunAsThisUserOrRoot) {
    TempDir dir;
    const std::string path = dir.path() + "/sock";
    auto listener = testing::listen_on(path);
    ASSERT_TRUE(listener);
    const auto me = static_cast<std::uint32_t>(::getuid());
    // Must differ from this user and from root, the two uids that are accepted: uid 4000 gives
    // 4001, every other uid gives 4000.
    const std::uint32_t stranger = me == 4000 ? 4001 : 4000;
    struct Case {
        std::uint32_t peer_uid;
        std::string text;
    };
    const Case cases[] = {
        {me, ""},
        {0, ""},
        {stranger, "zenk transport error while connect to zenk daemon: zenk daemon at '" + path +
                       "' reported peer uid " + std::to_string(stranger) + " but expected " + std::to_string(me) +
                       testing::kTransportHintLine},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connect_outcome(path, peer_with_uid(c.peer_uid)), c.text) << c.peer_uid;
        // Also checked for the accepted uids, because a plain connect sends no bytes of its own.
        // Accepting here takes this case's connection off the queue, so the next case sees its
        // own.
        EXPECT_TRUE(accepted_connection_saw_nothing(listener.get())) << c.peer_uid;
    }
}

TEST(SdkConnect, UnreadablePeerIsATransportError) {
    TempDir dir;
    const std::string path = dir.path() + "/sock";
    auto listener = testing::listen_on(path);
    ASSERT_TRUE(listener);
    PeerReader unreadable = [](int) -> ipc::IoResult<ipc::PeerIdentity> {
        return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, "unix peer credentials did not include a pid"));
    };
    EXPECT_EQ(connect_outcome(path, unreadable),
              "zenk transport error while connect to zenk daemon: unix peer credentials did not include a pid" + testing::kTransportHintLine);
}

TEST(SdkConnect, NoServerIsATransportError) {
    TempDir dir;
    EXPECT_EQ(connect_outcome(dir.path() + "/none", &ipc::PeerIdentity::from_fd),
              "zenk transport error while connect to zenk daemon: No such file or directory (os error 2)" + testing::kTransportHintLine);
    // 120 characters exceed the path field of a Linux Unix socket address, which holds 108 bytes,
    // so this fails for its length and not for the missing file.
    EXPECT_EQ(connect_outcome(dir.path() + "/" + std::string(120, 'x'), &ipc::PeerIdentity::from_fd),
              "zenk transport error while connect to zenk daemon: File name too long (os error 36)" + testing::kTransportHintLine);
}

TEST(SdkConnect, NamedPipeIsUnsupported) {
    std::string text;
    testing::run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await connect_transport(ZenkEndpoint::named_pipe("pipe"), std::nullopt);
        text = client ? "" : client.error().message();
    });
    EXPECT_EQ(text, "unsupported feature `transport.windows_pipe`\nhint: use a Unix socket endpoint on Unix SDK builds");
}

}  // namespace
}  // namespace zenk::sdk
