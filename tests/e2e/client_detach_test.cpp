// detach-client and suspend-client through the real binary, with several
// clients attached on pseudo-terminals.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "e2e/attached_clients.hpp"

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

}  // namespace
}  // namespace zenk::e2e
