// display-menu over an attached client, run from another process: the box
// centred on the client with its title, separators and selected row, drawn
// as a persistent overlay that refreshes keep and an empty frame removes.
#include <string>
#include <string_view>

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
    client.pump();
    EXPECT_EQ(box_rows(client, 8, 5, 31, 16), expected) << client.screen_text();

    // A second menu while one is open changes nothing and succeeds.
    auto second = run({"display-menu", "-T", "Other", "Other item", "o", "new-window"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    ASSERT_EQ(run({"rename-window", "again"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "again"); })) << client.screen_text();
    client.pump();
    EXPECT_EQ(box_rows(client, 8, 5, 31, 16), expected) << client.screen_text();
    EXPECT_FALSE(shows(client, "Other item"));

    // The empty persistent frame takes it off the view.
    ASSERT_EQ(run({"display-popup", "-C"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return !shows(client, "New window"); })) << client.screen_text();
    EXPECT_TRUE(prompt_shown(client));
}

TEST_F(Menus, SeparatorsOnlyAreAsWideAsTheTitle) {
    new_session("s");
    PtyClient& client = attach("s");
    // A label beginning with "-" is a separator too.
    auto shown = run({"display-menu", "-T", "Title", "--", "-gone", "g", "kill-server", "", "", ""});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    ASSERT_TRUE(client.wait_for([&] { return shows(client, "Title"); })) << client.screen_text();
    // 5 columns of content: a box of 9 by 4; centred: x 35, rows 9 to 12.
    const std::vector<std::string> expected{
        "┌─Title─┐",
        "├───────┤",
        "├───────┤",
        "└───────┘",
    };
    EXPECT_EQ(box_rows(client, 9, 4, 35, 9), expected) << client.screen_text();
    EXPECT_FALSE(shows(client, "gone"));
}

TEST_F(Menus, BadInputShowsNothing) {
    new_session("s");
    PtyClient& client = attach("s");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"display-menu", "-OM"}, "unsupported flag '-OM' for display-menu"},
        {{"display-menu", "-C", "+", "a", "b", "c"}, "invalid display-menu starting choice '+'"},
        {{"display-menu", "a"}, "missing display-menu item shortcut"},
        {{"display-menu", "a", "b"}, "missing display-menu item command"},
        {{"display-menu", "-c", "x", "a", "b", "c"}, "invalid display-menu client 'x'"},
        {{"display-menu", "-c", "4242", "a", "b", "c"}, "display-menu client 4242 is not attached"},
        {{"display-popup", "-w", "-5"}, "invalid popup size '-5'"},
        {{"display-popup", "-h", "256%"}, "invalid popup percentage '256%'"},
        {{"display-popup", "-t", "s"}, "display-popup target must match 'session:window.pane'"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_NE(result.exit_code, 0) << c.args.front();
        EXPECT_NE(result.err.find(std::string("server error: ") + c.error), std::string::npos)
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
