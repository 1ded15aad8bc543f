// What a pane program learns about its terminal, and what a zenk client
// started inside a pane gets from the server it attaches to.
#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

using PaneTerminal = ZenkTest;

TEST_F(PaneTerminal, PaneProgramsSeeTheDefaultTerminalAndOurName) {
    const std::string out = dir() + "/seen";
    auto made =
        run({"new-session", "-d", "echo \"$TERM|$TERM_PROGRAM\" > " + out + ".part && mv " + out + ".part " + out});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto seen = wait_for_file(out);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, "screen-256color|zenk\n");
}

// A program that asks its terminal where the cursor is and what it is reads
// the answers from its input, in the order it asked, with no client
// attached.
TEST_F(PaneTerminal, PaneProgramsReadTheAnswersToTheirQueries) {
    const std::string out = dir() + "/answers";
    auto made = run({"new-session", "-d",
                     "stty raw -echo; printf 'ab\\033[6n\\033[c'; head -c 13 > " + out + ".part && mv " + out +
                         ".part " + out + "; sleep 600"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto answers = wait_for_file(out);
    ASSERT_TRUE(answers) << "no answer came";
    EXPECT_EQ(*answers, "\x1b[1;3R\x1b[?1;2c");
}

// Output cut short inside a string (an image that never got its end, as a
// binary file sent to the terminal can look) does not leave the pane deaf:
// the next sequence ends the string and what follows is drawn.
TEST_F(PaneTerminal, OutputAfterAnUnfinishedStringIsDrawn) {
    auto made = run({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24",
                     "printf 'before\\033Pq#0;2;0;0;0#0!80~\\033[2J\\033[Hafter'; sleep 600"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string shown;
    EXPECT_TRUE(wait_until([&] {
        shown = run({"capture-pane", "-p", "-t", "s"}).out;
        return shown.starts_with("after\n");
    })) << shown;
}

// A client running in a pane of one server attaches to a second one: it
// reports the pane's TERM and TERM_PROGRAM, and the second server gives it
// the features of a client inside a zenk pane.
TEST_F(PaneTerminal, AClientInsideAPaneGetsTheNestedFeatures) {
    auto inner = run({"-L", "inner", "new-session", "-d", "-s", "in"});
    ASSERT_EQ(inner.exit_code, 0) << inner.err;
    // ZENK is cleared so that the client attaches instead of switching the
    // (absent) client of the outer server.
    auto outer = run(
        {"new-session", "-d", "-s", "outer", std::string("env -u ZENK ") + zenk_binary() + " -L inner attach -t in"});
    ASSERT_EQ(outer.exit_code, 0) << outer.err;

    std::string listed;
    EXPECT_TRUE(wait_until([&] {
        listed = run({"-L", "inner", "list-clients", "-F", "#{client_termname}|#{client_termfeatures}"}).out;
        return !listed.empty();
    })) << "the nested client never attached";
    EXPECT_EQ(listed,
              "screen-256color|256,bpaste,ccolour,clipboard,hyperlinks,cstyle,extkeys,focus,mouse,overline,RGB,"
              "strikethrough,title,usstyle\n");
}

// A split in one window leaves the panes of the others as they are: the
// program in window 0 keeps the scroll region of its screen (rows 1 to 3),
// so the lines it writes after the split scroll inside it.
TEST_F(PaneTerminal, AScrollRegionSurvivesASplitInAnotherWindow) {
    set_env("SHELL", "/bin/sh");
    auto made = run({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24",
                     "stty -echo; read go; printf '\\033[2J\\033[1;3r\\033[3;1Hready'; read go; "
                     "printf '\\nb\\nc\\nd'; sleep 600"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    PtyClient& client = start_pty({"attach", "-t", "s"}, {80, 24, "xterm-256color"});
    auto top_rows = [&](std::size_t count) {
        auto rows = client.rows();
        rows.resize(std::min(rows.size(), count));
        for (auto& row : rows) row.erase(row.find_last_not_of(' ') + 1);
        return rows;
    };
    // The region is set once the client has sized the pane and drawn it.
    ASSERT_TRUE(client.wait_for([&] {
        const auto rows = client.rows();
        return rows.size() == 24 && rows[23].starts_with("[s]");
    })) << client.screen_text();
    ASSERT_EQ(run({"send-keys", "-t", "s:0.0", "Enter"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return top_rows(4) == std::vector<std::string>{"", "", "ready", ""}; }))
        << client.screen_text();
    ASSERT_EQ(run({"new-window", "-d", "-t", "s:1", "sleep 600"}).exit_code, 0);
    ASSERT_EQ(run({"split-window", "-t", "s:1", "sleep 600"}).exit_code, 0);
    ASSERT_EQ(run({"send-keys", "-t", "s:0.0", "Enter"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return top_rows(4) == std::vector<std::string>{"b", "c", "d", ""}; }))
        << client.screen_text();
}

}  // namespace
}  // namespace zenk::e2e
