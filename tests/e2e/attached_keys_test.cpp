// Keys typed in a `zenk attach` client at 80x24: what reaches the pane
// (whose program copies its input byte by byte to a file), and what the key
// tables, the prefix, repeatable bindings, copy mode and bracketed pastes do
// with them, read back through list-windows, list-panes and list-clients.
#include <regex>

#include <gtest/gtest.h>

#include "e2e/attached_clients.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e {
namespace {

class AttachedKeys : public AttachedClients {
protected:
    std::string record;
    std::string seen;

    // Session "k" whose first pane records its input, and a client on it;
    // `setup` runs in the pane first.
    PtyClient& recording_client(std::string_view setup = "") {
        record = dir() + "/typed";
        const std::string program =
            "stty raw -echo; " + std::string(setup) + "printf ready; exec dd bs=1 of=" + record + " 2>/dev/null";
        auto made = run({"new-session", "-d", "-s", "k", program});
        EXPECT_EQ(made.exit_code, 0) << made.err;
        PtyClient& client = start_pty({"attach", "-t", "k"}, {80, 24, "xterm-256color"});
        EXPECT_TRUE(client.wait_for_text("ready")) << client.screen_text();
        EXPECT_TRUE(becomes(client, "#{session_name}", "k"));
        // The window takes dd's name a moment after the exec; the redraw
        // that shows it would wipe a message a case is waiting to see.
        EXPECT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_name}"}, "dd\n"));
        return client;
    }

    // Types `keys` and expects the record to grow by exactly `bytes`.
    void expect_typed(PtyClient& client, std::string_view keys, const std::string& bytes) {
        client.type(keys);
        seen += bytes;
        auto got = wait_for_file(record, [&](const std::string& text) { return text.size() >= seen.size(); });
        ASSERT_TRUE(got) << ::testing::PrintToString(std::string(keys));
        EXPECT_EQ(*got, seen) << ::testing::PrintToString(std::string(keys));
    }
};

TEST_F(AttachedKeys, TextAndUnboundKeysReachThePaneAsTyped) {
    PtyClient& client = recording_client();
    // Letters then Enter (unbound in root), encoded for the pane.
    expect_typed(client, "ab\r", "ab\r");
    expect_typed(client, "\xc3\xa9t\xe2\x82\xac", "\xc3\xa9t\xe2\x82\xac");
    // An unbound arrow and a modified one.
    expect_typed(client, "\x1b[A\x1b[1;5C", "\x1b[A\x1b[1;5C");
    // ESC then x is the Meta form of x, written as such.
    expect_typed(client, "\x1bx", "\x1bx");
    // Ctrl and j send LF, a key of its own: the pane tells it from Enter.
    expect_typed(client, "a\nb\r", "a\nb\r");
    // Bytes that are no key are written as they are.
    expect_typed(client, "\xff", "\xff");
    // NUL is C-Space, unbound in root: the pane gets the byte back.
    expect_typed(client, std::string(1, '\0'), std::string(1, '\0'));
    // BS is C-h and DEL is Backspace: each reaches the pane as typed.
    expect_typed(client, "\x08\x7f", "\x08\x7f");
    // And C-h runs its binding (`bind -n C-h select-pane -L`).
    ASSERT_EQ(run({"bind-key", "-n", "C-h", "set-option", "-g", "@ctrl-h", "ran"}).exit_code, 0);
    client.type("\x08");
    EXPECT_TRUE(wait_until([&] { return run({"show-options", "-gqv", "@ctrl-h"}).out == "ran\n"; }));
}

// Escape typed alone reaches the pane alone once escape-time has passed,
// and the key typed after it stays itself; keys that arrive together (a
// Meta key, an arrow) are read as before.
TEST_F(AttachedKeys, ALoneEscapeReachesThePaneOnItsOwn) {
    PtyClient& client = recording_client();
    ASSERT_EQ(run({"bind-key", "-n", "M-x", "set-option", "-g", "@meta", "made"}).exit_code, 0);
    auto meta = [&] { return run({"show-options", "-gqv", "@meta"}).out; };

    client.type("\x1bx");
    EXPECT_TRUE(wait_until([&] { return meta() == "made\n"; })) << "ESC and x together are Meta-x";
    ASSERT_EQ(run({"set-option", "-gu", "@meta"}).exit_code, 0);
    expect_typed(client, "\x1b[A", "\x1b[A");

    // Nothing follows: Escape arrives by itself (the wait's limit is well
    // past the default escape-time of 500 ms).
    expect_typed(client, "\x1b", "\x1b");
    expect_typed(client, "x", "x");
    EXPECT_EQ(meta(), "") << "no Meta key was made from Escape and the next key";
    expect_typed(client, "\x1b\x1b", "\x1b\x1b");
}

// A key typed with an Escape after it in one read (ix<Esc> from a fast
// typist or a slow link) goes on at once; only the Escape waits, and a key
// that comes within escape-time makes it Alt.
TEST_F(AttachedKeys, AKeyBeforeATrailingEscapeGoesOnAtOnce) {
    PtyClient& client = recording_client();
    // Far longer than the test waits for anything: the Escape waits on.
    ASSERT_EQ(run({"set-option", "-s", "escape-time", "600000"}).exit_code, 0);
    expect_typed(client, "x\x1b", "x");
    expect_typed(client, "y", "\x1by");
    ASSERT_EQ(run({"set-option", "-s", "escape-time", "10"}).exit_code, 0);
    expect_typed(client, "z\x1b", "z\x1b");
}

// A redraw of the session while Escape waits out escape-time (a window
// renamed, as automatic names do while a build runs in another window)
// does not lose it.
TEST_F(AttachedKeys, ALoneEscapeOutlivesARedrawWhileItWaits) {
    PtyClient& client = recording_client();
    ASSERT_EQ(run({"set-option", "-s", "escape-time", "3000"}).exit_code, 0);
    client.type("\x1b");
    ASSERT_EQ(run({"rename-window", "-t", "k:0", "renamed"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().find("renamed") != std::string::npos; }))
        << client.screen_text();
    seen += "\x1b";
    auto got = wait_for_file(record, [&](const std::string& text) { return text.size() >= seen.size(); });
    ASSERT_TRUE(got) << "the Escape was lost";
    EXPECT_EQ(*got, seen);
    expect_typed(client, "x", "x");
}

// The terminal wraps what it pastes in markers; the pane's program gets
// them only when it turned bracketed paste on itself.
TEST_F(AttachedKeys, PastesGoToThePaneAsTextEvenInThePrefixTable) {
    PtyClient& client = recording_client();
    expect_typed(client, "t\x1b[200~p\x02q\x1b[201~", "tp\x02q");
    // C-b, then a paste: the paste is not decoded as keys.
    client.type("\x02");
    ASSERT_TRUE(becomes(client, "#{client_key_table}", "prefix"));
    expect_typed(client, "\x1b[200~c\x1b[201~", "c");
    EXPECT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_index}"}, "0\n"));
}

// The terminal reports focus changes (ESC [ I, ESC [ O) while focus-events
// is on; the pane's program gets them only when it turned them on itself,
// and they are no key for the prompt or anything else open.
TEST_F(AttachedKeys, FocusReportsReachOnlyAProgramThatAskedForThem) {
    PtyClient& client = recording_client();
    ASSERT_EQ(run({"set-option", "-g", "focus-events", "on"}).exit_code, 0);
    expect_typed(client, "a\x1b[Ib\x1b[O", "ab");
    client.type("\x02:");
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().starts_with(":"); })) << client.screen_text();
    client.type("\x1b[O");
    client.type("\x1b[Irename-window focused\r");
    EXPECT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_name}"}, "focused\n"));
    expect_typed(client, "c", "c");
}

TEST_F(AttachedKeys, AnAltKeyAtThePromptStaysInThePrompt) {
    PtyClient& client = recording_client();
    client.type("\x02:");
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().starts_with(":"); })) << client.screen_text();
    // Alt-b arrives as ESC b in one read: a key the prompt does nothing
    // with, not Escape closing it and b going on to the pane.
    client.type("rename-window al\x1b" "bt\r");
    EXPECT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_name}"}, "alt\n"));
    expect_typed(client, "c", "c");
}

TEST_F(AttachedKeys, FocusReportsReachAProgramThatAskedForThem) {
    PtyClient& client = recording_client("printf '\\033[?1004h'; ");
    expect_typed(client, "\x1b[Ia\x1b[O", "\x1b[Ia\x1b[O");
}

TEST_F(AttachedKeys, APasteKeepsItsMarkersForAProgramThatAskedForThem) {
    PtyClient& client = recording_client("printf '\\033[?2004h'; ");
    expect_typed(client, "t\x1b[200~p\x02q\x1b[201~", "t\x1b[200~p\x02q\x1b[201~");
}

TEST_F(AttachedKeys, PrefixKeysOpenAndSwitchWindowsAndGoBackToRoot) {
    PtyClient& client = recording_client();
    // In a one-window session there is no next window.
    client.type("\x02n");
    EXPECT_TRUE(client.wait_for_text("No next window")) << client.screen_text();
    EXPECT_TRUE(becomes(client, "#{client_key_table}", "root"));

    // C-b c in one message opens a window and leaves the client in root.
    client.type("\x02" "c");
    ASSERT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_index}#{?window_active,*,}"}, "0\n1*\n"));
    EXPECT_TRUE(becomes(client, "#{client_key_table}", "root"));
    client.type("\x02p");
    EXPECT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_index}#{?window_active,*,}"}, "0*\n1\n"));
    // Back in the recording window, the next letter reaches its pane.
    expect_typed(client, "x", "x");
    client.type("\x02n");
    EXPECT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_index}#{?window_active,*,}"}, "0\n1*\n"));
}

TEST_F(AttachedKeys, UnboundPrefixKeysAreDroppedAndCbCbSendsThePrefix) {
    PtyClient& client = recording_client();
    // g is unbound in "prefix": dropped, and the client is back in root.
    client.type("\x02g");
    EXPECT_TRUE(becomes(client, "#{client_key_table}", "root"));
    // C-b C-b sends the prefix on to the pane.
    expect_typed(client, "\x02\x02", "\x02");
    expect_typed(client, "h", "h");
}

// A printable prefix (set -g prefix `) is a key, not text: typed alone or
// among other letters it opens the prefix table, and the letters around it
// still reach the pane.
TEST_F(AttachedKeys, APrintablePrefixIsAKeyAmongTypedText) {
    PtyClient& client = recording_client();
    const std::vector<std::string> windows = {"list-windows", "-t", "k", "-F", "#{window_index}#{?window_active,*,}"};
    ASSERT_EQ(run({"set-option", "-g", "prefix", "`"}).exit_code, 0);
    client.type("`c");
    EXPECT_TRUE(lists(windows, "0\n1*\n"));
    client.type("`p");
    EXPECT_TRUE(lists(windows, "0*\n1\n"));
    expect_typed(client, "ab", "ab");
    // The same letters and the prefix in one message.
    client.type("xy`n");
    EXPECT_TRUE(lists(windows, "0\n1*\n"));
    client.type("`p");
    EXPECT_TRUE(lists(windows, "0*\n1\n"));
    expect_typed(client, "", "xy");
    // prefix2 is a key as well.
    ASSERT_EQ(run({"set-option", "-g", "prefix2", "~"}).exit_code, 0);
    client.type("~n");
    EXPECT_TRUE(lists(windows, "0\n1*\n"));
}

// The client's own status line tells whether it is in the prefix table.
TEST_F(AttachedKeys, TheStatusLineShowsThePrefixWhileItHolds) {
    PtyClient& client = recording_client();
    ASSERT_EQ(run({"set", "-g", "status-left", "#{?client_prefix,PFX,---}#{client_key_table} "}).exit_code, 0);
    ASSERT_EQ(run({"refresh-client", "-S"}).exit_code, 0);
    const auto status_starts = [&](std::string_view text) {
        return client.wait_for([&] { return !client.rows().empty() && client.rows().back().starts_with(text); });
    };
    EXPECT_TRUE(status_starts("---root")) << client.screen_text();
    client.type("\x02");
    EXPECT_TRUE(status_starts("PFXprefix")) << client.screen_text();
    // An unbound key after the prefix is dropped and the client is back.
    client.type("g");
    EXPECT_TRUE(status_starts("---root")) << client.screen_text();
}

TEST_F(AttachedKeys, PrefixArrowsMoveBetweenPanesAndRepeatWithoutThePrefix) {
    PtyClient& client = recording_client();
    ASSERT_EQ(run({"set", "-g", "repeat-time", "20000"}).exit_code, 0);
    // Three panes side by side, 0 to 2 from the left.
    for (int i = 0; i < 2; ++i) {
        auto split = run({"split-window", "-h", "-d", "-t", "k", "cat"});
        ASSERT_EQ(split.exit_code, 0) << split.err;
    }
    const std::vector<std::string> active{"list-panes", "-t", "k", "-F", "#{pane_index}#{?pane_active,*,}"};
    ASSERT_TRUE(lists(active, "0*\n1\n2\n"));
    client.type("\x02\x1b[C");
    EXPECT_TRUE(lists(active, "0\n1*\n2\n"));
    // Within the repeat window, Right again needs no prefix.
    client.type("\x1b[C");
    EXPECT_TRUE(lists(active, "0\n1\n2*\n"));
    // An arrow selects the pane in its direction, not the next in the list:
    // nothing is below the rightmost pane, and Left is the middle one.
    client.type("\x1b[B\x1b[D");
    EXPECT_TRUE(lists(active, "0\n1*\n2\n"));
    // The prefix key within the repeat window starts the next prefix.
    client.type("\x02o");
    EXPECT_TRUE(lists(active, "0\n1\n2*\n"));
    EXPECT_TRUE(becomes(client, "#{client_key_table}", "root"));
}

// A prefix key the user binds again runs the new binding.
TEST_F(AttachedKeys, ARebindingOfAPrefixKeyReplacesItsBuiltInMove) {
    PtyClient& client = recording_client();
    ASSERT_EQ(run({"bind-key", "n", "new-window", "-d"}).exit_code, 0);
    client.type("\x02n");
    EXPECT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_index}#{?window_active,*,}"}, "0*\n1\n"));
}

TEST_F(AttachedKeys, CopyModeTakesItsKeysAndALoneEscapeLeavesAtOnce) {
    PtyClient& client = recording_client();
    const std::vector<std::string> in_mode{"list-panes", "-t", "k", "-F", "#{pane_in_mode}"};
    ASSERT_EQ(run({"copy-mode", "-t", "k"}).exit_code, 0);
    ASSERT_TRUE(lists(in_mode, "1\n"));
    // Arrows move inside the copy; nothing reaches the program.
    client.type("\x1b[A\x1b[D");
    EXPECT_TRUE(lists(in_mode, "1\n"));
    // A lone ESC at the end of a message leaves copy mode without waiting.
    client.type("\x1b");
    EXPECT_TRUE(lists(in_mode, "0\n"));
    expect_typed(client, "after", "after");

    ASSERT_EQ(run({"copy-mode", "-t", "k"}).exit_code, 0);
    ASSERT_TRUE(lists(in_mode, "1\n"));
    client.type("q");
    EXPECT_TRUE(lists(in_mode, "0\n"));
    // C-b [ enters copy mode mid-message; the keys after it are copy
    // mode's (X sets the mark), not the program's.
    client.type("\x02[X");
    EXPECT_TRUE(lists(in_mode, "1\n"));
    client.type("q");
    EXPECT_TRUE(lists(in_mode, "0\n"));
    expect_typed(client, "typed", "typed");
}

// Keys that come in the same read as a binding that opens something (a
// paste, a fast typist, a script writing to the terminal) are read by what
// it opened, as if typed one by one, and none reaches the program. After
// each case a letter must reach the program alone: what was opened has
// taken its keys and closed.
TEST_F(AttachedKeys, KeysReadWithABindingGoToWhatItOpens) {
    PtyClient& client = recording_client();
    ASSERT_EQ(run({"set-option", "-g", "display-time", "60000"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-d", "-t", "k:1"}).exit_code, 0);
    const std::vector<std::string> active{"list-windows", "-t", "k", "-F", "#{window_index}#{?window_active,*,}"};
    const struct {
        std::string what;
        std::string keys;
    } cases[] = {
        {"the command prompt", "\x02:display-message typed-ahead\r"},
        {"the window index prompt", "\x02'1\r"},
        {"a confirmation", "\x02&n"},
        {"display-panes", "\x02q0"},
        {"copy mode", "\x02[q"},
        {"the window menu", "\x02<q"},
        {"the window chooser", "\x02wq"},
        {"clock mode", "\x02tq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = client.output().size();
        client.type(c.keys);
        if (c.what == "the command prompt") {
            // The message is drawn on the status row (a redraw that follows
            // may already have put the status line back).
            static const std::regex drawn("\x1b\\[24;1H(\x1b\\[[0-9;]*m)*typed-ahead ");
            EXPECT_TRUE(client.wait_for([&] { return std::regex_search(client.output().substr(before), drawn); }))
                << client.screen_text();
        } else if (c.what == "the window index prompt") {
            EXPECT_TRUE(lists(active, "0\n1*\n"));
            ASSERT_EQ(run({"select-window", "-t", "k:0"}).exit_code, 0);
        }
        expect_typed(client, "z", "z");
    }
    EXPECT_TRUE(lists(active, "0*\n1\n"));
}

TEST_F(AttachedKeys, ATableSetBySwitchClientTakesThePrefixKey) {
    PtyClient& client = recording_client();
    const std::vector<std::string> windows{"list-windows", "-t", "k", "-F", "#{window_index}"};
    // In a table set by switch-client -T, the prefix key is that table's.
    ASSERT_EQ(run({"bind-key", "-T", "mine", "C-b", "new-window"}).exit_code, 0);
    ASSERT_EQ(run({"switch-client", "-c", tty_of(client), "-T", "mine"}).exit_code, 0);
    ASSERT_TRUE(becomes(client, "#{client_key_table}", "mine"));
    client.type("\x02");
    EXPECT_TRUE(lists(windows, "0\n1\n"));
    EXPECT_TRUE(becomes(client, "#{client_key_table}", "root"));
}

// A printable key bound in the table a typed letter is looked up in runs
// its binding; an unbound one still reaches the pane, and leaves a table
// that switch-client -T named.
TEST_F(AttachedKeys, TypedLettersReachTheirBindings) {
    PtyClient& client = recording_client();
    const std::vector<std::string> windows{"list-windows", "-t", "k", "-F", "#{window_index}"};
    const std::string tty = tty_of(client);
    ASSERT_EQ(run({"bind-key", "-n", "x", "new-window", "-d"}).exit_code, 0);
    ASSERT_EQ(run({"bind-key", "-T", "mine", "a", "new-window", "-d"}).exit_code, 0);
    struct Case {
        const char* what;
        std::vector<std::string> before;  // run first, when not empty
        std::string typed;
        std::string reaches_pane;
        std::string windows_after;
        bool switches_table = false;  // `before` puts the client in "mine"
    };
    const Case cases[] = {
        {"a root binding of x", {}, "x", "", "0\n1\n"},
        {"an unbound letter in root", {}, "y", "y", "0\n1\n"},
        {"a letter bound in the client's table", {"switch-client", "-c", tty, "-T", "mine"}, "a", "",
         "0\n1\n2\n", true},
        {"a letter that table does not bind", {"switch-client", "-c", tty, "-T", "mine"}, "b", "b", "0\n1\n2\n",
         true},
        {"a letter bound in the session's key-table", {"set-option", "-t", "k", "key-table", "mine"}, "a", "",
         "0\n1\n2\n3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before.empty()) ASSERT_EQ(run(c.before).exit_code, 0);
        if (c.switches_table) ASSERT_TRUE(becomes(client, "#{client_key_table}", "mine"));
        if (c.reaches_pane.empty()) {
            client.type(c.typed);
        } else {
            expect_typed(client, c.typed, c.reaches_pane);
        }
        EXPECT_TRUE(lists(windows, c.windows_after));
        if (c.switches_table) EXPECT_TRUE(becomes(client, "#{client_key_table}", "root"));
    }
}

TEST_F(AttachedKeys, FunctionKeysReachTheirBindingsAndThePaneOnceUnbound) {
    PtyClient& client = recording_client();
    const std::vector<std::string> windows{"list-windows", "-t", "k", "-F", "#{window_index}#{?window_active,*,}"};
    // Unbound, the editing and function keys go to the pane as the
    // terminal sent them.
    expect_typed(client, "\x1b[5~\x1b[15~", "\x1b[5~\x1b[15~");
    ASSERT_EQ(run({"bind-key", "-n", "F5", "new-window"}).exit_code, 0);
    client.type("\x1b[15~");
    ASSERT_TRUE(lists(windows, "0\n1*\n"));
    ASSERT_EQ(run({"select-window", "-t", "k:0"}).exit_code, 0);
    ASSERT_TRUE(lists(windows, "0*\n1\n"));
    ASSERT_EQ(run({"unbind-key", "-n", "F5"}).exit_code, 0);
    expect_typed(client, "\x1b[15~", "\x1b[15~");
    EXPECT_TRUE(lists(windows, "0*\n1\n"));
}

// A terminal speaking extended keys sends Alt and Ctrl with Backspace as
// DEL's code and a modifier; a pane that asked for no extended keys gets
// the bytes a plain terminal sends for them.
TEST_F(AttachedKeys, BackspaceWithAModifierInItsExtendedFormsReachesThePane) {
    PtyClient& client = recording_client();
    expect_typed(client, "\x1b[127;3u", "\x1b\x7f");
    expect_typed(client, "\x1b[27;5;127~", "\x7f");
    expect_typed(client, "\x1b[127;2u", "\x7f");
}

// Shift-Tab, F1 to F4 with Shift or Ctrl, Alt with Backspace, Enter, Tab
// or a Ctrl letter, and Ctrl with / or backslash in the forms terminals
// send them: each reaches its binding, and the pane as typed while unbound.
TEST_F(AttachedKeys, TerminalFormsOfModifiedKeysReachTheirBindings) {
    PtyClient& client = recording_client();
    struct Case {
        const char* key;
        std::string_view typed;
    };
    const Case cases[] = {
        {"BTab", "\x1b[Z"},      {"S-F1", "\x1b[1;2P"}, {"C-F4", "\x1b[1;5S"}, {"M-BSpace", "\x1b\x7f"},
        {"M-Enter", "\x1b\r"}, {"M-Tab", "\x1b\t"},    {"M-C-a", "\x1b\x01"},  {"C-/", "\x1f"},
        {"C-\\", "\x1c"},
    };
    for (const Case& c : cases) expect_typed(client, c.typed, std::string(c.typed));
    for (const Case& c : cases) {
        ASSERT_EQ(run({"bind-key", "-n", c.key, "set-option", "-g", "@typed", c.key}).exit_code, 0);
        client.type(c.typed);
        EXPECT_TRUE(wait_until([&] { return run({"show-options", "-gqv", "@typed"}).out == std::string(c.key) + "\n"; }))
            << c.key;
    }
    // Bound, none of them reached the pane.
    expect_typed(client, "x", "x");
}

// C-b . moves the current window to the index typed at its prompt.
TEST_F(AttachedKeys, TheMoveWindowPromptMovesTheCurrentWindow) {
    PtyClient& client = recording_client();
    client.type("\x02.");
    ASSERT_TRUE(client.wait_for_text("(move-window)")) << client.screen_text();
    client.type("5\r");
    EXPECT_TRUE(lists({"list-windows", "-t", "k", "-F", "#{window_index}"}, "5\n"));
}

// new-session and attach-session typed at the prompt take the client that
// typed them to the session.
TEST_F(AttachedKeys, NewSessionAndAttachSessionAtThePromptSwitchTheClient) {
    PtyClient& client = recording_client();
    const std::vector<std::string> clients{"list-clients", "-F", "#{client_session}"};
    client.type("\x02:");
    ASSERT_TRUE(client.wait_for_text(":")) << client.screen_text();
    client.type("new-session -s fresh 'exec cat'\r");
    EXPECT_TRUE(lists(clients, "fresh\n"));
    client.type("\x02:");
    client.type("attach-session -t k\r");
    EXPECT_TRUE(lists(clients, "k\n"));
    EXPECT_TRUE(lists({"list-sessions", "-F", "#{session_name}"}, "fresh\nk\n"));
}

// Terminals that send Alt as an ESC prefix (and a multiplexer around this
// one) send Alt and an arrow as ESC and the arrow's sequence.
TEST_F(AttachedKeys, AltAndAnArrowAsAnEscPrefixReachTheirBinding) {
    PtyClient& client = recording_client();
    const std::vector<std::string> windows{"list-windows", "-t", "k", "-F", "#{window_index}#{?window_active,*,}"};
    ASSERT_EQ(run({"bind-key", "-n", "M-Right", "new-window"}).exit_code, 0);
    client.type("\x1b\x1b[C");
    EXPECT_TRUE(lists(windows, "0\n1*\n"));
    client.type("\x1b[1;3C");
    EXPECT_TRUE(lists(windows, "0\n1\n2*\n"));
}

// Alt and an arrow (in application-cursor form too) cut in two by the
// terminal's reads: the start waits for the rest and the binding runs.
TEST_F(AttachedKeys, AnAltArrowCutAcrossReadsReachesItsBinding) {
    PtyClient& client = recording_client();
    ASSERT_EQ(run({"bind-key", "-n", "M-Up", "set-option", "-g", "@alt", "up"}).exit_code, 0);
    // However long the wait between the reads, an ESC waits for the rest.
    ASSERT_EQ(run({"set-option", "-s", "escape-time", "600000"}).exit_code, 0);
    const std::pair<const char*, const char*> splits[] = {
        {"\x1b\x1bO", "A"}, {"\x1b\x1b[", "A"}, {"\x1b\x1b", "OA"}, {"\x1b", "\x1b[A"}};
    for (const auto& [first, rest] : splits) {
        SCOPED_TRACE(::testing::PrintToString(std::string(first) + "|" + rest));
        client.type(first);
        ASSERT_TRUE(client.wait_taken());
        client.type(rest);
        EXPECT_TRUE(wait_until([&] { return run({"show-options", "-gqv", "@alt"}).out == "up\n"; }));
        ASSERT_EQ(run({"set-option", "-gu", "@alt"}).exit_code, 0);
    }
    // Nothing of them reached the pane.
    expect_typed(client, "k", "k");
}

// A pane whose program does not read: what is typed into it waits for the
// program (and is dropped once its terminal has taken nothing for a
// while), and the client's own keys stay live: the prompt opens and C-b d
// detaches while the program still reads nothing.
TEST_F(AttachedKeys, TypingIntoAPaneThatDoesNotReadLeavesTheClientLive) {
    auto made = run({"new-session", "-d", "-s", "k", "stty raw -echo; printf ready; exec sleep 600"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    PtyClient& client = start_pty({"attach", "-t", "k"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(client.wait_for_text("ready")) << client.screen_text();
    // Far more than the pane's terminal holds.
    ASSERT_TRUE(client.type_within(std::string(374 * 1024, 'a'))) << "the client stopped taking keys";
    client.type("\x02:");
    EXPECT_TRUE(client.wait_for([&] { return client.rows().back().starts_with(":"); })) << client.screen_text();
    client.type("\x1b");
    EXPECT_TRUE(client.wait_for([&] { return !client.rows().back().starts_with(":"); })) << client.screen_text();
    client.type("\x02" "d");
    EXPECT_TRUE(detached_from(client, "k"));
}

// A paste that has not ended after more than the input the server holds
// for an unfinished sequence (a mebibyte) goes on to the pane in pieces as
// it comes: the attachment stays and the pane gets every byte, in order.
TEST_F(AttachedKeys, AnOverlongPasteReachesThePaneWhole) {
    PtyClient& client = recording_client();
    client.type("\x1b[200~");
    std::string all;
    for (int i = 0; i < 17 && client.running(); ++i) {
        const std::string chunk(65536, static_cast<char>('a' + i));
        all += chunk;
        // Bounded: a client that stops reading its terminal fails the case
        // rather than hanging it.
        if (!client.type_within(chunk, std::chrono::seconds(20))) break;
    }
    client.type("\x1b[201~");
    auto got = wait_for_file(
        record, [&](const std::string& text) { return text.size() >= all.size(); }, std::chrono::seconds(60));
    ASSERT_TRUE(got) << "the pane got " << read_file(record).value_or("").size() << " bytes";
    EXPECT_TRUE(*got == all) << "the pane got other bytes";
    EXPECT_TRUE(client.running());
    EXPECT_TRUE(lists({"list-clients", "-F", "#{session_name}"}, "k\n"));
}

}  // namespace
}  // namespace zenk::e2e
