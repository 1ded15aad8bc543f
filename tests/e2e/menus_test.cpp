// display-menu over an attached client, run from another process: the box
// centred on the client with its title, separators and selected row, drawn
// as a persistent overlay that refreshes keep and an empty frame removes.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

class Menus : public AttachedClients {
protected:
    // The rows of the client's screen from `top`, `count` of them, each cut
    // to columns [left, left + width) (the box characters are 3 bytes each).
    static std::vector<std::string> box_rows(const PtyClient& client, std::size_t top, std::size_t count,
                                             std::size_t left, std::size_t width) {
        std::vector<std::string> cut;
        const auto rows = client.rows();
        for (std::size_t i = top; i < top + count && i < rows.size(); ++i) {
            const std::u32string row = to_u32(rows[i]);
            cut.push_back(from_u32(row.substr(std::min(left, row.size()), width)));
        }
        return cut;
    }

    static std::u32string to_u32(const std::string& text) {
        std::u32string out;
        for (std::size_t i = 0; i < text.size();) {
            const auto byte = static_cast<unsigned char>(text[i]);
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            char32_t c = length == 1 ? byte : byte & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
            out.push_back(c);
            i += length;
        }
        return out;
    }

    static std::string from_u32(const std::u32string& text) {
        std::string out;
        for (char32_t c : text) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }

    // The rows of the menu box on the client's screen, each as its text with
    // runs of blanks made one ("Kill X"), a separator as "-".
    static std::vector<std::string> menu_items(const PtyClient& client) {
        std::vector<std::string> items;
        bool inside = false;
        for (const std::string& row : client.rows()) {
            const std::u32string text = to_u32(row);
            if (!inside) {
                inside = text.find(U'┌') != std::u32string::npos;
                continue;
            }
            if (text.find(U'└') != std::u32string::npos) break;
            if (text.find(U'├') != std::u32string::npos) {
                items.push_back("-");
                continue;
            }
            const std::size_t left = text.find(U'│');
            const std::size_t right = text.rfind(U'│');
            if (left == std::u32string::npos || right == left) continue;
            std::string item;
            for (char32_t c : text.substr(left + 1, right - left - 1)) {
                if (c == U' ') {
                    if (!item.empty() && item.back() != ' ') item += ' ';
                } else {
                    item += from_u32(std::u32string(1, c));
                }
            }
            while (!item.empty() && item.back() == ' ') item.pop_back();
            items.push_back(item);
        }
        return items;
    }

    // Whether the client comes to show a menu of exactly these rows (the box
    // reaches the terminal in pieces, so a first row seen says nothing yet).
    static bool shows_menu(PtyClient& client, const std::vector<std::string>& expected) {
        return client.wait_for([&] { return menu_items(client) == expected; });
    }

    static bool shows(const PtyClient& client, std::string_view text) {
        return client.screen_text().find(text) != std::string::npos;
    }

    // The bytes the client received outside the cursor-saving pieces
    // (ESC 7 … ESC 8) of `bytes`.
    static std::string outside_saved_pieces(std::string_view bytes) {
        std::string outside;
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t open = bytes.find("\x1b" "7", at);
            if (open == std::string_view::npos) {
                outside += bytes.substr(at);
                break;
            }
            outside += bytes.substr(at, open - at);
            const std::size_t close = bytes.find("\x1b" "8", open + 2);
            if (close == std::string_view::npos) return outside + "<unclosed>";
            at = close + 2;
        }
        return outside;
    }
};

TEST_F(Menus, DisplayMenuDrawsACentredBoxAsAPersistentOverlay) {
    new_session("s");
    PtyClient& client = attach("s");
    client.pump();
    const std::size_t before = client.output().size();

    auto shown = run({"display-menu", "-T", "Menu", "New window", "w", "new-window", "", "", "", "Kill", "X",
                      "kill-window"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "");
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "New window"); })) << client.screen_text();

    // 12 columns of content (the widest row "New window" and " w"): a box
    // of 16 by 5, centred on the 80 by 24 client.
    const std::vector<std::string> expected{
        "┌─Menu        ─┐",
        "│ New window w │",
        "├──────────────┤",
        "│ Kill       X │",
        "└──────────────┘",
    };
    EXPECT_EQ(box_rows(client, 8, 5, 31, 16), expected) << client.screen_text();

    // The first item in menu-selected-style (yellow background, black
    // foreground); every piece of the overlay keeps the cursor.
    const std::string drawn = client.output().substr(before);
    const std::size_t item = drawn.find("New window");
    ASSERT_NE(item, std::string::npos);
    const std::size_t style = drawn.rfind("\x1b[", item);
    EXPECT_NE(drawn.substr(style, item - style).find("43"), std::string::npos) << drawn.substr(style, item - style);
    const std::string outside = outside_saved_pieces(drawn);
    EXPECT_EQ(outside.find("New window"), std::string::npos);
    EXPECT_EQ(outside.find("┌"), std::string::npos);
    EXPECT_EQ(outside.find("<unclosed>"), std::string::npos);

    // A full refresh of the client draws the menu again over the new frame.
    ASSERT_EQ(run({"rename-window", "renamed"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "renamed"); })) << client.screen_text();
    // The overlay may reach the terminal in a later write than the frame.
    EXPECT_TRUE(client.wait_for([&] { return box_rows(client, 8, 5, 31, 16) == expected; })) << client.screen_text();

    // A second menu while one is open changes nothing and succeeds.
    auto second = run({"display-menu", "-T", "Other", "Other item", "o", "new-window"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    ASSERT_EQ(run({"rename-window", "again"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "again"); })) << client.screen_text();
    EXPECT_TRUE(client.wait_for([&] { return box_rows(client, 8, 5, 31, 16) == expected; })) << client.screen_text();
    EXPECT_FALSE(shows(client, "Other item"));

    // The empty persistent frame takes it off the view.
    ASSERT_EQ(run({"display-popup", "-C"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return !shows(client, "New window"); })) << client.screen_text();
    EXPECT_TRUE(prompt_shown(client));
}

// A message shown while a menu is open (an alert, a command's error) goes
// when its time is up even after the menu was drawn again (the user moved
// in it), and the menu stays drawn.
TEST_F(Menus, AMessageShownOverAnOpenMenuGoesWhenItsTimeIsUp) {
    new_session("s");
    for (const auto& [option, value] : {std::pair{"status-interval", "0"}, std::pair{"display-time", "1000"}}) {
        ASSERT_EQ(run({"set-option", "-g", option, value}).exit_code, 0) << option;
    }
    PtyClient& client = attach("s");
    ASSERT_TRUE(client.wait_for([&] { return shows_session(client, "s"); })) << client.screen_text();
    ASSERT_EQ(run({"display-menu", "-T", "Menu", "One", "1", "new-window", "Two", "2", "new-window"}).exit_code, 0);
    ASSERT_TRUE(shows_menu(client, {"One 1", "Two 2"})) << client.screen_text();
    ASSERT_EQ(run({"display-message", "menu-note"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().starts_with("menu-note"); }))
        << client.screen_text();
    // Down draws the menu again with the second item selected.
    const std::size_t before = client.output().size();
    client.type("\x1b[B");
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("Two", before) != std::string::npos; }))
        << client.screen_text();
    EXPECT_TRUE(client.wait_for([&] { return shows_session(client, "s"); })) << client.screen_text();
    EXPECT_TRUE(shows_menu(client, {"One 1", "Two 2"})) << client.screen_text();
}

// Items as the target expands them: a label that expands to nothing is left
// out, a label beginning with "-" is the item dimmed and not to be chosen,
// and an empty label word alone is a separator, drawn only between items.
TEST_F(Menus, EmptyItemsAreLeftOutAndADashedLabelIsDimmed) {
    new_session("s");
    PtyClient& client = attach("s");
    client.pump();
    const std::size_t before = client.output().size();
    auto shown = run({"display-menu", "-T", "Title", "--", "", "#{?pane_marked,Marked,}", "m", "select-pane -M", "-Off",
                      "o", "kill-server", "", "", "Last", "l", "rename-window chosen", ""});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    ASSERT_TRUE(shows_menu(client, {"Off o", "-", "Last l"})) << client.screen_text();

    // The dimmed row is drawn with the dim attribute.
    const std::string drawn = client.output().substr(before);
    const std::size_t item = drawn.find("Off");
    ASSERT_NE(item, std::string::npos);
    const std::size_t style = drawn.rfind("\x1b[", item);
    const std::string parameters = ";" + drawn.substr(style + 2, drawn.find('m', style) - style - 2) + ";";
    EXPECT_NE(parameters.find(";2;"), std::string::npos) << parameters;

    // Its shortcut chooses nothing; another item's does.
    client.type("o");
    client.type("l");
    EXPECT_TRUE(lists({"list-windows", "-F", "#{window_name}"}, "chosen\n"));
    EXPECT_TRUE(client.wait_for([&] { return !shows(client, "Last"); })) << client.screen_text();
}

// The default menus of the window (C-b <) and of the pane (C-b >), with one
// window of one pane: their rows, and the shortcut of each runs its own
// item's command.
TEST_F(Menus, TheDefaultWindowAndPaneMenus) {
    new_session("s");
    PtyClient& client = attach("s");
    client.type("\x02<");
    ASSERT_TRUE(shows_menu(client, {"Swap Left l", "Swap Right r", "Swap Marked s", "-", "Kill X", "Respawn R",
                                    "Mark m", "Rename n", "-", "New After w", "New At End W"}))
        << client.screen_text();
    client.type("W");
    EXPECT_TRUE(lists({"list-windows", "-t", "s", "-F", "#{window_index}"}, "0\n1\n"));
    EXPECT_TRUE(client.wait_for([&] { return !shows(client, "New At End"); })) << client.screen_text();

    client.type("\x02>");
    ASSERT_TRUE(shows_menu(client, {"Horizontal Split h", "Vertical Split v", "-", "Swap Up u", "Swap Down d",
                                    "Swap Marked s", "-", "Kill X", "Respawn R", "Mark m", "Zoom z"}))
        << client.screen_text();
    client.type("h");
    EXPECT_TRUE(lists({"list-panes", "-t", "s:1", "-F", "#{pane_index}"}, "0\n1\n"));
}

// The client's terminal shrinks under an open menu and grows back: the menu
// is cut to the small terminal and then shows all its items again, rather
// than staying as small as the terminal once was.
TEST_F(Menus, AMenuCutByAShrunkTerminalGrowsBackWithIt) {
    new_session("s");
    PtyClient& client = attach("s");
    const std::vector<std::string> items{"One 1", "Two 2", "Three 3", "Four 4"};
    ASSERT_EQ(run({"display-menu", "-T", "Menu", "One", "1", "new-window", "Two", "2", "new-window", "Three", "3",
                   "new-window", "Four", "4", "new-window"})
                  .exit_code,
              0);
    ASSERT_TRUE(shows_menu(client, items)) << client.screen_text();

    client.resize(12, 4);
    ASSERT_TRUE(client.wait_for([&] { return client.rows().size() == 4 && menu_items(client).size() == 2; }))
        << client.screen_text();

    client.resize(80, 24);
    EXPECT_TRUE(shows_menu(client, items)) << client.screen_text();
}

// "Swap Marked" of both default menus, with a pane marked elsewhere:
// the pane menu swaps the marked pane with this one, the window menu the
// marked pane's window with this window.
TEST_F(Menus, SwapMarkedSwapsWithTheMarkedPaneAndItsWindow) {
    new_session("s");
    ASSERT_EQ(run({"split-window", "-d", "-t", "s:0"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-t", "s"}).exit_code, 0);
    ASSERT_EQ(run({"split-window", "-t", "s:1"}).exit_code, 0);
    const auto ids = [&](const std::string& window) {
        return run({"list-panes", "-t", window, "-F", "#{pane_id}"}).out;
    };
    const std::string first = ids("s:0");
    const std::string second = ids("s:1");
    ASSERT_EQ(run({"select-pane", "-m", "-t", "s:0.0"}).exit_code, 0);
    PtyClient& client = attach("s");

    client.type("\x02>");
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "Swap Marked"); })) << client.screen_text();
    client.type("s");
    // The marked pane and the active pane of window 1 change places.
    const std::string marked = first.substr(0, first.find('\n') + 1);
    const std::string active = second.substr(second.find('\n') + 1);
    EXPECT_TRUE(lists({"list-panes", "-t", "s:1", "-F", "#{pane_id}"},
                      second.substr(0, second.find('\n') + 1) + marked))
        << client.screen_text();
    EXPECT_TRUE(lists({"list-panes", "-t", "s:0", "-F", "#{pane_id}"}, active + first.substr(first.find('\n') + 1)));

    // The mark went with its pane, to window 1: the window menu swaps
    // window 1 with the current window, itself; mark one in window 0.
    ASSERT_EQ(run({"select-pane", "-m", "-t", "s:0.0"}).exit_code, 0);
    const std::string before0 = ids("s:0");
    const std::string before1 = ids("s:1");
    client.type("\x02<");
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "New At End"); })) << client.screen_text();
    client.type("s");
    EXPECT_TRUE(lists({"list-panes", "-t", "s:0", "-F", "#{pane_id}"}, before1)) << client.screen_text();
    EXPECT_TRUE(lists({"list-panes", "-t", "s:1", "-F", "#{pane_id}"}, before0));
}

// A right click in a pane opens the pane's menu at the pointer.
TEST_F(Menus, ARightClickInAPaneOpensThePaneMenu) {
    new_session("s");
    ASSERT_EQ(run({"set", "-g", "mouse", "on"}).exit_code, 0);
    PtyClient& client = attach("s");
    client.type("\x1b[<2;10;5M\x1b[<2;10;5m");
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "Horizontal Split"); })) << client.screen_text();
    EXPECT_EQ(menu_items(client).front(), "Horizontal Split h") << client.screen_text();
}

// The pane menu (C-b >) of a pane in copy mode offers the items that take
// copy mode to the top and the bottom of the history, and they work.
TEST_F(Menus, ThePaneMenuInCopyModeOffersTheHistoryItems) {
    new_session("s");
    ASSERT_EQ(run({"send-keys", "-t", "s", "seq 1 200", "Enter"}).exit_code, 0);
    PtyClient& client = attach("s");
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "200"); })) << client.screen_text();
    ASSERT_EQ(run({"copy-mode", "-t", "s"}).exit_code, 0);
    client.type("\x02>");
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "Horizontal Split"); })) << client.screen_text();
    const auto items = menu_items(client);
    ASSERT_GE(items.size(), 2u) << client.screen_text();
    EXPECT_EQ(items[0], "Go To Top <") << client.screen_text();
    EXPECT_EQ(items[1], "Go To Bottom >") << client.screen_text();
    client.type("<");
    EXPECT_TRUE(client.wait_for([&] {
        const std::string at = run({"display-message", "-p", "-t", "s", "#{scroll_position} #{history_size}"}).out;
        const auto space = at.find(' ');
        return space != std::string::npos && at.substr(0, space) != "0" &&
               at.substr(0, space) == at.substr(space + 1, at.size() - space - 2);
    })) << client.screen_text();
}

TEST_F(Menus, BadInputShowsNothing) {
    new_session("s");
    PtyClient& client = attach("s");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"display-menu", "-t", "nosuch", "a", "b", "c"}, "can't find pane: nosuch"},
        {{"display-menu", "-C", "+", "a", "b", "c"}, "server error: invalid display-menu starting choice '+'"},
        {{"display-menu", "a"}, "server error: missing display-menu item shortcut"},
        {{"display-menu", "a", "b"}, "server error: missing display-menu item command"},
        {{"display-menu", "-c", "x", "a", "b", "c"}, "server error: invalid display-menu client 'x'"},
        {{"display-menu", "-c", "4242", "a", "b", "c"}, "server error: display-menu client 4242 is not attached"},
        {{"display-popup", "-w", "-5"}, "server error: invalid popup size '-5'"},
        {{"display-popup", "-h", "256%"}, "server error: invalid popup percentage '256%'"},
        {{"display-popup", "-t", "s:9"}, "can't find window: 9"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_NE(result.exit_code, 0) << c.args.front();
        EXPECT_NE(result.err.find(c.error), std::string::npos)
            << c.error << " / " << result.err;
    }
    client.pump();
    EXPECT_FALSE(shows(client, "┌")) << client.screen_text();
}

TEST_F(Menus, NoAttachedClient) {
    new_session("s");
    auto result = run({"display-menu", "-T", "x", "a", "b", "c"});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("server error: display-menu requires an attached client"), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace zenk::e2e
