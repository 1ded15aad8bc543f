// Copy mode through the real binary: copy-mode entering, entering again and
// leaving, send-keys -X driving it, copies into paste buffers and pipes to
// shell commands, with the notification lines a control client sees.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

using CopyMode = ZenkTest;
using namespace std::chrono_literals;

// A control client attached to one session that keeps what it has read.
struct CopyModeWatcher {
    RawClient client;
    std::string seen;

    // The notification lines of `kind` ("%pane-mode-changed") read so far.
    std::vector<std::string> lines(std::string_view kind) {
        seen += client.read_bytes(65536, 50ms);
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = seen.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = seen.substr(start, end - start);
            if (line.starts_with(std::string(kind) + " ") || line == kind) out.push_back(std::move(line));
        }
        return out;
    }
    // Waits until the line `line` has been read.
    bool sees(const std::string& line) {
        return wait_until([&] {
            seen += client.read_bytes(65536, 50ms);
            return RE2::PartialMatch(seen, "(?m)^" + RE2::QuoteMeta(line) + "$");
        });
    }
};

class CopyModeSession : public CopyMode {
protected:
    // A session "w" of 40x10 that printed 30 numbered lines and a line of 39
    // characters, and then echoes
    // what it is sent, started in dir()/work.
    void start_session() {
        start_server();
        work = dir() + "/work";
        std::filesystem::create_directory(work);
        ok({"new-session", "-d", "-s", "w", "-x", "40", "-y", "10", "-c", work,
            "seq 1 30; printf '%039d\\n' 7; exec cat"});
        ASSERT_TRUE(wait_until([&] { return panes("#{history_size}") == "22"; })) << panes("#{history_size}");
    }

    CopyModeWatcher watch() {
        CopyModeWatcher watcher{connect(default_socket()), {}};
        auto started =
            watcher.client.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
        EXPECT_TRUE(started) << started.error();
        EXPECT_TRUE(watcher.client.write_bytes(std::string_view("attach-session -t w\n")));
        EXPECT_TRUE(watcher.sees("%session-changed $0 w")) << watcher.seen;
        return watcher;
    }

    std::string ok(const std::vector<std::string>& args) {
        RunResult result = run(args);
        EXPECT_EQ(result.exit_code, 0) << args.front() << " " << (args.size() > 1 ? args.back() : "") << ": "
                                       << result.err;
        return result.out;
    }
    // The error a command fails with.
    std::string fails(const std::vector<std::string>& args) {
        RunResult result = run(args);
        EXPECT_NE(result.exit_code, 0) << args.front();
        return result.err;
    }
    // list-panes of the session's one pane, without the line end.
    std::string panes(const std::string& format, const std::string& target = "w") {
        std::string out = run({"list-panes", "-t", target, "-F", format}).out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    std::string x(std::vector<std::string> words) {
        std::vector<std::string> args{"send-keys", "-t", "w", "-X"};
        args.insert(args.end(), words.begin(), words.end());
        return ok(args);
    }

    // Several copy-mode commands on "w" in one command line (one process),
    // entering copy mode first when `enter` is set.
    std::string xs(const std::vector<std::vector<std::string>>& commands, bool enter = false) {
        std::vector<std::string> args;
        if (enter) args = {"copy-mode", "-t", "w"};
        for (const auto& words : commands) {
            if (!args.empty()) args.push_back(";");
            args.insert(args.end(), {"send-keys", "-t", "w", "-X"});
            args.insert(args.end(), words.begin(), words.end());
        }
        return ok(args);
    }
    // Copy mode on "w" with the line the program printed last selected.
    void select_last_line() { xs({{"cursor-up"}, {"start-of-line"}, {"begin-selection"}, {"end-of-line"}}, true); }

    std::string work;
};

constexpr const char* kModeFormat = "#{pane_in_mode} #{scroll_position} #{history_size}";

TEST_F(CopyModeSession, EnteringAgainLeavingAndTheEventsOfEach) {
    start_session();
    CopyModeWatcher watcher = watch();
    // A paste-buffer change marks how far the notifications have come.
    int fences = 0;
    auto mode_changes_after_fence = [&] {
        const std::string name = "fence" + std::to_string(fences++);
        ok({"set-buffer", "-b", name, "x"});
        EXPECT_TRUE(watcher.sees("%paste-buffer-changed " + name)) << watcher.seen;
        return watcher.lines("%pane-mode-changed").size();
    };

    ok({"copy-mode", "-t", "w"});
    EXPECT_EQ(panes(kModeFormat), "1 0 22");
    EXPECT_EQ(mode_changes_after_fence(), 1u) << watcher.seen;

    // Entering again keeps the position and the selection and says nothing.
    xs({{"history-top"}, {"begin-selection"}});
    ok({"copy-mode", "-t", "w"});
    EXPECT_EQ(panes("#{scroll_position} #{selection_present}"), "22 1");
    EXPECT_EQ(mode_changes_after_fence(), 1u) << watcher.seen;

    // What the program writes meanwhile does not reach the copy until it is
    // refreshed; the refreshed view is at the bottom.
    ok({"send-keys", "-t", "w", "more", "Enter"});
    ASSERT_TRUE(wait_until([&] { return panes("#{history_size}") == "24"; }));
    EXPECT_EQ(panes(kModeFormat), "1 22 24");
    x({"refresh-from-pane"});
    EXPECT_EQ(panes(kModeFormat), "1 0 24");
    x({"history-top"});
    EXPECT_EQ(panes(kModeFormat), "1 24 24");

    // -N repeats a motion; a cancel repeated leaves once, without an error.
    const std::string top = panes("#{copy_cursor_y}");
    x({"-N", "3", "cursor-down"});
    EXPECT_EQ(std::stoi(panes("#{copy_cursor_y}")), std::stoi(top) + 3);
    x({"-N", "3", "cancel"});
    EXPECT_EQ(panes("#{pane_in_mode}"), "0");
    EXPECT_EQ(mode_changes_after_fence(), 2u) << watcher.seen;

    // -q leaves with one event, and on a pane not in copy mode does nothing.
    ok({"copy-mode", "-t", "w"});
    ok({"copy-mode", "-q", "-t", "w"});
    EXPECT_EQ(panes("#{pane_in_mode}"), "0");
    ok({"copy-mode", "-q", "-t", "w"});
    EXPECT_EQ(mode_changes_after_fence(), 4u) << watcher.seen;

    struct Refusal {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Refusal> refusals = {
        {{"send-keys", "-t", "w", "-X", "cursor-up"}, "server error: pane is not in copy mode\n"},
        {{"send-keys", "-t", "w", "-X"}, "server error: missing copy-mode command\n"},
        {{"copy-mode", "-M", "-t", "w"}, "server error: copy-mode requires an attached client\n"},
    };
    for (const Refusal& refusal : refusals) EXPECT_EQ(fails(refusal.args), refusal.error) << refusal.args.back();
    ok({"copy-mode", "-t", "w"});
    EXPECT_EQ(fails({"send-keys", "-t", "w", "-X", "no-such-command"}),
              "server error: unknown copy-mode command: no-such-command\n");
    EXPECT_EQ(panes("#{pane_in_mode} #{scroll_position}"), "1 0") << "a refused command changes nothing";
    ASSERT_TRUE(watcher.client.write_bytes(std::string_view("\n")));
}

TEST_F(CopyModeSession, EntryFlagsPageScrollExitAndSource) {
    start_session();
    ok({"new-session", "-d", "-s", "src", "-x", "40", "-y", "10", "echo SOURCE; exec cat"});
    ASSERT_TRUE(wait_until([&] { return run({"capture-pane", "-p", "-t", "src"}).out.starts_with("SOURCE\n"); }));
    // Without a target and without a client: the session first by name.
    ok({"copy-mode"});
    EXPECT_EQ(panes("#{pane_in_mode}", "src") + panes("#{pane_in_mode}"), "10");
    ok({"copy-mode", "-q", "-t", "src"});

    // Paging on entry never leaves, even at the bottom with exit-on-scroll.
    ok({"copy-mode", "-e", "-d", "-t", "w"});
    EXPECT_EQ(panes(kModeFormat), "1 0 22");
    ok({"copy-mode", "-u", "-t", "w"});
    EXPECT_EQ(panes(kModeFormat), "1 10 22");
    // Entering again without -e keeps exit-on-scroll on: paging down to the
    // bottom leaves.
    ok({"copy-mode", "-t", "w"});
    x({"page-down"});
    EXPECT_EQ(panes("#{pane_in_mode}"), "0");

    // A source replaces the copy, at the bottom, on a pane already in copy mode.
    ok({"copy-mode", "-t", "w"});
    x({"history-top"});
    ok({"copy-mode", "-t", "w", "-s", "src"});
    EXPECT_EQ(panes("#{pane_in_mode} #{scroll_position}"), "1 0");
    EXPECT_TRUE(run({"capture-pane", "-M", "-p", "-t", "w"}).out.starts_with("SOURCE\n"));
}

TEST_F(CopyModeSession, WhatCopyModeShowsFollowsThePaneSize) {
    start_session();
    ok({"copy-mode", "-t", "w"});
    // Split side by side: the pane in copy mode is left about half as wide.
    ok({"split-window", "-h", "-d", "-t", "w:0.0", "cat"});
    const std::string size =
        ok({"display-message", "-p", "-t", "w:0.0", "#{pane_width} #{pane_height} #{pane_in_mode}"});
    unsigned width = 0, height = 0, in_mode = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%u %u %u", &width, &height, &in_mode), 3) << size;
    ASSERT_LT(width, 40u);
    EXPECT_EQ(in_mode, 1u);
    const std::string shown = run({"capture-pane", "-M", "-p", "-t", "w:0.0"}).out;
    std::size_t rows = 0;
    for (std::size_t start = 0, end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1, ++rows) {
        EXPECT_LE(end - start, width) << "row " << rows << " of\n" << shown;
    }
    EXPECT_EQ(rows, height) << shown;
}

TEST_F(CopyModeSession, CopiesGoToPasteBuffersWithTheirEvents) {
    start_session();
    CopyModeWatcher watcher = watch();
    // The selection ends before the cursor, on the blank last column of
    // the line the program printed last (the cursor starts below it).
    const std::string full = std::string(38, '0') + "7";
    select_last_line();
    x({"copy-selection-and-cancel"});
    EXPECT_EQ(panes("#{pane_in_mode}"), "0");
    EXPECT_EQ(ok({"show-buffer"}), full);
    EXPECT_EQ(ok({"list-buffers", "-F", "#{buffer_name}"}), "buffer0\n");

    // append-selection appends to the most recent buffer under its name.
    select_last_line();
    x({"append-selection-and-cancel"});
    EXPECT_EQ(ok({"list-buffers", "-F", "#{buffer_name}"}), "buffer0\n");
    EXPECT_EQ(ok({"show-buffer"}), full + full);
    select_last_line();
    x({"copy-selection", "mine"});
    EXPECT_EQ(ok({"show-buffer", "-b", "mine"}), full);
    x({"cancel"});
    // Without any buffer, append-selection makes a new one.
    ok({"delete-buffer", "-b", "mine"});
    ok({"delete-buffer", "-b", "buffer0"});
    select_last_line();
    x({"append-selection"});
    EXPECT_EQ(ok({"list-buffers", "-F", "#{buffer_name}=#{buffer_size}"}), "buffer1=39\n");
    x({"cancel"});

    // Past the limit, the evicted buffers are announced before the change.
    ok({"set-option", "-s", "buffer-limit", "2"});
    ok({"set-buffer", "two"});
    select_last_line();
    x({"copy-selection-and-cancel"});
    ASSERT_TRUE(watcher.sees("%paste-buffer-changed buffer3")) << watcher.seen;
    const std::size_t deleted = watcher.seen.find("%paste-buffer-deleted buffer1\n");
    ASSERT_NE(deleted, std::string::npos) << watcher.seen;
    EXPECT_LT(deleted, watcher.seen.find("%paste-buffer-changed buffer3")) << watcher.seen;
    EXPECT_EQ(ok({"list-buffers", "-F", "#{buffer_name}"}), "buffer3\nbuffer2\n");
    ASSERT_TRUE(watcher.client.write_bytes(std::string_view("\n")));
}

TEST_F(CopyModeSession, PipesRunInThePaneDirectoryAndReportTheirStatus) {
    start_session();
    const std::string full = std::string(38, '0') + "7";

    // A relative path names a file of the pane's directory.
    select_last_line();
    x({"copy-pipe-and-cancel", "cat > piped"});
    EXPECT_EQ(panes("#{pane_in_mode}"), "0");
    std::ifstream piped(work + "/piped", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(piped), {}), full);

    // A failing command fails the copy after the buffer was stored.
    ok({"delete-buffer"});
    select_last_line();
    EXPECT_EQ(fails({"send-keys", "-t", "w", "-X", "copy-pipe", "false"}),
              "server error: pipe command 'false' exited with status exit status: 1\n");
    EXPECT_EQ(ok({"show-buffer"}), full);
    EXPECT_EQ(panes("#{pane_in_mode}"), "1");
    // An empty command runs nothing and succeeds.
    x({"copy-pipe-no-clear", ""});
    x({"cancel"});
}

TEST_F(CopyModeSession, APipeShellThatCannotStartIsReported) {
    start_server();
    const std::string shell = dir() + "/shell";
    std::filesystem::copy_file("/bin/sh", shell);
    ok({"set-option", "-g", "default-shell", shell});
    ok({"new-session", "-d", "-s", "w", "-x", "40", "-y", "10", "echo hello; exec cat"});
    ASSERT_TRUE(wait_until([&] { return run({"capture-pane", "-p", "-t", "w"}).out.starts_with("hello\n"); }));
    std::filesystem::remove(shell);
    ok({"copy-mode", "-t", "w"});
    EXPECT_EQ(fails({"send-keys", "-t", "w", "-X", "copy-pipe", "cat"}),
              "server error: failed to spawn pipe command 'cat': No such file or directory (os error 2)\n");
}

// The command a pipe runs belongs to the request: a client that goes away
// while it runs takes it along.
TEST_F(CopyModeSession, APipeCommandEndsWithItsClient) {
    start_session();
    ok({"copy-mode", "-t", "w"});
    const std::string pid_file = dir() + "/sleep.pid";
    PtyClient& client = start_pty({"send-keys", "-t", "w", "-X", "copy-pipe", "echo $$ > " + pid_file + "; exec sleep 1000"});
    auto pid_text = wait_for_file(pid_file, [](const std::string& text) { return text.ends_with("\n"); });
    ASSERT_TRUE(pid_text);
    const pid_t sleeper = static_cast<pid_t>(std::stol(*pid_text));
    EXPECT_TRUE(client.running());
    client.signal(SIGKILL);
    EXPECT_TRUE(wait_until([&] { return ::kill(sleeper, 0) != 0; }, 1s)) << "the pipe command outlived its client";
    // The server goes on serving.
    EXPECT_EQ(panes("#{pane_in_mode}"), "1");
}

TEST_F(CopyModeSession, MouseEntryNeedsOneAttachedClient) {
    start_session();
    PtyClient& first = start_pty({"attach", "-t", "w"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(wait_until([&] { return run({"list-clients"}).out.size() > 0; }));
    ok({"copy-mode", "-M", "-t", "w"});
    EXPECT_EQ(panes("#{pane_in_mode}"), "1");
    ok({"copy-mode", "-q", "-t", "w"});
    PtyClient& second = start_pty({"attach", "-t", "w"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(wait_until([&] {
        std::string out = run({"list-clients"}).out;
        return std::count(out.begin(), out.end(), '\n') == 2;
    }));
    EXPECT_EQ(fails({"copy-mode", "-M", "-t", "w"}),
              "server error: copy-mode requires an unambiguous attached client\n");
    EXPECT_EQ(panes("#{pane_in_mode}"), "0");
    (void)first;
    (void)second;
}

}  // namespace
}  // namespace zenk::e2e
