// Clock mode through the real binary: clock-mode over an attached client's
// pane draws the clock (large digits in the clock colour, or the time as one
// line in a small pane), a client attaching later sees it at once, and
// entering twice tells a control client once.
#include <string>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using namespace std::chrono_literals;
using ClockMode = AttachedClients;

// The row that shows the time as text ("14:05" in the default style).
bool shows_time_line(const PtyClient& client) {
    for (const std::string& row : client.rows()) {
        if (RE2::FullMatch(row, " *[0-2][0-9]:[0-5][0-9] *")) return true;
    }
    return false;
}

// No row above `rows` shows any text (the digits are coloured blanks).
bool shows_no_text_above(const PtyClient& client, std::size_t rows) {
    const auto shown = client.rows();
    for (std::size_t row = 0; row < rows && row < shown.size(); ++row) {
        if (shown[row].find_first_not_of(' ') != std::string::npos) return false;
    }
    return true;
}

TEST_F(ClockMode, LargeDigitsReplaceThePaneOnTheAttachedClient) {
    start_server();
    new_session("a");
    PtyClient& client = attach("a");
    const std::size_t before = client.output().size();
    RunResult entered = run({"clock-mode", "-t", "a:0.0"});
    ASSERT_EQ(entered.exit_code, 0) << entered.err;
    EXPECT_EQ(run({"list-panes", "-t", "a", "-F", "#{pane_in_mode} #{pane_mode}"}).out, "1 clock-mode\n");
    // The pane is cleared (the prompt goes) and the digits are painted in
    // the default clock colour, blue.
    EXPECT_TRUE(client.wait_for([&] {
        return !prompt_shown(client) && client.output().find("\x1b[44m", before) != std::string::npos;
    })) << client.screen_text();

    // send-keys ends clock mode: the pane's lines come back, and the key
    // still reaches the shell.
    RunResult sent = run({"send-keys", "-t", "a:0.0", "x"});
    ASSERT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_EQ(run({"list-panes", "-t", "a", "-F", "#{pane_in_mode}"}).out, "0\n");
    EXPECT_TRUE(client.wait_for([&] {
        for (const std::string& row : client.rows()) {
            if (row.starts_with("$ x") || row.starts_with("# x")) return true;
        }
        return false;
    })) << client.screen_text();
}

// The shell's prompt on the pane's last row, just above the status line,
// goes under the clock with the rest.
TEST_F(ClockMode, TheClockCoversThePanesLastRow) {
    start_server();
    new_session("a");
    PtyClient& client = attach("a");
    ASSERT_EQ(run({"send-keys", "-t", "a", "seq 1 40", "Enter"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.rows()[21].starts_with("40 ") && prompt_shown(client); }))
        << client.screen_text();
    ASSERT_EQ(run({"clock-mode", "-t", "a:0.0"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return !prompt_shown(client) && shows_no_text_above(client, 23); }))
        << client.screen_text();
}

// The clock ticks over its pane every second; a message shown meanwhile
// (an alert, a command's error) still leaves the status line when its time
// is up, and the clock stays.
TEST_F(ClockMode, AMessageShownOverTheClockGoesWhenItsTimeIsUp) {
    start_server();
    new_session("a");
    // No status tick that would draw the status line again by itself, and
    // a message that lasts past the clock's next tick.
    for (const auto& [option, value] : {std::pair{"status-interval", "0"}, std::pair{"display-time", "1500"}}) {
        ASSERT_EQ(run({"set-option", "-g", option, value}).exit_code, 0) << option;
    }
    PtyClient& client = attach("a");
    ASSERT_TRUE(client.wait_for([&] { return shows_session(client, "a") && prompt_shown(client); }))
        << client.screen_text();
    ASSERT_EQ(run({"clock-mode", "-t", "a:0.0"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return !prompt_shown(client) && shows_no_text_above(client, 23); }))
        << client.screen_text();
    ASSERT_EQ(run({"display-message", "clock-note"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().starts_with("clock-note"); }))
        << client.screen_text();
    EXPECT_TRUE(client.wait_for([&] { return shows_session(client, "a"); })) << client.screen_text();
    EXPECT_TRUE(client.wait_for([&] { return !prompt_shown(client) && shows_no_text_above(client, 23); }))
        << client.screen_text();
}

TEST_F(ClockMode, ASmallPaneShowsOneLineAndALaterClientSeesItAtOnce) {
    start_server();
    new_session("a");
    PtyClient& first = attach("a", 80, 6);
    ASSERT_EQ(run({"clock-mode", "-t", "a:0.0"}).exit_code, 0);
    EXPECT_TRUE(first.wait_for([&] { return shows_time_line(first); })) << first.screen_text();

    PtyClient& second = start_pty({"attach", "-t", "a"}, {80, 6, "xterm-256color"});
    EXPECT_TRUE(second.wait_for([&] { return shows_time_line(second); })) << second.screen_text();
    EXPECT_FALSE(prompt_shown(second)) << second.screen_text();
}

TEST_F(ClockMode, EnteringTwiceTellsAControlClientOnce) {
    start_server();
    new_session("a");
    RawClient control = connect(default_socket());
    ASSERT_TRUE(control.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}})));
    ASSERT_TRUE(control.write_bytes(std::string_view("attach-session -t a\n")));
    std::string seen;
    auto sees = [&](const std::string& line) {
        return wait_until([&] {
            seen += control.read_bytes(65536, 50ms);
            return RE2::PartialMatch(seen, "(?m)^" + RE2::QuoteMeta(line) + "$");
        });
    };
    ASSERT_TRUE(sees("%session-changed $0 a")) << seen;
    const std::string pane = run({"display-message", "-p", "-t", "a:0.0", "#{pane_id}"}).out;
    const std::string changed = "%pane-mode-changed " + pane.substr(0, pane.size() - 1);
    // A paste-buffer change marks how far the notifications have come.
    int fences = 0;
    auto mode_changes_after_fence = [&] {
        const std::string name = "fence" + std::to_string(fences++);
        EXPECT_EQ(run({"set-buffer", "-b", name, "x"}).exit_code, 0);
        EXPECT_TRUE(sees("%paste-buffer-changed " + name)) << seen;
        std::size_t count = 0;
        for (std::size_t at = seen.find(changed + "\n"); at != std::string::npos;
             at = seen.find(changed + "\n", at + 1)) {
            ++count;
        }
        return count;
    };

    ASSERT_EQ(run({"clock-mode", "-t", "a:0.0"}).exit_code, 0);
    ASSERT_EQ(run({"clock-mode", "-t", "a:0.0"}).exit_code, 0);
    EXPECT_EQ(mode_changes_after_fence(), 1u) << seen;
    // Copy mode replaces the clock, and clock mode replaces copy mode: each
    // is a change.
    ASSERT_EQ(run({"copy-mode", "-t", "a:0.0"}).exit_code, 0);
    EXPECT_EQ(run({"list-panes", "-t", "a", "-F", "#{pane_mode}"}).out, "copy-mode\n");
    ASSERT_EQ(run({"clock-mode", "-t", "a:0.0"}).exit_code, 0);
    EXPECT_EQ(run({"list-panes", "-t", "a", "-F", "#{pane_mode}"}).out, "clock-mode\n");
    EXPECT_EQ(mode_changes_after_fence(), 3u) << seen;
    // Leaving by send-keys is one more; send-keys to a pane out of clock
    // mode changes nothing.
    ASSERT_EQ(run({"send-keys", "-t", "a:0.0", "-l", "y"}).exit_code, 0);
    ASSERT_EQ(run({"send-keys", "-t", "a:0.0", "-l", "z"}).exit_code, 0);
    EXPECT_EQ(mode_changes_after_fence(), 4u) << seen;

    const RunResult missing = run({"clock-mode", "-t", "a:0.5"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_FALSE(missing.err.empty());
}

// Typed keys: the prefix and t enter clock mode, and the next key leaves
// it without reaching the shell.
TEST_F(ClockMode, TypedKeysEnterAndLeave) {
    start_server();
    new_session("a");
    PtyClient& client = attach("a");
    client.type("\x02t");
    auto mode = [&] { return run({"list-panes", "-t", "a", "-F", "#{pane_mode}"}).out; };
    EXPECT_TRUE(wait_until([&] { return mode() == "clock-mode\n"; })) << mode();
    EXPECT_TRUE(client.wait_for([&] { return !prompt_shown(client); })) << client.screen_text();
    client.type("q");
    EXPECT_TRUE(wait_until([&] { return mode() == "\n"; })) << mode();
    EXPECT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
    // The q was discarded: typing more shows only what follows.
    client.type("w");
    EXPECT_TRUE(client.wait_for([&] {
        for (const std::string& row : client.rows()) {
            if (row.starts_with("$ w") || row.starts_with("# w")) return true;
        }
        return false;
    })) << client.screen_text();
    for (const std::string& row : client.rows()) EXPECT_FALSE(row.starts_with("$ q")) << row;
}

}  // namespace
}  // namespace zenk::e2e
