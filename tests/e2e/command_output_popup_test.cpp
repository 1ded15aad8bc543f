// A key binding that runs list-keys, typed on an attached client: the list
// shows in a centred box 90% wide and 80% high under the title
// "list-keys (q/Esc=close)", its last lines when it is longer than the box,
// and the next key closes it.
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

TEST_F(CommandOutputPopup, AListKeysBindingShowsTheLastLinesInACentredBoxUntilTheNextKey) {
    start_server();
    new_session("a");
    ASSERT_EQ(run({"bind-key", "-n", "F5", "list-keys"}).exit_code, 0);
    PtyClient& client = attach("a");

    const RunResult listed = run({"list-keys"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = listed.out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(listed.out.substr(start, end - start));
    }
    ASSERT_GT(lines.size(), kInnerRows) << "the list is longer than the box";

    client.type(kF5);
    ASSERT_TRUE(client.wait_for([&] { return shows_title(client); })) << client.screen_text();
    // The box's left and right edges: columns 3 and 74.
    const std::string top = client.rows()[kBoxTop];
    EXPECT_EQ(cell_of(top, "┌"), 3u) << top;
    EXPECT_EQ(cell_of(top, "┐"), 74u) << top;
    // Its last line is on view (cut at the box's width where it wraps),
    // its first scrolled away.
    const std::string last = lines.back().substr(0, std::min(lines.back().size(), kInnerWidth));
    EXPECT_TRUE(client.wait_for([&] { return box_holds(client, last); })) << client.screen_text();
    const std::string first = lines.front().substr(0, std::min(lines.front().size(), kInnerWidth));
    EXPECT_FALSE(box_holds(client, first)) << client.screen_text();

    // The next key closes it and goes no further: the shell never sees it.
    client.type("q");
    ASSERT_TRUE(client.wait_for([&] { return !shows_title(client); })) << client.screen_text();
    client.type("echo shown\r");
    ASSERT_TRUE(client.wait_for([&] { return has_row(client, "shown"); })) << client.screen_text();
    for (const std::string& row : client.rows()) EXPECT_FALSE(row.find("qecho") != std::string::npos) << row;

    // The default prefix ? (list-keys -N) shows it too; Escape closes it.
    client.type("\x02?");
    ASSERT_TRUE(client.wait_for([&] { return shows_title(client); })) << client.screen_text();
    client.type("\x1b");
    EXPECT_TRUE(client.wait_for([&] { return !shows_title(client); })) << client.screen_text();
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
