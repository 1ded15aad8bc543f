// A chooser driven from the keyboard of a client attached at 80x24, opened
// from the default key bindings: moving with wrapping and accepting a
// window or a session of another session, a row's shortcut digit, a tag
// that accepting prefers over the cursor, keys that are swallowed, closing
// with q; and customize-mode's rows, with an option unset from its row and
// set again through the value prompt.
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

constexpr std::string_view kPrefix = "\x02";
constexpr std::string_view kDownKey = "\x1b[B";
constexpr std::string_view kUpKey = "\x1b[A";
constexpr std::string_view kRightKey = "\x1b[C";

class ChooserKeys : public AttachedClients {
protected:
    // a: window 0, and window 1 split in two panes; b: one window. The
    // client is attached to a, on its window 0.
    PtyClient& attach_two_sessions() {
        new_session("a");
        EXPECT_EQ(run({"new-window", "-d", "-t", "a"}).exit_code, 0);
        EXPECT_EQ(run({"split-window", "-d", "-t", "a:1"}).exit_code, 0);
        new_session("b");
        return attach("a");
    }

    std::string shown(const std::string& target, const std::string& format) {
        std::string out = run({"display-message", "-p", "-t", target, format}).out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    static int chooser_row_of(const PtyClient& client, std::string_view text) {
        const auto rows = client.rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }

    // C-b w: the chooser of a's windows and b's, with the window rows.
    ::testing::AssertionResult open_windows(PtyClient& client) {
        client.type(std::string(kPrefix) + "w");
        if (client.wait_for([&] {
                return chooser_row_of(client, "(0) - a: 2 windows") == 0 && chooser_row_of(client, "(4) ") == 4;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << client.screen_text();
    }

    ::testing::AssertionResult closed(PtyClient& client) {
        if (client.wait_for([&] { return chooser_row_of(client, "(0) ") < 0; }) &&
            wait_until([&] { return shown("a:0.0", "#{pane_mode}").empty(); })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "pane mode \"" << shown("a:0.0", "#{pane_mode}") << "\"\n"
                                             << client.screen_text();
    }

    ::testing::AssertionResult current_window(const std::string& expected) {
        std::string last;
        if (wait_until([&] { return (last = shown("a", "#{window_index}")) == expected; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "a's current window is " << last;
    }

    std::string session_status() {
        std::string out = run({"show-options", "-v", "-t", "a", "status"}).out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

TEST_F(ChooserKeys, MovingWrapsAndEnterAccepts) {
    PtyClient& client = attach_two_sessions();
    // Rows: (0) a, (1) a:0, (2) a:1, (3) b, (4) b:0; a:0 selected.
    ASSERT_TRUE(open_windows(client));
    client.type(kDownKey);
    client.type("\r");
    EXPECT_TRUE(current_window("1"));
    EXPECT_TRUE(closed(client));
    EXPECT_EQ(value_of(client, "#{session_name}"), "a") << "no switch within the session";

    ASSERT_TRUE(open_windows(client));
    client.type(kUpKey);
    client.type("\r");
    EXPECT_TRUE(current_window("0"));
    EXPECT_TRUE(closed(client));

    // Up from a:0 reaches a, then wraps to the last row, b's window.
    ASSERT_TRUE(open_windows(client));
    client.type(std::string(kUpKey) + std::string(kUpKey) + "\r");
    EXPECT_TRUE(becomes(client, "#{session_name}", "b"));
}

TEST_F(ChooserKeys, ShortcutsTagsSwallowedKeysAndClosing) {
    PtyClient& client = attach_two_sessions();
    // A row's digit selects and accepts it.
    ASSERT_TRUE(open_windows(client));
    client.type("2");
    EXPECT_TRUE(current_window("1"));
    EXPECT_TRUE(closed(client));
    ASSERT_EQ(run({"select-window", "-t", "a:0"}).exit_code, 0);

    // Unbound keys go nowhere; q closes.
    ASSERT_TRUE(open_windows(client));
    client.type("Tg9");
    client.type("q");
    EXPECT_TRUE(closed(client));
    EXPECT_TRUE(current_window("0"));
    for (const std::string& row : client.rows()) {
        EXPECT_EQ(row.find("Tg9"), std::string::npos) << client.screen_text();
    }

    // A tagged window is what Enter takes, wherever the cursor is.
    ASSERT_TRUE(open_windows(client));
    client.type(std::string(kDownKey) + "t" + std::string(kUpKey) + "\r");
    EXPECT_TRUE(current_window("1"));
    EXPECT_TRUE(closed(client));
}

TEST_F(ChooserKeys, HomeAsTheTerminalSendsItMovesToTheTop) {
    PtyClient& client = attach_two_sessions();
    // ESC [ 1 ~ is Home, not a 1 that would choose row (1).
    ASSERT_TRUE(open_windows(client));
    client.type("\x1b[1~");
    client.type(std::string(kDownKey) + std::string(kDownKey) + "\r");
    EXPECT_TRUE(current_window("1"));
    EXPECT_TRUE(closed(client));
}

TEST_F(ChooserKeys, CustomizeModeRowsUnsettingAndSettingAnOption) {
    new_session("a");
    PtyClient& client = attach("a");
    client.type(std::string(kPrefix) + "C");
    const std::string bindings = "Key Bindings (" + std::to_string(client.pid()) + ")";
    ASSERT_TRUE(client.wait_for([&] {
        return chooser_row_of(client, "(0) + Server Options") == 0 && chooser_row_of(client, "(1) + Session Options") == 1 &&
               chooser_row_of(client, "(2) + Window Options") == 2 && chooser_row_of(client, "(3) + Pane Options") == 3 &&
               chooser_row_of(client, "(4) + " + bindings) == 4;
    })) << client.screen_text();
    EXPECT_EQ(shown("a", "#{pane_mode}"), "customize-mode");
    // Session Options opened: its rows are show-options lines.
    client.type(std::string(kDownKey) + std::string(kRightKey));
    ASSERT_TRUE(client.wait_for([&] { return chooser_row_of(client, "├─> base-index 0") > 1; })) << client.screen_text();
    client.type("q");
    ASSERT_TRUE(client.wait_for([&] { return chooser_row_of(client, "Server Options") < 0; })) << client.screen_text();

    // Only the status option is left, set off for the session; u takes
    // that value away again.
    ASSERT_EQ(run({"set-option", "-t", "a", "status", "off"}).exit_code, 0);
    RunOptions line;
    line.stdin_bytes = "customize-mode -f '#{==:#{customize_name},status}'\n";
    ASSERT_EQ(run({"-C"}, line).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return chooser_row_of(client, "(1) + Session Options") == 1; }))
        << client.screen_text();
    client.type(std::string(kDownKey) + std::string(kRightKey));
    ASSERT_TRUE(client.wait_for([&] { return chooser_row_of(client, "└─> status off") == 2; })) << client.screen_text();
    client.type(std::string(kDownKey) + "u");
    ASSERT_TRUE(wait_until([&] { return session_status() == "on"; })) << session_status();
    EXPECT_TRUE(client.wait_for([&] { return chooser_row_of(client, "└─> status on") == 2; })) << client.screen_text();
    EXPECT_EQ(shown("a", "#{pane_mode}"), "customize-mode") << "the chooser stays open";

    // s asks for the value on the status line and sets it at the row's scope.
    client.type(std::string(kDownKey) + std::string(kDownKey) + "s");
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().starts_with("value "); })) << client.screen_text();
    client.type("off\r");
    ASSERT_TRUE(wait_until([&] { return session_status() == "off"; })) << session_status();
    EXPECT_EQ(run({"show-options", "-gv", "status"}).out, "on\n");
    EXPECT_TRUE(client.wait_for([&] { return chooser_row_of(client, "└─> status off") == 2; })) << client.screen_text();
}

}  // namespace
}  // namespace zenk::e2e
