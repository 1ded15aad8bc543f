// Pane output as attached clients see it, through the real binaries: every
// visible pane is drawn as its output arrives, not only the followed one.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

using namespace std::chrono_literals;

// Drives the real binaries from outside: commands go through run, clients sit on pseudo-terminals,
// and results are read from the screen, the raw output stream or formats printed by the list
// commands. Output arrives some time after the command that caused it has returned, so screen and
// stream are polled with client.wait_for and server state with wait_until. Tests that count bells
// take the count or the output size before they act and compare against that, so whatever rang
// earlier does not matter.
class PaneOutputAlerts : public ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        // A plain shell with a fixed prompt, whatever the user runs.
        set_env("SHELL", "/bin/sh");
        // An interactive POSIX sh reads the file ENV names at start-up, and a user's file could
        // replace the prompt the helpers look for.
        set_env("ENV", "");
    }

    // Looks only at the start of a row, so it finds a prompt in a pane at the left edge; for panes
    // side by side, prompts counts them anywhere in the row.
    static bool prompt_shown(const PtyClient& client) {
        for (const auto& row : client.rows()) {
            if (row.starts_with("$ ") || row.starts_with("# ")) return true;
        }
        return false;
    }

    // Panes split with -h share rows, so one row may hold two prompts and counts as 2. Rows that
    // still show an earlier command keep their prompt and count as well, hence callers test for at
    // least a number.
    static int prompts(const PtyClient& client) {
        int count = 0;
        for (const auto& row : client.rows()) {
            for (std::size_t at = row.find("$ "); at != std::string::npos; at = row.find("$ ", at + 2)) ++count;
            for (std::size_t at = row.find("# "); at != std::string::npos; at = row.find("# ", at + 2)) ++count;
        }
        return count;
    }

    // BEL bytes that ring: those ending an OSC sequence (a title) do not.
    static std::size_t bells(const PtyClient& client, std::size_t from = 0) {
        const std::string& out = client.output();
        std::size_t count = 0;
        // The scan takes `from` to lie outside an OSC sequence: started inside one, it would count
        // the closing BEL as a ring.
        for (std::size_t at = from; at < out.size(); ++at) {
            if (out[at] == '\x1b' && at + 1 < out.size() && out[at + 1] == ']') {
                // Stops on the terminator, BEL or ESC backslash, or at the end of the output if
                // the sequence is still unfinished.
                while (at < out.size() && out[at] != '\a' && !(out[at] == '\x1b' && at + 1 < out.size() &&
                                                                out[at + 1] == '\\')) {
                    ++at;
                }
                // The loop's own increment steps over the terminator. For a title ended by BEL and
                // followed by another BEL, the first is skipped here and the second counted,
                // giving 1.
                continue;
            }
            if (out[at] == '\a') ++count;
        }
        return count;
    }

    // Gives one line per window, such as "0:1\n1:0\n" for a flag set on window 0 only. A failed
    // command yields its error text, which matches no expected value and shows up in the failure
    // message.
    std::string value(const std::string& target, const std::string& format) {
        auto shown = run({"list-windows", "-t", target, "-F", "#{window_index}:" + format});
        return shown.exit_code == 0 ? shown.out : shown.err;
    }

    // The "error: " prefix keeps a refused command apart from log text, so a test can compare an
    // expected refusal exactly.
    std::string messages(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"show-messages"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto shown = run(args);
        return shown.exit_code == 0 ? shown.out : "error: " + shown.err;
    }

    // Counts newlines, so an empty log gives 0.
    static std::size_t lines(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // Waits for the prompt and for the server to list the client, so a bell or message sent next
    // has a client to reach. EXPECT is used because gtest's ASSERT macros need a function
    // returning void; on failure the test records it and goes on.
    PtyClient& attached(const std::string& session) {
        PtyClient& client = start_pty({"new-session", "-s", session}, {80, 24, "xterm-256color"});
        EXPECT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
        EXPECT_TRUE(wait_until([&] { return run({"list-clients"}).out.find(session) != std::string::npos; }));
        return client;
    }

    // Unlike value, adds no index: the format must carry one where the panes have to be told
    // apart.
    std::string panes(const std::string& target, const std::string& format) {
        auto listed = run({"list-panes", "-t", target, "-F", format});
        return listed.exit_code == 0 ? listed.out : listed.err;
    }
};

TEST_F(PaneOutputAlerts, OutputOfAVisibleInactivePaneReachesTheClient) {
    PtyClient& client = start_pty({"new-session", "-s", "t"}, {100, 30, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
    ASSERT_EQ(run({"split-window", "-h", "-t", "t"}).exit_code, 0);
    // The new pane takes the focus, which leaves pane 0 visible but inactive.
    ASSERT_TRUE(wait_until([&] { return panes("t", "#{pane_index}:#{pane_active}") == "0:0\n1:1\n"; }))
        << panes("t", "#{pane_index}:#{pane_active}");
    // Both prompts are shown: the split has been drawn.
    ASSERT_TRUE(client.wait_for([&] { return prompts(client) >= 2; })) << client.screen_text();

    // The shell joins the quoted part, so MARK appears only in the output; the echoed command line
    // reads MA"RK" and cannot satisfy the search.
    ASSERT_EQ(run({"send-keys", "-t", "t:0.0", "echo MA\"RK\"", "Enter"}).exit_code, 0);
    // The one-second limit is part of the check: output drawn late fails too.
    EXPECT_TRUE(client.wait_for([&] { return client.screen_text().find("MARK") != std::string::npos; }, 1s))
        << client.screen_text();
}

// A window named by hand, watched by nobody for activity, gets output that
// comes to nothing; what is turned on later applies to the output after it.
TEST_F(PaneOutputAlerts, MonitoringTurnedOnAfterQuietOutputFlagsTheNextOutput) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t"}).exit_code, 0);
    ASSERT_EQ(run({"rename-window", "-t", "t:0", "named"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-t", "t"}).exit_code, 0);
    // Window 1 is now the current one, so what window 0 prints next is output in the background.
    ASSERT_TRUE(wait_until([&] { return value("t", "#{window_active}") == "0:0\n1:1\n"; }));
    for (const char* word : {"one", "two", "three"}) {
        // A changed cursor row shows that the pane has taken in new lines. Each command moves the
        // prompt down two rows, say 0, 2, 4, 6, so this works as long as the cursor has not
        // reached the last row.
        const std::string cursor = panes("t:0", "#{cursor_y}");
        ASSERT_EQ(run({"send-keys", "-t", "t:0", std::string("echo ") + word, "Enter"}).exit_code, 0);
        ASSERT_TRUE(wait_until([&] { return panes("t:0", "#{cursor_y}") != cursor; }));
    }
    // The baseline: without monitoring, three rounds of output have set no flag.
    EXPECT_EQ(value("t", "#{window_activity_flag}"), "0:0\n1:0\n");
    EXPECT_TRUE(value("t", "#{window_name}").starts_with("0:named\n")) << value("t", "#{window_name}");

    ASSERT_EQ(run({"set-option", "-w", "-t", "t:0", "monitor-activity", "on"}).exit_code, 0);
    ASSERT_EQ(run({"send-keys", "-t", "t:0", "echo four", "Enter"}).exit_code, 0);
    EXPECT_TRUE(wait_until([&] { return value("t", "#{window_activity_flag}") == "0:1\n1:0\n"; }))
        << value("t", "#{window_activity_flag}");
}

// The followed pane of a window named by hand prints to no avail for the
// alerts; once another pane is followed, its output is drawn all the same.
TEST_F(PaneOutputAlerts, APaneLeftByTheFocusAfterQuietOutputIsStillDrawn) {
    PtyClient& client = start_pty({"new-session", "-s", "t"}, {100, 30, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
    ASSERT_EQ(run({"rename-window", "-t", "t:0", "named"}).exit_code, 0);
    ASSERT_EQ(run({"split-window", "-h", "-t", "t"}).exit_code, 0);
    // Pane 1 has the focus here, so the loop below prints in the followed pane.
    ASSERT_TRUE(wait_until([&] { return panes("t", "#{pane_index}:#{pane_active}") == "0:0\n1:1\n"; }));
    ASSERT_TRUE(client.wait_for([&] { return prompts(client) >= 2; })) << client.screen_text();
    for (const char* word : {"one", "two", "three"}) {
        const std::string cursor = panes("t:0.1", "#{cursor_y}");
        ASSERT_EQ(run({"send-keys", "-t", "t:0.1", std::string("echo ") + word, "Enter"}).exit_code, 0);
        ASSERT_TRUE(wait_until([&] { return panes("t:0.1", "#{cursor_y}") != cursor; }));
    }

    ASSERT_EQ(run({"select-pane", "-t", "t:0.0"}).exit_code, 0);
    // The focus must have left pane 1 before it prints, or the test would only see a followed pane
    // drawn.
    ASSERT_TRUE(wait_until([&] { return panes("t", "#{pane_index}:#{pane_active}") == "0:1\n1:0\n"; }));
    ASSERT_EQ(run({"send-keys", "-t", "t:0.1", "echo MA\"RK\"", "Enter"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.screen_text().find("MARK") != std::string::npos; }, 1s))
        << client.screen_text();
}

TEST_F(PaneOutputAlerts, TwoBellsInOneChunkRingTheClientOnceAndFlagNothingWhileWatched) {
    PtyClient& client = attached("t");
    const std::size_t before = bells(client);
    // The shell receives a backslash and an a, not a BEL byte, so the echo of the typed command
    // does not ring.
    ASSERT_EQ(run({"send-keys", "-t", "t", "printf '\\a\\a'; echo RUNG", "Enter"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return bells(client) > before; })) << client.screen_text();
    // The typed command contains RUNG too; only the output has it at the start of a row.
    ASSERT_TRUE(client.wait_for([&] { return client.screen_text().find("\nRUNG") != std::string::npos; }));
    // One more round trip before counting gives a wrongly sent second ring time to arrive.
    ASSERT_EQ(run({"send-keys", "-t", "t", "echo DO\"NE\"", "Enter"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.screen_text().find("DONE") != std::string::npos; }));
    EXPECT_EQ(bells(client) - before, 1U);
    EXPECT_EQ(value("t", "#{window_bell_flag}"), "0:0\n");

    // A second bell rings again.
    ASSERT_EQ(run({"send-keys", "-t", "t", "printf '\\a'", "Enter"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return bells(client) - before == 2; })) << bells(client) - before;
}

TEST_F(PaneOutputAlerts, ABellInAnotherWindowFlagsItAndInputThereClearsIt) {
    PtyClient& client = attached("t");
    ASSERT_EQ(run({"new-window", "-t", "t"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return value("t", "#{window_active}") == "0:0\n1:1\n"; }));
    // Taken after the window switch, so that only rings from here on count.
    const std::size_t before = bells(client);
    ASSERT_EQ(run({"send-keys", "-t", "t:0", "printf '\\a'", "Enter"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return value("t", "#{window_bell_flag}") == "0:1\n1:0\n"; }))
        << value("t", "#{window_bell_flag}");
    // The last row is the status line, where the exclamation mark after the window's name shows
    // the bell flag.
    EXPECT_TRUE(client.wait_for([&] { return client.rows().back().find("0:sh!") != std::string::npos; }))
        << client.rows().back();
    EXPECT_TRUE(client.wait_for([&] { return bells(client) > before; }));

    // Nobody looked at a detached session's window: typing there clears it.
    ASSERT_EQ(run({"new-session", "-d", "-s", "quiet"}).exit_code, 0);
    ASSERT_EQ(run({"send-keys", "-t", "quiet", "printf '\\a'", "Enter"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return value("quiet", "#{window_bell_flag}") == "0:1\n"; }));
    ASSERT_EQ(run({"switch-client", "-t", "quiet"}).exit_code, 0);
    // Without this wait the key could still go to session t.
    ASSERT_TRUE(wait_until([&] { return run({"list-clients", "-F", "#{client_session}"}).out == "quiet\n"; }));
    client.type("x");
    EXPECT_TRUE(wait_until([&] { return value("quiet", "#{window_bell_flag}") == "0:0\n"; }));
}

TEST_F(PaneOutputAlerts, VisualActivityRingsThenShowsAndLogsTheMessage) {
    PtyClient& client = attached("t");
    ASSERT_EQ(run({"set-option", "-g", "-w", "monitor-activity", "on"}).exit_code, 0);
    ASSERT_EQ(run({"set-option", "-g", "visual-activity", "both"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-t", "t"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return value("t", "#{window_active}") == "0:0\n1:1\n"; }));
    // An offset into the raw stream; searching from it ignores everything drawn before the
    // activity.
    const std::size_t from = client.output().size();
    ASSERT_EQ(run({"send-keys", "-t", "t:0", "echo busy", "Enter"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("Activity in window 0", from) != std::string::npos; }))
        << client.screen_text();
    const std::size_t message = client.output().find("Activity in window 0", from);
    // Both counts run to the end of the output, so their difference is the bells between `from`
    // and the message: a bell ahead of it gives 1 - 0 = 1, one after it 1 - 1 = 0.
    EXPECT_EQ(bells(client, from) - bells(client, message), 1U) << "the bell comes before the message";
    EXPECT_TRUE(wait_until([&] { return messages().find(": Activity in window 0\n") != std::string::npos; }))
        << messages();
    // Shown once: a second activity while the flag is set does nothing.
    const std::string cursor = panes("t:0", "#{cursor_y}");
    ASSERT_EQ(run({"send-keys", "-t", "t:0", "echo busier", "Enter"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return panes("t:0", "#{cursor_y}") != cursor; }));
    EXPECT_EQ(lines(messages()), 1U) << messages();
}

TEST_F(PaneOutputAlerts, VisualBellShowsTheMessageWithoutABel) {
    PtyClient& client = attached("t");
    ASSERT_EQ(run({"set-option", "-g", "visual-bell", "on"}).exit_code, 0);
    const std::size_t from = client.output().size();
    ASSERT_EQ(run({"send-keys", "-t", "t", "printf '\\a'", "Enter"}).exit_code, 0);
    // Searches the stream rather than the screen, so the message is found even if it has since
    // been drawn over.
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("Bell in current window", from) != std::string::npos; }))
        << client.screen_text();
    EXPECT_EQ(bells(client, from), 0U);
}

TEST_F(PaneOutputAlerts, AQuietWindowGetsOneSilenceAlert) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t"}).exit_code, 0);
    ASSERT_EQ(run({"set-option", "-g", "silence-action", "any"}).exit_code, 0);
    ASSERT_EQ(run({"set-option", "-g", "visual-silence", "on"}).exit_code, 0);
    // Set last, so the action and the visual option are in place before the window can be found
    // silent.
    ASSERT_EQ(run({"set-option", "-g", "-w", "monitor-silence", "1"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return value("t", "#{window_silence_flag}") == "0:1\n"; }))
        << value("t", "#{window_silence_flag}");
    EXPECT_EQ(messages().find(": Silence in current window\n") != std::string::npos, true) << messages();
    EXPECT_EQ(lines(messages()), 1U);
}

TEST_F(PaneOutputAlerts, ShowMessagesListsTheLogAndTheTerminals) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t"}).exit_code, 0);
    // The log starts empty, so the counts below are exact.
    EXPECT_EQ(messages(), "");
    ASSERT_EQ(run({"set-option", "-g", "visual-bell", "on"}).exit_code, 0);
    ASSERT_EQ(run({"set-option", "-s", "message-limit", "2"}).exit_code, 0);
    for (std::size_t rung = 1; rung <= 5; ++rung) {
        ASSERT_EQ(run({"send-keys", "-t", "t", "printf '\\a'", "Enter"}).exit_code, 0);
        // The expected counts are 1, 2, 2, 2, 2: from the third bell on, the limit holds the log
        // at two lines.
        ASSERT_TRUE(wait_until([&] { return lines(messages()) == std::min<std::size_t>(rung, 2); })) << messages();
    }
    ASSERT_TRUE(wait_until([&] { return lines(messages()) == 2; }));
    EXPECT_NE(messages().find(": Bell in current window\n"), std::string::npos) << messages();
    ASSERT_EQ(run({"set-option", "-s", "message-limit", "1"}).exit_code, 0);
    // Lowering the limit trims the entries already logged, with no new message needed.
    EXPECT_EQ(lines(messages()), 1U);

    PtyClient& client = start_pty({"attach", "-t", "t"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(wait_until([&] { return run({"list-clients"}).out.find("t") != std::string::npos; }));
    // The size repeats the 80 by 24 given to start_pty above; change both together.
    const std::string terminal =
        "Terminal 0: attached client " + std::to_string(client.pid()) + " for t, size=80x24\n";
    EXPECT_EQ(messages({"-T"}), terminal);
    EXPECT_EQ(messages({"-T", "-J"}), terminal);
    // A well-formed identifier that is not the client's lists nothing and is no error, whereas
    // text that is no number is refused below.
    EXPECT_EQ(messages({"-T", "-t", std::to_string(client.pid() + 1)}), "");
    EXPECT_EQ(messages({"-J", "-t", "abc"}), "error: invalid target 'abc': invalid client identifier\n");
}

}  // namespace
}  // namespace zenk::e2e
