// command-prompt and confirm-before from another process, shown on the
// status line of the one attached client: the prompt texts, the cursor after
// the input, a second prompt that changes nothing, a detach that ends
// the prompt; and answers typed after the default keys that open them.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using CommandPrompts = AttachedClients;

// The status line (the last row) without its trailing blanks.
std::string status_row(const PtyClient& client) {
    auto rows = client.rows();
    if (rows.size() < 24) return {};
    std::string row = rows.back();
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

TEST_F(CommandPrompts, PromptsShowOnTheStatusLineWithTheCursorAfterTheInput) {
    new_session("s");
    const struct {
        std::vector<std::string> args;
        std::string shown;  // the prompt and the input
        std::uint32_t cursor;
    } cases[] = {
        {{"command-prompt", "-b", "-p", "hello"}, "hello", 6},
        {{"command-prompt", "-b"}, ":", 1},
        {{"command-prompt", "-b", "rename-window '%%'"}, "(rename-window)", 16},
        {{"command-prompt", "-b", "-p", "a,b", "-I", "x"}, "a x", 3},
        {{"command-prompt", "-b", "-l", "-p", "a,b"}, "a,b", 3},
        {{"confirm-before", "-b", "kill-window"}, "Confirm 'kill-window'? (y/n)", 29},
        {{"confirm-before", "-b", "-c", "z", "kill-window"}, "Confirm 'kill-window'? (z/n)", 29},
        {{"confirm-before", "-b", "-p", "sure #{session_name}?", "kill-window"}, "sure s?", 8},
    };
    for (const auto& c : cases) {
        PtyClient& client = attach("s");
        const auto opened = run(c.args);
        ASSERT_EQ(opened.exit_code, 0) << c.args.back() << ": " << opened.err;
        EXPECT_TRUE(client.wait_for([&] { return status_row(client) == c.shown; }))
            << c.args.back() << ": " << status_row(client);
        EXPECT_TRUE(client.wait_for([&] { return client.cursor() == std::make_pair(c.cursor, 23U); }))
            << c.args.back() << ": cursor at " << client.cursor().first << "," << client.cursor().second;
        // Detaching ends the prompt; the next attach shows the status line.
        ASSERT_EQ(run({"detach-client"}).exit_code, 0);
        EXPECT_TRUE(detached_from(client, "s"));
    }
    PtyClient& again = attach("s");
    EXPECT_TRUE(again.wait_for([&] { return shows_session(again, "s"); })) << status_row(again);
}

TEST_F(CommandPrompts, ASecondPromptChangesNothingAndItsCallerGoesOn) {
    new_session("s");
    PtyClient& client = attach("s");
    ASSERT_EQ(run({"command-prompt", "-b", "-p", "first"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == "first"; })) << status_row(client);
    // Without -b the caller would wait for the prompt; there is one already.
    const auto second = run({"command-prompt", "-p", "second", "new-window"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    const auto confirm = run({"confirm-before", "kill-session"});
    EXPECT_EQ(confirm.exit_code, 0) << confirm.err;
    client.pump();
    EXPECT_EQ(status_row(client), "first");
    EXPECT_EQ(run({"list-windows", "-F", "#{window_index}"}).out, "0\n");
    EXPECT_EQ(run({"list-sessions", "-F", "#{session_name}"}).out, "s\n");
}

TEST_F(CommandPrompts, AListWaitsForItsPromptAndGoesOnWhenItEnds) {
    new_session("s");
    PtyClient& client = attach("s");
    // source-file reads the line from its terminal; the list holds until
    // the prompt ends.
    PtyClient& source = start_pty({"source-file", "-"}, {80, 24, "xterm-256color"});
    source.type("command-prompt -p n 'display-message -p %%' ; display-message -p after\n\x04");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == "n"; })) << status_row(client);
    // The terminal echoed the typed line, which ends with "after" too.
    source.pump();
    EXPECT_TRUE(source.running());
    EXPECT_EQ(count_of(source.output(), "after\r\n"), 1U) << source.output();
    // The client leaves: the prompt ends without an answer, nothing is
    // inserted and the rest of the list runs.
    ASSERT_EQ(run({"detach-client"}).exit_code, 0);
    EXPECT_TRUE(detached_from(client, "s"));
    EXPECT_TRUE(exited_with(source.wait_exit(), 0)) << source.output();
    EXPECT_EQ(count_of(source.output(), "after\r\n"), 2U) << source.output();
}

TEST_F(CommandPrompts, TypedAnswersRunFromTheDefaultKeys) {
    new_session("s");
    PtyClient& client = attach("s");
    const auto windows = [&] { return run({"list-windows", "-t", "s", "-F", "#{window_index}:#{window_name}"}).out; };
    // C-b : opens the command prompt; the typed command runs on Enter.
    client.type("\x02:");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == ":"; })) << status_row(client);
    client.type("new-window -n two\r");
    ASSERT_TRUE(client.wait_for([&] { return count_of(windows(), "\n") == 2; })) << windows();
    // C-b , shows the window's name as the input; C-u clears it.
    client.type("\x02,");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == "(rename-window) two"; })) << status_row(client);
    client.type("\x15renamed\r");
    ASSERT_TRUE(client.wait_for([&] { return windows().find(":renamed\n") != std::string::npos; })) << windows();
    // C-b & asks; n keeps the window, y kills it.
    client.type("\x02&");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == "kill-window renamed? (y/n)"; }))
        << status_row(client);
    client.type("n");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client).find("(y/n)") == std::string::npos; }));
    EXPECT_EQ(count_of(windows(), "\n"), 2U) << windows();
    client.type("\x02&");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == "kill-window renamed? (y/n)"; }))
        << status_row(client);
    client.type("y");
    EXPECT_TRUE(client.wait_for([&] { return count_of(windows(), "\n") == 1; })) << windows();
    // Escape cancels a prompt and runs nothing: the typed command is shown,
    // then the status line comes back in place of the prompt.
    client.type("\x02:");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == ":"; })) << status_row(client);
    client.type("kill-server");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == ":kill-server"; })) << status_row(client);
    client.type("\x1b");
    EXPECT_TRUE(client.wait_for([&] { return status_row(client).starts_with("[s]"); })) << status_row(client);
    EXPECT_EQ(run({"has-session", "-t", "s"}).exit_code, 0);
}

// Answers with a quote in them, through the default keys that put the
// answer between single quotes: the name is taken whole.
TEST_F(CommandPrompts, AnAnswerWithAQuoteIsTakenWhole) {
    new_session("s");
    PtyClient& client = attach("s");
    client.type("\x02,");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client).starts_with("(rename-window) "); }))
        << status_row(client);
    client.type("\x15" "Bob's shell\r");
    EXPECT_TRUE(lists({"list-windows", "-t", "s", "-F", "#{window_name}"}, "Bob's shell\n")) << status_row(client);
    client.type("\x02$");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client).starts_with("(rename-session) "); }))
        << status_row(client);
    client.type("\x15it's mine\r");
    EXPECT_TRUE(lists({"list-sessions", "-F", "#{session_name}"}, "it's mine\n")) << status_row(client);
}

// The terminal's bracketed paste into an open prompt is typed into it: it
// neither cancels the prompt nor reaches the shell in the pane (which would
// run its lines), and its line breaks are left out. Keys after the paste
// edit the prompt as before.
TEST_F(CommandPrompts, APasteIsTypedIntoThePromptAndNotSentToThePane) {
    new_session("s");
    PtyClient& client = attach("s");
    client.type("\x02:");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == ":"; })) << status_row(client);
    client.type("\x1b[200~set-buffer -b pasted -- one\r\ntwo\x1b[201~");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == ":set-buffer -b pasted -- onetwo"; }))
        << status_row(client);
    client.type("\x7f\r");
    EXPECT_TRUE(client.wait_for([&] { return run({"show-buffer", "-b", "pasted"}).out == "onetw"; }))
        << run({"show-buffer", "-b", "pasted"}).out;
    const std::string pane = run({"capture-pane", "-p", "-t", "s"}).out;
    EXPECT_EQ(pane.find("two"), std::string::npos) << pane;
    // A yes-or-no question takes no answer from a paste: "yes" pasted at
    // C-b & kills nothing, and n still answers it.
    ASSERT_EQ(run({"new-window", "-d", "-t", "s"}).exit_code, 0);
    // The redraw that shows the new window is in before the question opens.
    ASSERT_TRUE(client.wait_for([&] { return status_row(client).find(" 1:") != std::string::npos; }))
        << status_row(client);
    client.type("\x02&");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client).ends_with("? (y/n)"); })) << status_row(client);
    client.type("\x1b[200~yes\x1b[201~");
    client.type("n");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client).find("(y/n)") == std::string::npos; }));
    EXPECT_EQ(count_of(run({"list-windows", "-t", "s"}).out, "\n"), 2U);
}

// A paste far longer than any prompt input (over a mebibyte) is not held
// for the prompt: the prompt goes, the client stays attached and the pane's
// program gets the whole paste.
TEST_F(CommandPrompts, APasteTooLongForThePromptGoesToThePane) {
    const std::string file = dir() + "/pasted";
    new_session("s", {"stty raw -echo; printf '$ '; exec cat > " + file});
    const auto size = [&] {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(file, error);
        return error ? 0 : bytes;
    };
    PtyClient& client = attach("s");
    client.type("\x02:");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == ":"; })) << status_row(client);
    const std::string text(1'200'000, 'x');
    client.type("\x1b[200~" + text + "\x1b[201~");
    EXPECT_TRUE(wait_until([&] { return size() >= text.size(); })) << size();
    EXPECT_EQ(count_of(run({"list-clients"}).out, "\n"), 1U);
    EXPECT_TRUE(client.wait_for([&] { return status_row(client).starts_with("[s]"); })) << status_row(client);
}

TEST_F(CommandPrompts, TheDefaultIndexPromptSelectsAWindowAndTheClientStaysLive) {
    new_session("s");
    ASSERT_EQ(run({"new-window", "-d", "-t", "s:1"}).exit_code, 0);
    PtyClient& client = attach("s");
    client.type("\x02'");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == "index"; })) << client.screen_text();
    client.type("1\r");
    ASSERT_TRUE(lists({"list-windows", "-t", "s", "-F", "#{window_index}:#{window_active}"}, "0:0\n1:1\n"));
    client.type("\x02" "d");
    EXPECT_TRUE(detached_from(client, "s"));
}

// Whatever a binding's commands do wrong, or wait for, the client goes on
// taking keys: the error shows, a prompt opened inside them is answered.
TEST_F(CommandPrompts, BindingsThatFailOrWaitLeaveTheClientLive) {
    new_session("s");
    const struct {
        std::string why;
        std::vector<std::string> binding;
        std::string keys;  // the key, then what answers it
        std::string shown;
    } cases[] = {
        {"a flag it does not know", {"command-prompt", "-Z"}, "\x1b[15~", "server error: unsupported command-prompt flag: -Z"},
        {"a waiting prompt inside if-shell",
         {"if-shell", "-F", "1", "command-prompt -p nested { display-message 'got %%' }"},
         "\x1b[15~x\r",
         "got x"},
        {"a waiting prompt in a menu item",
         {"display-menu", "-T", "m", "Ask", "a", "command-prompt -p asked { display-message 'got %%' }"},
         "\x1b[15~ay\r",
         "got y"},
    };
    ASSERT_EQ(run({"set-option", "-g", "display-time", "60000"}).exit_code, 0);
    PtyClient& client = attach("s");
    int typed = 0;
    for (const auto& c : cases) {
        std::vector<std::string> bind{"bind-key", "-n", "F5"};
        bind.insert(bind.end(), c.binding.begin(), c.binding.end());
        ASSERT_EQ(run(bind).exit_code, 0) << c.why;
        client.type(c.keys);
        EXPECT_TRUE(client.wait_for([&] { return status_row(client) == c.shown; })) << c.why << ": "
                                                                                     << client.screen_text();
        const std::string echoed = "live-" + std::to_string(++typed);
        client.type("echo " + echoed + "\r");
        EXPECT_TRUE(client.wait_for([&] { return has_row(client, echoed); })) << c.why << ": " << client.screen_text();
    }
    client.type("\x02" "d");
    EXPECT_TRUE(detached_from(client, "s"));
}

// Without a status line the question of C-b x and the line typed at C-b :
// take the client's last row while they are open, drawn as the status line
// would show them, and the pane's row is back once they end.
TEST_F(CommandPrompts, WithoutAStatusLineAPromptTakesTheLastRowAndGivesItBack) {
    std::ofstream(dir() + "/.zenk.conf") << "set -g status off\n";
    new_session("s", {"printf '\\033[24;1Hbottom row'; exec sleep 600"});
    PtyClient& client = start_pty({"attach", "-t", "s"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == "bottom row"; })) << client.screen_text();
    const auto panes = [&] { return count_of(run({"list-panes", "-t", "s"}).out, "\n"); };

    client.type("\x02x");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == "kill-pane 0? (y/n)"; })) << client.screen_text();
    EXPECT_EQ(client.cursor(), std::make_pair(19U, 23U));
    client.type("n");
    EXPECT_TRUE(client.wait_for([&] { return status_row(client) == "bottom row"; })) << client.screen_text();
    EXPECT_EQ(panes(), 1U);

    client.type("\x02:");
    ASSERT_TRUE(client.wait_for([&] { return status_row(client) == ":"; })) << client.screen_text();
    client.type("rename-window typed");
    EXPECT_TRUE(client.wait_for([&] { return status_row(client) == ":rename-window typed"; }))
        << client.screen_text();
    client.type("\r");
    EXPECT_TRUE(lists({"list-windows", "-t", "s", "-F", "#{window_name}"}, "typed\n"));
    EXPECT_TRUE(client.wait_for([&] { return status_row(client) == "bottom row"; })) << client.screen_text();
}

TEST_F(CommandPrompts, NoClientToShowThePrompt) {
    new_session("s");
    const auto missing = run({"command-prompt", "-t", "/dev/nosuch", "-p", "x"});
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_EQ(missing.err, "can't find client: /dev/nosuch\n");
    const auto none = run({"confirm-before", "kill-window"});
    EXPECT_NE(none.exit_code, 0);
    EXPECT_EQ(none.err, "server error: confirm-before requires an attached client\n");
}

}  // namespace
}  // namespace zenk::e2e
