// detach-client and suspend-client through the real binary, with several
// clients attached on pseudo-terminals; and every way an attached client
// ends, against every mode it can have open.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "e2e/attached_clients.hpp"
#include "zenk/proto/attach.hpp"

namespace zenk::e2e {
namespace {

using DetachClient = AttachedClients;

using SuspendClient = AttachedClients;

// -a keeps only the named client, whatever session the others are on.
TEST_F(DetachClient, AllOthersKeepsOnlyTheNamedClient) {
    new_session("a");
    new_session("b");
    PtyClient& kept = attach("a");
    PtyClient& same = attach("a");
    PtyClient& elsewhere = attach("b");
    auto detached = run({"detach-client", "-a", "-t", tty_of(kept)});
    EXPECT_EQ(detached.exit_code, 0) << detached.err;
    EXPECT_EQ(detached.out, "");
    EXPECT_TRUE(detached_from(same, "a"));
    EXPECT_TRUE(detached_from(elsewhere, "b"));
    EXPECT_EQ(run({"list-clients", "-F", "#{client_name}"}).out, tty_of(kept) + "\n");
    EXPECT_TRUE(kept.running());
}

// -s ends every client of the session and no other; a session without
// clients, or none at all, is not an error.
TEST_F(DetachClient, SessionDetachesAllItsClients) {
    new_session("a");
    new_session("b");
    PtyClient& one = attach("a");
    PtyClient& two = attach("a");
    PtyClient& other = attach("b");
    EXPECT_EQ(run({"detach-client", "-s", "a"}).exit_code, 0);
    EXPECT_TRUE(detached_from(one, "a"));
    EXPECT_TRUE(detached_from(two, "a"));
    EXPECT_EQ(run({"list-clients", "-F", "#{client_name}"}).out, tty_of(other) + "\n");
    for (const char* session : {"a", "nosuch"}) {
        auto nothing = run({"detach-client", "-s", session});
        EXPECT_EQ(nothing.exit_code, 0) << session << nothing.err;
    }
    EXPECT_TRUE(other.running());
}

// new-session -A -D on a session that exists detaches the clients already
// on it, as attach -d does, before the new client attaches; -X hangs them up.
TEST_F(DetachClient, NewSessionAttachingToAnExistingSessionDetachesTheOthers) {
    new_session("a");
    PtyClient& old = attach("a");
    PtyClient& taking = start_pty({"new-session", "-A", "-D", "-s", "a"}, {80, 24, "xterm-256color"});
    EXPECT_TRUE(detached_from(old, "a"));
    EXPECT_TRUE(wait_until([&] { return value_of(taking, "#{session_name}") == "a"; })) << run({"list-clients"}).out;
    EXPECT_EQ(run({"list-clients", "-F", "#{client_name}"}).out, tty_of(taking) + "\n");

    PtyClient& killing = start_pty({"new-session", "-A", "-X", "-s", "a"}, {80, 24, "xterm-256color"});
    const auto status = taking.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    EXPECT_TRUE(wait_until([&] { return value_of(killing, "#{session_name}") == "a"; })) << run({"list-clients"}).out;
    EXPECT_EQ(run({"list-sessions", "-F", "#{session_name}"}).out, "a\n") << "nothing created";
}

TEST_F(DetachClient, OneClientAndErrors) {
    new_session("a");
    EXPECT_EQ(run({"detach-client"}).err, "server error: detach-client requires an attached client\n");
    PtyClient& first = attach("a");
    PtyClient& second = attach("a");
    EXPECT_EQ(run({"detach-client"}).err, "server error: detach-client requires an unambiguous attached client\n");
    EXPECT_EQ(run({"detach-client", "-t", "/dev/nosuch"}).err, "server error: can't find client: /dev/nosuch\n");
    EXPECT_EQ(run({"detach-client", "-t", tty_of(first), "-s", "a"}).err,
              "server error: detach-client accepts -t or -s, not both\n");
    EXPECT_TRUE(first.running());

    // By its number as well as its terminal.
    EXPECT_EQ(run({"detach-client", "-t", std::to_string(second.pid())}).exit_code, 0);
    EXPECT_TRUE(detached_from(second, "a"));
    EXPECT_EQ(run({"detach-client"}).exit_code, 0) << "the only client left";
    EXPECT_TRUE(detached_from(first, "a"));
}

// -P makes the client hang itself up once its terminal is restored.
TEST_F(DetachClient, KillHangsUpTheClient) {
    new_session("a");
    PtyClient& client = attach("a");
    EXPECT_EQ(run({"detach-client", "-P", "-t", tty_of(client)}).exit_code, 0);
    const auto status = client.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    EXPECT_TRUE(client.terminal_cooked());
    EXPECT_FALSE(client.alternate_screen());
    EXPECT_EQ(run({"has-session", "-t", "a"}).exit_code, 0) << "the session stays";
}

// -E runs the command on the client's terminal in place of the attachment
// (and wins over -P); the session is the one the client was on.
TEST_F(DetachClient, ExecRunsTheCommandInTheClient) {
    new_session("a");
    PtyClient& client = attach("a");
    const std::string file = dir() + "/ran";
    auto detached = run({"detach-client", "-P", "-t", tty_of(client), "-E",
                         "echo \"ran on $(tty)\" > " + file + "; echo exec-done"});
    EXPECT_EQ(detached.exit_code, 0) << detached.err;
    EXPECT_TRUE(exited_with(client.wait_exit(), 0)) << client.output();
    auto ran = wait_for_file(file, ends_a_line);
    ASSERT_TRUE(ran) << client.output();
    EXPECT_TRUE(ran->starts_with("ran on " + tty_of(client))) << *ran;
    // On a screen of its own, after the attachment's own end.
    const std::string& out = client.output();
    const std::size_t stopped = out.find(std::string(kAttachLeave));
    const std::size_t ran_at = out.find("\x1b[?1049h\x1b[22;0;0texec-done\r\n\x1b[?1049l", stopped);
    EXPECT_NE(stopped, std::string::npos);
    EXPECT_NE(ran_at, std::string::npos) << testing::PrintToString(out.substr(stopped == std::string::npos ? 0 : stopped));
    EXPECT_FALSE(client.alternate_screen());
    EXPECT_TRUE(client.terminal_cooked());
}

// A control client is ended whatever -E and -P say.
TEST_F(DetachClient, ControlClientIsEnded) {
    new_session("a");
    PtyClient& control = start_pty({"-C", "attach", "-t", "a"});
    ASSERT_TRUE(becomes(control, "#{client_control_mode}", "1"));
    EXPECT_EQ(run({"detach-client", "-P", "-E", "true", "-t", std::to_string(control.pid())}).exit_code, 0);
    EXPECT_TRUE(exited_with(control.wait_exit(), 0)) << control.output();
    EXPECT_NE(control.output().find("%exit"), std::string::npos) << control.output();
    EXPECT_EQ(run({"list-clients"}).out, "");
}

// A session is fitted to the attaching client; when a smaller client
// leaves it (detaching, or switching to another session), it is fitted back
// to the client left on it, whose status line is its last row again.
TEST_F(DetachClient, TheClientLeftGetsTheSessionAtItsSizeAgain) {
    new_session("s");
    new_session("t");
    PtyClient& large = attach("s", 120, 40);
    const std::string size = "#{window_width}x#{window_height}";
    EXPECT_TRUE(lists({"display-message", "-p", "-t", "s:", size}, "120x39\n"));
    for (const bool switching : {false, true}) {
        PtyClient& small = attach("s", 80, 24);
        EXPECT_TRUE(lists({"display-message", "-p", "-t", "s:", size}, "80x23\n")) << "switching " << switching;
        if (switching) {
            ASSERT_EQ(run({"switch-client", "-c", tty_of(small), "-t", "t"}).exit_code, 0);
        } else {
            ASSERT_EQ(run({"detach-client", "-t", tty_of(small)}).exit_code, 0);
            EXPECT_TRUE(detached_from(small, "s"));
        }
        EXPECT_TRUE(lists({"display-message", "-p", "-t", "s:", size}, "120x39\n")) << "switching " << switching;
        EXPECT_TRUE(large.wait_for([&] { return large.rows().size() == 40 && shows_session(large, "s"); }))
            << "switching " << switching << "\n" << large.screen_text();
    }
}

// C-b d detaches the client it is typed on, whichever of the session's
// clients that is and whatever size it has; the other stays.
TEST_F(DetachClient, ThePrefixKeyDetachesTheClientItIsTypedOn) {
    new_session("s");
    PtyClient& large = attach("s", 120, 40);
    PtyClient& small = attach("s", 80, 24);
    const std::string size = "#{window_width}x#{window_height}";
    ASSERT_TRUE(lists({"display-message", "-p", "-t", "s:", size}, "80x23\n"));
    // Two literals: "\x02d" would be the one byte 0x2d.
    small.type("\x02" "d");
    EXPECT_TRUE(detached_from(small, "s"));
    EXPECT_TRUE(large.running());
    EXPECT_TRUE(lists({"display-message", "-p", "-t", "s:", size}, "120x39\n"));
    large.type("\x02" "d");
    EXPECT_TRUE(detached_from(large, "s"));
}

// The client is told to suspend itself and, once it answers that it is
// back, is redrawn. Before it stops, its terminal leaves the attachment's
// screen for the shell's; it comes back to it after. (Its process group here
// has no parent in the session, so the stop signal is discarded and it comes
// back at once.)
TEST_F(SuspendClient, SuspendsAndIsRedrawnWhenBack) {
    new_session("a");
    PtyClient& client = attach("a");
    client.type("echo before-suspend\r");
    ASSERT_TRUE(client.wait_for([&] { return has_row(client, "before-suspend"); })) << client.screen_text();

    const std::size_t mark = client.output().size();
    auto suspended = run({"suspend-client", "-t", tty_of(client)});
    EXPECT_EQ(suspended.exit_code, 0) << suspended.err;
    EXPECT_EQ(suspended.out, "");
    EXPECT_TRUE(client.wait_for([&] { return client.output().find("before-suspend", mark) != std::string::npos; }))
        << "redrawn";
    EXPECT_TRUE(becomes(client, "#{client_flags}", "attached,focused"));
    EXPECT_TRUE(client.running());
    EXPECT_TRUE(has_row(client, "before-suspend")) << client.screen_text();
    const std::size_t left = client.output().find("\x1b[?1049l", mark);
    ASSERT_NE(left, std::string::npos) << "the shell's screen while stopped";
    EXPECT_NE(client.output().find("\x1b[?1049h", left), std::string::npos);
    EXPECT_TRUE(client.alternate_screen());
}

TEST_F(SuspendClient, Errors) {
    new_session("a");
    EXPECT_EQ(run({"suspend-client"}).err, "server error: suspend-client requires an attached client\n");
    EXPECT_EQ(run({"suspend-client", "-t", "/dev/nosuch"}).err, "server error: can't find client: /dev/nosuch\n");
}

// A client attached over a raw connection: it types what it is told, keeps
// what it is shown as plain text, and ends by closing its socket with the
// server's output still unread, which the server reads as an error.
class RawAttachedClient {
public:
    explicit RawAttachedClient(RawClient connection) : connection_(std::move(connection)) {}

    ::testing::AssertionResult attach(const std::string& session) {
        proto::AttachSessionExt2Request request;
        request.target = *proto::SessionName::make(session);
        request.client_terminal.utf8 = true;
        request.client_size = TerminalSize{80, 24};
        auto answer = connection_.request(proto::Request::from(std::move(request)));
        if (!answer) return ::testing::AssertionFailure() << answer.error();
        if (answer->kind() != proto::ResponseKind::AttachSession) {
            return ::testing::AssertionFailure() << "answered " << answer->kind();
        }
        return ::testing::AssertionSuccess();
    }

    void type(std::string_view keys) {
        auto message = proto::attach::encode_attach_message(
            {proto::attach::Data{proto::Bytes(keys.begin(), keys.end())}});
        EXPECT_TRUE(message && connection_.write_bytes(proto::ByteView(message->data(), message->size())));
    }

    // The text drawn so far, escape sequences left out.
    const std::string& shown() {
        decoder_.push_bytes(bytes_of(connection_.read_bytes(1 << 20, 10ms)));
        for (;;) {
            auto next = decoder_.next_message();
            if (!next || !*next) break;
            if (const auto* data = std::get_if<proto::attach::Data>(&(*next)->value)) {
                append_text(std::string_view(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size()));
            }
        }
        return text_;
    }

    // Bytes the server sent that this client has not read.
    int unread() const {
        int pending = 0;
        return ::ioctl(connection_.fd(), FIONREAD, &pending) == 0 ? pending : 0;
    }

private:
    static proto::ByteView bytes_of(const std::string& bytes) {
        return proto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    // Drops CSI and OSC sequences and two-byte escapes (a sequence is taken
    // to come whole in one message).
    void append_text(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
                text_ += bytes[i];
                continue;
            }
            const char kind = bytes[++i];
            if (kind == '[') {
                while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7e)) ++i;
                ++i;
            } else if (kind == ']') {
                while (i + 1 < bytes.size() && bytes[i + 1] != '\x07' && bytes[i + 1] != '\x1b') ++i;
                ++i;
            }
        }
    }

    RawClient connection_;
    proto::attach::AttachFrameDecoder decoder_;
    std::string text_;
};

// The ways an attached client ends.
enum class Ending { Detached, Switched, Killed, HungUp, SocketError, SessionEnded, ServerEnded };

// Every mode a client can have open goes with the client, however it goes:
// its pane is left in no mode (the choosers put it in theirs), the server
// keeps no record of the client, a popup's job ends, and a client attached
// later types into the pane. Copy mode and clock mode belong to the pane
// and stay on it.
class ClientEndings : public AttachedClients, public ::testing::WithParamInterface<Ending> {
protected:
    void SetUp() override {
        AttachedClients::SetUp();
        prepare_server();
    }

    void prepare_server() {
        new_session("a");
        new_session("b");
        // choose-buffer opens only over a buffer; the labels of display-panes
        // stay until the test has ended their client.
        ASSERT_EQ(run({"set-buffer", "kept"}).exit_code, 0);
        ASSERT_EQ(run({"set", "-g", "display-panes-time", "600000"}).exit_code, 0);
    }

    std::string format_of(const std::string& target, const std::string& format) {
        std::string out = run({"display-message", "-p", "-t", target, format}).out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    bool client_listed(pid_t pid) {
        const std::string listing = "\n" + run({"list-clients", "-F", "#{client_pid}"}).out;
        return listing.find("\n" + std::to_string(pid) + "\n") != std::string::npos;
    }
};

struct ClientMode {
    const char* name;
    // Typed on the client, or run from the shell when empty.
    std::string keys;
    std::vector<std::string> command;
    // Once the mode is open: the pane's mode, or else the text the client is
    // shown (none for the popup, whose job writes its process id).
    std::string pane_mode;
    std::string shown;
    // Copy mode and clock mode are the pane's: they stay when the client
    // goes, and the shell command here leaves them.
    std::vector<std::string> left_by;
};

TEST_P(ClientEndings, TakeEveryModeOfTheClientDown) {
    const Ending ending = GetParam();
    const std::string job_file = dir() + "/popup-job";
    const ClientMode modes[] = {
        {"choose-tree", "\x02w", {}, "tree-mode", "", {}},
        {"choose-session", "\x02s", {}, "tree-mode", "", {}},
        {"choose-client", "\x02" "D", {}, "client-mode", "", {}},
        {"choose-buffer", "\x02=", {}, "buffer-mode", "", {}},
        {"command prompt", "\x02:display", {}, "", ":display", {}},
        {"confirmation", "\x02&", {}, "", "? (y/n)", {}},
        {"menu", "\x02<", {}, "", "New After", {}},
        {"popup", "", {"display-popup", "echo $$ > " + job_file + "; exec sleep 600"}, "", "", {}},
        {"display-panes", "\x02q", {}, "", "80x23", {}},
        {"copy mode", "\x02[", {}, "copy-mode", "", {"copy-mode", "-q", "-t", "a"}},
        {"clock mode", "\x02t", {}, "clock-mode", "", {"send-keys", "-t", "a", "C-c"}},
    };
    const bool pane_stays = ending != Ending::SessionEnded && ending != Ending::ServerEnded;
    PtyClient* later = nullptr;
    int round = 0;
    for (const ClientMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::string word = std::to_string(++round);
        ::unlink(job_file.c_str());
        std::optional<RawAttachedClient> raw;
        PtyClient* client = later;
        later = nullptr;
        pid_t pid = 0;
        if (ending == Ending::SocketError) {
            raw.emplace(connect(default_socket()));
            ASSERT_TRUE(raw->attach("a"));
            pid = ::getpid();
            ASSERT_TRUE(wait_until([&] { return client_listed(pid); }));
        } else {
            if (client == nullptr) client = &attach("a");
            pid = client->pid();
        }
        const auto screen = [&]() -> std::string {
            if (raw) return raw->shown();
            client->pump();
            return client->screen_text();
        };

        if (mode.command.empty()) {
            raw ? raw->type(mode.keys) : client->type(mode.keys);
        } else {
            const RunResult opened = run(mode.command);
            ASSERT_EQ(opened.exit_code, 0) << opened.err;
        }
        std::optional<pid_t> job;
        if (!mode.pane_mode.empty()) {
            ASSERT_TRUE(wait_until([&] { return format_of("a", "#{pane_mode}") == mode.pane_mode; }));
        } else if (!mode.shown.empty()) {
            ASSERT_TRUE(wait_until([&] { return screen().find(mode.shown) != std::string::npos; })) << screen();
        } else {
            const auto written = wait_for_file(job_file, ends_a_line);
            ASSERT_TRUE(written);
            job = static_cast<pid_t>(std::stol(*written));
        }

        switch (ending) {
            case Ending::Detached:
                ASSERT_EQ(run({"detach-client", "-t", tty_of(*client)}).exit_code, 0);
                break;
            case Ending::Switched:
                ASSERT_EQ(run({"switch-client", "-c", tty_of(*client), "-t", "b"}).exit_code, 0);
                break;
            case Ending::Killed: client->signal(SIGKILL); break;
            case Ending::HungUp: client->signal(SIGHUP); break;
            case Ending::SocketError:
                // Something more to draw, left unread by the client.
                ASSERT_EQ(run({"refresh-client"}).exit_code, 0);
                ASSERT_TRUE(wait_until([&] { return raw->unread() > 0; }));
                raw.reset();
                break;
            case Ending::SessionEnded: ASSERT_EQ(run({"kill-session", "-t", "a"}).exit_code, 0); break;
            case Ending::ServerEnded: ASSERT_EQ(run({"kill-server"}).exit_code, 0); break;
        }
        if (ending == Ending::Switched) {
            // The client goes on on the other session, and types into its pane.
            ASSERT_TRUE(becomes(*client, "#{session_name}", "b"));
            client->type("echo switched-" + word + "\r");
            ASSERT_TRUE(client->wait_for([&] { return has_row(*client, "switched-" + word); })) << client->screen_text();
            EXPECT_EQ(format_of("b", "#{pane_in_mode}"), "0");
            ASSERT_EQ(run({"detach-client", "-t", tty_of(*client)}).exit_code, 0);
        }
        if (client != nullptr) EXPECT_TRUE(client->wait_exit()) << "the client ended";
        if (job) {
            EXPECT_TRUE(wait_until([&] { return ::kill(*job, 0) != 0 && !exists("/proc/" + std::to_string(*job)); }))
                << "the popup's job outlived its client";
        }

        if (ending == Ending::ServerEnded) {
            ASSERT_TRUE(wait_until([&] { return !answers_handshake(default_socket()); }));
            prepare_server();
        } else {
            ASSERT_TRUE(wait_until([&] { return !client_listed(pid); })) << run({"list-clients"}).out;
        }
        if (ending == Ending::SessionEnded) new_session("a");
        if (pane_stays) {
            if (!mode.left_by.empty()) {
                EXPECT_EQ(format_of("a", "#{pane_mode}"), mode.pane_mode) << "the pane's own mode stays";
                ASSERT_EQ(run(mode.left_by).exit_code, 0);
            }
            std::string left;
            ASSERT_TRUE(wait_until([&] { return (left = format_of("a", "#{pane_in_mode}|#{window_name}")) == "0|sh"; }))
                << left;
        }
        // A client attached now types into the pane; it is the next round's.
        later = &attach("a");
        later->type("echo typed-" + word + "\r");
        ASSERT_TRUE(later->wait_for([&] { return has_row(*later, "typed-" + word); })) << later->screen_text();
        if (ending == Ending::SocketError) {
            // The next round's client is a raw one, alone on the server.
            ASSERT_EQ(run({"detach-client", "-t", tty_of(*later)}).exit_code, 0);
            ASSERT_TRUE(later->wait_exit());
            later = nullptr;
        }
    }
}

std::string ending_name(const ::testing::TestParamInfo<Ending>& info) {
    static constexpr const char* kNames[] = {"Detached", "Switched",     "Killed",     "HungUp",
                                             "SocketError", "SessionEnded", "ServerEnded"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ClientEndings,
                         ::testing::Values(Ending::Detached, Ending::Switched, Ending::Killed, Ending::HungUp,
                                           Ending::SocketError, Ending::SessionEnded, Ending::ServerEnded),
                         ending_name);

}  // namespace
}  // namespace zenk::e2e
