// What one client can make the server hold: sizes from outside never make a
// window or a client larger than the largest window (2000 columns by 1000
// rows), one answer's format output is never more than a frame, a repeat
// count is one a person could mean, a control client's input waits in its
// socket, buffer loads in flight share one limit, an answer its client does
// not read (a snapshot, a capture) holds little, what a burst of
// connections held goes back once it is over, a frame begun must be
// finished in time, and one user's connections can take neither every
// descriptor nor more than a share of memory for frames they never finish.
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "e2e/common.hpp"
#include "e2e/other_user.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::e2e {
namespace {

class SizeLimits : public ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        set_env("SHELL", "/bin/sh");
        auto made = run({"new-session", "-d", "-s", "a"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }

    std::string window_size(const std::string& target) {
        return run({"list-windows", "-t", target, "-F", "#{window_width}x#{window_height}"}).out;
    }
};

// A layout string's checksum (rotate right by one, add the byte).
std::uint16_t layout_checksum(std::string_view body) {
    std::uint16_t sum = 0;
    for (unsigned char byte : body) {
        sum = static_cast<std::uint16_t>((sum >> 1) + ((sum & 1) << 15));
        sum = static_cast<std::uint16_t>(sum + byte);
    }
    return sum;
}

// An attach-stream resize: tag 2, then columns and rows (16-bit, little
// endian).
std::string resize_message(std::uint16_t cols, std::uint16_t rows) {
    const char bytes[] = {2,
                          static_cast<char>(cols & 0xff),
                          static_cast<char>(cols >> 8),
                          static_cast<char>(rows & 0xff),
                          static_cast<char>(rows >> 8)};
    return std::string(bytes, sizeof bytes);
}

TEST_F(SizeLimits, CommandsClampWindowSizes) {
    auto resized = run({"resize-window", "-t", "a", "-x", "30000", "-y", "30000"});
    EXPECT_EQ(resized.exit_code, 0) << resized.err;
    EXPECT_EQ(window_size("a"), "2000x1000\n");
    EXPECT_EQ(run({"resize-window", "-t", "a", "-x", "120", "-y", "40"}).exit_code, 0);
    EXPECT_EQ(window_size("a"), "120x40\n") << "sizes within the limit are kept";

    auto made = run({"new-session", "-d", "-s", "big", "-x", "65535", "-y", "3000"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(window_size("big"), "2000x1000\n");
}

TEST_F(SizeLimits, LayoutLargerThanTheLargestWindowIsRefused) {
    const std::string body = "30000x30000,0,0,0";
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%04x", layout_checksum(body));
    const std::string before = window_size("a");
    auto applied = run({"select-layout", "-t", "a", std::string(checksum) + "," + body});
    EXPECT_NE(applied.exit_code, 0);
    EXPECT_EQ(window_size("a"), before);
}

// A raw attached client asks for 10000x10000 (the five bytes of one resize):
// it is shown as the largest window, and its window is sized to that less
// the status line.
TEST_F(SizeLimits, AttachedClientResizeIsClamped) {
    RawClient client = connect(default_socket());
    auto answer =
        client.request(proto::Request::make<proto::RequestKind::AttachSession>(*proto::SessionName::make("a")));
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->kind(), proto::ResponseKind::AttachSession);
    ASSERT_TRUE(client.write_bytes(resize_message(10000, 10000)));
    std::string sizes;
    EXPECT_TRUE(wait_until([&] {
        (void)client.read_bytes(1 << 20, 10ms);  // what it is shown: drained, not read
        sizes = run({"list-clients", "-F", "#{client_width}x#{client_height}"}).out + window_size("a");
        return sizes == "2000x1000\n2000x999\n";
    }, 60s)) << sizes;  // drawing a screen this large takes a while in the sanitized build
}

// The size an attach request brings for its client is clamped as well,
// before the window is fitted to it: the window takes the client's rows
// less its status line, as for a client resized to that size.
TEST_F(SizeLimits, AttachRequestClientSizeIsClamped) {
    RawClient client = connect(default_socket());
    proto::AttachSessionExt2Request attach;
    attach.target = *proto::SessionName::make("a");
    attach.client_size = TerminalSize{65535, 65535};
    auto answer = client.request(proto::Request::from(std::move(attach)));
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->kind(), proto::ResponseKind::AttachSession);
    std::string sizes;
    EXPECT_TRUE(wait_until([&] {
        (void)client.read_bytes(1 << 20, 10ms);
        sizes = run({"list-clients", "-F", "#{client_width}x#{client_height}"}).out + window_size("a");
        return sizes == "2000x1000\n2000x999\n";
    })) << sizes;
}

// A format that builds megabytes per pane stops at the first pane that
// takes the answer over the frame limit, and the answer says so.
TEST_F(SizeLimits, FormatOutputOfOneAnswerIsBounded) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(run({"split-window", "-d", "-t", "a"}).exit_code, 0);
    auto listed = run({"list-panes", "-t", "a", "-F", "#{s/ /#{p65535:v}/:#{p65535:v}}"});
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "server error: command output exceeds maximum 1048576 bytes\n");
    auto sessions = run({"list-sessions", "-F", "#{p65535:session_name}#{s/ /#{p65535:v}/:#{p65535:v}}"});
    EXPECT_EQ(sessions.err, "server error: command output exceeds maximum 1048576 bytes\n");
    // Within the limit nothing changes.
    auto small = run({"list-panes", "-t", "a", "-F", "#{p10:pane_index}|"});
    EXPECT_EQ(small.out, "0         |\n1         |\n2         |\n3         |\n") << small.err;
}

// A figure of a process's memory in kB, as /proc/PID/status gives it:
// "VmRSS" what it holds now, "VmHWM" the most it held.
std::uint64_t status_kb(pid_t pid, std::string_view field) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status").value_or(""));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

std::uint64_t resident_kb(pid_t pid) { return status_kb(pid, "VmRSS"); }

// Starts the count of the most a process holds again from what it holds now.
bool reset_peak_memory(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// A fixture whose tests measure the server's memory.
class MeasuredServer : public ZenkTest {
protected:
    // Has the sanitized server give freed memory back at once: kept in the
    // sanitizer's quarantine, it would count as memory the server holds.
    void free_memory_at_once() {
        const char* options = std::getenv("ASAN_OPTIONS");
        const std::string kept = options != nullptr ? options : "";
        set_env("ASAN_OPTIONS", kept + (kept.empty() ? "" : ":") + "quarantine_size_mb=0");
    }
};

class RequestBounds : public MeasuredServer {
protected:
    void SetUp() override {
        MeasuredServer::SetUp();
        set_env("SHELL", "/bin/sh");
        free_memory_at_once();
        auto made = run({"new-session", "-d", "-s", "a"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
};

// Repeat counts a person could not mean: the request is answered, the
// server's memory stays where it was, and while a long copy-mode repeat runs
// the server answers others.
TEST_F(RequestBounds, RepeatCountsAreBounded) {
    RawClient probe = connect(default_socket());
    const pid_t server = static_cast<pid_t>(probe.peer().pid);
    // A long history of lines holding "x" for the searches to walk.
    ASSERT_EQ(run({"set-option", "-g", "history-limit", "20000"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "h", "seq -f x%g 1 20000; exec sleep 600"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return run({"display-message", "-p", "-t", "h", "#{history_size}"}).out != "0\n"; }));
    ASSERT_EQ(run({"copy-mode", "-t", "h"}).exit_code, 0);
    const std::uint64_t before = resident_kb(server);

    const std::vector<std::string> commands[] = {
        {"send-keys", "-t", "a", "-N", "4294967295", "y"},
        {"send-keys", "-t", "h", "-X", "-N", "2000000000", "cursor-up"},
        {"send-keys", "-t", "h", "-X", "-N", "2000000000", "search-backward", "x"},
    };
    for (const auto& command : commands) {
        const RunResult sent = run(command);
        EXPECT_EQ(sent.exit_code, 0) << command.back() << ": " << sent.err;
    }
    // While one client's repeated search runs, another is answered.
    RawClient searching = connect(default_socket());
    proto::SendKeysExtRequest search;
    search.target = proto::PaneTarget{*proto::SessionName::make("h"), 0, 0};
    search.keys = {"search-forward", "x"};
    search.copy_mode = true;
    search.repeat_count = 2000000000;
    ASSERT_TRUE(searching.send(proto::Request::from(std::move(search))));
    EXPECT_EQ(run({"has-session", "-t", "a"}).exit_code, 0);
    auto searched = searching.read_response(60s);
    ASSERT_TRUE(searched) << searched.error();
    EXPECT_EQ(searched->kind(), proto::ResponseKind::SendKeys);
    EXPECT_LT(resident_kb(server), before + 20 * 1024) << "kB before: " << before;
    // Repeated keys beyond what one request may write are refused whole.
    const RunResult long_keys = run({"send-keys", "-t", "a", "-N", "10000", "-l", std::string(200, 'z')});
    EXPECT_EQ(long_keys.err, "server error: send-keys -N repeats 2000000 bytes; the most is 1048576\n");
}

// What the server holds for an attached view of the largest window (2000
// columns by 1000 rows): an attach stream that asks for 10000x10000 (its
// client is shown as much as fits), and an 80x24 client of a window made
// that large. Each view is drawn whole, the server's memory measured while
// it stays, then the stream closed.
TEST_F(RequestBounds, AViewOfTheLargestWindowCostsWhatItShowsAndIsGivenBack) {
    const struct {
        const char* why;
        TerminalSize client;
        bool window_made_large;
    } views[] = {
        {"a client asking for 10000x10000", {10000, 10000}, false},
        {"an 80x24 client of a window made 2000x1000", {80, 24}, true},
    };
    RawClient probe = connect(default_socket());
    const pid_t server = static_cast<pid_t>(probe.peer().pid);
    for (const auto& view : views) {
        SCOPED_TRACE(view.why);
        ASSERT_EQ(run({"resize-window", "-t", "a", "-x", "80", "-y", "24"}).exit_code, 0);
        const std::uint64_t before = resident_kb(server);
        std::uint64_t most = before;
        {
            RawClient client = connect(default_socket());
            proto::AttachSessionExt2Request attach;
            attach.target = *proto::SessionName::make("a");
            attach.client_size = view.client;
            auto answer = client.request(proto::Request::from(std::move(attach)));
            ASSERT_TRUE(answer) << answer.error();
            ASSERT_EQ(answer->kind(), proto::ResponseKind::AttachSession);
            if (view.window_made_large) {
                ASSERT_EQ(run({"resize-window", "-t", "a", "-x", "2000", "-y", "1000"}).exit_code, 0);
            }
            // Drawn for the window as it is now: its status line, its pane
            // and the cursor last.
            std::string tail;
            EXPECT_TRUE(wait_until([&] {
                tail += client.read_bytes(1 << 20, 10ms);
                most = std::max(most, resident_kb(server));
                if (tail.size() > 4096) tail.erase(0, tail.size() - 4096);
                return run({"list-windows", "-t", "a", "-F", "#{window_width}"}).out == "2000\n" &&
                       tail.find("\x1b[?25h") != std::string::npos;
            }, 60s));
            most = std::max(most, resident_kb(server));
        }
        EXPECT_LT(most, before + 40 * 1024) << "kB before: " << before;
        std::uint64_t after = 0;
        EXPECT_TRUE(wait_until([&] { return (after = resident_kb(server)) < before + 8 * 1024; }, 30s))
            << "kB before: " << before << ", after: " << after;
    }
}

// A control client sends far more than its lines can run: behind a line
// that waits for ever, 256 MiB of short command lines. What the server does
// not hold stays in the client's socket, and the server's memory stays where
// it was.
TEST_F(RequestBounds, ControlInputBehindAWaitingLineIsNotHeld) {
    RawClient control = connect(default_socket());
    const pid_t server = static_cast<pid_t>(control.peer().pid);
    auto started = control.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
    ASSERT_TRUE(started && started->kind() == proto::ResponseKind::ControlMode);
    ASSERT_TRUE(control.write_bytes("wait-for never-signalled\n"));
    std::string shown;
    ASSERT_TRUE(wait_until([&] {
        shown += control.read_bytes(65536, 100ms);
        return shown.find("%begin ") != std::string::npos;
    })) << shown;
    const std::uint64_t before = resident_kb(server);

    std::string lines;
    while (lines.size() < (1u << 20)) lines += "display-message x\n";
    constexpr std::uint64_t kInput = 256ULL << 20;
    std::uint64_t sent = 0;
    // The socket is full when a send is refused; it stays full across
    // another client's request only when the server has stopped reading it.
    int refused_in_a_row = 0;
    while (sent < kInput && refused_in_a_row < 3) {
        const std::size_t at = sent % lines.size();
        const ssize_t n = ::send(control.fd(), lines.data() + at, lines.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::uint64_t>(n);
            refused_in_a_row = 0;
            continue;
        }
        ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "send: " << std::strerror(errno);
        ++refused_in_a_row;
        ASSERT_EQ(run({"has-session", "-t", "a"}).exit_code, 0);
    }
    EXPECT_LT(resident_kb(server), before + 32 * 1024) << "kB before: " << before << "; bytes sent: " << sent;
}

// Three loads of a stream without end at once: together they never hold
// more than one load may (1 GiB), and each is refused.
TEST_F(RequestBounds, ConcurrentLoadsHoldNoMoreThanOneMay) {
    RawClient probe = connect(default_socket());
    const pid_t server = static_cast<pid_t>(probe.peer().pid);
    ASSERT_TRUE(reset_peak_memory(server));
    const std::uint64_t before = resident_kb(server);
    std::vector<RawClient> loads;
    for (int i = 0; i < 3; ++i) {
        loads.push_back(connect(default_socket()));
        const proto::LoadBufferRequest load{"/dev/zero", std::nullopt, std::nullopt, false};
        ASSERT_TRUE(loads.back().send(proto::Request::from(load)));
    }
    for (RawClient& load : loads) {
        auto answer = load.read_response(300s);
        ASSERT_TRUE(answer) << answer.error();
        ASSERT_EQ(answer->kind(), proto::ResponseKind::Error);
        EXPECT_TRUE(answer->get<proto::ResponseKind::Error>().error.message().starts_with(
            "server error: failed to read buffer file '/dev/zero': "))
            << answer->get<proto::ResponseKind::Error>().error.message();
    }
    constexpr std::uint64_t kOneLoadKb = 1024 * 1024;
    EXPECT_LT(status_kb(server, "VmHWM"), before + kOneLoadKb + 64 * 1024) << "kB before: " << before;
    EXPECT_EQ(run({"list-buffers"}).out, "");
}

// Bytes a client has been sent and not read yet.
std::size_t unread_bytes(const RawClient& client) {
    int waiting = 0;
    return ::ioctl(client.fd(), FIONREAD, &waiting) == 0 ? static_cast<std::size_t>(waiting) : 0;
}

// Connects `count` clients, every other one a read-only peer's, that each
// ask for answers in pieces, send the request `ask(read_only)` gives and
// read nothing; succeeds once more than `sent` bytes of every answer wait
// for its client, which may take the sanitized server a while.
::testing::AssertionResult ask_and_read_nothing(const std::string& socket, int count,
                                                const std::function<proto::Request(bool)>& ask, std::size_t sent,
                                                std::vector<RawClient>& clients) {
    for (int i = 0; i < count; ++i) {
        const bool read_only = i % 2 == 1;
        auto client = read_only ? RawClient::connect_as(socket, kOtherUser, kOtherUser) : RawClient::connect(socket);
        if (!client) return ::testing::AssertionFailure() << client.error();
        if (!client->send(handshake_request({"protocol.split_answers"})) || !client->send(ask(read_only))) {
            return ::testing::AssertionFailure() << "client " << i << " could not send";
        }
        clients.push_back(std::move(*client));
    }
    std::size_t begun = 0;
    const bool all = wait_until(
        [&] {
            begun = 0;
            for (const RawClient& client : clients) begun += unread_bytes(client) > sent ? 1 : 0;
            return begun == clients.size();
        },
        120s);
    if (!all) return ::testing::AssertionFailure() << begun << " of " << count << " answers begun";
    return ::testing::AssertionSuccess();
}

// Ten clients, five of them a read-only peer's, ask for the snapshot of a
// 2000 by 1000 pane of text in pieces (58 MB whole) and read none of it:
// each costs the server what it needs to make the rest as it is read, and
// the server answers others meanwhile.
TEST_F(RequestBounds, UnreadSnapshotsOfALargePaneHoldLittle) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "big", "-x", "2000", "-y", "1000",
                   "i=0; while [ $i -lt 1000 ]; do printf '%02000d' $i; i=$((i+1)); done; exec sleep 600"})
                  .exit_code,
              0);
    ASSERT_TRUE(wait_until([&] {
        return run({"capture-pane", "-p", "-t", "big", "-S", "999", "-E", "999"}).out.ends_with("0999\n");
    }));
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    ASSERT_TRUE(open_socket_to_others(dir(), socket_dir(), default_socket()));
    RawClient probe = connect(default_socket());
    const pid_t server = static_cast<pid_t>(probe.peer().pid);
    const std::uint64_t before = resident_kb(server);

    const proto::PaneTarget big{*proto::SessionName::make("big"), 0, 0};
    std::vector<RawClient> clients;
    // Every answer has begun: more than its first frame waits for its
    // client (the sanitized build takes a while over two million cells).
    EXPECT_TRUE(ask_and_read_nothing(
        default_socket(), 10,
        [&](bool read_only) {
            return read_only ? proto::Request::from(proto::PaneSnapshotRefRequest{
                                   proto::PaneTargetRef{proto::PaneTargetRef::Value(big)}})
                             : proto::Request::make<proto::RequestKind::PaneSnapshot>(big);
        },
        1048576, clients));
    const std::uint64_t held = resident_kb(server);
    EXPECT_LT(held, before + 64 * 1024) << "kB before: " << before;
    EXPECT_EQ(run({"has-session", "-t", "a"}).exit_code, 0);
}

// Twenty clients, half of them a read-only peer's, ask for the printed
// capture of a 12 MB history in pieces and read none of it: once its socket
// has taken what was rendered at once, each costs the server what it needs
// to make the rest as it is read (about a frame), not the capture, and the
// server answers others meanwhile.
TEST_F(RequestBounds, UnreadCapturesOfALongHistoryHoldLittle) {
    ASSERT_EQ(run({"set-option", "-g", "history-limit", "40000"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "long", "-x", "500", "-y", "10", "seq -f %0400g 1 30000; exec sleep 600"})
                  .exit_code,
              0);
    ASSERT_TRUE(wait_until(
        [&] {
            return run({"display-message", "-p", "-t", "long", "#{history_size}"}).out == "29991\n";
        },
        60s));
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    ASSERT_TRUE(open_socket_to_others(dir(), socket_dir(), default_socket()));
    RawClient probe = connect(default_socket());
    const pid_t server = static_cast<pid_t>(probe.peer().pid);
    const std::uint64_t before = resident_kb(server);

    proto::CapturePaneRequest capture;
    capture.target = proto::PaneTarget{*proto::SessionName::make("long"), 0, 0};
    capture.print = true;
    capture.start_is_absolute = true;
    // Every answer is past what the server rendered of it at once (4 MiB)
    // and a frame.
    std::vector<RawClient> clients;
    EXPECT_TRUE(ask_and_read_nothing(
        default_socket(), 20, [&](bool) { return proto::Request::from(capture); }, 5 * 1048576, clients));
    const std::uint64_t held = resident_kb(server);
    EXPECT_LT(held, before + 64 * 1024) << "kB before: " << before;
    EXPECT_EQ(run({"has-session", "-t", "a"}).exit_code, 0);
}

// The server under test is the optimized zenk: what a server gives back to
// the system is the C library's doing, and the sanitized build's allocator
// is another, which keeps what it frees for itself.
class ConnectionBursts : public MeasuredServer {
protected:
    void SetUp() override {
        MeasuredServer::SetUp();
        if (zenk_is_this_build()) GTEST_SKIP() << "measured against the optimized zenk (tests/CMakeLists.txt)";
        set_env("SHELL", "/bin/sh");
        ASSERT_EQ(run({"new-session", "-d", "-s", "a"}).exit_code, 0);
    }
};

// Two thousand connections send half a frame each and end together: once
// they have, the server gives back what they held, less about a page each
// (the socket reactor's record of each lies in it, kept for the next
// burst), and a second burst leaves it no larger.
TEST_F(ConnectionBursts, HeapFreedByABurstGoesBack) {
    constexpr int kConnections = 2000;
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // The server's share of connections for one user is a quarter of the
    // same limit.
    if (files.rlim_max < 4 * kConnections + 64) GTEST_SKIP() << "too few descriptors: " << files.rlim_max;
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, kConnections + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    RawClient probe = connect(default_socket());
    const pid_t server = static_cast<pid_t>(probe.peer().pid);
    const std::uint64_t before = resident_kb(server);
    // A header announcing 1000 bytes, and half of them.
    std::string half("\x5A\x01\xE8\x03\x00\x00", 6);
    half.append(500, 'x');
    for (int burst = 0; burst < 2; ++burst) {
        std::vector<RawClient> clients;
        for (int i = 0; i < kConnections; ++i) {
            auto client = RawClient::connect(default_socket());
            ASSERT_TRUE(client) << client.error();
            ASSERT_TRUE(client->write_bytes(half));
            clients.push_back(std::move(*client));
        }
        // A connection made after them is answered once they are all taken.
        EXPECT_TRUE(answers_handshake(default_socket()));
        const std::uint64_t held = resident_kb(server);
        EXPECT_GT(held, before + 16 * 1024) << "what a burst takes, in kB, from " << before;
        clients.clear();
        std::uint64_t after = 0;
        EXPECT_TRUE(wait_until([&] {
            after = resident_kb(server);
            return after < before + 12 * 1024;
        })) << "burst " << burst << ": kB before " << before << ", during " << held << ", after " << after;
    }
}

// The soft and hard limits on open descriptors of a process, as
// /proc/PID/limits shows them ("256 4096").
std::string descriptor_limits(pid_t pid) {
    std::istringstream limits(read_file("/proc/" + std::to_string(pid) + "/limits").value_or(""));
    std::string line;
    while (std::getline(limits, line)) {
        if (!line.starts_with("Max open files")) continue;
        std::istringstream fields(line.substr(std::string_view("Max open files").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return soft + " " + hard;
    }
    return "<none>";
}

class DescriptorLimits : public MeasuredServer {
protected:
    void SetUp() override {
        MeasuredServer::SetUp();
        set_env("SHELL", "/bin/sh");
    }

    // A server started by `new-session` under the given descriptor limits
    // ("soft:hard"); its process id.
    pid_t start_under_limits(const std::string& limits) {
        auto made = run_program("/usr/bin/prlimit",
                                {"--nofile=" + limits, zenk_binary(), "new-session", "-d", "-s", "a"});
        EXPECT_EQ(made.exit_code, 0) << made.err;
        auto client = RawClient::connect(default_socket());
        EXPECT_TRUE(client) << client.error();
        return client ? static_cast<pid_t>(client->peer().pid) : -1;
    }
};

// The server takes its hard limit; the programs in its panes get the limit
// it started with.
TEST_F(DescriptorLimits, ServerRaisesItsSoftLimitAndPanesKeepTheCallers) {
    const pid_t server = start_under_limits("256:4096");
    ASSERT_GT(server, 0);
    EXPECT_EQ(descriptor_limits(server), "4096 4096");
    const std::string pane = run({"list-panes", "-t", "a", "-F", "#{pane_pid}"}).out;
    ASSERT_FALSE(pane.empty());
    EXPECT_EQ(descriptor_limits(std::stoi(pane)), "256 4096");
}

// Another user opens connection after connection: past its share it is
// refused, and the owner still gets in.
TEST_F(DescriptorLimits, OneUserCannotTakeEveryDescriptor) {
    const pid_t server = start_under_limits("128:128");
    ASSERT_GT(server, 0);
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    ASSERT_TRUE(open_socket_to_others(dir(), socket_dir(), default_socket()));
    std::vector<RawClient> held;
    std::size_t refused = 0;
    std::size_t unanswered = 0;
    for (int i = 0; i < 160 && unanswered < 3; ++i) {
        auto client = RawClient::connect_as(default_socket(), kOtherUser, kOtherUser);
        if (!client) break;  // the listening queue is full
        // A refused connection is answered before anything is read from it,
        // so the handshake may not even go out.
        (void)client->send(handshake_request());
        auto answer = client->read_response(2s);
        if (answer && answer->kind() == proto::ResponseKind::Handshake) {
            held.push_back(std::move(*client));
        } else if (answer && answer->kind() == proto::ResponseKind::Error) {
            EXPECT_EQ(answer->get<proto::ResponseKind::Error>().error.message(), "server error: too many connections");
            ++refused;
        } else {
            ++unanswered;  // no descriptor left to accept it with
        }
    }
    EXPECT_LT(held.size(), 64u);
    EXPECT_GT(refused, 0u);
    EXPECT_TRUE(answers_handshake(default_socket()));
    EXPECT_EQ(run({"has-session", "-t", "a"}).exit_code, 0);
    // Once the other user lets go, its connections are counted down again.
    held.clear();
    EXPECT_TRUE(wait_until([&] {
        auto again = RawClient::connect_as(default_socket(), kOtherUser, kOtherUser);
        if (!again) return false;
        auto answer = again->request(handshake_request());
        return answer && answer->kind() == proto::ResponseKind::Handshake;
    }));
}

// A frame begun and never finished: the server gives up on it and closes,
// saying why.
TEST_F(DescriptorLimits, IncompleteFrameHasADeadline) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "a"}).exit_code, 0);
    RawClient client = connect(default_socket());
    ASSERT_TRUE(client.write_bytes(std::string("\x5A\x01\x00\x00\x10", 5)));  // a header, cut short
    auto answer = client.read_response(60s);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->kind(), proto::ResponseKind::Error);
    EXPECT_EQ(answer->get<proto::ResponseKind::Error>().error.message(), "server error: incomplete frame timed out");
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(answers_handshake(default_socket()));
}

// Another user begins a megabyte frame on connection after connection and
// finishes none: past its share of held input its connections are closed,
// the server's memory stays within that share, and the owner still gets in.
TEST_F(DescriptorLimits, HeldPartialFramesCountAgainstTheUsersShare) {
    free_memory_at_once();
    const pid_t server = start_under_limits("4096:4096");
    ASSERT_GT(server, 0);
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    ASSERT_TRUE(open_socket_to_others(dir(), socket_dir(), default_socket()));
    const std::uint64_t before = resident_kb(server);
    // A header announcing a payload of 1 MiB, then all of it but one byte.
    std::string held("\x5A\x01\x00\x00\x10\x00", 6);
    held.append(1048575, 'x');
    std::vector<RawClient> clients;
    std::size_t refused = 0;
    for (int i = 0; i < 150; ++i) {
        auto client = RawClient::connect_as(default_socket(), kOtherUser, kOtherUser);
        ASSERT_TRUE(client) << client.error();
        if (!client->write_bytes(held)) {
            ++refused;
            continue;
        }
        clients.push_back(std::move(*client));
    }
    const std::uint64_t after = resident_kb(server);
    EXPECT_GT(refused, 0u);
    EXPECT_LT(after, before + 100 * 1024) << "kB before: " << before;
    EXPECT_EQ(run({"has-session", "-t", "a"}).exit_code, 0);
}

}  // namespace
}  // namespace zenk::e2e
