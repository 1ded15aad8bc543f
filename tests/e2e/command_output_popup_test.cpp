// A key binding that runs list-keys, typed on an attached client: the list
// shows in a centred box 90% wide and 80% high under the title
// "list-keys (q/Esc=close)", and the next key closes it; a list longer than
// the box is shown on the pane in view mode.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using CommandOutputPopup = AttachedClients;

constexpr std::string_view kF5 = "\x1b[15~";

// On an 80 by 24 client the box is 72 by 19 with its top-left corner at
// column 3, row 1; inside its border 70 columns on rows 2 to 18.
constexpr std::size_t kBoxTop = 1;
constexpr std::size_t kInnerTop = 2;
constexpr std::size_t kInnerRows = 17;
constexpr std::size_t kInnerWidth = 70;

// The column of the cell where `text` starts in a row (cells are one
// character wide here).
std::size_t cell_of(const std::string& row, std::string_view text) {
    const std::size_t at = row.find(text);
    if (at == std::string::npos) return std::string::npos;
    std::size_t cells = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++cells;
    }
    return cells;
}

bool shows_title(const PtyClient& client) {
    const auto rows = client.rows();
    return rows.size() > kBoxTop && rows[kBoxTop].find("list-keys (q/Esc=close)") != std::string::npos;
}

// The text inside the box, one string per row (the rows are ASCII there).
std::vector<std::string> inner_rows(const PtyClient& client) {
    std::vector<std::string> inside;
    const auto rows = client.rows();
    for (std::size_t row = kInnerTop; row < kInnerTop + kInnerRows && row < rows.size(); ++row) {
        const std::string& text = rows[row];
        const std::size_t border = text.find("│");
        if (border == std::string::npos) {
            inside.emplace_back();
            continue;
        }
        inside.push_back(text.substr(border + std::string("│").size(), kInnerWidth));
    }
    return inside;
}

bool box_holds(const PtyClient& client, std::string_view text) {
    for (const std::string& row : inner_rows(client)) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_F(CommandOutputPopup, AListKeysBindingShowsItsLinesInACentredBoxUntilTheNextKey) {
    start_server();
    new_session("a");
    ASSERT_EQ(run({"bind-key", "-n", "F5", "list-keys", "-T", "prefix", "c"}).exit_code, 0);
    PtyClient& client = attach("a");

    client.type(kF5);
    ASSERT_TRUE(client.wait_for([&] { return shows_title(client); })) << client.screen_text();
    // The box's left and right edges: columns 3 and 74.
    const std::string top = client.rows()[kBoxTop];
    EXPECT_EQ(cell_of(top, "┌"), 3u) << top;
    EXPECT_EQ(cell_of(top, "┐"), 74u) << top;
    EXPECT_TRUE(client.wait_for([&] { return box_holds(client, "bind-key -T prefix c new-window"); }))
        << client.screen_text();

    // The next key closes it and goes no further: the shell never sees it.
    client.type("q");
    ASSERT_TRUE(client.wait_for([&] { return !shows_title(client); })) << client.screen_text();
    client.type("echo shown\r");
    ASSERT_TRUE(client.wait_for([&] { return has_row(client, "shown"); })) << client.screen_text();
    for (const std::string& row : client.rows()) EXPECT_FALSE(row.find("qecho") != std::string::npos) << row;
}

// A list longer than the box (the default prefix ?, list-keys -N) would
// lose its first lines there: the pane shows it in view mode from its first
// line instead, read with the copy-mode keys, and q leaves.
TEST_F(CommandOutputPopup, AListLongerThanTheBoxIsReadInViewMode) {
    start_server();
    new_session("a");
    PtyClient& client = attach("a");
    const RunResult listed = run({"list-keys", "-N"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const std::string first = listed.out.substr(0, listed.out.find('\n'));
    ASSERT_GT(std::ranges::count(listed.out, '\n'), static_cast<std::ptrdiff_t>(kInnerRows));

    client.type("\x02?");
    EXPECT_TRUE(lists({"display-message", "-p", "-t", "a", "#{pane_mode}"}, "view-mode\n"));
    EXPECT_TRUE(client.wait_for([&] { return client.rows().front().starts_with(first); })) << client.screen_text();
    EXPECT_FALSE(shows_title(client));
    // Page down shows more of it; q leaves.
    client.type("\x1b[6~");
    EXPECT_TRUE(client.wait_for([&] { return !client.rows().front().starts_with(first); })) << client.screen_text();
    client.type("q");
    EXPECT_TRUE(lists({"display-message", "-p", "-t", "a", "#{pane_in_mode}"}, "0\n"));
}

// Output of commands run by a prompt or a binding other than list-keys
// itself shows in the same box, titled by the command that printed it.
TEST_F(CommandOutputPopup, OutputOfPromptsAndBindingsShowsInTheBox) {
    start_server();
    new_session("a");
    // The default C-b / with its flags apart.
    ASSERT_EQ(run({"bind-key", "-n", "F5", "command-prompt", "-k", "-p", "key", "list-keys -1 -N '%%'"}).exit_code, 0);
    PtyClient& client = attach("a");
    ASSERT_EQ(run({"display-message", "logged-message"}).exit_code, 0);
    const struct {
        std::string how;
        std::string keys;
        std::string prompt;  // the prompt the keys open, answered by
        std::string answer;
        std::string title;
        std::string text;
    } cases[] = {
        {"a key prompt describing a key", "\x1b[15~", "key", "c", "list-keys (q/Esc=close)", "Create a new window"},
        {"the default C-b ~", "\x02~", "", "", "show-messages (q/Esc=close)", ": logged-message"},
        {"typed at the prompt", "\x02:", ":", "show-messages\r", "show-messages (q/Esc=close)", ": logged-message"},
    };
    const auto titled = [&](const std::string& title) {
        const auto rows = client.rows();
        return rows.size() > kBoxTop && rows[kBoxTop].find(title) != std::string::npos;
    };
    const auto bottom_row = [&] {
        auto rows = client.rows();
        std::string row = rows.empty() ? std::string() : rows.back();
        while (!row.empty() && row.back() == ' ') row.pop_back();
        return row;
    };
    for (const auto& c : cases) {
        client.type(c.keys);
        if (!c.prompt.empty()) {
            ASSERT_TRUE(client.wait_for([&] { return bottom_row() == c.prompt; })) << c.how << ": " << client.screen_text();
            client.type(c.answer);
        }
        ASSERT_TRUE(client.wait_for([&] { return titled(c.title); })) << c.how << ": " << client.screen_text();
        EXPECT_TRUE(client.wait_for([&] { return box_holds(client, c.text); })) << c.how << ": " << client.screen_text();
        client.type("q");
        ASSERT_TRUE(client.wait_for([&] { return !titled(c.title); })) << c.how << ": " << client.screen_text();
    }
}

}  // namespace
}  // namespace zenk::e2e
