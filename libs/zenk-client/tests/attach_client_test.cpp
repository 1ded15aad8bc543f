/*
 * Runs the attach client on its own thread, or in a forked child for the signal test, between a
 * pseudo-terminal and a socket pair. The tests play both neighbours: they write server messages to
 * one end of the socket and type on the master side of the terminal. A reader thread collects what
 * the client draws, while next_message() decodes what it sends. Most tests first wait for the
 * opening resize, which shows that the client is attached, then end the stream and check the
 * result and the terminal's attributes.
 */
#include "zenk/client/attach_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "fake_server.hpp"
#include "zenk/client/raw_terminal.hpp"
#include "zenk/proto/attach.hpp"
#include "zenk/pty/pty_pair.hpp"

namespace zenk::client {
namespace {

namespace wire = proto::attach;
using namespace std::chrono_literals;

// An upper bound rather than a delay: the waits return as soon as their condition holds, so the
// full time is spent only when something is wrong.
constexpr auto kDeadline = 10s;

proto::Bytes attach_encoded(const wire::AttachMessage& message) { return *wire::encode_attach_message(message); }

proto::Bytes attach_data(std::string_view text) {
    return attach_encoded({wire::Data{proto::Bytes(text.begin(), text.end())}});
}

// Demands that both line editing and echo are off; a terminal with just one of them cleared does
// not count as raw.
bool attach_is_raw(int fd) {
    termios now{};
    ::tcgetattr(fd, &now);
    return (now.c_lflag & (ICANON | ECHO)) == 0;
}

// The terminal (a pseudo-terminal whose master the test reads and types
// on) and the server end of the attach stream.
struct AttachClientTest : ::testing::Test {
    // The fixture keeps its slave descriptor open for the whole test, so the attributes can still
    // be read after the client has ended and the master does not report a hang-up early.
    pty::PtyPair pty = *pty::open_pty_pair();
    int server = -1;
    pty::UniqueFd client_end;
    wire::AttachFrameDecoder from_client;
    // Also used as a brake: a test that holds it stops the reader thread at its next append, and
    // the terminal then fills up.
    std::mutex shown_mutex;
    std::string shown;  // everything the client wrote to the terminal
    std::thread terminal_reader;

    void SetUp() override {
        ::setenv("TERM", "xterm-256color", 1);
        // Set before any client starts, because the first resize message is expected to carry
        // exactly 80x24.
        ASSERT_TRUE(pty::set_window_size(pty.master.fd(), 80, 24));
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        server = pair[0];
        client_end.reset(pair[1]);
        terminal_reader = std::thread([this, master = pty.master.fd()] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(shown_mutex);
                shown.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }

    void TearDown() override {
        if (server >= 0) ::close(server);
        // The master reads EIO once no slave descriptor is left.
        pty.slave = pty::PtySlave(pty::UniqueFd());
        // Has to come after the slave is dropped, as the reader would otherwise stay blocked in
        // read() and the join would never return.
        terminal_reader.join();
    }

    // client_end is moved on the new thread, not here, so it must not be refilled before the
    // client has finished. The future comes from std::async, so destroying it waits for the
    // client: a test that leaves early still blocks until the attach ends.
    std::future<ClientResult<void>> start(proto::Bytes initial = {}) {
        return std::async(std::launch::async, [this, initial = std::move(initial)]() mutable {
            return attach::attach_terminal_with_initial_bytes(std::move(client_end), std::move(initial),
                                                              {pty.slave.fd(), pty.slave.fd()});
        });
    }

    // Returns a copy, so callers can search it without holding the mutex.
    std::string terminal_output() {
        std::lock_guard lock(shown_mutex);
        return shown;
    }

    // Searches everything collected so far, so text drawn before the call counts too.
    bool wait_for_output(std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (terminal_output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The next message the client sent, within the deadline.
    std::optional<wire::AttachMessage> next_message() {
        // One deadline covers the whole call: a frame that arrives in pieces does not get fresh
        // time for each piece.
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        for (;;) {
            // Asks the decoder before the socket, since one recv may have brought several
            // messages.
            auto next = from_client.next_message();
            // An empty success means the frame is still incomplete and more bytes are needed. A
            // decoding error ends the call with nothing, just as a timeout or a closed stream
            // does.
            if (!next || *next) return next ? std::move(*next) : std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd readable{server, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            std::uint8_t chunk[4096];
            const ssize_t n = ::recv(server, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            from_client.push_bytes(proto::ByteView(chunk, static_cast<std::size_t>(n)));
        }
    }

    // Skips anything else until a message of kind T arrives.
    template <class T>
    std::optional<T> next_of() {
        // Each skipped message starts a new deadline, so the total wait can exceed kDeadline while
        // other messages keep coming.
        while (auto message = next_message()) {
            if (auto* wanted = std::get_if<T>(&message->value)) return *wanted;
        }
        return std::nullopt;
    }

    // A failed ASSERT returns only from this helper; the calling test records the failure and
    // carries on.
    void send(const proto::Bytes& bytes) { ASSERT_TRUE(testing::write_all(server, bytes)); }

    void type(std::string_view keys) {
        ASSERT_EQ(::write(pty.master.fd(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
};

TEST_F(AttachClientTest, SizeGoesFirstThenOutputAndKeystrokesFlowUntilTheServerEnds) {
    auto attached = start(attach_data("hello "));
    auto first = next_message();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, wire::AttachMessage::Value(wire::Resize{TerminalSize{80, 24}}));
    EXPECT_TRUE(wait_for_output("hello ")) << "the bytes behind the answer are drawn first";
    EXPECT_TRUE(attach_is_raw(pty.slave.fd()));

    type("ls\r");
    std::string typed;
    // The terminal may hand over the keys one at a time or together, so the bytes are joined until
    // all three are there.
    while (typed.size() < 3) {
        auto keys = next_of<wire::Data>();
        ASSERT_TRUE(keys) << "typed bytes go out as data: keystroke messages would be acknowledged one by one";
        typed.append(keys->bytes.begin(), keys->bytes.end());
    }
    EXPECT_EQ(typed, "ls\r") << "raw mode: no echo, no line editing, carriage return kept";

    // The escape sequence at the end, which leaves the alternate screen, is what makes the
    // following end of stream a regular one; without it the attach fails, as a later test shows.
    send(attach_data("world\x1b[?1049l"));
    ::shutdown(server, SHUT_WR);
    ASSERT_EQ(attached.wait_for(kDeadline), std::future_status::ready);
    auto result = attached.get();
    EXPECT_TRUE(result) << result.error().message();
    EXPECT_FALSE(attach_is_raw(pty.slave.fd())) << "the saved attributes are back";
    EXPECT_TRUE(wait_for_output("world\x1b[?1049l"));
    // Resetting the cursor colour serves as the mark of the fallback here, as the server's data
    // does not contain it.
    EXPECT_EQ(terminal_output().find("\x1b]112\x07"), std::string::npos) << "no fallback after the server's stop";
}

// The server closes the stream right after its stop sequence. A key sent in
// between meets a closed socket; the attachment is over all the same, and
// ends without an error even when the client draws the stop only later.
TEST_F(AttachClientTest, AKeyTypedAsTheServerEndsIsNoError) {
    auto attached = start();
    ASSERT_TRUE(next_of<wire::Resize>());
    {
        // The terminal is not read meanwhile, so the client's drawing waits
        // behind the full terminal and sees the stop only after the key.
        std::unique_lock hold(shown_mutex);
        // Far more than a terminal buffers, so with the reader held the client cannot finish
        // drawing.
        send(attach_data(std::string(150 * 1024, 'x')));
        send(attach_data("\x1b[?1049l"));
        ::shutdown(server, SHUT_RDWR);
        type("k");
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        // Starts at 1 so that an ioctl that fails throughout is not mistaken for a key that was
        // read.
        int pending = 1;
        // FIONREAD counts input still unread on the slave; it falls to 0 once the client has taken
        // the key.
        while ((::ioctl(pty.slave.fd(), FIONREAD, &pending) != 0 || pending > 0) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(pending, 0) << "the client never read the key";
    }
    // The block above has released the mutex by now. Waiting with it held would stall, since the
    // client cannot draw the rest until the reader drains the terminal.
    ASSERT_EQ(attached.wait_for(kDeadline), std::future_status::ready);
    auto result = attached.get();
    EXPECT_TRUE(result) << result.error().message();
    EXPECT_TRUE(wait_for_output("\x1b[?1049l"));
}

TEST_F(AttachClientTest, StreamClosedWithoutStopSequenceFailsAndWritesTheFallback) {
    auto attached = start();
    ASSERT_TRUE(next_of<wire::Resize>());
    send(attach_data("partial"));
    ::shutdown(server, SHUT_RDWR);
    ASSERT_EQ(attached.wait_for(kDeadline), std::future_status::ready);
    auto result = attached.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "i/o error: attach stream closed before attach-stop sequence");
    // An i/o error (the command exits 1), of a stream that ended too soon.
    ASSERT_EQ(result.error().kind(), ClientError::Kind::Io);
    EXPECT_EQ(result.error().io_error().kind(), ipc::IoErrorKind::UnexpectedEof);
    // The expected text is computed for the same TERM value that SetUp() puts in the environment.
    EXPECT_TRUE(wait_for_output(terminal::fallback_attach_stop_sequence("xterm-256color")));
    EXPECT_FALSE(attach_is_raw(pty.slave.fd()));
}

TEST_F(AttachClientTest, MessagesOnlyAClientSendsAreProtocolErrors) {
    const struct {
        wire::AttachMessage message;
        const char* kind;
    } cases[] = {
        {{wire::Keystroke{{'x'}}}, "keystroke"},
        {{wire::Resize{TerminalSize{1, 1}}}, "resize"},
        {{wire::Unlock{}}, "unlock"},
    };
    for (const auto& c : cases) {
        // The message travels as initial bytes, so the client has to fail on it while the server
        // end stays open and silent.
        auto attached = start(attach_encoded(c.message));
        ASSERT_EQ(attached.wait_for(kDeadline), std::future_status::ready);
        auto result = attached.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), std::string("protocol error: failed to decode frame payload: received "
                                                        "unexpected ") +
                                                c.kind + " message from attach stream");
        // A fresh stream for the next case.
        ::close(server);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        server = pair[0];
        client_end.reset(pair[1]);
        from_client = wire::AttachFrameDecoder();
    }
}

TEST_F(AttachClientTest, ResizeSendsTheNewSizeAndNeverAZeroOne) {
    auto attached = start();
    ASSERT_TRUE(next_of<wire::Resize>());
    // A size with one zero dimension must be skipped altogether, not sent with the zero replaced.
    ASSERT_TRUE(pty::set_window_size(pty.master.fd(), 100, 0));
    ::kill(::getpid(), SIGWINCH);
    ASSERT_TRUE(pty::set_window_size(pty.master.fd(), 120, 40));
    ::kill(::getpid(), SIGWINCH);
    // Had the client sent the 100x0 size, it would arrive first, be returned here and fail the
    // comparison.
    auto resized = next_of<wire::Resize>();
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->size, (TerminalSize{120, 40}));
    // No escape sequence this time: the exit notice alone also counts as a proper stop, as the
    // successful result below requires.
    send(attach_data("[exited]\r\n"));
    // Only our sending side ends: both signals may have found the final
    // size, and the client's second resize must not meet a closed socket.
    ::shutdown(server, SHUT_WR);
    ASSERT_EQ(attached.wait_for(kDeadline), std::future_status::ready);
    auto result = attached.get();
    EXPECT_TRUE(result) << result.error().message();
}

TEST_F(AttachClientTest, LockRunsTheCommandOnTheCookedTerminalThenUnlocks) {
    testing::TempDir dir;
    // The command leaves its verdict in this file. The blank before icanon in its grep matters,
    // because stty prints "-icanon" when line editing is off and that must not match.
    const std::string seen = dir.path() + "/seen";
    auto attached = start();
    ASSERT_TRUE(next_of<wire::Resize>());
    // The command reports whether it ran with the terminal's own attributes.
    send(attach_encoded({wire::Lock{"stty -a | grep -q -- ' icanon' && echo cooked > " + seen}}));
    // The unlock is sent after the command has finished, so the file can be read right away
    // without polling.
    ASSERT_TRUE(next_of<wire::Unlock>());
    EXPECT_EQ(std::system(("grep -q cooked " + seen).c_str()), 0);
    EXPECT_TRUE(attach_is_raw(pty.slave.fd())) << "raw again after the command";
    // This check and the next search the whole output, so they prove that both sequences were
    // written but not in which order.
    EXPECT_TRUE(wait_for_output("\x1b[?1049h\x1b[22;0;0t"));
    EXPECT_TRUE(wait_for_output("\x1b[?1049l\x1b[23;0;0t"));

    send(attach_data("after\x1b[?1049l"));
    ::shutdown(server, SHUT_RDWR);
    ASSERT_EQ(attached.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(attached.get());
    EXPECT_TRUE(wait_for_output("after"));
}

TEST_F(AttachClientTest, DetachExecRunsTheCommandAndEndsTheAttach) {
    testing::TempDir dir;
    const std::string ran = dir.path() + "/ran";
    auto attached = start();
    ASSERT_TRUE(next_of<wire::Resize>());
    wire::AttachShellCommand command{"echo gone > " + ran, "/bin/sh", "/"};
    // The stop sequence goes ahead of the command, so the screen is already given back when the
    // command runs.
    send(attach_data("\x1b[?1049l[detached (from session s)]\r\n"));
    send(*wire::encode_structured_message(wire::AttachTag::DetachExecShellCommand, command));
    // The server end is still open here; the exec message itself has to end the attach, not a
    // closed stream.
    ASSERT_EQ(attached.wait_for(kDeadline), std::future_status::ready);
    auto result = attached.get();
    EXPECT_TRUE(result) << result.error().message();
    // No wait is needed: the client returns only after the command has run, so the file must exist
    // by now.
    EXPECT_EQ(std::system(("grep -q gone " + ran).c_str()), 0);
    EXPECT_FALSE(attach_is_raw(pty.slave.fd()));
}

// A signal that ends the client while attached leaves the terminal as it
// was before (and the screen reset, since the server never stopped it).
TEST_F(AttachClientTest, TerminatingSignalsRestoreTheTerminal) {
    // The client runs in a forked child because each of these signals is meant to kill it, which
    // would otherwise take the test program along.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(sig));
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // The child inherits this descriptor and both processes share one terminal, so the parent
        // can watch its attributes change.
        const int slave = pty.slave.fd();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pair[0]);
            // Ignored signals stay ignored across fork, for example SIGHUP under nohup. Resetting
            // them makes sure the signal can really end the child.
            for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(s, SIG_DFL);
            // Should the call return, the _exit(0) after it yields a normal exit status, which the
            // signal check in the parent rejects. It also keeps the child from running the test
            // program's own cleanup.
            attach::attach_terminal_with_initial_bytes(pty::UniqueFd(pair[1]), {}, {slave, slave});
            ::_exit(0);
        }
        ::close(pair[1]);
        {
            wire::AttachFrameDecoder decoder;
            pollfd readable{pair[0], POLLIN, 0};
            // Without this wait the signal could strike before the client has changed the
            // terminal, and the test would prove nothing.
            ASSERT_EQ(::poll(&readable, 1, 10000), 1) << "the client sends its size once attached";
        }
        ASSERT_TRUE(attach_is_raw(slave));
        // Remembers where the output stood, so the search further down accepts only a fallback
        // written after the signal.
        const std::size_t before = terminal_output().size();
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Restoring the terminal and then exiting with a code would not pass; the child has to die
        // of the very signal it was sent.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(attach_is_raw(slave));
        ASSERT_TRUE(wait_for_output(terminal::fallback_attach_stop_sequence("xterm-256color")));
        EXPECT_NE(terminal_output().find(terminal::fallback_attach_stop_sequence("xterm-256color"), before),
                  std::string::npos);
        ::close(pair[0]);
        // Emptied so that this round's fallback cannot satisfy the wait of the next one.
        std::lock_guard lock(shown_mutex);
        shown.clear();
    }
}

}  // namespace
}  // namespace zenk::client
