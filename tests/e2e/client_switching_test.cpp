// switch-client through the real binary: attached clients moved between
// sessions, into key tables and in and out of read-only.
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using SwitchClient = AttachedClients;

// One client moved with -t and back with -l, while another stays put; what
// it shows follows it.
TEST_F(SwitchClient, TargetAndLastSession) {
    new_session("a");
    new_session("b");
    PtyClient& mover = attach("a");
    PtyClient& other = attach("a");
    const std::string tty = tty_of(mover);
    ASSERT_TRUE(mover.wait_for([&] { return shows_session(mover, "a"); })) << mover.screen_text();

    auto never = run({"switch-client", "-c", tty, "-l"});
    EXPECT_EQ(never.exit_code, 0) << "no last session: it stays" << never.err;
    EXPECT_EQ(value_of(mover, "#{client_session}:#{client_last_session}"), "a:");

    auto moved = run({"switch-client", "-c", tty, "-t", "b"});
    EXPECT_EQ(moved.exit_code, 0) << moved.err;
    EXPECT_EQ(moved.out, "");
    EXPECT_EQ(value_of(mover, "#{client_session}:#{client_last_session}"), "b:a");
    EXPECT_TRUE(mover.wait_for([&] { return shows_session(mover, "b"); })) << mover.screen_text();
    EXPECT_EQ(value_of(other, "#{client_session}"), "a");

    EXPECT_EQ(run({"switch-client", "-c", tty, "-l"}).exit_code, 0);
    EXPECT_EQ(value_of(mover, "#{client_session}:#{client_last_session}"), "a:b");
    EXPECT_TRUE(mover.wait_for([&] { return shows_session(mover, "a"); })) << mover.screen_text();

    // The session it is on already: still redrawn, the last session kept.
    const std::size_t mark = mover.output().size();
    EXPECT_EQ(run({"switch-client", "-c", tty, "-t", "a"}).exit_code, 0);
    EXPECT_TRUE(mover.wait_for([&] { return mover.output().find("[a]", mark) != std::string::npos; }));
    EXPECT_EQ(value_of(mover, "#{client_session}:#{client_last_session}"), "a:b");
}

// A client moved while its command prompt is open loses the prompt: what
// it types next goes to the new session's pane, and the half-typed command
// never runs against the session it left.
TEST_F(SwitchClient, AMoveClosesTheClientsPrompt) {
    new_session("a");
    new_session("b");
    PtyClient& client = attach("a");
    const std::string tty = tty_of(client);
    client.type("\x02:");
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().starts_with(":"); })) << client.screen_text();
    client.type("rename-window left-behind");
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().find("left-behind") != std::string::npos; }))
        << client.screen_text();

    ASSERT_EQ(run({"switch-client", "-c", tty, "-t", "b"}).exit_code, 0);
    ASSERT_TRUE(client.wait_for([&] { return shows_session(client, "b"); })) << client.screen_text();
    client.type("\recho typed-in-b\r");
    // The shell's output row; typed ahead of its prompt, the echo may come
    // after the prompt on one row ("# typed-in-b").
    const auto echoed = [&] {
        for (const std::string& row : client.rows()) {
            if (row.find("typed-in-b") != std::string::npos && row.find("echo") == std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(client.wait_for(echoed)) << client.screen_text();
    EXPECT_EQ(listed({"list-windows", "-a", "-F", "#{session_name}:#{window_name}"}), "a:sh\nb:sh\n");
}

// A window or pane target selects it in the target session on the way.
// attach and switch-client find a session by a prefix, by "$" and its id,
// or exactly after "=", as every other target does.
TEST_F(SwitchClient, SessionsAreFoundAsInAnyTarget) {
    new_session("alpha");
    ASSERT_EQ(run({"new-window", "-d", "-t", "alpha:1"}).exit_code, 0);
    new_session("beta");
    PtyClient& client = start_pty({"attach", "-t", "al:1"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(wait_until([&] { return value_of(client, "#{client_session}") == "alpha"; })) << client.screen_text();
    EXPECT_EQ(listed({"display-message", "-p", "-t", "alpha", "#{window_index}"}), "1\n");
    const std::string tty = tty_of(client);
    const std::string alpha_id = listed({"display-message", "-p", "-t", "alpha", "#{session_id}"});
    for (const auto& [target, expected] : std::vector<std::pair<std::string, std::string>>{
             {"=beta", "beta"}, {alpha_id.substr(0, alpha_id.size() - 1) + ":0", "alpha"}, {"be", "beta"}}) {
        auto switched = run({"switch-client", "-c", tty, "-t", target});
        EXPECT_EQ(switched.exit_code, 0) << target << ": " << switched.err;
        EXPECT_EQ(value_of(client, "#{client_session}"), expected) << target;
    }
}

TEST_F(SwitchClient, WindowAndPaneTargets) {
    new_session("a");
    new_session("b");
    ASSERT_EQ(run({"new-window", "-d", "-t", "b"}).exit_code, 0);
    ASSERT_EQ(run({"split-window", "-d", "-t", "b:1"}).exit_code, 0);
    PtyClient& client = attach("a");
    const std::string tty = tty_of(client);
    // The current window's active pane of b.
    auto active = [&] {
        std::string found;
        for (char c : run({"list-panes", "-t", "b", "-F", "#{?pane_active,#{window_index}.#{pane_index},}"}).out) {
            if (c != '\n') found += c;
        }
        return found;
    };
    ASSERT_EQ(active(), "0.0");

    EXPECT_EQ(run({"switch-client", "-c", tty, "-t", "b:1.1"}).exit_code, 0);
    EXPECT_EQ(active(), "1.1");
    EXPECT_EQ(run({"switch-client", "-c", tty, "-t", "b:0"}).exit_code, 0);
    EXPECT_EQ(active(), "0.0");
    EXPECT_EQ(value_of(client, "#{client_session}"), "b");

    auto missing = run({"switch-client", "-c", tty, "-t", "b:7.0"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("window index does not exist in session"), std::string::npos) << missing.err;
    EXPECT_EQ(run({"switch-client", "-c", tty, "-t", "nosuch:0.0"}).err, "session not found: nosuch\n");
}

// -n and -p walk the sessions in the order -O names, wrapping at the ends.
TEST_F(SwitchClient, NextAndPreviousInEachSortOrder) {
    // Made in the order b, a, c: by name a, b, c; by index b, a, c.
    new_session("b", {"-x", "120", "-y", "30"});
    new_session("a", {"-x", "60", "-y", "30"});
    new_session("c", {"-x", "90", "-y", "30"});
    // The client fits each session it visits to its own 50 columns.
    PtyClient& client = attach("a", 50, 30);
    const std::string tty = tty_of(client);

    struct Case {
        std::string from;
        std::vector<std::string> flags;
        std::string to;
    };
    const std::vector<Case> cases = {
        // By width, equal widths by index: a (50), c (90), b (120).
        {"a", {"-n", "-O", "size"}, "c"},
        // Now a (50), c (50), b (120).
        {"a", {"-p", "-O", "size"}, "b"},
        {"a", {"-n"}, "b"},
        {"c", {"-n"}, "a"},
        {"a", {"-p"}, "c"},
        {"b", {"-p"}, "a"},
        {"a", {"-n", "-O", "index"}, "c"},
        {"c", {"-n", "-O", "index"}, "b"},
        {"b", {"-p", "-O", "index"}, "c"},
        {"a", {"-n", "-O", "bogus"}, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " " + testing::PrintToString(c.flags));
        ASSERT_EQ(run({"switch-client", "-c", tty, "-t", c.from}).exit_code, 0);
        std::vector<std::string> args{"switch-client", "-c", tty};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto switched = run(args);
        EXPECT_EQ(switched.exit_code, 0) << switched.err;
        EXPECT_EQ(value_of(client, "#{client_session}"), c.to);
    }
}

TEST_F(SwitchClient, KeyTableAndItsReset) {
    new_session("a");
    new_session("b");
    PtyClient& client = attach("a");
    const std::string tty = tty_of(client);
    EXPECT_EQ(value_of(client, "#{client_key_table}:#{client_prefix}"), "root:0");

    EXPECT_EQ(run({"switch-client", "-c", tty, "-T", "prefix"}).exit_code, 0);
    EXPECT_EQ(value_of(client, "#{client_key_table}:#{client_prefix}"), "prefix:1");
    EXPECT_EQ(run({"switch-client", "-c", tty, "-t", "b", "-T", "custom"}).exit_code, 0);
    EXPECT_EQ(value_of(client, "#{client_session}:#{client_key_table}:#{client_prefix}"), "b:custom:0");
    // Any switch without -T puts the client back in its default table.
    EXPECT_EQ(run({"switch-client", "-c", tty, "-t", "a"}).exit_code, 0);
    EXPECT_EQ(value_of(client, "#{client_key_table}"), "root");
    // With the default prefix-timeout of 0 the prefix table has no time-out.
    EXPECT_EQ(run({"switch-client", "-c", tty, "-T", "prefix"}).exit_code, 0);
    EXPECT_EQ(run({"switch-client", "-c", tty, "-r"}).exit_code, 0);
    EXPECT_EQ(value_of(client, "#{client_key_table}"), "root") << "-r alone also resets the table";
}

TEST_F(SwitchClient, ReadOnlyToggles) {
    new_session("a");
    PtyClient& client = attach("a");
    const std::string tty = tty_of(client);
    EXPECT_EQ(run({"switch-client", "-c", tty, "-r"}).exit_code, 0);
    EXPECT_EQ(value_of(client, "#{client_flags}:#{client_readonly}"), "attached,focused,ignore-size,read-only:1");
    // A read-only client's keys no longer reach the pane. The prefix key
    // typed after them still works: once its table shows, the server has
    // taken the keys before it (they could otherwise come after the switch
    // below).
    client.type("echo typed-while-read-only\r\x02");
    EXPECT_TRUE(becomes(client, "#{client_key_table}", "prefix"));
    EXPECT_EQ(run({"switch-client", "-c", tty, "-r"}).exit_code, 0);
    EXPECT_EQ(value_of(client, "#{client_flags}:#{client_readonly}"), "attached,focused:0");
    client.type("echo typed-after\r");
    ASSERT_TRUE(client.wait_for([&] { return has_row(client, "typed-after"); })) << client.screen_text();
    EXPECT_EQ(client.screen_text().find("typed-while-read-only"), std::string::npos) << client.screen_text();
}

TEST_F(SwitchClient, Errors) {
    new_session("a");
    EXPECT_EQ(run({"switch-client", "-t", "a"}).err, "server error: switch-client requires an attached client\n");
    PtyClient& first = attach("a");
    attach("a");
    const std::string tty = tty_of(first);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"switch-client", "-t", "a"}, "server error: switch-client requires an unambiguous attached client\n"},
        {{"switch-client", "-c", "/dev/nosuch", "-t", "a"}, "server error: can't find client: /dev/nosuch\n"},
        {{"switch-client", "-c", tty},
         "server error: switch-client requires -t target, -T key-table, -l, -n, -p, or -r\n"},
        {{"switch-client", "-c", tty, "-t", "nosuch"}, "session not found: nosuch\n"},
    };
    for (const Case& c : cases) {
        auto refused = run(c.args);
        EXPECT_EQ(refused.exit_code, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(refused.err, c.err) << testing::PrintToString(c.args);
    }
    EXPECT_EQ(value_of(first, "#{client_session}"), "a");
}

// A control client moves with -t; -T and -r are for attached clients.
TEST_F(SwitchClient, ControlClients) {
    new_session("a");
    new_session("b");
    PtyClient& control = start_pty({"-C", "attach", "-t", "a"});
    const std::string id = std::to_string(control.pid());
    ASSERT_TRUE(becomes(control, "#{client_session}", "a"));

    auto moved = run({"switch-client", "-c", id, "-t", "b", "-T", "prefix"});
    EXPECT_EQ(moved.exit_code, 1);
    EXPECT_EQ(moved.err, "server error: switch-client -T is not available for control clients\n");
    EXPECT_EQ(value_of(control, "#{client_session}:#{client_last_session}"), "b:a") << "moved before refusing";
    EXPECT_EQ(run({"switch-client", "-c", id, "-r"}).err,
              "server error: switch-client -r is not available for control clients\n");
    EXPECT_EQ(run({"switch-client", "-c", id, "-l"}).exit_code, 0);
    EXPECT_EQ(value_of(control, "#{client_session}"), "a");
}

}  // namespace
}  // namespace zenk::e2e
