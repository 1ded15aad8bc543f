// What commands say, as a person at the keyboard sees it: messages of
// display-message and errors of commands typed at the prompt or bound to
// keys show on the client's status row for display-time, go into the
// message log and are listed by show-messages; and they leave nothing
// behind when they expire. The status line follows the followed pane's
// title as the program sets it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

class StatusMessages : public AttachedClients {
protected:
    // A client of session "s" at 80x24 showing the message "held-note" for
    // `display_time` milliseconds, with a clock in its status line that
    // ticks every second.
    PtyClient& client_with_held_note(const char* display_time) {
        new_session("s");
        for (const auto& [option, value] : {std::pair{"display-time", display_time}, std::pair{"status-interval", "1"},
                                            std::pair{"status-right", "%H:%M:%S"}}) {
            EXPECT_EQ(run({"set-option", "-g", option, value}).exit_code, 0) << option;
        }
        PtyClient& client = attach("s");
        EXPECT_EQ(run({"display-message", "held-note"}).exit_code, 0);
        EXPECT_TRUE(client.wait_for([&] {
            const auto rows = client.rows();
            return rows.size() == 24 && rows[23].starts_with("held-note ");
        })) << client.screen_text();
        return client;
    }
};

constexpr std::string_view kNoWindow9 = "invalid target '9': can't find window: 9";

// A row of the client without its trailing blanks; empty past the screen.
std::string message_row(const PtyClient& client, std::size_t row) {
    auto rows = client.rows();
    if (row >= rows.size()) return {};
    std::string text = rows[row];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string last_message_row(const PtyClient& client) {
    const auto rows = client.rows();
    return rows.empty() ? std::string() : message_row(client, rows.size() - 1);
}

TEST_F(StatusMessages, MessagesAndPromptErrorsShowOnTheStatusRowAndAreLogged) {
    new_session("s");
    // Long enough that each stays until the next one replaces it.
    ASSERT_EQ(run({"set-option", "-g", "display-time", "60000"}).exit_code, 0);
    ASSERT_EQ(run({"bind-key", "-n", "F6", "display-menu", "-T", "m", "Say", "s", "display-message hi-menu"}).exit_code,
              0);
    PtyClient& client = attach("s");
    const struct {
        std::string how;
        std::string keys;               // typed on the client (after the prompt opened, the rest), or
        std::vector<std::string> args;  // run from the command line
        std::string shown;              // the status row, or its start
    } cases[] = {
        {"typed at the prompt", "display-message hi-prompt\r", {}, "hi-prompt"},
        {"from the command line", "", {"display-message", "hi-cli"}, "hi-cli"},
        {"a menu item", "\x1b[17~s", {}, "hi-menu"},
        {"the default C-b i", "\x02i", {}, "[s] 0:sh, current pane 0 - ("},
        {"an unknown command at the prompt", "bogus-command\r", {}, "server error: unknown command: bogus-command"},
        {"a failing command at the prompt", "select-window -t 9\r", {}, std::string(kNoWindow9)},
    };
    for (const auto& c : cases) {
        if (!c.args.empty()) {
            const RunResult ran = run(c.args);
            ASSERT_EQ(ran.exit_code, 0) << c.how << ": " << ran.err;
        } else if (c.how.find("prompt") != std::string::npos) {
            client.type("\x02:");
            ASSERT_TRUE(client.wait_for([&] { return last_message_row(client) == ":"; })) << client.screen_text();
            client.type(c.keys);
        } else {
            client.type(c.keys);
        }
        EXPECT_TRUE(client.wait_for([&] { return last_message_row(client).starts_with(c.shown); }))
            << c.how << ": " << client.screen_text();
    }

    // Newest first, each with its time.
    const std::string logged = listed({"show-messages"});
    std::size_t at = std::string::npos;
    for (const auto& c : cases) {
        const std::size_t found = logged.find(": " + c.shown);
        EXPECT_NE(found, std::string::npos) << c.how << " not logged:\n" << logged;
        if (found != std::string::npos && at != std::string::npos) EXPECT_LT(found, at) << c.how << ":\n" << logged;
        at = found;
    }

    // The log keeps message-limit entries.
    ASSERT_EQ(run({"set-option", "-s", "message-limit", "2"}).exit_code, 0);
    ASSERT_EQ(run({"display-message", "hi-last"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return last_message_row(client) == "hi-last"; })) << client.screen_text();
    const std::string kept = listed({"show-messages"});
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;
    EXPECT_TRUE(kept.find(": hi-last\n") < kept.find(": " + std::string(kNoWindow9) + "\n")) << kept;
}

TEST_F(StatusMessages, ABindingErrorTakesTheStatusRowAndLeavesNoDebris) {
    new_session("s");
    ASSERT_EQ(run({"bind-key", "-n", "F5", "select-window", "-t", "9"}).exit_code, 0);
    ASSERT_EQ(run({"set-option", "-g", "display-time", "60000"}).exit_code, 0);
    PtyClient& client = attach("s", 80, 40);
    client.type("\x1b[15~");
    ASSERT_TRUE(client.wait_for([&] { return message_row(client, 39) == kNoWindow9; }))
        << client.screen_text();
    EXPECT_EQ(message_row(client, 38), "") << client.screen_text();

    // A short one: once the status line is back, the pane's last row is as
    // it was.
    ASSERT_EQ(run({"set-option", "-g", "display-time", "100"}).exit_code, 0);
    client.type("\x1b[15~");
    ASSERT_TRUE(client.wait_for([&] { return shows_session(client, "s"); })) << client.screen_text();
    EXPECT_EQ(message_row(client, 38), "") << client.screen_text();
    EXPECT_NE(listed({"show-messages"}).find(": " + std::string(kNoWindow9) + "\n"), std::string::npos);
}

// Without a status line a message takes the client's last row for its
// time, over what the pane draws there meanwhile, and then the pane's row
// is drawn there again.
TEST_F(StatusMessages, WithoutAStatusLineAMessageTakesTheLastRowForItsTime) {
    std::ofstream(dir() + "/.zenk.conf") << "set -g status off\nset -g display-time 60000\n";
    // The pane writes on its last row, again and again.
    new_session("s", {"i=0; while :; do i=$((i+1)); printf '\\033[24;1Htick %d' $i; sleep 0.1; done"});
    PtyClient& client = start_pty({"attach", "-t", "s"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return last_message_row(client).starts_with("tick "); })) << client.screen_text();
    // The count the pane shows on its last row.
    const auto ticks = [&] {
        const std::string shown = run({"capture-pane", "-p", "-t", "s"}).out;
        const std::size_t at = shown.rfind("tick ");
        return at == std::string::npos ? 0 : std::atoi(shown.c_str() + at + 5);
    };
    ASSERT_EQ(run({"display-message", "held-note"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return last_message_row(client) == "held-note"; })) << client.screen_text();
    const int before = ticks();
    EXPECT_TRUE(client.wait_for([&] { return ticks() > before + 2 && last_message_row(client) == "held-note"; }))
        << client.screen_text();
    ASSERT_EQ(run({"set-option", "-g", "display-time", "100"}).exit_code, 0);
    ASSERT_EQ(run({"display-message", "short-note"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] {
        return client.output().find("short-note") != std::string::npos && last_message_row(client).starts_with("tick ");
    })) << client.screen_text();
}

// Redraws of the view while a message shows (the status line's clock
// ticking, a window renamed) leave it there until its time is up.
TEST_F(StatusMessages, AMessageStaysThroughRedrawsUntilItsTimeIsUp) {
    PtyClient& client = client_with_held_note("5000");
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_EQ(run({"rename-window", "-t", "s:0", "renamed-w"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("renamed-w") != std::string::npos; }));
    EXPECT_TRUE(client.wait_for([&] { return last_message_row(client) == "held-note"; })) << client.screen_text();
    // Then the status line, with the new name, comes back.
    EXPECT_TRUE(client.wait_for(
        [&] { return last_message_row(client).find("renamed-w") != std::string::npos; }, std::chrono::seconds(30)))
        << client.screen_text();
    EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::seconds(4))
        << "the status line was back before the message's time was up";
}

// A client resized while a message shows is drawn at its new size, with no
// message left where the old status row was, and its status line ticks on.
TEST_F(StatusMessages, AResizeDropsAMessageDrawnForTheOldSize) {
    PtyClient& client = client_with_held_note("60000");
    client.resize(80, 30);
    std::string first;
    ASSERT_TRUE(client.wait_for([&] {
        first = message_row(client, 29);
        return shows_session(client, "s") && client.rows().size() == 30;
    })) << client.screen_text();
    // The clock ticks: the task draws its status line again, after anything
    // the resize drew.
    EXPECT_TRUE(client.wait_for([&] { return message_row(client, 29) != first; })) << client.screen_text();
    for (std::size_t row = 0; row < 30; ++row) {
        EXPECT_EQ(message_row(client, row).find("held-note"), std::string::npos) << row << "\n" << client.screen_text();
    }
}

// A program that sets its title (a shell's prompt, an editor) sees it on the
// status line at once, not at the next of its redraws.
TEST_F(StatusMessages, ATitleTheFollowedPaneSetsIsShownAtOnce) {
    new_session("s");
    for (const auto& [option, value] : {std::pair{"status-interval", "3600"}, std::pair{"status-right", "<#{pane_title}>"}}) {
        ASSERT_EQ(run({"set-option", "-g", option, value}).exit_code, 0) << option;
    }
    PtyClient& client = attach("s");
    ASSERT_TRUE(client.wait_for([&] { return shows_session(client, "s"); })) << client.screen_text();
    ASSERT_EQ(run({"send-keys", "-t", "s", "printf '\\033]2;%s\\007' new-title", "Enter"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return last_message_row(client).ends_with("<new-title>"); }))
        << client.screen_text();
}

}  // namespace
}  // namespace zenk::e2e
