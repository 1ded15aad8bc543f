// The tree choosers through the real binaries: a client attached at 80x24
// on a pseudo-terminal, choosers opened by control-mode lines, and what the
// client shows: the rows, the preview frame, rows that follow the server,
// zoom and pane mode, and the errors of malformed chooser commands.
#include <re2/re2.h>
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"
#include "e2e/control_blocks.hpp"

namespace zenk::e2e {
namespace {

class TreeChooser : public AttachedClients {
protected:
    // The blocks a one-shot control client answers `line` with.
    std::vector<ControlBlock> control_line(const std::string& line) {
        RunOptions input;
        input.stdin_bytes = line + "\n";
        const RunResult result = run({"-C"}, input);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return control_blocks(result.out);
    }

    std::string format_of(const std::string& target, const std::string& format) {
        std::string out = run({"display-message", "-p", "-t", target, format}).out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Some visible row begins with `text`.
    static bool row_begins(const PtyClient& client, std::string_view text) {
        for (const auto& row : client.rows()) {
            if (row.starts_with(text)) return true;
        }
        return false;
    }

    // The index of the first row containing `text`, or -1.
    static int row_of(const PtyClient& client, std::string_view text) {
        const auto rows = client.rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }
};

const std::vector<ControlBlock> kAnsweredEmpty{ControlBlock{"end", {}}};

TEST_F(TreeChooser, OpensOverTheClientAndFollowsTheServer) {
    new_session("a");
    PtyClient& watcher = start_pty({"-C", "attach", "-t", "a"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(watcher.wait_for([&] { return watcher.output().find("%session-changed") != std::string::npos; }))
        << watcher.output();
    PtyClient& client = attach("a");

    EXPECT_EQ(control_line("choose-tree -s"), kAnsweredEmpty);
    ASSERT_TRUE(client.wait_for([&] { return client.rows()[0].starts_with("(0) + a: 1 windows (attached)"); }))
        << client.screen_text();
    EXPECT_TRUE(client.wait_for([&] { return row_begins(client, "┌ a (sort: index) "); })) << client.screen_text();
    EXPECT_EQ(format_of("a", "#{pane_mode}"), "tree-mode");
    const std::string pane = format_of("a", "#{pane_id}");
    const std::string changed = "%pane-mode-changed " + pane;
    ASSERT_TRUE(watcher.wait_for([&] { return watcher.output().find(changed) != std::string::npos; }))
        << watcher.output();

    // A new window shows without a key.
    ASSERT_EQ(run({"new-window", "-d", "-t", "a"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.rows()[0].starts_with("(0) + a: 2 windows (attached)"); }))
        << client.screen_text();

    // A second chooser replaces the first, at window level, with its guides.
    EXPECT_EQ(control_line("choose-tree -w"), kAnsweredEmpty);
    EXPECT_TRUE(client.wait_for([&] { return row_of(client, "├─> ") == 1 && row_of(client, "└─> ") == 2; }))
        << client.screen_text();
    // The pane was in the chooser's mode already: no second change.
    ASSERT_EQ(run({"display-message", "-t", "a", "sync"}).exit_code, 0);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = watcher.output().find(changed, at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u) << watcher.output();

    // Killing the chooser's session closes it with the session.
    ASSERT_EQ(run({"new-session", "-d", "-s", "b"}).exit_code, 0);
    EXPECT_EQ(run({"kill-session", "-t", "a"}).exit_code, 0);
    EXPECT_TRUE(client.wait_exit().has_value());
    EXPECT_EQ(run({"has-session", "-t", "b"}).exit_code, 0);
}

// The chooser takes the window's every row: the shell's prompt on the
// pane's last row, just above the status line, goes under it.
TEST_F(TreeChooser, CoversThePanesLastRow) {
    new_session("a");
    PtyClient& client = attach("a");
    ASSERT_EQ(run({"send-keys", "-t", "a", "seq 1 40", "Enter"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.rows()[21].starts_with("40 ") && prompt_shown(client); }))
        << client.screen_text();
    EXPECT_EQ(control_line("choose-tree -s"), kAnsweredEmpty);
    // The preview's frame ends on the last row.
    EXPECT_TRUE(client.wait_for([&] { return client.rows()[22].starts_with("└─") && !prompt_shown(client); }))
        << client.screen_text();
}

TEST_F(TreeChooser, SortOrderZoomAndClosingByAnEmptyBufferChooser) {
    new_session("a");
    new_session("b");
    ASSERT_EQ(run({"split-window", "-d", "-t", "a"}).exit_code, 0);
    PtyClient& client = attach("a");

    EXPECT_EQ(control_line("choose-tree -O name -r -Z"), kAnsweredEmpty);
    ASSERT_TRUE(client.wait_for([&] {
        return row_of(client, "b: 1 windows") >= 0 && row_of(client, "a: 1 windows") >= 0;
    })) << client.screen_text();
    EXPECT_LT(row_of(client, "b: 1 windows"), row_of(client, "a: 1 windows")) << client.screen_text();
    EXPECT_TRUE(row_begins(client, "┌ ")) << client.screen_text();
    EXPECT_EQ(format_of("a", "#{window_zoomed_flag}"), "1");

    // No buffer: nothing opens, the open chooser closes and its zoom goes.
    EXPECT_EQ(control_line("choose-buffer"), kAnsweredEmpty);
    EXPECT_EQ(format_of("a", "#{window_zoomed_flag}"), "0");
    EXPECT_EQ(format_of("a", "#{pane_mode}"), "");
    EXPECT_TRUE(client.wait_for([&] { return row_of(client, "(sort: ") < 0; })) << client.screen_text();

    // A window zoomed already stays zoomed when the chooser closes.
    ASSERT_EQ(run({"resize-pane", "-Z", "-t", "a"}).exit_code, 0);
    EXPECT_EQ(control_line("choose-tree -Z"), kAnsweredEmpty);
    EXPECT_EQ(control_line("choose-buffer"), kAnsweredEmpty);
    EXPECT_EQ(format_of("a", "#{window_zoomed_flag}"), "1");
}

TEST_F(TreeChooser, BufferAndClientRows) {
    new_session("a");
    PtyClient& client = attach("a");
    ASSERT_EQ(run({"set-buffer", "-b", "b0", "hello"}).exit_code, 0);
    ASSERT_EQ(run({"set-buffer", "-b", "b1", "two\nlines"}).exit_code, 0);

    EXPECT_EQ(control_line("choose-buffer"), kAnsweredEmpty);
    EXPECT_TRUE(client.wait_for([&] { return client.rows()[0].starts_with("(0) b0: hello"); })) << client.screen_text();
    EXPECT_TRUE(client.wait_for([&] { return row_begins(client, "│ hello"); })) << client.screen_text();
    EXPECT_EQ(format_of("a", "#{pane_mode}"), "buffer-mode");

    EXPECT_EQ(control_line("choose-client"), kAnsweredEmpty);
    const std::string name = tty_of(client);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(client.wait_for([&] {
        return RE2::PartialMatch(client.rows()[0], "^\\(0\\) " + RE2::QuoteMeta(name) + ": \\d\\d:\\d\\d: session a");
    })) << client.screen_text();
    EXPECT_EQ(row_of(client, "(1) "), -1) << "control clients are not listed";
}

// Buffers set or deleted elsewhere while the buffer chooser is open: its
// rows follow, so that Enter acts on the buffer the user sees selected.
TEST_F(TreeChooser, TheBufferChooserFollowsBuffersChangedElsewhere) {
    new_session("a");
    PtyClient& client = attach("a");
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_EQ(run({"set-buffer", "-b", name, std::string("text of ") + name}).exit_code, 0);
    }
    EXPECT_EQ(control_line("choose-buffer"), kAnsweredEmpty);
    ASSERT_TRUE(client.wait_for([&] { return row_of(client, "two: text of two") >= 0; })) << client.screen_text();

    ASSERT_EQ(run({"delete-buffer", "-b", "two"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return row_of(client, "two: text of two") == -1; })) << client.screen_text();
    ASSERT_EQ(run({"set-buffer", "-b", "four", "text of four"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return row_of(client, "four: text of four") >= 0; })) << client.screen_text();
    EXPECT_GE(row_of(client, "one: text of one"), 0) << client.screen_text();
}

// Sessions killed, renamed or given windows from another shell while a
// client of another session shows the tree: its rows follow, so that Enter
// or the kill key acts on what the user sees.
TEST_F(TreeChooser, TheTreeFollowsChangesToOtherSessions) {
    for (const char* name : {"a", "b", "c"}) new_session(name);
    PtyClient& client = attach("a");
    EXPECT_EQ(control_line("choose-tree -s"), kAnsweredEmpty);
    ASSERT_TRUE(client.wait_for([&] { return row_of(client, "b: 1 windows") >= 0; })) << client.screen_text();

    ASSERT_EQ(run({"kill-session", "-t", "b"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return row_of(client, "b: 1 windows") == -1; })) << client.screen_text();
    ASSERT_EQ(run({"rename-session", "-t", "c", "d"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return row_of(client, "d: 1 windows") >= 0; })) << client.screen_text();
    ASSERT_EQ(run({"new-window", "-d", "-t", "d"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return row_of(client, "d: 2 windows") >= 0; })) << client.screen_text();
    EXPECT_EQ(row_of(client, "c: 1 windows"), -1) << client.screen_text();
}

// Detaching another client from the client chooser: the rows drawn after
// the detach no longer list it, though its attachment ends a moment later.
TEST_F(TreeChooser, AClientDetachedFromTheClientChooserLeavesItsRows) {
    new_session("a");
    PtyClient& chooser = attach("a");
    PtyClient& other = attach("a");
    // A row names its client's terminal followed by ':', so that
    // /dev/pts/2 is not found in the row of /dev/pts/27.
    const std::string own = tty_of(chooser) + ":";
    const std::string gone = tty_of(other) + ":";
    ASSERT_NE(own, ":");
    ASSERT_NE(gone, ":");

    // Opened by a control client, it goes to the first attached client.
    EXPECT_EQ(control_line("choose-client"), kAnsweredEmpty);
    ASSERT_TRUE(chooser.wait_for([&] { return row_of(chooser, own) >= 0 && row_of(chooser, gone) >= 0; }))
        << chooser.screen_text();
    // The chooser starts on its own client's row.
    chooser.type(row_of(chooser, gone) > row_of(chooser, own) ? "\x1b[B" : "\x1b[A");
    chooser.type("d");
    ASSERT_TRUE(other.wait_exit().has_value());
    EXPECT_TRUE(chooser.wait_for([&] { return row_of(chooser, gone) == -1; })) << chooser.screen_text();
    EXPECT_GE(row_of(chooser, own), 0) << chooser.screen_text();
}

// A client that leaves its session while its chooser is open (moved to
// another session, or detached) takes the chooser with it: the pane it was
// opened over leaves the chooser's mode and its window its "[zenk]" name.
TEST_F(TreeChooser, AClientLeavingTakesItsChooserWithIt) {
    new_session("a");
    new_session("b");
    for (const std::string leave : {"switch-client", "detach-client"}) {
        PtyClient& client = attach("a");
        const std::string tty = tty_of(client);
        client.type("\x02s");
        ASSERT_TRUE(wait_until([&] { return format_of("a", "#{pane_mode}") == "tree-mode"; })) << leave;
        const std::vector<std::string> words = leave == "switch-client"
                                                   ? std::vector<std::string>{leave, "-c", tty, "-t", "b"}
                                                   : std::vector<std::string>{leave, "-t", tty};
        ASSERT_EQ(run(words).exit_code, 0) << leave;
        EXPECT_TRUE(wait_until([&] { return format_of("a", "#{pane_mode}|#{window_name}") == "|sh"; }))
            << leave << ": " << format_of("a", "#{pane_mode}|#{window_name}");
    }
}

TEST_F(TreeChooser, APaneKilledFromAPromptClosesTheChooserFirst) {
    new_session("a");
    ASSERT_EQ(run({"split-window", "-d", "-t", "a"}).exit_code, 0);
    PtyClient& client = attach("a");
    EXPECT_EQ(control_line("choose-tree -s"), kAnsweredEmpty);
    ASSERT_TRUE(client.wait_for([&] { return row_begins(client, "(0) + a: 1 windows"); })) << client.screen_text();
    // The question takes the typing while the chooser stays open under it.
    ASSERT_EQ(run({"confirm-before", "-b", "kill-pane"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return row_of(client, "Confirm 'kill-pane'?") >= 0; })) << client.screen_text();
    client.type("y");
    ASSERT_TRUE(client.wait_for([&] { return run({"list-panes", "-t", "a"}).out.find('\n') ==
                                             run({"list-panes", "-t", "a"}).out.size() - 1; }));
    EXPECT_TRUE(client.wait_for([&] { return row_of(client, "(0) + a:") == -1; })) << client.screen_text();
    EXPECT_EQ(format_of("a", "#{pane_mode}"), "");
}

// find-window (C-b f) looks for its text in what the panes show: only the
// window whose pane printed it is offered.
TEST_F(TreeChooser, FindWindowFindsTheTextAPaneShows) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "a", "-x", "80", "-y", "24", "echo haystack; echo needle; exec cat"})
                  .exit_code,
              0);
    ASSERT_EQ(run({"new-window", "-d", "-t", "a", "exec cat"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return format_of("a:0", "#{C:needle}") == "2"; })) << format_of("a:0", "#{C:needle}");
    EXPECT_EQ(format_of("a:0", "#{C/i:NEEDLE} #{C/r:ne+dle} #{C:nowhere} #{C/r:(}"), "2 2 0 0");
    EXPECT_EQ(format_of("a:1", "#{C:needle}"), "0");

    PtyClient& client = start_pty({"attach", "-t", "a"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return row_of(client, "needle") >= 0; })) << client.screen_text();
    EXPECT_EQ(control_line("find-window needle"), kAnsweredEmpty);
    ASSERT_TRUE(client.wait_for([&] { return row_of(client, "0: ") >= 0 && row_of(client, "(0) ") >= 0; }))
        << client.screen_text();
    EXPECT_EQ(row_of(client, "1: "), -1) << client.screen_text();
}

TEST_F(TreeChooser, FiltersAndBadCommands) {
    new_session("a");
    // Without an attached client nothing can open.
    EXPECT_EQ(control_line("choose-tree"),
              (std::vector<ControlBlock>{{"error", {"server error: choose-tree requires an attached client"}}}));
    EXPECT_EQ(control_line("find-window x"),
              (std::vector<ControlBlock>{{"error", {"server error: choose-tree requires an attached client"}}}));
    PtyClient& client = attach("a");

    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"choose-tree -x", "unsupported flag '-x' for choose-tree"},
        {"find-window -x foo", "unsupported flag '-x' for find-window"},
        {"choose-tree -F", "missing -F value"},
        {"choose-buffer -O", "missing -O value"},
        {"choose-tree -t", "missing -t target"},
        {"choose-tree -F { list-keys }", "invalid -F value"},
        {"find-window", "missing find-window match-string"},
        {"find-window a b", "unexpected argument 'b' for find-window"},
        {"customize-mode x", "unexpected argument 'x' for customize-mode"},
        {"choose-tree -O size", "invalid sort order: size"},
        {"customize-mode -O name", "invalid sort order: name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(control_line(c.line),
                  (std::vector<ControlBlock>{{"error", {"server error: " + std::string(c.message)}}}))
            << c.line;
    }
    EXPECT_EQ(format_of("a", "#{pane_mode}"), "") << "no failed command opened a chooser";

    // A format filter that keeps nothing leaves an empty chooser.
    EXPECT_EQ(control_line("choose-tree -f 0"), kAnsweredEmpty);
    EXPECT_TRUE(client.wait_for([&] { return row_begins(client, "┌ Preview (sort: index) "); }))
        << client.screen_text();
    EXPECT_EQ(format_of("a", "#{pane_mode}"), "tree-mode");
}

}  // namespace
}  // namespace zenk::e2e
