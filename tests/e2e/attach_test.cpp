// Attaching through the real binaries: `zenk new-session` and `zenk attach`
// on a pseudo-terminal, what they draw, how they end and what they leave of
// the terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"
#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {


class Attach : public ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        // A plain shell with a fixed prompt, whatever the user runs.
        set_env("SHELL", "/bin/sh");
        set_env("ENV", "");
    }

    std::string pane_size(const std::string& session) {
        auto listed = run({"list-panes", "-t", session, "-F", "#{pane_width}x#{pane_height}"});
        return listed.exit_code == 0 ? listed.out : listed.err;
    }

    // The rows of the pane area (everything above the status line).
    static std::vector<std::string> pane_rows(const PtyClient& client) {
        auto rows = client.rows();
        if (!rows.empty()) rows.pop_back();
        return rows;
    }

    // The shell's prompt: "$ ", or "# " for root.
    static bool prompt_shown(const PtyClient& client) {
        for (const auto& row : pane_rows(client)) {
            if (row.starts_with("$ ") || row.starts_with("# ")) return true;
        }
        return false;
    }

    // A row showing `text` and nothing after it.
    static bool has_row(const PtyClient& client, std::string_view text) {
        for (auto row : client.rows()) {
            while (!row.empty() && row.back() == ' ') row.pop_back();
            if (row == text) return true;
        }
        return false;
    }
};

// On a terminal with left/right margins turned on, CSI s sets the margins:
// the cursor is saved and restored with ESC 7 / ESC 8 only.
TEST_F(Attach, CursorSaveAndRestoreKeepClearOfMarginMode) {
    PtyClient& client = start_pty({"new-session", "-s", "t"}, {80, 24, "xterm-256color"},
                                  {{"TERM_PROGRAM", "iTerm.app"}});
    ASSERT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
    EXPECT_NE(client.output().find("\x1b[?69h"), std::string::npos) << "margins are on";
    ASSERT_EQ(run({"send-keys", "-t", "t", "echo MA\"RK\"", "Enter"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return has_row(client, "MARK"); })) << client.screen_text();
    const std::string& seen = client.output();
    EXPECT_EQ(seen.find("\x1b[s"), std::string::npos);
    EXPECT_EQ(seen.find("\x1b[u"), std::string::npos);
    EXPECT_NE(seen.find("\x1b" "7"), std::string::npos);
    EXPECT_NE(seen.find("\x1b" "8"), std::string::npos);
}

// Attached with a status line, after stacked and side-by-side splits: every
// pane's program has the size the formats report, and that size is the
// pane's cell in the window's layout and in the layout notification.
TEST_F(Attach, PaneProgramsFormatsAndLayoutsAgreeOnPaneSizes) {
    PtyClient& client = start_pty({"new-session", "-s", "t"}, {100, 30, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
    RawClient watcher = connect(default_socket());
    auto started = watcher.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(watcher.write_bytes(std::string_view("attach-session -t t\n")));
    std::string seen;
    auto watch_until = [&](const std::function<bool()>& done) {
        return wait_until([&] {
            seen += watcher.read_bytes(65536, std::chrono::milliseconds(50));
            return done();
        });
    };
    ASSERT_TRUE(watch_until([&] { return seen.find("%session-changed") != std::string::npos; })) << seen;

    ASSERT_EQ(run({"split-window", "-v", "-t", "t:0.0"}).exit_code, 0);
    ASSERT_EQ(run({"split-window", "-h", "-t", "t:0.1"}).exit_code, 0);
    const std::string layout = run({"list-windows", "-t", "t", "-F", "#{window_layout}"}).out;
    ASSERT_FALSE(layout.empty());
    const std::string cells =
        run({"list-panes", "-t", "t:0", "-F", "#{pane_height} #{pane_width}|#{pane_width}x#{pane_height},#{pane_left},#{pane_top}"})
            .out;
    std::vector<std::string> panes;
    for (std::size_t start = 0, end; (end = cells.find('\n', start)) != std::string::npos; start = end + 1) {
        panes.push_back(cells.substr(start, end - start));
    }
    ASSERT_EQ(panes.size(), 3U) << cells;
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const std::string size = panes[i].substr(0, panes[i].find('|'));
        const std::string cell = panes[i].substr(panes[i].find('|') + 1);
        const std::string file = dir() + "/size." + std::to_string(i);
        ASSERT_EQ(run({"send-keys", "-t", "t:0." + std::to_string(i), "stty size > " + file, "Enter"}).exit_code, 0);
        EXPECT_EQ(wait_for_file(file, ends_a_line).value_or("none"), size + "\n") << "pane " << i;
        EXPECT_NE(layout.find(cell + ","), std::string::npos) << cell << " in " << layout;
    }
    // The notification of the last split carries the same layout.
    const std::string line = "%layout-change @";
    EXPECT_TRUE(watch_until([&] {
        const auto last = seen.rfind(line);
        if (last == std::string::npos) return false;
        const auto end = seen.find('\n', last);
        return end != std::string::npos &&
               seen.substr(last, end - last).find(" " + layout.substr(0, layout.size() - 1) + " ") != std::string::npos;
    })) << seen << "\nwindow_layout " << layout;
    ASSERT_TRUE(watcher.write_bytes(std::string_view("\n")));
}

// The last cursor visibility a client was told, "" before any.
std::string last_cursor_visibility(const std::string& output) {
    const auto hidden = output.rfind("\x1b[?25l");
    const auto shown = output.rfind("\x1b[?25h");
    if (hidden == std::string::npos && shown == std::string::npos) return "";
    if (hidden == std::string::npos) return "shown";
    if (shown == std::string::npos) return "hidden";
    return hidden > shown ? "hidden" : "shown";
}

// A program that hides its cursor hides the client's: in the frame a client
// attaches with, and as the program shows and hides it while attached.
TEST_F(Attach, TheActivePaneCursorVisibilityReachesTheTerminal) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t", "-x", "80", "-y", "24",
                   "stty -echo; printf '\\033[?25lhidden'; read a; printf '\\033[?25hshown'; read b; "
                   "printf '\\033[?25lagain'; sleep 600"})
                  .exit_code,
              0);
    auto hidden_then = [](PtyClient& client, std::string_view text, std::string_view visibility) {
        return client.wait_for([&] {
            return client.screen_text().find(text) != std::string::npos &&
                   last_cursor_visibility(client.output()) == visibility;
        });
    };
    PtyClient& first = start_pty({"attach", "-t", "t"}, {80, 24, "xterm-256color"});
    EXPECT_TRUE(hidden_then(first, "hidden", "hidden")) << first.screen_text();
    // Drawn from the server's screen alone: the first frame of a client.
    PtyClient& second = start_pty({"attach", "-t", "t"}, {80, 24, "xterm-256color"});
    EXPECT_TRUE(hidden_then(second, "hidden", "hidden")) << second.screen_text();
    ASSERT_EQ(run({"send-keys", "-t", "t", "Enter"}).exit_code, 0);
    EXPECT_TRUE(hidden_then(second, "shown", "shown")) << second.screen_text();
    ASSERT_EQ(run({"send-keys", "-t", "t", "Enter"}).exit_code, 0);
    EXPECT_TRUE(hidden_then(second, "again", "hidden")) << second.screen_text();
}

// A client larger than the window it shows (a smaller client attached
// since) has everything outside the window cleared: its old status line and
// the columns beyond the window.
TEST_F(Attach, ALargerClientHasTheAreaOutsideTheWindowCleared) {
    PtyClient& large = start_pty({"new-session", "-s", "t"}, {100, 30, "xterm-256color"});
    ASSERT_TRUE(large.wait_for([&] { return prompt_shown(large); })) << large.screen_text();
    auto status_on = [](const PtyClient& client, std::size_t row) {
        const auto rows = client.rows();
        return rows.size() > row && rows[row].starts_with("[t]");
    };
    ASSERT_TRUE(large.wait_for([&] { return status_on(large, 29); })) << large.screen_text();
    PtyClient& small = start_pty({"attach", "-t", "t"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(small.wait_for([&] { return status_on(small, 23); })) << small.screen_text();
    auto outside_is_blank = [&] {
        const auto rows = large.rows();
        if (rows.size() != 30 || !status_on(large, 23)) return false;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const std::string beyond = row < 24 ? rows[row].substr(std::min<std::size_t>(80, rows[row].size()))
                                                : rows[row];
            if (beyond.find_first_not_of(' ') != std::string::npos) return false;
        }
        return true;
    };
    EXPECT_TRUE(large.wait_for(outside_is_blank)) << large.screen_text();
}

// A client smaller than the window (a larger client resized since) is shown
// the part of the window around the cursor, cut to its width, and the status
// line on its own last row; what it types shows there too.
TEST_F(Attach, ASmallerClientShowsTheWindowAroundTheCursorAndItsStatusLine) {
    PtyClient& large = start_pty({"new-session", "-s", "t"}, {100, 30, "xterm-256color"});
    ASSERT_TRUE(large.wait_for([&] { return prompt_shown(large); })) << large.screen_text();
    PtyClient& small = start_pty({"attach", "-t", "t"}, {40, 12, "xterm-256color"});
    ASSERT_TRUE(small.wait_for([&] { return prompt_shown(small); })) << small.screen_text();
    std::string small_tty;
    std::string small_pid;
    std::istringstream clients(run({"list-clients", "-F", "#{client_width} #{client_pid} #{client_tty}"}).out);
    for (std::string width, pid, tty; clients >> width >> pid >> tty;) {
        if (width == "40") small_pid = pid, small_tty = tty;
    }
    ASSERT_FALSE(small_tty.empty());
    large.resize(100, 31);
    ASSERT_TRUE(wait_until([&] { return pane_size("t") == "100x30\n"; })) << pane_size("t");
    large.type("seq -f 'line %02g ....+....1....+....2....+....3....+....4....+....5' 40\r");

    // Lines 12 to 40 and the prompt fill the window's 30 rows; the small
    // client shows its last 11, cut to 40 columns, and the status line.
    auto line = [](int number) {
        return "line " + std::to_string(number) + " ....+....1....+....2....+....3..";
    };
    auto trimmed = [](std::string row) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        return row;
    };
    auto shows = [&](const std::vector<std::string>& expected) {
        const auto rows = small.rows();
        if (rows.size() != 12 || !rows[11].starts_with("[t]")) return false;
        for (std::size_t row = 0; row < expected.size(); ++row) {
            if (trimmed(rows[row]) != expected[row]) return false;
        }
        return true;
    };
    // The shell's prompt: "# " for root, "$ " for anyone else.
    const std::string sign = ::geteuid() == 0 ? "#" : "$";
    std::vector<std::string> bottom;
    for (int number = 31; number <= 40; ++number) bottom.push_back(line(number));
    bottom.push_back(sign);
    EXPECT_TRUE(small.wait_for([&] { return shows(bottom); })) << small.screen_text();

    small.type("echo from-small\r");
    std::vector<std::string> typed(bottom.begin() + 2, bottom.end() - 1);
    typed.insert(typed.end(), {sign + " echo from-small", "from-small", sign});
    EXPECT_TRUE(small.wait_for([&] { return shows(typed); })) << small.screen_text();

    // A popup, placed for the small client's size, is shown there; closed,
    // the view is back at the cursor.
    const auto popup = run({"display-popup", "-c", small_pid, "-E", "echo popup-here; exec cat"});
    ASSERT_EQ(popup.exit_code, 0) << popup.err;
    EXPECT_TRUE(small.wait_for([&] { return small.screen_text().find("popup-here") != std::string::npos; }))
        << small.screen_text();
    small.type("\x03");
    EXPECT_TRUE(small.wait_for([&] { return shows(typed); })) << small.screen_text();

    // Panned by hand to the window's top rows; cleared, back at the cursor.
    ASSERT_EQ(run({"refresh-client", "-t", small_tty, "-U"}).exit_code, 0);
    std::vector<std::string> top;
    for (int number = 14; number <= 24; ++number) top.push_back(line(number));
    EXPECT_TRUE(small.wait_for([&] { return shows(top); })) << small.screen_text();
    ASSERT_EQ(run({"refresh-client", "-t", small_tty, "-c"}).exit_code, 0);
    EXPECT_TRUE(small.wait_for([&] { return shows(typed); })) << small.screen_text();
    EXPECT_TRUE(large.wait_for([&] { return has_row(large, "from-small"); })) << large.screen_text();
}

// A session whose pane shows what the test writes to a FIFO, byte for byte
// (its terminal raw), in a window of 80x24 (larger clients ignore their
// size), with a status line that nothing changes but the window's name.
class DrawnClients : public AttachedClients {
protected:
    void SetUp() override {
        AttachedClients::SetUp();
        const std::string fifo = dir() + "/pane-input";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto made = run({"new-session", "-d", "-s", "t", "-x", "80", "-y", "24", "stty raw -echo; exec cat " + fifo});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        for (const auto& [option, value] :
             {std::pair{"status-interval", "0"}, {"status-right", "fixed"}, {"automatic-rename", "off"}}) {
            ASSERT_EQ(run({"set-option", "-g", option, value}).exit_code, 0) << option;
        }
        // Read-write, so that opening it never waits for the pane's cat.
        writer_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer_, 0);
    }
    void TearDown() override {
        if (writer_ >= 0) ::close(writer_);
        AttachedClients::TearDown();
    }

    void pane_prints(std::string_view bytes) {
        ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // `zenk attach -t t` at that size, once its status line shows. A larger
    // client ignores its size: it attaches at the window's, then its
    // terminal grows.
    PtyClient& attach_at(std::uint16_t cols, std::uint16_t rows) {
        std::vector<std::string> args{"attach", "-t", "t"};
        const bool larger = cols != 80 || rows != 24;
        if (larger) args.insert(args.end(), {"-f", "ignore-size"});
        PtyClient& client = start_pty(args, {80, 24, "xterm-256color"});
        EXPECT_TRUE(client.wait_for([&] { return status_row(client).starts_with("[t]"); })) << client.screen_text();
        if (larger) {
            // Drawn again for its terminal's size.
            const std::size_t mark = client.output().size();
            client.resize(cols, rows);
            EXPECT_TRUE(client.wait_for([&] { return client.output().size() > mark; }));
        }
        return client;
    }

    // The window's last row: its status line.
    static std::string status_row(const PtyClient& client) {
        const auto rows = client.rows();
        return rows.size() > 23 ? rows[23] : std::string();
    }

private:
    int writer_ = -1;
};

// Random pane output: text in the basic, 256 and direct colours with every
// attribute, links, wide characters, emoji sequences and combining marks,
// erasing, inserting, scrolling, scroll regions, the cursor moved, hidden
// and shown, and the alternate screen.
std::string random_pane_output(std::mt19937& rng) {
    static const std::vector<std::string> texts = {
        "a", "b", " ", "xyz", "\xe4\xb8\xad", "\xe6\x96\x87", "e\xcc\x81", "\xcc\x81", "\xc3\xa9", "\xea\xb0\x80",
        "0123456789", "\t", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", "\xe2\x9d\xa4\xef\xb8\x8f",
        "\xf0\x9f\x98\x80", "a long run of plain text that wraps at the edge of the pane ",
    };
    static const std::vector<std::string> styles = {
        "\x1b[1m", "\x1b[22m", "\x1b[0m", "\x1b[4m", "\x1b[4:3m", "\x1b[7m", "\x1b[3m", "\x1b[2m", "\x1b[9m",
        "\x1b[53m", "\x1b[24m", "\x1b[27m", "\x1b[39m", "\x1b[49m", "\x1b[38;2;10;20;30m", "\x1b[93m",
        "\x1b[1;38;5;11m", "\x1b[31;44m", "\x1b]8;;http://a\x07", "\x1b]8;;\x07",
    };
    static const std::vector<std::string> controls = {
        "\r\n", "\r", "\n", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[H", "\x1b[@", "\x1b[2P", "\x1b[L", "\x1b[M",
        "\x1b[3X", "\x1b[2D", "\x1b[3C", "\b", "\x1b[1S", "\x1b[1T", "\x1b[J", "\x1b[2J", "\x1b[?1049h",
        "\x1b[?1049l", "\x1b[3;15r", "\x1b[r", "\x1b[?25l", "\x1b[?25h", "\r\n\r\n\r\n\r\n\r\n\r\n",
    };
    std::uniform_int_distribution<int> count(1, 12), kind(0, 9), number(0, 255);
    std::string out;
    for (int i = count(rng); i > 0; --i) {
        switch (kind(rng)) {
            case 0: out += "\x1b[38;5;" + std::to_string(number(rng)) + "m"; break;
            case 1: out += "\x1b[48;5;" + std::to_string(number(rng)) + "m"; break;
            case 2: out += styles[number(rng) % styles.size()]; break;
            case 3: out += controls[number(rng) % controls.size()]; break;
            case 4:
                out += "\x1b[" + std::to_string(1 + number(rng) % 23) + ";" + std::to_string(1 + number(rng) % 80) + "H";
                break;
            default:
                for (int n = 1 + number(rng) % 8; n > 0; --n) out += texts[number(rng) % texts.size()];
        }
    }
    return out;
}

// Clients of several sizes follow one pane as it prints random output,
// while the window is renamed, the pane's title set and a command prompt
// opened, typed into and closed in between, and the status line shows
// whether the prefix key was pressed: they are drawn by deltas of the rows
// that changed and by the parts of frames that changed, and each shows
// what a client attached afresh at its size is shown (with the same prompt
// open, for the client that has one).
TEST_F(DrawnClients, ClientsDrawnByChangesShowWhatAFreshClientShows) {
    ASSERT_EQ(run({"set-option", "-g", "status-left", "[#{session_name}]#{?client_prefix,^,}"}).exit_code, 0);
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes = {{80, 24}, {80, 24}, {100, 30}, {90, 26}};
    std::vector<PtyClient*> clients;
    for (const auto& [cols, rows] : sizes) clients.push_back(&attach_at(cols, rows));
    auto same_picture = [&](PtyClient& client, PtyClient& fresh, const std::string& which) {
        EXPECT_TRUE(client.wait_for([&] {
            fresh.pump();
            return client.picture() == fresh.picture();
        })) << which << " shows\n"
            << client.picture() << "\nand a fresh client\n"
            << fresh.picture();
    };
    // What the first client has typed into its prompt, when one is open.
    std::optional<std::string> prompt;
    std::mt19937 rng(20261228);
    for (int checkpoint = 0; checkpoint < 8; ++checkpoint) {
        for (int step = 0; step < 12; ++step) {
            switch (rng() % 8) {
                case 0: {
                    const std::string name = "w" + std::to_string(rng() % 1000) + (rng() % 2 ? "\xe4\xb8\xad" : "");
                    ASSERT_EQ(run({"rename-window", "-t", "t", name}).exit_code, 0);
                    break;
                }
                case 1:
                    ASSERT_EQ(run({"select-pane", "-t", "t", "-T", "title " + std::to_string(rng() % 100)}).exit_code,
                              0);
                    break;
                case 2:
                    // The prompt opens on the first client, and keys typed
                    // there go into it until it is closed.
                    if (!prompt) {
                        clients[0]->type("\x02:");
                        ASSERT_TRUE(clients[0]->wait_for([&] { return status_row(*clients[0]).starts_with(":"); }))
                            << clients[0]->screen_text();
                        prompt.emplace();
                    }
                    clients[0]->type("ab\xe4\xb8\xad");
                    *prompt += "ab\xe4\xb8\xad";
                    break;
                default: pane_prints(random_pane_output(rng)); break;
            }
        }
        if (prompt && rng() % 2 == 0) {
            clients[0]->type("\x1b");
            prompt.reset();
        }
        const std::string where = "checkpoint " + std::to_string(checkpoint) + ", client ";
        for (const std::size_t size : {0u, 2u, 3u}) {
            PtyClient& fresh = attach_at(sizes[size].first, sizes[size].second);
            for (std::size_t c = prompt ? 1 : 0; c < clients.size(); ++c) {
                if (sizes[c] == sizes[size]) same_picture(*clients[c], fresh, where + std::to_string(c));
            }
            fresh.type("\x02" "d");
            ASSERT_TRUE(fresh.wait_exit());
        }
        if (prompt) {
            PtyClient& fresh = attach_at(80, 24);
            fresh.type("\x02:" + *prompt);
            same_picture(*clients[0], fresh, where + "0 (its prompt open)");
            fresh.type("\x1b");
            ASSERT_TRUE(fresh.wait_for([&] { return status_row(fresh).starts_with("[t]"); }));
            fresh.type("\x02" "d");
            ASSERT_TRUE(fresh.wait_exit());
        }
    }
}

// A change that shows only in the status line (the window renamed, the
// pane's title set, a command prompt opened and closed) sends the client
// the status line alone, not the pane's rows again.
TEST_F(DrawnClients, AChangeOfTheStatusLineAloneSendsTheStatusLine) {
    PtyClient& client = attach_at(80, 24);
    std::string rows;
    for (int row = 0; row < 23; ++row) rows += "\x1b[" + std::to_string(row + 1) + ";1Hpane row " + std::to_string(row);
    pane_prints(rows);
    ASSERT_TRUE(client.wait_for([&] { return has_row(client, "pane row 22"); })) << client.screen_text();
    // What the client was sent from `change` until `shown` holds of it.
    auto sent_for = [&](const std::function<void()>& change, const std::function<bool(std::string_view)>& shown) {
        const std::size_t mark = client.output().size();
        change();
        EXPECT_TRUE(client.wait_for([&] { return shown(std::string_view(client.output()).substr(mark)); }))
            << client.screen_text();
        return client.output().substr(mark);
    };
    const struct {
        const char* change;
        std::function<void()> make;
        std::function<bool(std::string_view)> shown;
    } changes[] = {
        {"rename-window", [&] { EXPECT_EQ(run({"rename-window", "-t", "t", "renamed"}).exit_code, 0); },
         [&](std::string_view) { return status_row(client).find("renamed") != std::string::npos; }},
        {"select-pane -T", [&] { EXPECT_EQ(run({"select-pane", "-t", "t", "-T", "a title"}).exit_code, 0); },
         [&](std::string_view sent) { return sent.find("a title") != std::string_view::npos; }},
        {"the prompt opened", [&] { client.type("\x02:"); },
         [&](std::string_view) { return status_row(client).starts_with(":"); }},
        {"the prompt closed", [&] { client.type("\x1b"); },
         [&](std::string_view) { return status_row(client).starts_with("[t]"); }},
    };
    for (const auto& change : changes) {
        const std::string sent = sent_for(change.make, change.shown);
        EXPECT_EQ(sent.find("pane row"), std::string::npos) << change.change << ": " << ::testing::PrintToString(sent);
        EXPECT_LE(sent.size(), 400u) << change.change << ": " << ::testing::PrintToString(sent);
    }
    // Asked for, the client is drawn whole.
    const std::string tty = tty_of(client);
    const std::string redrawn =
        sent_for([&] { EXPECT_EQ(run({"refresh-client", "-t", tty}).exit_code, 0); },
                 [&](std::string_view sent) { return sent.find("pane row 22") != std::string_view::npos; });
    EXPECT_NE(redrawn.find("pane row 0"), std::string::npos);
}

// A read-only client ignores its size: its terminal made smaller leaves the
// window as it is, and the client is drawn again with its view of it (before,
// it kept the rows its terminal had cut and lost its status line).
TEST_F(Attach, AReadOnlyClientMadeSmallerIsDrawnAgainForItsTerminal) {
    PtyClient& writer = start_pty({"new-session", "-s", "t"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(writer.wait_for([&] { return prompt_shown(writer); })) << writer.screen_text();
    writer.type("seq 1 30\r");
    ASSERT_TRUE(writer.wait_for([&] { return has_row(writer, "30"); })) << writer.screen_text();
    PtyClient& reader = start_pty({"attach", "-r", "-t", "t"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(reader.wait_for([&] { return has_row(reader, "30"); })) << reader.screen_text();
    reader.resize(40, 12);
    writer.type("echo more\r");
    ASSERT_TRUE(writer.wait_for([&] { return has_row(writer, "more"); })) << writer.screen_text();
    EXPECT_TRUE(reader.wait_for([&] {
        const auto rows = reader.rows();
        return rows.size() == 12 && rows[11].starts_with("[t]") && has_row(reader, "more") && prompt_shown(reader);
    })) << reader.screen_text();
    EXPECT_EQ(pane_size("t"), "80x23\n");
}

TEST_F(Attach, NewSessionShowsTheShellFollowsTheTerminalAndDetachesAndReattaches) {
    PtyClient& first = start_pty({"new-session", "-s", "t"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(first.wait_for([&] { return first.output().size() >= kAttachEnter.size(); }));
    EXPECT_TRUE(first.output().starts_with(kAttachEnter)) << "the attach start sequence comes first";
    ASSERT_TRUE(first.wait_for([&] { return prompt_shown(first); })) << first.screen_text();

    first.type("echo hi\r");
    ASSERT_TRUE(first.wait_for([&] { return has_row(first, "hi"); })) << first.screen_text();

    EXPECT_TRUE(wait_until([&] { return pane_size("t") == "80x23\n"; })) << pane_size("t");
    first.resize(100, 30);
    EXPECT_TRUE(wait_until([&] { return pane_size("t") == "100x29\n"; })) << pane_size("t");
    ASSERT_TRUE(first.wait_for([&] { return first.rows().size() == 30 && has_row(first, "hi"); }));
    const auto before = pane_rows(first);

    auto detached = run({"detach-client", "-s", "t"});
    EXPECT_EQ(detached.exit_code, 0) << detached.err;
    EXPECT_TRUE(exited_with(first.wait_exit(), 0)) << first.output();
    EXPECT_TRUE(first.output().ends_with(std::string(kAttachLeave) + "[detached (from session t)]\r\n"))
        << first.output().substr(first.output().size() > 200 ? first.output().size() - 200 : 0);
    EXPECT_TRUE(first.terminal_cooked()) << "raw mode is undone";

    PtyClient& again = start_pty({"attach", "-t", "t"}, {100, 30, "xterm-256color"});
    ASSERT_TRUE(again.wait_for([&] { return pane_rows(again) == before; })) << again.screen_text();

    again.type("exit\r");
    EXPECT_TRUE(exited_with(again.wait_exit(), 0)) << again.output();
    EXPECT_TRUE(again.output().ends_with(std::string(kAttachLeave) + "[exited]\r\n"));
    EXPECT_TRUE(again.terminal_cooked());
}

// new-session run from inside a pane switches the client that shows the
// pane to the new session instead of attaching a second client in the pane.
TEST_F(Attach, NewSessionInsideAPaneSwitchesTheEnclosingClient) {
    PtyClient& outer = start_pty({"new-session", "-s", "t"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(outer.wait_for([&] { return prompt_shown(outer); })) << outer.screen_text();
    RunOptions nested;
    nested.env = {{"ZENK", default_socket() + ",1,0"}};
    auto created = run({"new-session", "-s", "inner"}, nested);
    EXPECT_EQ(created.exit_code, 0) << created.err;
    auto listed = [&] { return run({"list-clients"}).out; };
    EXPECT_TRUE(wait_until([&] { return listed().find(": inner [80x24 xterm-256color]") != std::string::npos; }))
        << listed();
    EXPECT_EQ(run({"has-session", "-t", "inner"}).exit_code, 0);
}

TEST_F(Attach, AttachWithoutSessionsStopsTheServerItStarted) {
    auto attached = run({"attach"});
    EXPECT_EQ(attached.exit_code, 1);
    EXPECT_EQ(attached.err, "no sessions\n");
    EXPECT_TRUE(wait_until([&] { return !is_socket(default_socket()) || !answers_handshake(default_socket()); }));
}

TEST_F(Attach, AttachToAMissingSessionNamesIt) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t"}).exit_code, 0);
    auto attached = run({"attach", "-t", "nosuch"});
    EXPECT_EQ(attached.exit_code, 1);
    EXPECT_EQ(attached.err, "can't find session: nosuch\n");
}

TEST_F(Attach, InsideAPaneOnlySwitchingIsOffered) {
    RunOptions nested;
    nested.env = {{"ZENK", default_socket() + ",1,0"}};
    auto refused = run({"attach", "-d", "-r", "-t", "t"}, nested);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "attach-session inside an attached client supports only -E and -t; unsupported: -d, -r\n");
    auto untargeted = run({"attach"}, nested);
    EXPECT_EQ(untargeted.err, "attach-session inside an attached client requires -t\n");
    EXPECT_FALSE(exists(default_socket())) << "checked before any server is started";
}

// A pane of one server shows a session of another: `zenk -L inner attach`
// typed in a pane is a client of the inner server inside that pane, not a
// switch of the enclosing client (which the inner server does not have).
TEST_F(Attach, APaneOfOneServerAttachesToAnother) {
    ASSERT_EQ(run({"-L", "inner", "new-session", "-d", "-s", "in", "printf inner-pane; exec cat"}).exit_code, 0);
    const std::string inner = std::string(zenk_binary()) + " -L inner attach -t in";
    PtyClient& outer = start_pty({"new-session", "-s", "out", inner}, {80, 24, "xterm-256color"});
    EXPECT_TRUE(outer.wait_for_text("inner-pane")) << outer.screen_text();
    EXPECT_TRUE(wait_until([&] { return run({"-L", "inner", "list-clients", "-F", "#{session_name}"}).out == "in\n"; }));
}

// A server that is killed ends its clients' attachments with no word: each
// client restores its terminal and fails with an i/o error, every time,
// whether the pane was quiet, printing, or being typed into.
TEST_F(Attach, AClientWhoseServerIsKilledFailsWithAnIoError) {
    const struct {
        const char* pane;
        const char* command;
        bool typing;
    } cases[] = {
        {"quiet", "exec cat", false},
        {"printing", "exec yes printing", false},
        {"typed into", "exec cat", true},
    };
    for (const auto& c : cases) {
        for (int again = 0; again < 2; ++again) {
            SCOPED_TRACE(c.pane);
            ASSERT_EQ(run({"new-session", "-d", "-s", "t", c.command}).exit_code, 0);
            PtyClient& client = start_pty({"attach", "-t", "t"}, {80, 24, "xterm-256color"});
            ASSERT_TRUE(client.wait_for_text("[t] 0:")) << client.screen_text();
            const pid_t server = static_cast<pid_t>(connect(default_socket()).peer().pid);
            if (c.typing) client.type("typed as the server goes");
            ASSERT_EQ(::kill(server, SIGKILL), 0);
            if (c.typing) (void)client.type_within("typed after");
            const auto status = client.wait_exit();
            // What the client wrote once it had left the session's screen.
            const std::string& out = client.output();
            const std::size_t left = out.rfind("\x1b[?1049l");
            const std::string after = left == std::string::npos ? out : out.substr(left);
            EXPECT_TRUE(exited_with(status, 1)) << (status ? *status : -1) << ": " << after;
            // The stream's end, or a reset where the server had not read all
            // the client sent.
            EXPECT_TRUE(after.ends_with("i/o error: attach stream closed before attach-stop sequence\r\n") ||
                        after.ends_with("i/o error: Connection reset by peer (os error 104)\r\n"))
                << after;
            EXPECT_TRUE(client.terminal_cooked());
            EXPECT_FALSE(client.alternate_screen());
            // The killed server is this test's to reap (its subreaper); its
            // socket is left behind for the next server to find dead.
            EXPECT_TRUE(wait_until([&] { return ::waitpid(server, nullptr, WNOHANG) == server; }));
        }
    }
}

TEST_F(Attach, DetachClientWithoutServer) {
    auto detached = run({"detach-client"});
    EXPECT_EQ(detached.exit_code, 1);
    EXPECT_EQ(detached.err, "zenk server is not running\n");
}

}  // namespace
}  // namespace zenk::e2e
