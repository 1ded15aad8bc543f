// Typing into menus and popups over an attached client: the menu opened
// from another process answers the client's keys and clicks and runs the
// chosen command; a popup passes typing to its job, closes on a lone Escape
// or C-c as its flags say, and opens its own menu on the right button.
#include <optional>
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

// The cells of a row (one UTF-8 character each; box lines are one cell wide).
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < row.size();) {
        const auto lead = static_cast<unsigned char>(row[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        out.push_back(row.substr(i, length));
        i += length;
    }
    return out;
}

struct Box {
    std::size_t column = 0, row = 0, width = 0, height = 0;
    friend bool operator==(const Box&, const Box&) = default;
};

// The first box drawn with single lines on the client's screen.
std::optional<Box> find_box(const PtyClient& client) {
    const auto rows = client.rows();
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const auto top = cells(rows[y]);
        for (std::size_t x = 0; x < top.size(); ++x) {
            if (top[x] != "┌") continue;
            std::size_t right = x + 1;
            while (right < top.size() && top[right] != "┐") ++right;
            if (right == top.size()) continue;
            std::size_t bottom = y + 1;
            while (bottom < rows.size()) {
                const auto line = cells(rows[bottom]);
                if (x < line.size() && line[x] == "└") break;
                ++bottom;
            }
            if (bottom == rows.size()) continue;
            return Box{x, y, right - x + 1, bottom - y + 1};
        }
    }
    return std::nullopt;
}

// The screen cell where `text` starts, if some row shows it.
std::optional<std::pair<std::size_t, std::size_t>> cell_of(const PtyClient& client, std::string_view text) {
    const auto rows = client.rows();
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::size_t at = rows[y].find(text);
        if (at != std::string::npos) return std::pair{cells(rows[y].substr(0, at)).size(), y};
    }
    return std::nullopt;
}

// An SGR mouse report for the cell (0-based): press or release.
std::string sgr_mouse(int button, std::size_t x, std::size_t y, bool press) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) +
           (press ? "M" : "m");
}

class OverlayInput : public AttachedClients {
protected:
    PtyClient& attached() {
        new_session("work");
        return attach("work");
    }

    void popup(const std::vector<std::string>& args) {
        std::vector<std::string> command{"display-popup"};
        command.insert(command.end(), args.begin(), args.end());
        auto shown = run(command);
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
    }

    void menu(const std::vector<std::string>& items, const std::vector<std::string>& flags = {}) {
        std::vector<std::string> command{"display-menu", "-T", "Menu"};
        command.insert(command.end(), flags.begin(), flags.end());
        command.insert(command.end(), items.begin(), items.end());
        auto shown = run(command);
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
    }

    std::string picked() { return run({"show-options", "-gv", "@picked"}).out; }

    static bool box_shown(PtyClient& client) {
        return client.wait_for([&] { return find_box(client).has_value(); });
    }
    static bool box_gone(PtyClient& client) {
        return client.wait_for([&] { return !find_box(client).has_value(); });
    }
};

// Seven items (the third a separator): each sets @picked to its name.
const std::vector<std::string> kSevenItems{
    "One",  "1", "set-option -g @picked one",  "Two",   "2", "set-option -g @picked two",
    "",     "",  "",                           "Three", "3", "set-option -g @picked three",
    "Four", "4", "set-option -g @picked four", "Five",  "5", "set-option -g @picked five",
    "Six",  "6", "set-option -g @picked six",  "Seven", "7", "set-option -g @picked seven",
};

TEST_F(OverlayInput, MenuKeysMoveAndChooseAndNothingElseGetsThem) {
    PtyClient& client = attached();
    // Moves wrap around; PageDown pages on by five enabled items and leaves
    // the menu open; Enter runs the selected item's command.
    struct Case {
        const char* keys;
        const char* picked;
    };
    for (const Case& c : {Case{"jjk\r", "two\n"}, Case{"k\r", "seven\n"}, Case{"\x1b[6~\r", "six\n"},
                          Case{"G\x1b[5~\r", "two\n"}, Case{"5", "five\n"}}) {
        menu(kSevenItems);
        ASSERT_TRUE(client.wait_for_text("Seven")) << client.screen_text();
        client.type(c.keys);
        ASSERT_TRUE(box_gone(client)) << c.keys << "\n" << client.screen_text();
        EXPECT_TRUE(wait_until([&] { return picked() == c.picked; })) << c.keys << ": " << picked();
    }

    // Unused keys, the prefix key included, are swallowed; q closes without
    // running anything, and the rest of its chunk reaches the shell.
    menu(kSevenItems);
    ASSERT_TRUE(client.wait_for_text("Seven")) << client.screen_text();
    client.type("x\x02" "d");
    client.type("qecho after");
    ASSERT_TRUE(box_gone(client)) << client.screen_text();
    EXPECT_TRUE(client.wait_for([&] { return has_row(client, "$ echo after") || has_row(client, "# echo after"); }))
        << client.screen_text();
    EXPECT_TRUE(client.running()) << "the prefix key reached its binding";
    EXPECT_EQ(picked(), "five\n");
}

TEST_F(OverlayInput, MenuClicksChooseOnReleaseOnlyWithTheMouseOn) {
    PtyClient& client = attached();
    menu(kSevenItems, {"-M"});
    ASSERT_TRUE(client.wait_for_text("Three")) << client.screen_text();
    const auto three = cell_of(client, "Three");
    ASSERT_TRUE(three);
    client.type(sgr_mouse(0, three->first, three->second, true));
    client.type(sgr_mouse(0, three->first, three->second, false));
    ASSERT_TRUE(box_gone(client)) << client.screen_text();
    EXPECT_TRUE(wait_until([&] { return picked() == "three\n"; })) << picked();

    // Opened without -M (and without a mouse event) the menu ignores clicks,
    // on an item and outside it alike: the key after them still finds it.
    menu(kSevenItems);
    ASSERT_TRUE(client.wait_for_text("Three")) << client.screen_text();
    client.type(sgr_mouse(0, three->first, three->second, true) + sgr_mouse(0, three->first, three->second, false));
    client.type(sgr_mouse(0, 0, 0, true) + sgr_mouse(0, 0, 0, false));
    client.type("5");
    ASSERT_TRUE(box_gone(client)) << client.screen_text();
    EXPECT_TRUE(wait_until([&] { return picked() == "five\n"; })) << picked();
}

TEST_F(OverlayInput, TypingReachesThePopupsJobAndALoneEscapeClosesIt) {
    PtyClient& client = attached();
    const std::string pid_file = dir() + "/job.pid";
    popup({"echo $$ > " + pid_file + "; stty -echo -icanon; printf ready; exec cat -v"});
    ASSERT_TRUE(client.wait_for_text("ready")) << client.screen_text();
    // Text, an arrow key, a Meta key and an SS3 key go to the job whole.
    client.type("abc");
    client.type("\x1b[A");
    client.type("\x1bx");
    client.type("\x1bOP");
    ASSERT_TRUE(client.wait_for_text("readyabc^[[A^[x^[OP")) << client.screen_text();
    EXPECT_TRUE(find_box(client).has_value());
    const auto pid = read_file(pid_file);
    ASSERT_TRUE(pid && !pid->empty());
    client.type("\x1b");
    EXPECT_TRUE(box_gone(client)) << client.screen_text();
    const std::string proc = "/proc/" + pid->substr(0, pid->find('\n'));
    EXPECT_TRUE(wait_until([&] { return !exists(proc); })) << "the job was not hung up";

    // Under -E the closing keys reach the job too.
    popup({"-E", "stty -echo -icanon; printf ready; exec cat -v"});
    ASSERT_TRUE(client.wait_for_text("ready")) << client.screen_text();
    client.type("\x1b");
    ASSERT_TRUE(client.wait_for_text("ready^[")) << client.screen_text();
    client.type("\x03");
    EXPECT_TRUE(box_gone(client)) << "C-c interrupts the job, whose exit closes the popup";
}

TEST_F(OverlayInput, PopupsWithoutAJobCloseOnEscapeOrCtrlC) {
    PtyClient& client = attached();
    // -N: other keys are dropped. A drag on the top border moves the box
    // two columns on; the q after it in the same chunk leaves the box there
    // for a second drag.
    popup({"-N", "-T", "empty"});
    ASSERT_TRUE(box_shown(client)) << client.screen_text();
    Box moved = *find_box(client);
    const auto drag = [&](const Box& from) {
        // The first motion starts the move, the second makes it.
        return sgr_mouse(0, from.column + 1, from.row, true) + sgr_mouse(32, from.column + 2, from.row, true) +
               sgr_mouse(32, from.column + 3, from.row, true) + sgr_mouse(0, from.column + 3, from.row, false);
    };
    for (const char* after : {"q", ""}) {
        client.type(drag(moved) + after);
        moved.column += 2;
        EXPECT_TRUE(client.wait_for([&] { return find_box(client) == moved; })) << client.screen_text();
    }
    client.type("\x03");
    EXPECT_TRUE(box_gone(client)) << client.screen_text();

    // -k: any key.
    popup({"-k", "-T", "anykey"});
    ASSERT_TRUE(client.wait_for_text("anykey")) << client.screen_text();
    client.type("q");
    EXPECT_TRUE(box_gone(client)) << client.screen_text();

    // A job that failed under -EE leaves its screen, and Escape still
    // closes the popup once the job has gone.
    const std::string pid_file = dir() + "/failed.pid";
    ASSERT_EQ(run({"if-shell", "-F", "1", "display-popup -EE 'echo $$ > " + pid_file + "; printf failed; exit 1'"})
                  .exit_code,
              0);
    ASSERT_TRUE(client.wait_for_text("failed")) << client.screen_text();
    std::string pid;
    ASSERT_TRUE(wait_until([&] {
        pid = read_file(pid_file).value_or("");
        return !pid.empty() && pid.back() == '\n' && !exists("/proc/" + pid.substr(0, pid.size() - 1));
    }));
    // The server notices the exit on its own time: Escape goes to the job
    // until then.
    EXPECT_TRUE(client.wait_for([&] {
        if (!find_box(client)) return true;
        client.type("\x1b");
        return false;
    })) << client.screen_text();
}

TEST_F(OverlayInput, ThePopupsOwnMenuFillsTheClient) {
    PtyClient& client = attached();
    popup({"-T", "own", "sleep 30"});
    ASSERT_TRUE(box_shown(client)) << client.screen_text();
    const Box before = *find_box(client);
    // The right button on the top-left corner opens the popup's menu.
    client.type(sgr_mouse(2, before.column, before.row, true));
    ASSERT_TRUE(client.wait_for_text("Fill Space")) << client.screen_text();
    EXPECT_TRUE(client.wait_for_text("Centre"));
    EXPECT_EQ(client.screen_text().find("Pane"), std::string::npos) << client.screen_text();
    client.type("F");
    EXPECT_TRUE(client.wait_for([&] { return find_box(client) == Box{0, 0, 80, 24}; })) << client.screen_text();
    EXPECT_EQ(client.screen_text().find("Fill Space"), std::string::npos) << client.screen_text();
    popup({"-C"});
    EXPECT_TRUE(box_gone(client)) << client.screen_text();
}

}  // namespace
}  // namespace zenk::e2e
