// A tree chooser's questions and prompts through the real binaries: a
// client attached at 80x24 opens the chooser with its prefix key, kills a
// window after "Kill window 1? " is answered with "y", filters the rows and
// finds one with a search, all on its status line.
#include <string>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

class ChooserQuestions : public AttachedClients {
protected:
    // The index of the first row containing `text`, or -1.
    static int row_with(const PtyClient& client, std::string_view text) {
        const auto rows = client.rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }

    std::size_t windows_of(const std::string& session) {
        const std::string out = run({"list-windows", "-t", session}).out;
        std::size_t lines = 0;
        for (char c : out) lines += c == '\n' ? 1 : 0;
        return lines;
    }
};

TEST_F(ChooserQuestions, KillAfterYesFilterAndSearch) {
    new_session("a");
    ASSERT_EQ(run({"new-window", "-d", "-t", "a"}).exit_code, 0);
    new_session("zulu");
    PtyClient& client = attach("a");

    // The prefix key's chooser of windows, on the current window.
    client.type("\x02w");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "a: 2 windows") >= 0; })) << client.screen_text();
    client.type("j");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "┌ 1 ") >= 0; })) << client.screen_text();

    // Anything but "y" keeps the window; "y" kills it and the chooser stays.
    client.type("x");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "Kill window 1? ") >= 0; })) << client.screen_text();
    client.type("n");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "Kill window 1? ") < 0; })) << client.screen_text();
    EXPECT_EQ(windows_of("a"), 2u);
    client.type("x");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "Kill window 1? ") >= 0; })) << client.screen_text();
    client.type("y");
    ASSERT_TRUE(wait_until([&] { return windows_of("a") == 1; })) << run({"list-windows", "-t", "a"}).out;
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "a: 1 windows") >= 0; })) << client.screen_text();

    // A filter hides the rows that do not match it.
    client.type("f");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "(filter) ") >= 0; })) << client.screen_text();
    client.type("zulu\r");
    ASSERT_TRUE(client.wait_for([&] {
        return row_with(client, "zulu: 1 windows") >= 0 && row_with(client, "a: 1 windows") < 0;
    })) << client.screen_text();

    // The next filter prompt starts from it; a blank answer clears it.
    client.type("f");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "(filter) zulu") >= 0; })) << client.screen_text();
    client.type("\x15\r");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "a: 1 windows") >= 0; })) << client.screen_text();

    // A search moves the selection to the first row holding its text.
    client.type("\x13");
    ASSERT_TRUE(client.wait_for([&] { return row_with(client, "(search down) ") >= 0; })) << client.screen_text();
    client.type("zulu\r");
    EXPECT_TRUE(client.wait_for([&] { return row_with(client, "┌ zulu ") >= 0; })) << client.screen_text();

    client.type("q");
    EXPECT_TRUE(client.wait_for([&] { return row_with(client, "(sort: ") < 0; })) << client.screen_text();
}

}  // namespace
}  // namespace zenk::e2e
