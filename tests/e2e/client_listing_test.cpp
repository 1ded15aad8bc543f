// list-clients and refresh-client through the real binary, with clients
// attached on pseudo-terminals.
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using ListClients = AttachedClients;
using RefreshClient = AttachedClients;

TEST_F(ListClients, DefaultRowsAndEveryRowValue) {
    // Two sessions exist before any client attaches, so the first listing shows that sessions
    // alone add no rows.
    new_session("a");
    new_session("b");
    auto empty = run({"list-clients"});
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(empty.out, "") << "no clients, no lines";

    // The two sizes differ, so each row must carry its own client's dimensions: 80x24 for the
    // first and 100x30 for the second.
    PtyClient& first = attach("a", 80, 24);
    PtyClient& second = attach("b", 100, 30);
    const std::string one = tty_of(first);
    const std::string two = tty_of(second);
    // Both expected rows are built from these names, so the test stops here if the name is not a
    // terminal path.
    ASSERT_TRUE(one.starts_with("/dev/")) << one;

    auto listed = run({"list-clients"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // Same user as the requester: no user part.
    const std::string row_one = one + ": a [80x24 xterm-256color] (attached,focused)\n";
    const std::string row_two = two + ": b [100x30 xterm-256color] (attached,focused)\n";
    EXPECT_EQ(listed.out, row_one + row_two) << "in the order they attached";

    const std::string uid = std::to_string(::getuid());
    // With -t b only the second client is left. Its name and its tty are the same path, so that
    // path comes twice. The empty field between xterm-256color and the first 0 is client_termtype;
    // the two zeros are client_utf8 and client_control_mode.
    auto values = run({"list-clients", "-t", "b", "-F",
                       "#{client_name}|#{client_tty}|#{client_pid}|#{session_name}|#{client_session}|"
                       "#{client_width}x#{client_height}|#{client_termname}|#{client_termtype}|#{client_utf8}|"
                       "#{client_control_mode}|#{client_uid}|#{uid}|#{client_flags}"});
    EXPECT_EQ(values.exit_code, 0) << values.err;
    EXPECT_EQ(values.out, two + "|" + two + "|" + std::to_string(second.pid()) + "|b|b|100x30|xterm-256color||0|0|" +
                              uid + "|" + uid + "|attached,focused\n");
}

TEST_F(ListClients, TargetFilterAndSortOrders) {
    new_session("a");
    new_session("b");
    // The clients are picked so that each sort key has a tie to break: narrow and small share a
    // width of 90 and differ in height, 30 against 20, and they also share session b.
    PtyClient& wide = attach("a", 120, 30);
    PtyClient& narrow = attach("b", 90, 30);
    PtyClient& small = attach("b", 90, 20);
    const std::string w = tty_of(wide), n = tty_of(narrow), s = tty_of(small);

    auto on_b = run({"list-clients", "-t", "b", "-F", "#{client_name}"});
    EXPECT_EQ(on_b.exit_code, 0) << on_b.err;
    EXPECT_EQ(on_b.out, n + "\n" + s + "\n");
    EXPECT_EQ(run({"list-clients", "-t", "nosuch"}).err, "can't find session: nosuch\n");

    EXPECT_EQ(run({"list-clients", "-f", "0"}).out, "");
    // The filter is expanded for each client in turn: the comparison holds for the width of 120
    // and fails for both widths of 90, so one name is left. The constant 0 above is false for
    // every client and leaves nothing.
    EXPECT_EQ(run({"list-clients", "-f", "#{==:#{client_width},120}", "-F", "#{client_name}"}).out, w + "\n");

    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> order;
    };
    // " SIZE " with -r gives the exact reverse of size, so blanks and letter case in the order's
    // name do not matter. An unknown name such as bogus gives the attach order instead of an
    // error. The activity row uses min and max because the system hands out the terminal names,
    // and they compare as text: "/dev/pts/10" comes before "/dev/pts/9".
    const std::vector<Case> cases = {
        // Smaller first: width, then height.
        {{"-O", "size"}, {s, n, w}},
        {{"-O", " SIZE ", "-r"}, {w, n, s}},
        // By the session's name; clients of one session by their name.
        {{"-O", "activity"}, {w, std::min(n, s), std::max(n, s)}},
        // In the order they attached.
        {{"-O", "index"}, {w, n, s}},
        {{"-O", "bogus"}, {w, n, s}},
        {{"-O", "index", "-r"}, {s, n, w}},
    };
    for (const Case& c : cases) {
        // Each case shares this command and adds only its sorting flags, so two outputs can differ
        // in nothing but the order of the names.
        std::vector<std::string> args{"list-clients", "-F", "#{client_name}"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::string expected;
        for (const std::string& name : c.order) expected += name + "\n";
        auto sorted = run(args);
        EXPECT_EQ(sorted.out, expected) << testing::PrintToString(c.flags) << sorted.err;
    }
}

// A control client is listed after the attached ones, by its id, with no
// size and its own flags.
TEST_F(ListClients, ControlClientsFollowTheAttachedOnes) {
    new_session("a");
    PtyClient& attached = attach("a");
    PtyClient& control = start_pty({"-C", "attach", "-t", "a"});
    const std::string id = std::to_string(control.pid());
    // Starting the process does not mean that the server knows the client yet. Waiting for its
    // control-mode value keeps the listing below from being taken too early.
    ASSERT_TRUE(becomes(control, "#{client_control_mode}", "1"));
    auto listed = run({"list-clients"});
    EXPECT_EQ(listed.out, tty_of(attached) + ": a [80x24 xterm-256color] (attached,focused)\n" + id + ": a [0x0 xterm-256color] " +
                              "(attached,focused,control-mode)\n");
    // Sorting by size turns the default order round: the control client counts as 0x0, which is
    // smaller than 80x24.
    auto by_size = run({"list-clients", "-O", "size", "-F", "#{client_name}"});
    EXPECT_EQ(by_size.out, id + "\n" + tty_of(attached) + "\n");
}

// display-message shows the values of the client it stands for as
// list-clients gives them, so that "#{client_tty}" or "#{client_termname}"
// in a binding or a configuration's condition reads the user's terminal.
TEST_F(ListClients, DisplayMessageSeesTheClientAsListed) {
    new_session("a");
    PtyClient& client = attach("a", 100, 30);
    // One format string serves both commands, so their outputs can be compared whole, field by
    // field.
    const std::string values =
        "#{client_name}|#{client_pid}|#{client_tty}|#{client_width}x#{client_height}|#{client_termfeatures}|"
        "#{client_termname}|#{client_termtype}|#{client_uid}|#{client_user}|#{client_utf8}|#{client_control_mode}|"
        "#{client_flags}";
    auto listed = run({"list-clients", "-F", values});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // Equal outputs alone would also pass if both commands left the values empty, so the listing
    // is first checked against the known terminal and process id.
    ASSERT_TRUE(listed.out.starts_with(tty_of(client) + "|" + std::to_string(client.pid()) + "|")) << listed.out;
    // No client is named here; the values come from the one that is attached.
    auto shown = run({"display-message", "-p", values});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, listed.out);
}

TEST_F(RefreshClient, FlagsChangeTheClientAndABadNameChangesNothing) {
    new_session("a");
    PtyClient& client = attach("a");
    const std::string tty = tty_of(client);

    // The empty entry between the two commas is skipped, not refused as an unknown flag.
    auto set = run({"refresh-client", "-t", tty, "-f", "read-only,active-pane,,no-detach-on-destroy"});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "");
    // The flags are not shown in the order they were given: no-detach-on-destroy was named last
    // but comes before read-only.
    EXPECT_EQ(value_of(client, "#{client_flags}"), "attached,focused,no-detach-on-destroy,read-only,active-pane");

    // A leading "!" clears a flag. The valid !read-only stands before the bad name, so applying
    // entries one by one would already have cleared it; the unchanged flags below show that a list
    // with an unknown name has no effect at all.
    auto bad = run({"refresh-client", "-t", tty, "-f", "!read-only,bogus"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "server error: unknown client flag: bogus\n");
    EXPECT_EQ(value_of(client, "#{client_flags}"), "attached,focused,no-detach-on-destroy,read-only,active-pane");

    EXPECT_EQ(run({"refresh-client", "-f", "!read-only,!active-pane,!no-detach-on-destroy"}).exit_code, 0)
        << "the only client needs no -t";
    EXPECT_EQ(value_of(client, "#{client_flags}"), "attached,focused");
}

TEST_F(RefreshClient, Errors) {
    // Refused before any client is looked for, even with no server state.
    new_session("a");
    EXPECT_EQ(run({"refresh-client", "-C", "100x40"}).err,
              "server error: refresh-client control-mode flags are not yet available\n");
    // Without -t the result depends on how many clients are attached: none gives this error, two
    // give the "unambiguous" one below, and a single client is simply used, as the test above
    // shows.
    EXPECT_EQ(run({"refresh-client"}).err, "server error: refresh-client requires an attached client\n");

    PtyClient& first = attach("a");
    // The second client is needed only to make a command without -t ambiguous.
    attach("a");
    const std::string tty = tty_of(first);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The pairs show that -c counts as a direction too, since it clashes with -D just as -L does
    // with -R. A bare 5 is refused because an adjustment means nothing without a direction.
    const std::vector<Case> cases = {
        {{"refresh-client"}, "server error: refresh-client requires an unambiguous attached client\n"},
        {{"refresh-client", "-t", "/dev/nosuch"}, "server error: can't find client: /dev/nosuch\n"},
        {{"refresh-client", "-t", tty, "-L", "-R"}, "server error: refresh-client accepts only one of -c, -L, -R, -U, or -D\n"},
        {{"refresh-client", "-t", tty, "-c", "-D"}, "server error: refresh-client accepts only one of -c, -L, -R, -U, or -D\n"},
        {{"refresh-client", "-t", tty, "5"}, "server error: refresh-client adjustment requires a pan direction\n"},
    };
    for (const Case& c : cases) {
        auto refused = run(c.args);
        EXPECT_EQ(refused.exit_code, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(refused.err, c.err) << testing::PrintToString(c.args);
    }
    // Given alone, each of the five flags refused in pairs above is accepted together with an
    // adjustment, -c included.
    for (const char* direction : {"-L", "-R", "-U", "-D", "-c"}) {
        auto panned = run({"refresh-client", "-t", tty, direction, "5"});
        EXPECT_EQ(panned.exit_code, 0) << direction << panned.err;
    }
}

// The status-only redraw, the clipboard query and the full redraw, as the
// client's terminal receives them.
TEST_F(RefreshClient, StatusOnlyClipboardQueryAndFullRedraw) {
    new_session("a");
    PtyClient& client = attach("a");
    const std::string tty = tty_of(client);
    // This is the OSC 52 sequence with "?" in place of data, which asks the terminal for its
    // clipboard; ESC and a backslash end it.
    constexpr std::string_view kQuery = "\x1b]52;c;?\x1b\\";
    client.type("echo pane-marker\r");
    // The marker must be on the screen before the output is measured, or its first drawing could
    // be taken for a redraw.
    ASSERT_TRUE(client.wait_for([&] { return has_row(client, "pane-marker"); })) << client.screen_text();

    // The output only grows, so its present length marks where the bytes caused by the next
    // command begin.
    std::size_t mark = client.output().size();
    auto status = run({"refresh-client", "-t", tty, "-S", "-l"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    // The query is expected last, so once it has arrived the status line before it must be there
    // as well.
    ASSERT_TRUE(client.wait_for([&] { return client.output().find(kQuery, mark) != std::string::npos; }));
    std::string written = client.output().substr(mark);
    EXPECT_NE(written.find("[a]"), std::string::npos) << "the status line is drawn";
    // A missing query cannot slip through here, as the wait above has already found it.
    EXPECT_LT(written.find("[a]"), written.find(kQuery)) << "the query follows the status line";
    EXPECT_EQ(written.find("pane-marker"), std::string::npos) << "no pane is drawn";

    mark = client.output().size();
    EXPECT_EQ(run({"refresh-client", "-t", tty}).exit_code, 0);
    // The pane's text has not changed, so seeing the marker again after the new mark means that
    // the pane was drawn afresh.
    ASSERT_TRUE(client.wait_for([&] { return client.output().find("pane-marker", mark) != std::string::npos; }));
    // Without -l the clipboard is not queried.
    EXPECT_EQ(client.output().find(kQuery, mark), std::string::npos);
    EXPECT_TRUE(has_row(client, "pane-marker")) << client.screen_text();
}

}  // namespace
}  // namespace zenk::e2e
