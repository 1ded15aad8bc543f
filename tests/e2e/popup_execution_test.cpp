// display-popup run from another process over one attached client: the box
// and its job's output, closing on the job's exit as asked, -C, a popup
// replaced by another (whose job is hung up), a popup whose client leaves,
// typing into a program that does not read, and read-only requesters.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "e2e/attached_clients.hpp"
#include "e2e/other_user.hpp"
#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

class PopupExecution : public AttachedClients {
protected:
    static bool popup_shows(const PtyClient& client, std::string_view text) {
        return client.screen_text().find(text) != std::string::npos;
    }

    // The number a job wrote into `path`, once it is there.
    std::optional<pid_t> pid_written_to(const std::string& path) {
        std::optional<pid_t> pid;
        wait_until([&] {
            std::ifstream in(path);
            long value = 0;
            if (in >> value && value > 0) pid = static_cast<pid_t>(value);
            return pid.has_value();
        });
        return pid;
    }

    // The process has ended and been reaped.
    bool gone(pid_t pid) {
        return wait_until([&] { return ::kill(pid, 0) != 0 && !exists("/proc/" + std::to_string(pid)); });
    }

    pid_t server_pid() { return static_cast<pid_t>(connect(default_socket()).peer().pid); }

    // What the server has open besides sockets (the command line's
    // connections come and go with every command), one line per
    // descriptor.
    static std::vector<std::string> descriptors_besides_sockets(pid_t server) {
        std::vector<std::string> open;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd", ec)) {
            std::error_code unread;
            const std::string target = std::filesystem::read_symlink(entry.path(), unread).string();
            if (!unread && !target.starts_with("socket:")) open.push_back(target);
        }
        std::sort(open.begin(), open.end());
        return open;
    }
};

TEST_F(PopupExecution, AJobsOutputInACentredBoxThatClosesWhenItExits) {
    new_session("s");
    PtyClient& client = attach("s");
    // The job ends when the test says so, not after a time a loaded machine
    // could miss the box in.
    const std::string go = dir() + "/popup-may-exit";
    auto shown = run({"display-popup", "-E", "printf hi; while [ ! -e " + go + " ]; do sleep 0.05; done"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    // Half the client each way, 40 by 12, centred: columns 19 to 58, rows 5
    // to 16; the job's output starts in the box's first content cell.
    ASSERT_TRUE(client.wait_for([&] {
        const auto rows = client.rows();
        return rows.size() == 24 && rows[6].find("│hi") != std::string::npos;
    })) << client.screen_text();
    const auto rows = client.rows();
    EXPECT_EQ(rows[5].find("┌"), 19u) << rows[5];
    EXPECT_NE(rows[16].find("└"), std::string::npos) << rows[16];
    EXPECT_EQ(rows[4].find("┌"), std::string::npos);
    // Gone once the job has exited.
    std::ofstream{go};
    EXPECT_TRUE(client.wait_for([&] { return !popup_shows(client, "│hi"); })) << client.screen_text();
    EXPECT_FALSE(popup_shows(client, "┌"));
}

// The client's terminal shrinks below an open popup and grows again: the
// box is fitted into the terminal rather than drawn over its edges, its
// job's terminal follows the box, and the popup grows back to the size it
// asked for.
TEST_F(PopupExecution, APopupIsFittedIntoAClientThatShrinksAndGrowsBack) {
    new_session("s");
    PtyClient& client = attach("s");
    auto shown = run({"display-popup", "-w", "60", "-h", "12", "-E",
                      "trap 'stty size' WINCH; stty size; while :; do sleep 0.05; done"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    const auto count = [&](std::string_view text) {
        std::size_t n = 0;
        for (const auto& row : client.rows()) n += row.find(text) != std::string::npos;
        return n;
    };
    ASSERT_TRUE(client.wait_for([&] { return count("│10 58") == 1; })) << client.screen_text();

    client.resize(50, 15);
    ASSERT_TRUE(client.wait_for([&] { return count("│10 48") == 1; })) << client.screen_text();
    const auto rows = client.rows();
    const auto top = std::find_if(rows.begin(), rows.end(),
                                  [](const std::string& row) { return row.find("┌") != std::string::npos; });
    ASSERT_NE(top, rows.end()) << client.screen_text();
    EXPECT_TRUE(top->starts_with("┌") && top->ends_with("┐")) << client.screen_text();

    client.resize(80, 24);
    EXPECT_TRUE(client.wait_for([&] { return count("│10 58") == 2; })) << client.screen_text();
}

// A pane in clock mode beside the popup draws its clock each second: the
// popup stays drawn over it rather than being cut where the clock's pane is.
TEST_F(PopupExecution, APopupStaysOverAClockTickingUnderIt) {
    new_session("s");
    ASSERT_EQ(run({"split-window", "-h", "-d", "-t", "s:0.0"}).exit_code, 0);
    PtyClient& client = attach("s");
    const std::string go = dir() + "/popup-may-exit";
    ASSERT_EQ(run({"display-popup", "-E", "printf hi; while [ ! -e " + go + " ]; do sleep 0.05; done"}).exit_code, 0);
    // 40 by 12 from column 19: its left half is over the clock's pane.
    const auto intact = [&] {
        const auto rows = client.rows();
        return rows.size() == 24 && rows[5].find("┌") == 19 && rows[6].find("│hi") == 19;
    };
    ASSERT_TRUE(client.wait_for(intact)) << client.screen_text();
    // The clock (its blue) is drawn, and ticks, after the popup was drawn.
    const std::size_t before = client.output().size();
    ASSERT_EQ(run({"clock-mode", "-t", "s:0.0"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("\x1b[44m", before) != std::string::npos; }))
        << client.screen_text();
    EXPECT_TRUE(client.wait_for(intact)) << client.screen_text();
    std::ofstream{go};
}

// A popup's job that asks its terminal for the device attributes reads the
// answer.
TEST_F(PopupExecution, AJobReadsTheAnswerToItsQuery) {
    new_session("s");
    PtyClient& client = attach("s");
    const std::string out = dir() + "/answer";
    auto shown = run({"display-popup", "-E",
                      "stty raw -echo; printf '\\033[c'; head -c 7 > " + out + ".part && mv " + out + ".part " + out});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    auto answer = wait_for_file(out);
    ASSERT_TRUE(answer) << "no answer came; " << client.screen_text();
    EXPECT_EQ(*answer, "\x1b[?1;2c");
}

// A paste typed into a popup reaches its job as text, and between the
// markers only once the job has turned bracketed paste on.
TEST_F(PopupExecution, APasteReachesTheJobWithTheMarkersItAskedFor) {
    new_session("s");
    PtyClient& client = attach("s");
    const std::string out = dir() + "/pasted";
    auto shown = run({"display-popup", "-E",
                      "stty raw -echo; printf ready; head -c 2 > " + out + ".1; printf '\\033[?2004hmarked'; "
                      "head -c 14 > " + out + ".2; mv " + out + ".2 " + out});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "ready"); })) << client.screen_text();
    client.type("\x1b[200~ab\x1b[201~");
    auto plain = wait_for_file(out + ".1", [](const std::string& text) { return text.size() >= 2; });
    ASSERT_TRUE(plain) << client.screen_text();
    EXPECT_EQ(*plain, "ab");
    ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "marked"); })) << client.screen_text();
    client.type("\x1b[200~cd\x1b[201~");
    auto marked = wait_for_file(out);
    ASSERT_TRUE(marked) << client.screen_text();
    EXPECT_EQ(*marked, "\x1b[200~cd\x1b[201~");
}

TEST_F(PopupExecution, ExitStatusesAndFlags) {
    new_session("s");
    PtyClient& client = attach("s");
    // -EE closes on success only: a failed job leaves its last screen. (The
    // command line refuses -E twice; command text reads -EE.)
    ASSERT_EQ(run({"if-shell", "-F", "1", "display-popup -EE 'printf failed; touch " + dir() + "/ended; exit 1'"})
                  .exit_code,
              0);
    ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "failed"); })) << client.screen_text();
    ASSERT_TRUE(wait_until([&] { return exists(dir() + "/ended"); }));
    EXPECT_EQ(run({"run-shell", "sleep 0.3"}).exit_code, 0);
    client.pump();
    EXPECT_TRUE(popup_shows(client, "failed")) << client.screen_text();
    // -C closes it; with nothing open it succeeds as well.
    EXPECT_EQ(run({"display-popup", "-C"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return !popup_shows(client, "failed"); })) << client.screen_text();
    EXPECT_EQ(run({"display-popup", "-C"}).exit_code, 0);

    ASSERT_EQ(run({"if-shell", "-F", "1", "display-popup -EE 'printf fine; exit 0'"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return !popup_shows(client, "┌"); })) << client.screen_text();

    // Without a job: an empty box, whatever the command words; -w and -h
    // sizes, -B without a border.
    ASSERT_EQ(run({"display-popup", "-N", "-w", "100%", "-h", "100%", "-T", "whole"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "whole"); })) << client.screen_text();
    EXPECT_EQ(client.rows().front().find("┌"), 0u) << client.screen_text();
    EXPECT_NE(client.rows().back().find("┘"), std::string::npos) << client.screen_text();
    ASSERT_EQ(run({"display-popup", "-k", "-w", "10", "-h", "3", "-B", "printf never"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return !popup_shows(client, "whole"); })) << client.screen_text();
    EXPECT_EQ(run({"run-shell", "sleep 0.3"}).exit_code, 0);
    client.pump();
    EXPECT_FALSE(popup_shows(client, "never"));
}

TEST_F(PopupExecution, AReplacedPopupsJobIsHungUp) {
    new_session("s");
    PtyClient& client = attach("s");
    const std::string first = dir() + "/first.pid";
    ASSERT_EQ(run({"display-popup", "echo $$ > " + first + "; exec sleep 600"}).exit_code, 0);
    const auto pid = pid_written_to(first);
    ASSERT_TRUE(pid);
    ASSERT_EQ(run({"display-popup", "-N", "-T", "second"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "second"); })) << client.screen_text();
    EXPECT_TRUE(gone(*pid)) << "the replaced popup's job still runs";

    // -C hangs up the open popup's job in the same way.
    const std::string third = dir() + "/third.pid";
    ASSERT_EQ(run({"display-popup", "echo $$ > " + third + "; exec sleep 600"}).exit_code, 0);
    const auto other = pid_written_to(third);
    ASSERT_TRUE(other);
    ASSERT_EQ(run({"display-popup", "-C"}).exit_code, 0);
    EXPECT_TRUE(gone(*other));
}

// A job that ignores the hang-up still loses its terminal when its popup is
// closed, and ends the way a program ends whose terminal is gone: popup
// after popup, no such job stays, nor any descriptor of the server's.
TEST_F(PopupExecution, AJobThatIgnoresTheHangUpEndsWithItsTerminal) {
    new_session("s");
    PtyClient& client = attach("s");
    const pid_t server = server_pid();
    const std::vector<std::string> before = descriptors_besides_sockets(server);
    for (int round = 0; round < 12; ++round) {
        const std::string written = dir() + "/deaf" + std::to_string(round) + ".pid";
        ASSERT_EQ(run({"display-popup", "trap '' HUP; echo $$ > " + written + "; exec cat"}).exit_code, 0);
        const auto job = pid_written_to(written);
        ASSERT_TRUE(job);
        ASSERT_EQ(run({"display-popup", "-C"}).exit_code, 0);
        EXPECT_TRUE(gone(*job)) << "round " << round << ": the job still reads a terminal nobody sees";
    }
    std::vector<std::string> now;
    EXPECT_TRUE(wait_until([&] { return (now = descriptors_besides_sockets(server)) == before; }))
        << now.size() << " descriptors open, " << before.size() << " before";
    EXPECT_TRUE(client.running());
}

// A popup's job belongs to its client: when the client goes, detached or
// killed, the job is hung up and the server holds nothing of it any more,
// however many times it happens.
TEST_F(PopupExecution, APopupsJobEndsWithItsClient) {
    new_session("s");
    const pid_t server = server_pid();
    const std::vector<std::string> before = descriptors_besides_sockets(server);
    const struct {
        const char* how;
        std::function<void(PtyClient&)> leave;
    } ways[] = {
        {"detach-client",
         [&](PtyClient& client) {
             EXPECT_EQ(run({"detach-client"}).exit_code, 0);
             EXPECT_TRUE(detached_from(client, "s"));
         }},
        {"killed", [](PtyClient& client) { client.signal(SIGKILL); }},
    };
    int round = 0;
    for (const auto& way : ways) {
        for (int again = 0; again < 2; ++again, ++round) {
            PtyClient& client = attach("s");
            const std::string written = dir() + "/job" + std::to_string(round) + ".pid";
            ASSERT_EQ(run({"display-popup", "echo $$ > " + written + "; exec sleep 600"}).exit_code, 0);
            const auto job = pid_written_to(written);
            ASSERT_TRUE(job);
            way.leave(client);
            ASSERT_TRUE(client.wait_exit()) << way.how;
            EXPECT_TRUE(gone(*job)) << way.how << ": the job outlived its client";
            std::vector<std::string> now;
            EXPECT_TRUE(wait_until([&] { return (now = descriptors_besides_sockets(server)) == before; }))
                << way.how << ": " << now.size() << " descriptors open, " << before.size() << " before";
        }
    }
}

// A program that does not read its input (its terminal fills after a few
// kilobytes of lines) slows its own client at most: the server answers
// others all along, and the client stays attached.
TEST_F(PopupExecution, TypingIntoAPopupThatDoesNotReadHoldsUpNobody) {
    new_session("s");
    PtyClient& client = attach("s");
    ASSERT_EQ(run({"display-popup", "-T", "stuck", "exec sleep 600"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "stuck"); })) << client.screen_text();
    RawClient asking = connect(default_socket());
    std::string lines;
    while (lines.size() < 4096) lines += std::string(63, 'x') + "\r";
    std::chrono::steady_clock::duration slowest{};
    const auto slowest_ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(); };
    for (std::size_t typed = 0; typed < 256 * 1024; typed += lines.size()) {
        ASSERT_TRUE(client.type_within(lines))
            << "the client took no more input after " << typed << " bytes; slowest answer " << slowest_ms() << " ms";
        const auto asked = std::chrono::steady_clock::now();
        const std::string answer = panes::answer_text(asking.request(panes::display_print(std::nullopt, "x")));
        slowest = std::max(slowest, std::chrono::steady_clock::now() - asked);
        ASSERT_EQ(answer, "x\n") << "after " << typed << " bytes";
    }
    std::cout << "slowest display-message -p x while typing: " << slowest_ms() << " ms\n";
    client.pump();
    EXPECT_TRUE(client.running());
    EXPECT_EQ(value_of(client, "#{session_name}"), "s");
}

// A job that prints without a pause is drawn as it goes, at a pace the
// client can show, and Ctrl-C typed into the box ends it and closes it.
TEST_F(PopupExecution, AJobThatPrintsInBulkIsDrawnAndEndsWithControlC) {
    new_session("s");
    PtyClient& client = attach("s");
    ASSERT_EQ(run({"display-popup", "-E", "exec yes 'bulk line'"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "│bulk line"); }, std::chrono::seconds(20)))
        << client.screen_text();
    ASSERT_TRUE(client.type_within("\x03"));
    EXPECT_TRUE(client.wait_for([&] { return !popup_shows(client, "┌"); }, std::chrono::seconds(20)))
        << client.screen_text();
    EXPECT_TRUE(client.running());
}

// The pane's output drawn while the client showed its view (line by line)
// is still there once a popup over it closes: the client is drawn as the
// pane is now, not as its last whole frame had it.
TEST_F(PopupExecution, AClosedPopupLeavesThePaneAsItIsNow) {
    // cat: nothing renames the window, so no whole frame follows the line.
    new_session("s", {"exec cat"});
    PtyClient& client = start_pty({"attach", "-t", "s"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return shows_session(client, "s"); })) << client.screen_text();
    // Each line shows twice: as the terminal echoes it and as cat prints it.
    const std::vector<std::string> lines{"first-line", "first-line", "second-line", "second-line"};
    auto shows_lines = [&](std::size_t count) {
        const auto rows = client.rows();
        if (rows.size() < count) return false;
        for (std::size_t row = 0; row < count; ++row) {
            std::string shown = rows[row];
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
            if (shown != lines[row]) return false;
        }
        return true;
    };
    auto shows_the_lines = [&] { return shows_lines(lines.size()); };
    client.type("first-line\r");
    ASSERT_TRUE(client.wait_for([&] { return shows_lines(2); })) << client.screen_text();
    client.type("second-line\r");
    ASSERT_TRUE(client.wait_for(shows_the_lines)) << client.screen_text();
    ASSERT_EQ(run({"display-popup", "-E", "echo in-the-popup; exec cat"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "│in-the-popup"); })) << client.screen_text();
    client.type("\x03");
    EXPECT_TRUE(client.wait_for([&] { return !popup_shows(client, "┌") && shows_the_lines(); }))
        << client.screen_text();
}

// -t takes a target in any form a command's target may have, as in a
// binding: a session, an exact session name, a window or a pane.
TEST_F(PopupExecution, ATargetInAnyFormOpensThePopupOnItsPane) {
    new_session("s");
    PtyClient& client = attach("s");
    for (const char* target : {"s", "=s:", "s:^", "s:^.0"}) {
        auto shown = run({"display-popup", "-t", target, "-T", "popup-of-#{session_name}", "-E", "exec cat"});
        ASSERT_EQ(shown.exit_code, 0) << target << ": " << shown.err;
        ASSERT_TRUE(client.wait_for([&] { return popup_shows(client, "popup-of-s"); }))
            << target << "\n" << client.screen_text();
        ASSERT_EQ(run({"display-popup", "-C"}).exit_code, 0);
        ASSERT_TRUE(client.wait_for([&] { return !popup_shows(client, "┌"); })) << client.screen_text();
    }
}

TEST_F(PopupExecution, ErrorsInstallNothing) {
    new_session("s");
    PtyClient& client = attach("s");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"display-popup", "-e", "FOO", "true"}, "environment assignment must be NAME=VALUE: FOO"},
        {{"display-popup", "-c", "x"}, "invalid display-popup client 'x'"},
        {{"display-popup", "-c", "4242"}, "display-popup client 4242 is not attached"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_NE(result.exit_code, 0);
        EXPECT_NE(result.err.find(std::string("server error: ") + c.error), std::string::npos) << result.err;
    }
    // -e reaches the job, over the profile's value; -d is its directory.
    const std::string seen = dir() + "/seen";
    ASSERT_EQ(run({"display-popup", "-E", "-e", "TERM=popup-term", "-d", "/tmp",
                   "echo \"$TERM $(pwd)\" > " + seen})
                  .exit_code,
              0);
    EXPECT_TRUE(wait_until([&] {
        std::ifstream in(seen);
        std::string line;
        return std::getline(in, line) && line == "popup-term /tmp";
    }));
    client.pump();
}

// A popup's job is a shell run as the server's user: a read-only requester
// starts none; a popup without a job stays allowed.
TEST_F(PopupExecution, ReadOnlyRequestersStartNoJob) {
    new_session("s");
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    ASSERT_TRUE(open_socket_to_others(dir(), socket_dir(), default_socket()));
    const std::string owned = dir() + "/owned";
    std::vector<std::string> command{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                     zenk_binary(),   "-S",            default_socket(), "-C"};
    RunOptions input;
    input.stdin_bytes = "display-popup 'touch " + owned + "'\ndisplay-popup -E 'touch " + owned +
                        "'\ndisplay-popup -N\n";
    const RunResult result = run_program("/usr/bin/setpriv", command, input);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::size_t refusals = 0;
    for (std::size_t at = 0; (at = result.out.find("client is read-only", at)) != std::string::npos; ++at) ++refusals;
    EXPECT_EQ(refusals, 2u) << result.out;
    // The job-less popup gets past the policy to the missing client.
    EXPECT_NE(result.out.find("display-popup requires an attached client"), std::string::npos) << result.out;
    EXPECT_EQ(run({"run-shell", "sleep 0.5"}).exit_code, 0);
    EXPECT_FALSE(exists(owned));
}

}  // namespace
}  // namespace zenk::e2e
