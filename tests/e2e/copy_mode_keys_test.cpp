// Copy mode driven from a `zenk attach` client with the default (emacs)
// keys, typed as a terminal sends them: C-r and C-s search as the text is
// typed, C-Space (the byte NUL) begins a selection, M-w copies it, and
// C-b ] pastes it into another pane.
#include <gtest/gtest.h>

#include "e2e/attached_clients.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e {
namespace {

constexpr std::string_view kCtrlSpace("\0", 1);

class CopyModeKeys : public AttachedClients {
protected:
    // Session "e": pane 0 shows four lines and its cursor rests below
    // them; pane 1, to its right, echoes what it is given. Pane 0 is
    // active, with a client on the session.
    PtyClient& two_pane_client() {
        new_session("e", {"printf 'alpha one\\nbravo two\\ncharlie three\\nbravo four\\n'; exec cat"});
        auto split = run({"split-window", "-h", "-d", "-t", "e", "cat"});
        EXPECT_EQ(split.exit_code, 0) << split.err;
        PtyClient& client = start_pty({"attach", "-t", "e"}, {80, 24, "xterm-256color"});
        EXPECT_TRUE(client.wait_for_text("bravo four")) << client.screen_text();
        EXPECT_TRUE(becomes(client, "#{session_name}", "e"));
        return client;
    }

    // Waits until pane 0's copy-mode cursor is at column x of line y.
    ::testing::AssertionResult copy_cursor_at(unsigned x, unsigned y) {
        return lists({"display-message", "-p", "-t", "e:0.0", "#{pane_in_mode} #{copy_cursor_x},#{copy_cursor_y}"},
                     "1 " + std::to_string(x) + "," + std::to_string(y) + "\n");
    }
};

TEST_F(CopyModeKeys, SearchUpSelectCopyAndPasteIntoAnotherPane) {
    PtyClient& client = two_pane_client();
    ASSERT_TRUE(lists({"show-options", "-gwv", "mode-keys"}, "emacs\n"));
    client.type("\x02[");
    ASSERT_TRUE(copy_cursor_at(0, 4));
    // C-r opens the search prompt; the cursor follows the text as it is
    // typed, to the last character of the nearest match above.
    client.type("\x12");
    ASSERT_TRUE(client.wait_for_text("(search up)")) << client.screen_text();
    client.type("bra");
    EXPECT_TRUE(copy_cursor_at(2, 3));
    client.type("vo t");
    EXPECT_TRUE(copy_cursor_at(6, 1)) << "no longer the nearest: the one that matches";
    client.type("\r");
    // C-a, C-Space, C-n, M-w: the line is copied and copy mode left.
    client.type("\x01");
    ASSERT_TRUE(copy_cursor_at(0, 1));
    client.type(kCtrlSpace);
    ASSERT_TRUE(lists({"display-message", "-p", "-t", "e:0.0", "#{selection_present}"}, "1\n"));
    client.type("\x0e");
    client.type("\x1bw");
    EXPECT_TRUE(lists({"display-message", "-p", "-t", "e:0.0", "#{pane_in_mode}"}, "0\n"));
    EXPECT_TRUE(lists({"show-buffer"}, "bravo two\n"));
    // C-b o moves to the other pane, C-b ] pastes there.
    client.type("\x02o");
    ASSERT_TRUE(lists({"list-panes", "-t", "e", "-F", "#{pane_index}#{?pane_active,*,}"}, "0\n1*\n"));
    client.type("\x02]");
    EXPECT_TRUE(wait_until([&] { return run({"capture-pane", "-p", "-t", "e:0.1"}).out.starts_with("bravo two\n"); }))
        << run({"capture-pane", "-p", "-t", "e:0.1"}).out;
}

TEST_F(CopyModeKeys, SearchDownFollowsTheTextAndGoesOnToTheNextMatch) {
    PtyClient& client = two_pane_client();
    // M-< to the top, then C-s.
    client.type("\x02[");
    client.type("\x1b<");
    ASSERT_TRUE(copy_cursor_at(0, 0));
    client.type("\x13");
    ASSERT_TRUE(client.wait_for_text("(search down)")) << client.screen_text();
    struct Step {
        std::string_view keys;
        unsigned x, y;
        const char* why;
    };
    const Step steps[] = {
        {"b", 0, 1, "the nearest match below"},
        {"ravo", 4, 1, "a longer text stays on it"},
        {"\x13", 4, 3, "C-s again: the next match"},
        {"\x13", 4, 1, "and round to the first"},
        {"\x12", 4, 3, "C-r: the one before"},
        {"\x7f\x7f", 2, 3, "erasing keeps the match it reached"},
    };
    for (const Step& step : steps) {
        client.type(step.keys);
        EXPECT_TRUE(copy_cursor_at(step.x, step.y)) << step.why;
    }
    // Enter ends the prompt where the search got to; copy mode stays.
    client.type("\r");
    EXPECT_TRUE(client.wait_for([&] { return client.screen_text().find("(search") == std::string::npos; }));
    EXPECT_TRUE(copy_cursor_at(2, 3));
}

TEST_F(CopyModeKeys, TheSelectionIsDrawnInModeStyle) {
    PtyClient& client = two_pane_client();
    client.type("\x02[");
    client.type("\x1b<");
    ASSERT_TRUE(copy_cursor_at(0, 0));
    client.type(kCtrlSpace);
    client.type("\x06\x06\x06\x06");
    ASSERT_TRUE(copy_cursor_at(4, 0));
    // The default selection style is mode-style's, "bg=yellow,fg=black".
    constexpr std::int32_t kYellow = 3;
    EXPECT_TRUE(client.wait_for([&] { return client.background_at(1, 0) == kYellow; })) << client.screen_text();
    EXPECT_NE(client.background_at(7, 0), kYellow) << "past the selection";
    EXPECT_NE(client.background_at(1, 1), kYellow) << "a line not selected";
}

// The position indicator counts the lines of the copy it scrolls through:
// output that reaches the pane meanwhile lengthens the pane's history, not
// the copy's, so at the top of the copy it reads [8/8], not [8/108].
TEST_F(CopyModeKeys, ThePositionIndicatorCountsTheHistoryOfTheCopy) {
    new_session("h", {"seq 1 30; read x; seq 31 130; exec cat"});
    const std::vector<std::string> history{"display-message", "-p", "-t", "h", "#{history_size}"};
    PtyClient& client = start_pty({"attach", "-t", "h"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(lists(history, "8\n"));
    client.type("\x02[");
    ASSERT_TRUE(client.wait_for_text("[0/8]")) << client.screen_text();
    // Plain send-keys goes to the program, which prints 100 lines more.
    ASSERT_EQ(run({"send-keys", "-t", "h", "Enter"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return run(history).out.size() > 3; })) << run(history).out;
    client.type("\x1b<");
    EXPECT_TRUE(client.wait_for_text("[8/8]")) << client.screen_text();
    client.type("\x1b>");
    EXPECT_TRUE(client.wait_for_text("[0/8]")) << client.screen_text();
}

// copy-mode -H enters without the position indicator (the double and
// triple clicks of the default bindings enter so), and toggle-position (P)
// shows and hides it.
TEST_F(CopyModeKeys, TheIndicatorHidesWithHAndToggles) {
    new_session("h", {"seq 1 30; exec cat"});
    PtyClient& client = start_pty({"attach", "-t", "h"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(lists({"display-message", "-p", "-t", "h", "#{history_size}"}, "8\n"));
    // Scrolled up a page, to the top: the frame shows 1 on the top row.
    ASSERT_EQ(run({"copy-mode", "-H", "-u", "-t", "h"}).exit_code, 0);
    const auto top_row = [&] {
        std::string top = client.rows().front();
        top.erase(top.find_last_not_of(' ') + 1);
        return top;
    };
    const auto top_is_line_1 = [&] { return top_row() == "1" || top_row().starts_with("1 "); };
    ASSERT_TRUE(client.wait_for(top_is_line_1)) << client.screen_text();
    EXPECT_EQ(top_row(), "1") << "no indicator on the top row";
    client.type("P");
    EXPECT_TRUE(client.wait_for_text("[8/8]")) << client.screen_text();
    client.type("P");
    EXPECT_TRUE(client.wait_for([&] { return top_row() == "1"; })) << client.screen_text();
}

// Arrows typed with Ctrl or Meta run what the copy-mode tables bind them
// to (C-Up scroll-up, M-Up halfpage-up in emacs keys), not the plain
// arrow's cursor-up: the view scrolls, and the scroll position with it.
TEST_F(CopyModeKeys, ModifiedArrowsRunTheirBindings) {
    new_session("a", {"seq 1 100; exec cat"});
    PtyClient& client = start_pty({"attach", "-t", "a"}, {80, 24, "xterm-256color"});
    const std::vector<std::string> where{"display-message", "-p", "-t", "a",
                                         "#{pane_in_mode} #{scroll_position} #{copy_cursor_y}"};
    ASSERT_TRUE(lists({"display-message", "-p", "-t", "a", "#{history_size}"}, "78\n"));
    const struct {
        const char* mode_keys;
        std::string_view name, bytes;
        const char* after;
    } cases[] = {
        {"emacs", "M-Up", "\x1b[1;3A", "1 11 89\n"}, {"emacs", "M-Down", "\x1b[1;3B", "1 0 100\n"},
        {"emacs", "C-Up", "\x1b[1;5A", "1 1 99\n"},  {"emacs", "C-Down", "\x1b[1;5B", "1 0 99\n"},
        {"vi", "C-Up", "\x1b[1;5A", "1 1 99\n"},     {"vi", "C-Down", "\x1b[1;5B", "1 0 99\n"},
        {"vi", "Up", "\x1b[A", "1 0 98\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run({"set-option", "-gw", "mode-keys", c.mode_keys}).exit_code, 0);
        if (run(where).out.starts_with("0 ")) {
            client.type("\x02[");
            ASSERT_TRUE(lists(where, "1 0 100\n"));
        }
        client.type(c.bytes);
        EXPECT_TRUE(lists(where, c.after)) << c.mode_keys << " " << c.name;
    }
}

// Digits typed in copy mode are a count for the key after them, which
// still runs: "3k" moves three lines up, also when the count and both keys
// come in one read.
TEST_F(CopyModeKeys, ACountTypedBeforeAKeyRepeatsIt) {
    PtyClient& client = two_pane_client();
    ASSERT_EQ(run({"set-option", "-gw", "mode-keys", "vi"}).exit_code, 0);
    client.type("\x02[");
    ASSERT_TRUE(copy_cursor_at(0, 4));
    client.type("3");
    ASSERT_TRUE(client.wait_for_text("(repeat) 3")) << client.screen_text();
    client.type("k");
    EXPECT_TRUE(copy_cursor_at(0, 1));
    client.type("k");
    EXPECT_TRUE(copy_cursor_at(0, 0)) << "the count is used up";
    client.type("2jj");
    EXPECT_TRUE(copy_cursor_at(0, 3));
    // Enter ends the count without a command; the next key takes it.
    client.type("3\r");
    client.type("k");
    EXPECT_TRUE(copy_cursor_at(0, 0));
}

// The prefix followed by a key that copy mode takes itself (Up moves its
// cursor, q leaves it) ends the prefix as a bound key would: the next key
// is not looked up in the prefix table, where "c" opens a window.
TEST_F(CopyModeKeys, AKeyCopyModeTakesAfterThePrefixEndsThePrefix) {
    PtyClient& client = two_pane_client();
    const std::vector<std::string> key_table{"list-clients", "-F", "#{client_key_table}"};
    const std::vector<std::string> windows{"display-message", "-p", "-t", "e", "#{session_windows}"};
    client.type("\x02[");
    ASSERT_TRUE(copy_cursor_at(0, 4));
    client.type("\x02");
    ASSERT_TRUE(lists(key_table, "prefix\n"));
    client.type("\x1b[A");
    ASSERT_TRUE(copy_cursor_at(0, 3));
    EXPECT_TRUE(lists(key_table, "root\n"));
    // "c" is no copy-mode key; C-f after it shows that both were read.
    client.type("c\x06");
    ASSERT_TRUE(copy_cursor_at(1, 3));
    EXPECT_TRUE(lists(windows, "1\n"));

    client.type("\x02q");
    ASSERT_TRUE(lists({"display-message", "-p", "-t", "e:0.0", "#{pane_in_mode}"}, "0\n"));
    EXPECT_TRUE(lists(key_table, "root\n"));
    client.type("c");
    EXPECT_TRUE(wait_until([&] { return run({"capture-pane", "-p", "-t", "e:0.0"}).out.find("four\nc\n") !=
                                        std::string::npos; }))
        << "the key goes to the pane: " << run({"capture-pane", "-p", "-t", "e:0.0"}).out;
    EXPECT_TRUE(lists(windows, "1\n"));
}

// Keys copy mode knows itself run the user's bindings of them instead.
TEST_F(CopyModeKeys, ReboundKeysRunTheirBindings) {
    PtyClient& client = two_pane_client();
    const struct {
        std::string_view name, bytes;
    } keys[] = {{"Enter", "\r"}, {"q", "q"}, {"Space", " "}, {"Up", "\x1b[A"}};
    for (const auto& key : keys) {
        const std::string buffer = "ran-" + std::string(key.name);
        ASSERT_EQ(run({"bind-key", "-T", "copy-mode", std::string(key.name), "set-buffer", "-b", buffer, "yes"}).exit_code,
                  0);
    }
    client.type("\x02[");
    ASSERT_TRUE(copy_cursor_at(0, 4));
    for (const auto& key : keys) {
        client.type(key.bytes);
        EXPECT_TRUE(lists({"show-buffer", "-b", "ran-" + std::string(key.name)}, "yes")) << key.name;
    }
    EXPECT_TRUE(copy_cursor_at(0, 4)) << "still in copy mode, where it was";
}

}  // namespace
}  // namespace zenk::e2e
