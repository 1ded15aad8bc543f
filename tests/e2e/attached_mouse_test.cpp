// Mouse reports typed in a `zenk attach` client at 80x24 (SGR form, as a
// terminal sends them with mouse reporting on) reach the default mouse
// bindings: a click selects the pane under it, the wheel enters copy mode,
// a click on the status line's window list selects that window.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e/attached_clients.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e {
namespace {

class AttachedMouse : public AttachedClients {
protected:
    // A press (button code `button`) at 0-based column x, row y, and its
    // release.
    static std::string click(unsigned x, unsigned y, unsigned button = 0) {
        const std::string at = std::to_string(x + 1) + ";" + std::to_string(y + 1);
        return "\x1b[<" + std::to_string(button) + ";" + at + "M\x1b[<" + std::to_string(button) + ";" + at + "m";
    }

    // Left column and top row of pane `index` of session "m"'s current
    // window.
    std::pair<unsigned, unsigned> pane_origin(unsigned index) {
        std::istringstream in(listed({"list-panes", "-t", "m", "-F", "#{pane_index} #{pane_left} #{pane_top}"}));
        unsigned pane = 0, left = 0, top = 0;
        while (in >> pane >> left >> top) {
            if (pane == index) return {left, top};
        }
        ADD_FAILURE() << "no pane " << index;
        return {0, 0};
    }

    // A session "m" with two panes side by side, mouse on, and a client.
    PtyClient& two_pane_client() {
        new_session("m");
        EXPECT_EQ(run({"set", "-g", "mouse", "on"}).exit_code, 0);
        EXPECT_EQ(run({"split-window", "-h", "-t", "m"}).exit_code, 0);
        PtyClient& client = attach("m");
        EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_index}#{?pane_active,*,}"}, "0\n1*\n"));
        return client;
    }
};

TEST_F(AttachedMouse, ClickSelectsThePaneUnderIt) {
    PtyClient& client = two_pane_client();
    const auto [left_x, left_y] = pane_origin(0);
    const auto [right_x, right_y] = pane_origin(1);
    client.type(click(left_x + 3, left_y + 2));
    EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_index}#{?pane_active,*,}"}, "0*\n1\n"));
    // A report cut in two is completed by the next message.
    const std::string back = click(right_x + 1, right_y + 5);
    client.type(back.substr(0, 5));
    client.type(back.substr(5));
    EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_index}#{?pane_active,*,}"}, "0\n1*\n"));
    // The reports reach no pane as text.
    EXPECT_EQ(client.screen_text().find("[<0;"), std::string::npos) << client.screen_text();
    EXPECT_TRUE(becomes(client, "#{session_name}", "m"));
}

// A drag is named from the press before it (kept between messages): a
// press on the border column, then motion with the button held, is one
// MouseDrag1Border, whatever it is bound to.
TEST_F(AttachedMouse, DragFromABorderReachesItsBinding) {
    PtyClient& client = two_pane_client();
    ASSERT_EQ(run({"bind-key", "-n", "MouseDrag1Border", "resize-pane", "-t", "m:0.0", "-R", "5"}).exit_code, 0);
    const std::string before = listed({"list-panes", "-t", "m", "-F", "#{pane_width}"});
    const unsigned width = static_cast<unsigned>(std::stoul(before));
    const auto [right_x, right_y] = pane_origin(1);
    const std::string row = std::to_string(right_y + 3);
    // Press on the border column, drag two cells right, release.
    client.type("\x1b[<0;" + std::to_string(right_x) + ";" + row + "M");
    client.type("\x1b[<32;" + std::to_string(right_x + 2) + ";" + row + "M");
    client.type("\x1b[<0;" + std::to_string(right_x + 2) + ";" + row + "m");
    const std::string after = std::to_string(width + 5) + "\n" + std::to_string(80 - width - 5 - 1) + "\n";
    EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_width}"}, after));
}

// The default bindings: a press and a drag over a pane's text select what
// the pointer covers, from the cell the button went down on; the release
// copies it into a buffer and leaves copy mode.
TEST_F(AttachedMouse, ADragCopiesWhatItCovers) {
    new_session("m", {"printf 'alpha bravo charlie\\ndelta echo foxtrot\\n'; exec cat"});
    ASSERT_EQ(run({"set", "-g", "mouse", "on"}).exit_code, 0);
    ASSERT_EQ(run({"split-window", "-h", "-t", "m"}).exit_code, 0);
    PtyClient& client = start_pty({"attach", "-t", "m"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(becomes(client, "#{session_name}", "m"));
    unsigned row = 0, column = 0;
    ASSERT_TRUE(client.wait_for([&] {
        const auto rows = client.rows();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (const auto at = rows[r].find("alpha bravo"); at != std::string::npos) {
                row = static_cast<unsigned>(r);
                column = static_cast<unsigned>(at);
                return true;
            }
        }
        return false;
    })) << client.screen_text();
    // 1-based report coordinates of the cell `x` columns into the text.
    auto at = [&](unsigned x, unsigned down) {
        return std::to_string(column + x + 1) + ";" + std::to_string(row + down + 1);
    };
    struct Drag {
        std::vector<std::string> reports;
        std::string copied;
    };
    const Drag drags[] = {
        {{"\x1b[<0;" + at(6, 0) + "M", "\x1b[<32;" + at(7, 0) + "M", "\x1b[<32;" + at(10, 0) + "M",
          "\x1b[<0;" + at(10, 0) + "m"},
         "bravo"},
        // Over two lines: down from the press, then back left.
        {{"\x1b[<0;" + at(12, 0) + "M", "\x1b[<32;" + at(12, 1) + "M", "\x1b[<32;" + at(9, 1) + "M",
          "\x1b[<0;" + at(9, 1) + "m"},
         "charlie\ndelta echo"},
    };
    const auto [other_x, other_y] = pane_origin(1);
    for (const Drag& drag : drags) {
        // A click in the other pane first: a press soon after another at
        // the same place would count as a second click.
        client.type(click(other_x + 2, other_y + 2));
        for (const std::string& report : drag.reports) client.type(report);
        EXPECT_TRUE(lists({"show-buffer"}, drag.copied));
        EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_index}#{?pane_active,*,}:#{pane_in_mode}"},
                          "0*:0\n1:0\n"));
    }
}

// The default double- and triple-click bindings copy the word and the line
// under the pointer, with no more mouse reports after the clicks (the
// click timer running out delivers the double click).
TEST_F(AttachedMouse, ADoubleClickCopiesTheWordUnderItAndATripleClickTheLine) {
    new_session("m", {"printf 'alpha bravo charlie\\n'; exec cat"});
    ASSERT_EQ(run({"set", "-g", "mouse", "on"}).exit_code, 0);
    PtyClient& client = start_pty({"attach", "-t", "m"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(becomes(client, "#{session_name}", "m"));
    ASSERT_TRUE(client.wait_for([&] { return client.rows()[0].starts_with("alpha bravo charlie"); }))
        << client.screen_text();
    const struct {
        unsigned clicks;
        const char* copied;
    } cases[] = {{2, "bravo"}, {3, "alpha bravo charlie"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copied);
        // One write: the clicks come within the click time. The case before
        // ended when its copy did, after its click time.
        std::string clicks;
        for (unsigned i = 0; i < c.clicks; ++i) clicks += click(7, 0);
        client.type(clicks);
        // No buffer until the copy: polled without expecting one.
        EXPECT_TRUE(wait_until([&] { return run({"show-buffer"}).out == c.copied; })) << run({"show-buffer"}).out;
        EXPECT_TRUE(lists({"display-message", "-p", "-t", "m", "#{pane_in_mode}"}, "0\n"));
    }
}

// The default MouseDrag1Border binding: the border follows the pointer,
// there and back, and no pane enters copy mode on the way.
TEST_F(AttachedMouse, ADragOnABorderMovesIt) {
    PtyClient& client = two_pane_client();
    const std::vector<std::string> widths{"list-panes", "-t", "m", "-F", "#{pane_width}:#{pane_in_mode}"};
    ASSERT_TRUE(lists(widths, "40:0\n39:0\n"));
    const auto [right_x, right_y] = pane_origin(1);
    const std::string row = ";" + std::to_string(right_y + 3);
    auto column = [&](int offset) { return std::to_string(static_cast<int>(right_x) + offset); };
    client.type("\x1b[<0;" + column(0) + row + "M");
    for (int offset : {1, 2, 3}) client.type("\x1b[<32;" + column(offset) + row + "M");
    client.type("\x1b[<0;" + column(3) + row + "m");
    EXPECT_TRUE(lists(widths, "43:0\n36:0\n")) << "three cells right";
    client.type("\x1b[<0;" + column(3) + row + "M");
    for (int offset : {1, -2}) client.type("\x1b[<32;" + column(offset) + row + "M");
    client.type("\x1b[<0;" + column(-2) + row + "m");
    EXPECT_TRUE(lists(widths, "38:0\n41:0\n")) << "five cells back";
    // Without a drag going on, resize-pane -M changes nothing.
    ASSERT_EQ(run({"resize-pane", "-M", "-t", "m:0.0"}).exit_code, 0);
    EXPECT_TRUE(lists(widths, "38:0\n41:0\n"));
}

TEST_F(AttachedMouse, WheelUpOverThePaneEntersCopyMode) {
    PtyClient& client = two_pane_client();
    const auto [right_x, right_y] = pane_origin(1);
    // Wheel up (button code 64) over the pane, whose program reads no mouse.
    client.type("\x1b[<64;" + std::to_string(right_x + 2) + ";" + std::to_string(right_y + 2) + "M");
    EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_index}:#{pane_in_mode}"}, "0:0\n1:1\n"));
    // Over the pane that is not active: that pane enters copy mode, and the
    // active pane stays as it was.
    const auto [left_x, left_y] = pane_origin(0);
    client.type("\x1b[<64;" + std::to_string(left_x + 2) + ";" + std::to_string(left_y + 2) + "M");
    EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_index}:#{pane_in_mode}#{?pane_active,*,}"},
                      "0:1\n1:1*\n"));
    EXPECT_TRUE(becomes(client, "#{session_name}", "m"));
}

// A program that turns mouse reporting on gets the click that selected its
// pane and the wheel over it, in the form it asked for (SGR), at its own
// coordinates; the wheel does not enter copy mode then. The press goes on
// through its binding; the release and the wheel turned down, which have
// none, reach the program as unbound keys do.
TEST_F(AttachedMouse, AProgramThatReadsTheMouseGetsItsPanesEvents) {
    PtyClient& client = two_pane_client();
    ASSERT_EQ(run({"send-keys", "-t", "m:0.0",
                   "printf '\\033[?1000h\\033[?1006h'; stty -icanon -echo; echo RE''ADY; cat -v", "Enter"})
                  .exit_code,
              0);
    ASSERT_TRUE(wait_until([&] {
        const std::string shown = listed({"capture-pane", "-p", "-t", "m:0.0"});
        return shown.find("\nREADY") != std::string::npos;
    })) << listed({"capture-pane", "-p", "-t", "m:0.0"});
    ASSERT_TRUE(lists({"display-message", "-p", "-t", "m:0.0", "#{mouse_any_flag}#{mouse_sgr_flag}"}, "11\n"));
    const auto [left_x, left_y] = pane_origin(0);
    client.type(click(left_x + 3, left_y + 2));
    EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_index}#{?pane_active,*,}"}, "0*\n1\n"));
    EXPECT_TRUE(wait_until([&] {
        return listed({"capture-pane", "-p", "-t", "m:0.0"}).find("^[[<0;4;3M^[[<0;4;3m") != std::string::npos;
    })) << listed({"capture-pane", "-p", "-t", "m:0.0"});
    const std::string at = std::to_string(left_x + 6) + ";" + std::to_string(left_y + 1) + "M";
    client.type("\x1b[<64;" + at + "\x1b[<65;" + at);
    EXPECT_TRUE(wait_until([&] {
        // Joined: the reports wrap at the pane's width.
        return listed({"capture-pane", "-p", "-J", "-t", "m:0.0"})
                   .find("^[[<0;4;3M^[[<0;4;3m^[[<64;6;1M^[[<65;6;1M") != std::string::npos;
    })) << listed({"capture-pane", "-p", "-t", "m:0.0"});
    EXPECT_EQ(listed({"display-message", "-p", "-t", "m:0.0", "#{pane_in_mode}"}), "0\n");

    // A program that asked for no reports gets none: the wheel turned down
    // over the other pane's shell leaves its line as it was.
    const auto [right_x, right_y] = pane_origin(1);
    client.type("\x1b[<65;" + std::to_string(right_x + 3) + ";" + std::to_string(right_y + 1) + "M");
    ASSERT_EQ(run({"send-keys", "-t", "m:0.1", "echo after-the-wheel", "Enter"}).exit_code, 0);
    EXPECT_TRUE(wait_until([&] {
        return listed({"capture-pane", "-p", "-t", "m:0.1"}).find("\nafter-the-wheel") != std::string::npos;
    })) << listed({"capture-pane", "-p", "-t", "m:0.1"});
    EXPECT_EQ(listed({"capture-pane", "-p", "-t", "m:0.1"}).find("[<65"), std::string::npos);
}

// Low in a pane the pane menu opens above the pointer, so the release of
// the right-click lands on one of its rows (here "Kill"): that release
// leaves the menu open and runs nothing.
TEST_F(AttachedMouse, ARightClickLowInAPaneOpensItsMenuAndRunsNothing) {
    PtyClient& client = two_pane_client();
    const std::vector<std::string> panes = {"list-panes", "-t", "m", "-F",
                                            "#{pane_id} #{pane_pid}#{?pane_marked, marked,}#{?window_zoomed_flag, zoomed,}"};
    const std::string before = listed(panes);
    const auto [right_x, right_y] = pane_origin(1);
    client.type(click(right_x + 3, right_y + 18, 2));
    ASSERT_TRUE(client.wait_for_text("Kill")) << client.screen_text();
    client.type("\x1b");
    EXPECT_TRUE(client.wait_for([&] { return client.screen_text().find("Kill") == std::string::npos; }))
        << client.screen_text();
    EXPECT_EQ(listed(panes), before);
}

TEST_F(AttachedMouse, ClickOnTheStatusLineSelectsThatWindow) {
    new_session("m");
    ASSERT_EQ(run({"set", "-g", "mouse", "on"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-t", "m"}).exit_code, 0);
    PtyClient& client = attach("m");
    ASSERT_TRUE(lists({"list-windows", "-t", "m", "-F", "#{window_index}#{?window_active,*,}"}, "0\n1*\n"));
    // The window list on the status line (the last row): " 0:" names
    // window 0.
    std::size_t column = std::string::npos;
    ASSERT_TRUE(client.wait_for([&] {
        const auto rows = client.rows();
        column = rows.empty() ? std::string::npos : rows.back().find(" 0:");
        return column != std::string::npos;
    })) << client.screen_text();
    client.type(click(static_cast<unsigned>(column + 2), 23));
    EXPECT_TRUE(lists({"list-windows", "-t", "m", "-F", "#{window_index}#{?window_active,*,}"}, "0*\n1\n"));
}

// A client shorter than the window sees the rows around the cursor: a
// click lands on the pane it shows there, not on the one at that row of the
// window's top.
TEST_F(AttachedMouse, AClickOnAShorterClientLandsWhereItSeesThePane) {
    new_session("m");
    ASSERT_EQ(run({"set", "-g", "mouse", "on"}).exit_code, 0);
    PtyClient& small = start_pty({"attach", "-t", "m"}, {80, 6, "xterm-256color"});
    ASSERT_TRUE(becomes(small, "#{session_name}", "m"));
    PtyClient& large = attach("m");
    ASSERT_TRUE(lists({"display-message", "-p", "-t", "m", "#{window_height}"}, "23\n"));
    ASSERT_EQ(run({"split-window", "-v", "-t", "m", "seq -f mid%g 30; exec cat"}).exit_code, 0);
    ASSERT_EQ(run({"split-window", "-v", "-t", "m", "exec cat"}).exit_code, 0);
    (void)large;
    // The view follows the cursor up to the first pane, then down to the
    // last pane's first row, which it reaches from above: its last row. Above
    // it the small client shows the middle pane's last lines.
    ASSERT_EQ(run({"select-pane", "-t", "m:0.0"}).exit_code, 0);
    ASSERT_TRUE(small.wait_for([&] { return prompt_shown(small); })) << small.screen_text();
    ASSERT_EQ(run({"select-pane", "-t", "m:0.2"}).exit_code, 0);
    unsigned row = 0;
    ASSERT_TRUE(small.wait_for([&] {
        const auto rows = small.rows();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].starts_with("mid30")) {
                row = static_cast<unsigned>(r);
                return rows.back().starts_with("[m]");
            }
        }
        return false;
    })) << small.screen_text();
    const auto [middle_x, middle_y] = pane_origin(1);
    ASSERT_GT(middle_y, row) << "the middle pane starts below that row of the window";
    small.type(click(3, row));
    EXPECT_TRUE(lists({"list-panes", "-t", "m", "-F", "#{pane_index}#{?pane_active,*,}"}, "0\n1*\n2\n"));
}

}  // namespace
}  // namespace zenk::e2e
