// Control mode through the real binary: `zenk -C` and `-CC` relaying
// command lines and the server's framed replies, notification lines and
// pane output.
#include <string>
#include <vector>

#include <re2/re2.h>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

using ControlMode = ZenkTest;

std::vector<std::string> control_e2e_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(out.substr(start, end - start));
    }
    return lines;
}

// The lines inside guard blocks, block by block; notification lines must
// never fall inside a block, and each block's closing line repeats its
// opening line's time and number. Pane output may come between a block's
// guard lines whenever a pane's program writes: it is passed over there.
struct ControlE2eTranscript {
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::string> closings;
    std::vector<std::string> outside;
};

ControlE2eTranscript control_e2e_parse(const std::vector<std::string>& lines) {
    ControlE2eTranscript transcript;
    std::optional<std::string> open;
    for (const std::string& line : lines) {
        std::string stamp;
        std::string kind;
        if (RE2::FullMatch(line, R"(%(begin|end|error) (\d+ \d+ 1))", &kind, &stamp)) {
            if (kind == "begin") {
                EXPECT_FALSE(open) << "nested block at " << line;
                open = stamp;
                transcript.blocks.emplace_back();
            } else {
                EXPECT_EQ(open, stamp) << line;
                transcript.closings.push_back(kind);
                open.reset();
            }
            continue;
        }
        if (open && line.starts_with("%output ")) continue;
        if (open) {
            EXPECT_FALSE(line.starts_with("%session") || line.starts_with("%window")) << "notification inside a block";
            transcript.blocks.back().push_back(line);
        } else {
            transcript.outside.push_back(line);
        }
    }
    EXPECT_FALSE(open) << "unterminated block";
    return transcript;
}

bool control_e2e_has(const std::vector<std::string>& lines, const std::string& pattern) {
    for (const std::string& line : lines) {
        if (RE2::FullMatch(line, pattern)) return true;
    }
    return false;
}

TEST_F(ControlMode, AttachThenListSessionsGivesFramedBlocksAndTheSessionChange) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    RunOptions input;
    input.stdin_bytes = "list-sessions\n";
    const RunResult result = run({"-C", "attach", "-t", "s"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = control_e2e_lines(result.out);
    const auto transcript = control_e2e_parse(lines);
    ASSERT_EQ(transcript.blocks.size(), 2U) << result.out;
    EXPECT_TRUE(transcript.blocks[0].empty());
    ASSERT_EQ(transcript.blocks[1].size(), 1U);
    EXPECT_TRUE(transcript.blocks[1][0].starts_with("s: 1 windows")) << transcript.blocks[1][0];
    EXPECT_EQ(transcript.closings, (std::vector<std::string>{"end", "end"}));
    EXPECT_TRUE(control_e2e_has(transcript.outside, R"(%session-changed \$\d+ s)")) << result.out;
    EXPECT_EQ(lines.back(), "%exit");
}

TEST_F(ControlMode, ErrorsAndParseErrorsKeepTheConnection) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    RunOptions input;
    input.stdin_bytes = "has-session -t nosuch\n\"open quote\nhas-session -t s\n";
    const RunResult result = run({"-C"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto transcript = control_e2e_parse(control_e2e_lines(result.out));
    ASSERT_EQ(transcript.closings, (std::vector<std::string>{"error", "error", "end"})) << result.out;
    ASSERT_EQ(transcript.blocks[0].size(), 1U);
    EXPECT_NE(transcript.blocks[0][0].find("nosuch"), std::string::npos) << transcript.blocks[0][0];
    ASSERT_EQ(transcript.blocks[1].size(), 1U);
    EXPECT_TRUE(transcript.blocks[1][0].starts_with("parse error: ")) << transcript.blocks[1][0];
}

// Without -t (or -g), the lists, capture-pane, clear-history, the option
// commands and join-pane act on the control client's session and its
// current window, as they do at the prompt.
TEST_F(ControlMode, CommandsWithoutATargetActOnTheClientsSession) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-d", "-t", "s"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "other"}).exit_code, 0);
    RunOptions input;
    input.stdin_bytes =
        "list-windows -F '#{session_name}:#{window_index}'\nlist-panes -F '#{pane_index}'\n"
        "clear-history\ncapture-pane -p -E 0\n"
        "set-window-option synchronize-panes on\nset-option status-left here\nshow-options -v status-left\n"
        "join-pane -h -s s:1\n";
    const RunResult result = run({"-C", "attach", "-t", "s"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto transcript = control_e2e_parse(control_e2e_lines(result.out));
    EXPECT_EQ(transcript.closings, std::vector<std::string>(9, "end")) << result.out;
    ASSERT_EQ(transcript.blocks.size(), 9U) << result.out;
    EXPECT_EQ(transcript.blocks[1], (std::vector<std::string>{"s:0", "s:1"}));
    EXPECT_EQ(transcript.blocks[2], (std::vector<std::string>{"0"}));
    EXPECT_EQ(transcript.blocks[4].size(), 1U) << result.out;
    EXPECT_EQ(transcript.blocks[7], (std::vector<std::string>{"here"}));
    EXPECT_EQ(run({"show-options", "-w", "-t", "s:0", "synchronize-panes"}).out, "synchronize-panes on\n");
    EXPECT_EQ(run({"show-options", "-w", "-t", "other:0", "synchronize-panes"}).out, "synchronize-panes off\n");
    EXPECT_EQ(run({"show-options", "-t", "other", "status-left"}).out, "status-left \"[#{session_name}] \"\n");
    // join-pane brought window 1's pane beside the current one.
    EXPECT_EQ(run({"list-windows", "-t", "s", "-F", "#{window_index}:#{window_panes}"}).out, "0:2\n");
}

// A user attached at a terminal to another session does not draw the
// control client's commands into it: without -t they act on the control
// client's own session still.
TEST_F(ControlMode, CommandsWithoutATargetStayInTheClientsSessionWhileATerminalIsAttachedElsewhere) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "user", "cat"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "mine", "cat"}).exit_code, 0);
    PtyClient& user = start_pty({"attach", "-t", "user"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(wait_until([&] { return run({"list-clients", "-F", "#{client_session}"}).out == "user\n"; }))
        << user.output();
    RunOptions input;
    input.stdin_bytes =
        "display-message -p '#{session_name}'\nlist-windows -F '#{session_name}'\nnew-window -d -n made 'cat'\n";
    const RunResult result = run({"-C", "attach", "-t", "mine"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto transcript = control_e2e_parse(control_e2e_lines(result.out));
    ASSERT_EQ(transcript.blocks.size(), 4U) << result.out;
    EXPECT_EQ(transcript.blocks[1], (std::vector<std::string>{"mine"})) << result.out;
    EXPECT_EQ(transcript.blocks[2], (std::vector<std::string>{"mine"})) << result.out;
    EXPECT_EQ(run({"list-windows", "-t", "mine", "-F", "#{window_name}"}).out, "cat\nmade\n");
    EXPECT_EQ(run({"list-windows", "-t", "user", "-F", "#{window_name}"}).out, "cat\n");
}

// An if-shell condition without -t is expanded for the control client's
// pane, as the commands of its branches act on it.
TEST_F(ControlMode, AnIfShellConditionWithoutATargetSeesTheClientsPane) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "first", "cat"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "mine", "cat"}).exit_code, 0);
    RunOptions input;
    input.stdin_bytes =
        "if-shell -F '#{==:#{session_name},mine}' 'display-message -p yes' 'display-message -p no'\n"
        "if-shell -F '#{==:#{pane_id},%1}' 'display-message -p yes' 'display-message -p no'\n"
        "if-shell '[ \"#{session_name}\" = mine ]' 'display-message -p yes' 'display-message -p no'\n";
    const RunResult result = run({"-C", "attach", "-t", "mine"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto transcript = control_e2e_parse(control_e2e_lines(result.out));
    ASSERT_EQ(transcript.blocks.size(), 4U) << result.out;
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(transcript.blocks[i], (std::vector<std::string>{"yes"})) << i;
}

// `-C new-session`, and `new-session -A` for a session that already exists,
// are how a terminal's integration starts: the control client is then in
// that session, counted as attached and sent its panes' output, as after
// attach-session. With -d it stays where it was.
TEST_F(ControlMode, NewSessionWithoutDetachPutsTheControlClientInTheSession) {
    struct Case {
        std::vector<std::string> words;
        std::string session;
        bool attaches;
    };
    // In order: the second case finds the session that the first made.
    const std::vector<Case> cases = {
        {{"-C", "new-session", "-s", "made"}, "made", true},
        {{"-C", "new-session", "-A", "-s", "made"}, "made", true},
        {{"-C", "new-session", "-d", "-s", "aside"}, "aside", false},
    };
    start_server();
    for (const Case& c : cases) {
        RunOptions input;
        input.stdin_bytes = "list-sessions -f '#{==:#{session_name}," + c.session +
                            "}' -F '#{session_attached}'\nlist-clients -F '[#{client_session}]'\n";
        const RunResult result = run(c.words, input);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const auto transcript = control_e2e_parse(control_e2e_lines(result.out));
        ASSERT_EQ(transcript.blocks.size(), 3U) << result.out;
        EXPECT_EQ(transcript.blocks[1], (std::vector<std::string>{c.attaches ? "1" : "0"})) << result.out;
        EXPECT_EQ(transcript.blocks[2], (std::vector<std::string>{c.attaches ? "[made]" : "[]"})) << result.out;
    }
}

TEST_F(ControlMode, RenamingAndKillingSessionsNotifiesAfterTheReply) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "other"}).exit_code, 0);
    RunOptions input;
    input.stdin_bytes = "rename-session -t s renamed\nkill-session -t other\nlist-sessions -F '#{session_name}'\n";
    const RunResult result = run({"-C", "attach", "-t", "s"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto transcript = control_e2e_parse(control_e2e_lines(result.out));
    ASSERT_EQ(transcript.blocks.size(), 4U) << result.out;
    EXPECT_EQ(transcript.blocks[3], (std::vector<std::string>{"renamed"}));
    EXPECT_TRUE(control_e2e_has(transcript.outside, R"(%session-renamed \$\d+ renamed)")) << result.out;
    EXPECT_TRUE(control_e2e_has(transcript.outside, "%sessions-changed")) << result.out;
}

TEST_F(ControlMode, EachLineRunsAsOneGroupAndAFailureEndsOnlyItsLine) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "other"}).exit_code, 0);
    RunOptions input;
    input.stdin_bytes =
        "start-server\n"
        // The failing middle command skips the rest of its line only.
        "rename-session -t s renamed ; kill-session -t nosuch ; kill-session -t other\n"
        "list-commands\n"
        "list-sessions -F '#{session_name}'\n"
        "kill-session -t other\n"
        "new-window -d -n queued\n"
        "list-sessions -F '#{session_name}:#{session_windows}'\n";
    const RunResult result = run({"-C", "attach", "-t", "s"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = control_e2e_lines(result.out);
    const auto transcript = control_e2e_parse(lines);
    // The attach, then one block per line.
    ASSERT_EQ(transcript.blocks.size(), 8U) << result.out;
    EXPECT_EQ(transcript.closings,
              (std::vector<std::string>{"end", "end", "error", "error", "end", "end", "end", "end"}))
        << result.out;
    EXPECT_TRUE(transcript.blocks[1].empty()) << result.out;
    EXPECT_EQ(transcript.blocks[2], (std::vector<std::string>{"invalid target 'nosuch': can't find session: nosuch"}))
        << result.out;
    EXPECT_EQ(transcript.blocks[3], (std::vector<std::string>{"server error: unsupported command in queue: list-commands"}));
    EXPECT_EQ(transcript.blocks[4], (std::vector<std::string>{"other", "renamed"})) << result.out;
    EXPECT_TRUE(transcript.blocks[5].empty()) << result.out;
    // new-window runs in the client's session.
    EXPECT_TRUE(transcript.blocks[6].empty()) << result.out;
    EXPECT_EQ(transcript.blocks[7], (std::vector<std::string>{"renamed:2"})) << result.out;
    EXPECT_TRUE(control_e2e_has(transcript.outside, R"(%window-add @\d+)")) << result.out;
    EXPECT_TRUE(control_e2e_has(transcript.outside, R"(%session-renamed \$\d+ renamed)")) << result.out;
    EXPECT_TRUE(control_e2e_has(transcript.outside, "%sessions-changed")) << result.out;
    EXPECT_EQ(lines.back(), "%exit");
}

TEST_F(ControlMode, TheWrappedFormFramesTheWholeOutput) {
    start_server();
    RunOptions input;
    input.stdin_bytes = "no-such-command\n";
    const RunResult result = run({"-CC"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("\x1bP1000p%begin ")) << result.out;
    EXPECT_TRUE(result.out.ends_with("%exit\n\x1b\\")) << result.out;
}

// A terminal that takes over on the opening sequence writes command lines
// as input: on its pseudo-terminal they are neither echoed into the stream
// nor cut at the line discipline's limit of 4096 bytes.
TEST_F(ControlMode, TheWrappedFormOnATerminalNeitherEchoesNorCutsItsInput) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    PtyClient& client = start_pty({"-CC", "attach", "-t", "s"});
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("%session-changed") != std::string::npos; }))
        << client.output();
    const std::string word(6000, 'w');
    client.type("display-message -p " + word + "\n");
    ASSERT_TRUE(client.wait_for([&] { return client.output().find(word + "\r\n%end ") != std::string::npos; }))
        << client.output().size();
    EXPECT_EQ(client.output().find("display-message"), std::string::npos);
    client.type("detach-client\n");
    const auto status = client.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(client.output().ends_with("%exit\r\n\x1b\\")) << client.output().substr(client.output().size() - 40);
}

// A window named after its program (automatic-rename) follows it in a
// control client too: the new name comes as "%window-renamed", as a rename
// by hand does, but runs no window-renamed hook.
TEST_F(ControlMode, AnAutomaticRenameIsNotifiedAndRunsNoHook) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s", "sh"}).exit_code, 0);
    ASSERT_EQ(run({"set-hook", "-g", "window-renamed", "set -g @hooked 1"}).exit_code, 0);
    PtyClient& client = start_pty({"-C", "attach", "-t", "s"});
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("%session-changed") != std::string::npos; }))
        << client.output();
    ASSERT_EQ(run({"send-keys", "-t", "s", "exec sleep 30", "Enter"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return RE2::PartialMatch(client.output(), R"(%window-renamed @\d+ sleep\r?\n)"); }))
        << client.output();
    EXPECT_NE(run({"show-options", "-gv", "@hooked"}).exit_code, 0);
}

// A control client keeps the layouts of its session's windows: when a
// terminal attaching to the session, or resized while attached, changes the
// windows' size, each window's new layout comes as "%layout-change".
TEST_F(ControlMode, WindowsResizedByATerminalSendTheirNewLayouts) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24"}).exit_code, 0);
    PtyClient& control = start_pty({"-C", "attach", "-t", "s"});
    ASSERT_TRUE(control.wait_for([&] { return control.output().find("%session-changed") != std::string::npos; }))
        << control.output();
    PtyClient& terminal = start_pty({"attach", "-t", "s"}, {100, 30, "xterm-256color"});
    EXPECT_TRUE(control.wait_for([&] {
        return RE2::PartialMatch(control.output(), R"(%layout-change @\d+ [0-9a-f]{4},100x\d+,0,0)");
    })) << control.output();
    terminal.resize(120, 40);
    EXPECT_TRUE(control.wait_for([&] {
        return RE2::PartialMatch(control.output(), R"(%layout-change @\d+ [0-9a-f]{4},120x\d+,0,0)");
    })) << control.output();
}

// Renaming the control client's session keeps it in the session: its
// panes' output still comes, whether the rename came from the client itself
// or from elsewhere.
TEST_F(ControlMode, PaneOutputGoesOnAfterTheSessionIsRenamed) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s", "cat"}).exit_code, 0);
    PtyClient& client = start_pty({"-C", "attach", "-t", "s"});
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("%session-changed") != std::string::npos; }))
        << client.output();
    ASSERT_EQ(run({"rename-session", "-t", "s", "renamed"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("%session-renamed") != std::string::npos; }))
        << client.output();
    ASSERT_EQ(run({"send-keys", "-t", "renamed", "after-rename", "Enter"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.output().find("%output %0 after-rename") != std::string::npos; }))
        << client.output();
    client.type("rename-session again\n");
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("%session-renamed $0 again") != std::string::npos; }))
        << client.output();
    ASSERT_EQ(run({"send-keys", "-t", "again", "second-rename", "Enter"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.output().find("%output %0 second-rename") != std::string::npos; }))
        << client.output();
}

// A window linked in from another session keeps its panes filed under
// that session; its output is the client's session's output all the same.
TEST_F(ControlMode, PaneOutputOfAWindowLinkedFromAnotherSessionReachesTheClient) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s", "cat"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "other", "cat"}).exit_code, 0);
    PtyClient& client = start_pty({"-C", "attach", "-t", "s"});
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("%session-changed") != std::string::npos; }))
        << client.output();
    ASSERT_EQ(run({"link-window", "-s", "other:0", "-t", "s:5"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("%window-add @1") != std::string::npos; }))
        << client.output();
    ASSERT_EQ(run({"send-keys", "-t", "s:5", "linked-output", "Enter"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.output().find("%output %1 linked-output") != std::string::npos; }))
        << client.output();
}

TEST_F(ControlMode, PaneOutputOfTheSessionIsWrittenEscaped) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s", "while :; do printf 'a\\tb\\n'; sleep 0.1; done"}).exit_code, 0);
    RawClient client = connect(default_socket());
    auto started = client.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
    ASSERT_TRUE(started) << started.error();
    ASSERT_EQ(started->kind(), proto::ResponseKind::ControlMode);
    ASSERT_TRUE(client.write_bytes(std::string_view("attach-session -t s\n")));
    std::string seen;
    ASSERT_TRUE(wait_until([&] {
        seen += client.read_bytes(65536, std::chrono::milliseconds(200));
        return RE2::PartialMatch(seen, R"(%output %\d+ [^\n]*a\\011b\\015\\012)");
    }, std::chrono::seconds(20))) << seen;
    // An empty line ends the connection with the exit line.
    ASSERT_TRUE(client.write_bytes(std::string_view("\n")));
    ASSERT_TRUE(wait_until([&] {
        seen += client.read_bytes(65536, std::chrono::milliseconds(200));
        return seen.ends_with("%exit\n");
    }, std::chrono::seconds(20))) << seen;
}

// A control client that stays attached sees what another client's command
// lines change: windows, panes, buffers and the other client's session.
TEST_F(ControlMode, AnAttachedControlClientSeesChangesMadeByAnotherClient) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "other"}).exit_code, 0);
    RawClient watcher = connect(default_socket());
    auto started = watcher.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(watcher.write_bytes(std::string_view("attach-session -t s\n")));
    std::string seen;
    auto watch_for = [&](const std::string& pattern) {
        return wait_until([&] {
            seen += watcher.read_bytes(65536, std::chrono::milliseconds(100));
            return RE2::PartialMatch(seen, "(?m)^" + pattern + "$");
        }, std::chrono::seconds(20));
    };
    ASSERT_TRUE(watch_for(R"(%session-changed \$\d+ s)")) << seen;

    RunOptions input;
    input.stdin_bytes =
        "rename-window -t s:0 main\n"
        // A queued split-window knows no -d: it would be taken as the command.
        "split-window -t s:0\n"
        "new-window -d -t s -n extra\n"
        "kill-window -t s:extra\n"
        "set-buffer -b notes hello\n"
        "delete-buffer -b notes\n"
        "attach-session -t other\n";
    const RunResult script = run({"-C", "attach", "-t", "s"}, input);
    ASSERT_EQ(script.exit_code, 0) << script.err;
    const auto transcript = control_e2e_parse(control_e2e_lines(script.out));
    EXPECT_EQ(transcript.closings, (std::vector<std::string>(8, "end"))) << script.out;

    EXPECT_TRUE(watch_for(R"(%window-renamed @\d+ main)")) << seen;
    EXPECT_TRUE(watch_for(R"(%layout-change @\d+ \S+ \S+ \S*)")) << seen;
    EXPECT_TRUE(watch_for(R"(%window-add @\d+)")) << seen;
    EXPECT_TRUE(watch_for(R"(%window-close @\d+)")) << seen;
    EXPECT_TRUE(watch_for("%paste-buffer-changed notes")) << seen;
    EXPECT_TRUE(watch_for("%paste-buffer-deleted notes")) << seen;
    EXPECT_TRUE(watch_for(R"(%client-session-changed \S+ \$\d+ other)")) << seen;
    ASSERT_TRUE(watcher.write_bytes(std::string_view("\n")));
    EXPECT_TRUE(watch_for("%exit")) << seen;
}

// A window that goes, killed or with its only pane's program, is closed
// for the clients of the session that held it and unlinked for the others.
TEST_F(ControlMode, WindowCloseGoesToTheSessionThatHeldTheWindow) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "c"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "other"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-d", "-t", "c:1", "sleep 600"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-d", "-t", "c:2", "read line"}).exit_code, 0);
    auto ids = run({"list-windows", "-t", "c", "-F", "#{window_id}"});
    ASSERT_EQ(ids.exit_code, 0) << ids.err;
    ASSERT_TRUE(RE2::FullMatch(ids.out, R"(@\d+\n(@\d+)\n(@\d+)\n)")) << ids.out;
    std::string killed;
    std::string exited;
    RE2::FullMatch(ids.out, R"(@\d+\n(@\d+)\n(@\d+)\n)", &killed, &exited);

    // Control clients are told apart by their process: the bystander is a
    // `zenk -C` of its own.
    RawClient holder = connect(default_socket());
    auto started = holder.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(holder.write_bytes(std::string_view("attach-session -t c\n")));
    std::string seen;
    auto holder_sees = [&](const std::string& pattern) {
        return wait_until([&] {
            seen += holder.read_bytes(65536, std::chrono::milliseconds(100));
            return RE2::PartialMatch(seen, "(?m)^" + pattern + "$");
        }, std::chrono::seconds(20));
    };
    ASSERT_TRUE(holder_sees(R"(%session-changed \$\d+ c)")) << seen;
    PtyClient& bystander = start_pty({"-C", "attach", "-t", "other"}, {80, 24, "xterm-256color"});
    // A line of the bystander's output, however its terminal ends lines.
    auto bystander_sees = [&](const std::string& line) {
        return bystander.wait_for([&] { return RE2::PartialMatch(bystander.output(), "(?m)^" + line + "\r?$"); });
    };
    ASSERT_TRUE(bystander_sees(R"(%session-changed \$\d+ other)")) << bystander.output();

    ASSERT_EQ(run({"kill-window", "-t", "c:1"}).exit_code, 0);
    ASSERT_EQ(run({"send-keys", "-t", "c:2", "Enter"}).exit_code, 0);
    for (const std::string& id : {killed, exited}) {
        EXPECT_TRUE(holder_sees("%window-close " + id)) << seen;
        EXPECT_TRUE(bystander_sees("%unlinked-window-close " + id)) << bystander.output();
    }
    EXPECT_FALSE(RE2::PartialMatch(seen, "%unlinked-window-close")) << seen;
    EXPECT_EQ(bystander.output().find("%window-close"), std::string::npos) << bystander.output();
    ASSERT_TRUE(holder.write_bytes(std::string_view("\n")));
}

// A message is one line whatever it holds: it is escaped as pane output is,
// so a newline in it cannot start a line of its own ("%%" is a "%" once
// times are expanded).
TEST_F(ControlMode, AMessageIsOneEscapedLine) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    RawClient client = connect(default_socket());
    auto started = client.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(client.write_bytes(std::string_view(
        "attach-session -t s\n"
        "display-message \"one\\n%%exit\\ttab\\001x\\\\y\"\n"
        "display-message done\n")));
    std::string seen;
    ASSERT_TRUE(wait_until([&] {
        seen += client.read_bytes(65536, std::chrono::milliseconds(100));
        return RE2::PartialMatch(seen, "(?m)^%message done$");
    })) << seen;
    const auto lines = control_e2e_lines(seen);
    EXPECT_TRUE(control_e2e_has(lines, R"(%message one\\012%exit\\011tab\\001x\\134y)")) << seen;
    EXPECT_FALSE(control_e2e_has(lines, "%exit.*")) << seen;
    ASSERT_TRUE(client.write_bytes(std::string_view("\n")));
}

// A command line resolves resize-window's target as the command line does:
// a session names its current window, a token a window of it.
TEST_F(ControlMode, ResizeWindowTakesAnyWindowTarget) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-d", "-t", "s:"}).exit_code, 0);
    RunOptions input;
    input.stdin_bytes =
        "resize-window -t s -x 50 -y 20 ; resize-window -t 's:{end}' -x 60 -y 10\n"
        "list-windows -t s -F '#{window_index} #{window_width}x#{window_height}'\n";
    const RunResult result = run({"-C"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto transcript = control_e2e_parse(control_e2e_lines(result.out));
    ASSERT_EQ(transcript.closings, (std::vector<std::string>{"end", "end"})) << result.out;
    EXPECT_EQ(transcript.blocks[1], (std::vector<std::string>{"0 50x20", "1 60x10"})) << result.out;
}

// A pane that prints in bulk: a client that reads gets its output (until it
// falls too far behind), and one that stops reading is ended "too far
// behind" rather than queued for without end.
TEST_F(ControlMode, APaneThatPrintsInBulkReachesAClientThatReadsAndEndsOneThatDoesNot) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s", "exec yes"}).exit_code, 0);
    const auto control_client = [&] {
        RawClient client = connect(default_socket());
        auto started = client.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
        EXPECT_TRUE(started) << started.error();
        EXPECT_TRUE(client.write_bytes(std::string_view("attach-session -t s\n")));
        return client;
    };
    {
        RawClient reader = control_client();
        std::string seen;
        EXPECT_TRUE(wait_until([&] {
            seen += reader.read_bytes(65536, std::chrono::milliseconds(100));
            return RE2::PartialMatch(seen, R"(%output %\d+ [^\n]*(y\\015\\012){8})");
        }, std::chrono::seconds(20))) << seen.substr(0, 2000);
    }
    // The reader has gone.
    ASSERT_TRUE(wait_until([&] { return run({"list-clients"}).out.empty(); }, std::chrono::seconds(20)));
    RawClient stalled = control_client();
    // Its attach is answered; from then on it reads nothing.
    std::string answered;
    ASSERT_TRUE(wait_until([&] {
        answered += stalled.read_bytes(64, std::chrono::milliseconds(100));
        return RE2::PartialMatch(answered, "(?m)^%end ");
    }, std::chrono::seconds(20))) << answered;
    const bool ended = wait_until([&] { return run({"list-clients"}).out.empty(); }, std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "the client that stopped reading was kept";
    std::string rest;
    ASSERT_TRUE(wait_until([&] {
        const std::string got = stalled.read_bytes(1 << 20, std::chrono::milliseconds(200));
        rest = (rest + got).substr(rest.size() + got.size() > 4096 ? rest.size() + got.size() - 4096 : 0);
        return rest.ends_with("%exit too far behind\n");
    }, std::chrono::seconds(60))) << rest;
}

TEST_F(ControlMode, ARefusedStartIsReported) {
    RunOptions input;
    const RunResult result = run({"-C", "-N", "list-sessions"}, input);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_TRUE(result.out.empty()) << result.out;
}

}  // namespace
}  // namespace zenk::e2e
