// A control connection served on a socket pair, the server side on its own
// thread, driven the way a control client drives it.
#include "connection/control_connection.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "../run_async.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "connection/connection.hpp"
#include "control/control_registry.hpp"
#include "control/output_queue.hpp"
#include "zenk/server/daemon_config.hpp"
#include "state/server_state.hpp"

namespace zenk::server::control {
namespace {

namespace asio = boost::asio;
using testing::run_async;

// In the tests that use control_test_handler this uid also owns the server; the read-only test
// makes 2 the owner, so the same peer becomes another user there.
constexpr std::uint32_t kControlTestPeerUid = 4000000002u;
constexpr std::uint32_t kControlTestPeerPid = 4343;

// The server coroutine runs on its own io_context thread while the test thread makes plain
// blocking calls on the other end of the pair. The test reaches the server's registries through
// handler_, whose copies share one state, so every such access takes the registry's lock. The
// object stands for one connection and cannot be reused once that has ended.
class ServedControl {
public:
    // Returns only after the control-mode handshake, so what a test reads afterwards is line text.
    // The parameter is copied into handler_ before it is moved into serve_connection, which is why
    // the tests and the server look at the same state.
    explicit ServedControl(ServerContext handler) : handler_(handler), notice_(std::in_place, ShutdownSignal{}) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        client_ = fds[0];
        // A read that gets nothing for 20 seconds fails instead of blocking for good. The read
        // loops below treat that like a closed stream, so a silent server shows up as missing
        // lines.
        timeval limit{20, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        auto [shutdown, receiver] = ShutdownHandle::create();
        (void)receiver;
        // Spawned before the thread starts, because io_context::run returns at once when it has no
        // work. The completion handler runs on the server thread and uses this object, first
        // handing the result to ended_ and then stopping io_, which lets the thread finish.
        asio::co_spawn(io_,
                       serve_connection(pty::UniqueFd(fds[1]), std::move(handler), notice_->subscribe(),
                                        std::move(shutdown), {kControlTestPeerUid, kControlTestPeerPid}, 1),
                       [this](std::exception_ptr, ipc::IoResult<void> result) {
                           ended_.set_value(result ? std::string("ok") : result.error().message());
                           io_.stop();
                       });
        thread_ = std::thread([this] { io_.run(); });
        start();
    }
    // Closing the socket and dropping the notice both tell the connection to end. The join must
    // come before the members go away, since the completion handler still touches ended_ and io_.
    ~ServedControl() {
        ::close(client_);
        notice_.reset();
        thread_.join();
    }

    // Expects a single call to take the whole text. ASSERT_EQ returns from this helper only, so
    // the test body carries on after a failure.
    void write(std::string_view text) {
        ASSERT_EQ(::write(client_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Closes the sending direction alone: the server sees the end of input, yet its remaining
    // lines can still be read here.
    void end_input() { ::shutdown(client_, SHUT_WR); }
    // Destroying the sender is itself the shutdown signal; nothing is sent through it. The
    // destructor may reset it again, which does nothing on an empty optional.
    void shut_server_down() { notice_.reset(); }

    // What the server wrote up to and including `end`.
    std::string read_until(std::string_view end) {
        // Read byte by byte so that nothing after the wanted text is taken from the stream; a
        // later lines_until_closed still finds it. If the stream closes or the read times out, the
        // shorter text comes back and the caller's comparison fails.
        std::string all;
        char byte = 0;
        while (!all.ends_with(end) && ::read(client_, &byte, 1) == 1) all.push_back(byte);
        return all;
    }

    // Every line the server writes until it closes the stream, with the
    // guard lines' seconds replaced by "T".
    std::vector<std::string> lines_until_closed() {
        std::string all;
        std::array<char, 65536> buffer{};
        for (;;) {
            const ssize_t got = ::read(client_, buffer.data(), buffer.size());
            if (got <= 0) break;
            all.append(buffer.data(), static_cast<std::size_t>(got));
        }
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = all.substr(start, end - start);
            for (std::string_view guard : {"%begin ", "%end ", "%error "}) {
                if (line.starts_with(guard)) {
                    // For "%begin 1700000000 1 1" the guard is 7 characters long and the next
                    // blank is at 17, so seconds_ gets "1700000000" and the line becomes "%begin T
                    // 1 1". Tests can then compare whole lines and still check the times through
                    // seconds().
                    const std::size_t blank = line.find(' ', guard.size());
                    seconds_.push_back(line.substr(guard.size(), blank - guard.size()));
                    line = std::string(guard) + "T" + line.substr(blank);
                }
            }
            lines.push_back(std::move(line));
        }
        // After the loop, start is one past the last newline, so it equals the size only if the
        // text ended in a newline or was empty.
        EXPECT_EQ(start, all.size()) << "an unterminated line";
        return lines;
    }

    // The lambda captures nothing and takes the context as a parameter, because parameters are
    // kept in the coroutine frame while captures would die with the temporary lambda.
    bool registered() {
        return run_async([](ServerContext handler) -> asio::awaitable<bool> {
            auto registry = co_await handler.control_clients().lock();
            co_return registry->find(kControlTestPeerPid) != nullptr;
        }(handler_));
    }

    // Waits until the client is registered.
    void wait_registered() {
        // At 5 ms a round this waits at least 10 seconds before failing. Polling is needed because
        // the handshake reply does not tell the test that the registry entry exists.
        for (int i = 0; i < 2000; ++i) {
            const bool registered = run_async([](ServerContext handler) -> asio::awaitable<bool> {
                auto registry = co_await handler.control_clients().lock();
                co_return registry->find(kControlTestPeerPid) != nullptr;
            }(handler_));
            if (registered) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the control client never registered";
    }

    // How the connection ended, once it has ("ok" for an orderly end).
    std::optional<std::string> ended_within(std::chrono::milliseconds limit) {
        // A finished result can be fetched once: get() leaves the future without a state, so do
        // not call this again after it has returned a value. Returning nullopt consumes nothing.
        if (ended_future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return ended_future_.get();
    }

    const std::vector<std::string>& seconds() const { return seconds_; }
    const ServerContext& handler() const { return handler_; }

private:
    // Sends the one framed request of the connection and waits for its framed answer; from then on
    // both directions carry text lines.
    void start() {
        auto frame = proto::codec::encode_frame(proto::Request::make<proto::RequestKind::ControlMode>({}));
        ASSERT_TRUE(frame.has_value());
        ASSERT_EQ(::write(client_, frame->data(), frame->size()), static_cast<ssize_t>(frame->size()));
        proto::codec::FrameDecoder<proto::Response> decoder;
        while (true) {
            // The outer value says whether decoding worked, the inner one whether a whole frame
            // has arrived yet.
            auto next = decoder.next_frame();
            ASSERT_TRUE(next.has_value());
            if (*next) {
                ASSERT_EQ((*next)->kind(), proto::ResponseKind::ControlMode);
                return;
            }
            // Fetching one byte at a time keeps the decoder from swallowing control lines that may
            // follow the response frame directly.
            std::uint8_t byte = 0;
            ASSERT_EQ(::read(client_, &byte, 1), 1);
            decoder.push_bytes(proto::ByteView(&byte, 1));
        }
    }

    ServerContext handler_;
    asio::io_context io_;
    std::optional<ShutdownNoticeSender> notice_;
    std::thread thread_;
    int client_ = -1;
    std::vector<std::string> seconds_;
    std::promise<std::string> ended_;
    // Has to stay below ended_, since members are initialised in declaration order and this one is
    // taken from that promise.
    std::future<std::string> ended_future_ = ended_.get_future();
};

ServerContext control_test_handler() {
    return ServerContext::with_owner_uid_and_environment(kControlTestPeerUid, std::nullopt, SubscriptionLimits{});
}

// The two commands each fail and give a block of three lines, and the empty line then ends the
// session with "%exit", which makes seven. The kill-server behind the empty line gets no block.
// The failing first command does not stop the second, whose block is numbered 2.
TEST(ControlConnection, RepliesInOrderFramedByGuardLinesUntilAnEmptyLine) {
    ServedControl control(control_test_handler());
    control.write("bogus-command\r\nattach-session -t nosuch\n\nkill-server\n");
    const auto lines = control.lines_until_closed();
    ASSERT_EQ(lines.size(), 7U) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "%begin T 1 1");
    EXPECT_TRUE(lines[1].starts_with("parse error: ")) << lines[1];
    EXPECT_EQ(lines[2], "%error T 1 1");
    EXPECT_EQ(lines[3], "%begin T 2 1");
    EXPECT_EQ(lines[5], "%error T 2 1");
    EXPECT_EQ(lines[6], "%exit");
    // Two guard lines per block, so entries 2 and 3 are the opening and closing guards of the
    // second block, which must carry the same time.
    ASSERT_EQ(control.seconds().size(), 4U);
    EXPECT_EQ(control.seconds()[2], control.seconds()[3]);
}

// The complete line gets its error block, while the unterminated rest is dropped: a second block
// would make more than four lines.
TEST(ControlConnection, EndOfInputRunsWhatIsPendingThenExits) {
    ServedControl control(control_test_handler());
    control.write("no-such-command-at-all\npartial line without a newline");
    control.end_input();
    const auto lines = control.lines_until_closed();
    ASSERT_EQ(lines.size(), 4U) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "%begin T 1 1");
    EXPECT_EQ(lines[2], "%error T 1 1");
    EXPECT_EQ(lines[3], "%exit");
}

TEST(ControlConnection, NotificationsAndTheShutdownExitLine) {
    ServedControl control(control_test_handler());
    // Notifications are addressed by pid through the registry, so one sent before registration
    // would find no client.
    control.wait_registered();
    run_async(send_control_notification_to(control.handler(), kControlTestPeerPid, "%sessions-changed"));
    run_async(send_control_notification_to(control.handler(), kControlTestPeerPid, "%window-add @1\n"));
    // Both written (each with exactly one newline) before the shutdown.
    EXPECT_EQ(control.read_until("%window-add @1\n"), "%sessions-changed\n%window-add @1\n");
    control.shut_server_down();
    const auto lines = control.lines_until_closed();
    EXPECT_EQ(lines, (std::vector<std::string>{"%exit server shutting down"}));
}

// The session "s" really exists, so the refusal comes from the access mode and not from a missing
// target. The empty line after the command ends the connection.
TEST(ControlConnection, ReadOnlyClientsKeepTheReadOnlyRules) {
    // The peer is another user with read-only access.
    auto other = ServerContext::with_owner_uid_and_environment(2, std::nullopt, SubscriptionLimits{});
    other.server_access().with([](ServerAccessStore& store) {
        ASSERT_TRUE(store.set_mode(kControlTestPeerUid, AccessMode::ReadOnly).has_value());
    });
    run_async([](ServerContext handler) -> asio::awaitable<void> {
        auto state = co_await handler.state().lock();
        // EXPECT and not ASSERT, because ASSERT contains a plain return, which a coroutine does
        // not allow.
        EXPECT_TRUE(state->sessions.create_session_with_base_index(*proto::SessionName::make("s"), {80, 24}, 0));
    }(other));
    ServedControl control(other);
    control.write("kill-session -t s\n\n");
    const auto lines = control.lines_until_closed();
    ASSERT_EQ(lines.size(), 4U) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "server error: client is read-only");
    EXPECT_EQ(lines[2], "%error T 1 1");
}

// Output is published through a channel that the test itself puts in as the pane's output, so no
// program has to run in the pane.
TEST(ControlConnection, AClientThatStopsReadingIsEndedTooFarBehind) {
    auto handler = control_test_handler();
    PaneOutputSender output = pane_output_channel();
    run_async([](ServerContext handler, PaneOutputSender output) -> asio::awaitable<void> {
        auto state = co_await handler.state().lock();
        EXPECT_TRUE(state->sessions.create_session_with_base_index(*proto::SessionName::make("s"), {80, 24}, 0));
        const auto pane = *state->sessions.session(*proto::SessionName::make("s"))->active_pane_id();
        state->pane_outputs[*proto::SessionName::make("s")].insert_or_assign(pane, output);
    }(handler, output));
    ServedControl control(handler);
    control.wait_registered();
    ASSERT_TRUE(run_async(set_control_session(handler, kControlTestPeerPid, *proto::SessionName::make("s"))));
    // Published while nobody reads, until the server gives up on the client:
    // at once, while the client still does not read.
    const std::vector<std::uint8_t> chunk(64 * 1024, 'x');
    bool kept = true;
    // Asks the registry once per MiB, which is every 16 chunks of 64 KiB, as each question takes
    // the lock. The bound of eight times the backlog limit ends the loop if the client is never
    // dropped.
    for (std::uint64_t sent = 0; kept && sent < 8 * kControlBacklogLimit; sent += chunk.size()) {
        output.send_for_generation(std::nullopt, chunk);
        if (sent % (1ULL << 20) == 0) kept = control.registered();
    }
    // The server thread may lag behind the publishing, so it gets at least another 20 seconds.
    // Reading must wait until this is over, as it would drain the backlog under test.
    for (int i = 0; kept && i < 4000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kept = control.registered();
    }
    ASSERT_FALSE(kept) << "the client that stopped reading was kept";
    // Reading again, it finds what was written before and then why it ended.
    const auto lines = control.lines_until_closed();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 40), "%exit too far behind");
    const auto ended = control.ended_within(std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    // Falling behind ends the connection with an error result, not with the "ok" of an orderly
    // end.
    EXPECT_NE(ended->find("too far behind"), std::string::npos) << *ended;
}

// A line may be as long as a request; past that, finished or not, the
// client is told why and ended at once, also while a line waits.
TEST(ControlConnection, ALineLongerThanARequestEndsTheClient) {
    // The command text before the filler is 18 characters long, so the line is exactly
    // kMaxControlLine. The "\r\n" added in the first case does not count towards the limit.
    const std::string at_limit = "set-buffer -b big " + std::string(kMaxControlLine - 18, 'x');
    const std::string over_limit(kMaxControlLine + 1, 'x');
    // In the last case wait-for blocks, so its block has a "%begin" but no closing guard when the
    // overlong line behind it ends the client.
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"at the limit", at_limit + "\r\n\n", {"%begin T 1 1", "%end T 1 1", "%exit"}},
        {"over it, unfinished", over_limit, {"%exit control line too long"}},
        {"over it, behind a waiting line", "wait-for never-signalled\n" + over_limit,
         {"%begin T 1 1", "%exit control line too long"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServedControl control(control_test_handler());
        control.write(c.input);
        EXPECT_EQ(control.lines_until_closed(), c.lines);
    }
}

// The text of a server error is split at newlines, with carriage returns and blank lines dropped
// and no "server error: " in front. Other kinds keep their full message on one line.
TEST(ControlConfigErrors, ServerErrorsLineByLineOtherErrorsWhole) {
    const auto server = config_error_lines(proto::ZenkError::server("first\r\n\nsecond"));
    EXPECT_EQ(server, (std::vector<std::string>{"%config-error first", "%config-error second"}));
    const auto other = config_error_lines(proto::ZenkError::message("bad option"));
    EXPECT_EQ(other, (std::vector<std::string>{"%config-error " + proto::ZenkError::message("bad option").message()}));
}

// The function takes the complete lines out of its argument and leaves "rest" there for the next
// read. Both "\r\n" and "\n" give an empty string that must be kept, because an empty line is what
// ends a control client.
TEST(ControlInputLines, CompleteLinesOnlyWithCarriageReturnsDropped) {
    std::string text = "a\r\nb\n\r\n\nrest";
    std::vector<std::uint8_t> pending(text.begin(), text.end());
    EXPECT_EQ(extract_complete_control_lines(pending), (std::vector<std::string>{"a", "b", "", ""}));
    EXPECT_EQ(std::string(pending.begin(), pending.end()), "rest");
}

}  // namespace
}  // namespace zenk::server::control
