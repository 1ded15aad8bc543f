// send-keys -K through the real binary: keys replayed through an attached
// client's key tables, as if it had typed them.
#include <string>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using KeyReplay = AttachedClients;

// The prefix then c opens a window and the client is back in the root
// table: a following key reaches the pane.
TEST_F(KeyReplay, ThePrefixThenCOpensAWindow) {
    new_session("work");
    PtyClient& client = attach("work");
    auto replayed = run({"send-keys", "-K", "C-b", "c"});
    EXPECT_EQ(replayed.exit_code, 0) << replayed.err;
    EXPECT_TRUE(wait_until([&] { return run({"list-windows", "-t", "work", "-F", "#{window_index}"}).out == "0\n1\n"; }))
        << run({"list-windows", "-t", "work"}).out;
    EXPECT_TRUE(becomes(client, "#{client_key_table}", "root"));
    // Keys typed before the new shell's prompt would be echoed ahead of it
    // (a capture drops the space after "$" or "#").
    EXPECT_TRUE(wait_until([&] {
        const std::string shown = run({"capture-pane", "-p", "-t", "work:1"}).out;
        return shown.starts_with("$\n") || shown.starts_with("#\n");
    })) << run({"capture-pane", "-p", "-t", "work:1"}).out;

    ASSERT_EQ(run({"send-keys", "-K", "e", "c", "h", "o", "Space", "r", "e", "p", "l", "a", "y", "e", "d"}).exit_code,
              0);
    EXPECT_TRUE(wait_until([&] {
        return run({"capture-pane", "-p", "-t", "work:1"}).out.find("echo replayed") != std::string::npos;
    })) << run({"capture-pane", "-p", "-t", "work:1"}).out;
}

// A replayed key whose binding fails answers with the binding's error, and
// the keys before it stay done.
TEST_F(KeyReplay, AFailingBindingIsTheCommandsError) {
    new_session("solo");
    attach("solo");
    auto failed = run({"send-keys", "-K", "C-b", "n"});
    EXPECT_NE(failed.exit_code, 0);
    EXPECT_EQ(failed.err, "no next window\n");

    auto unknown = run({"send-keys", "-K", "C-b", "NoSuchKey"});
    EXPECT_NE(unknown.exit_code, 0);
    EXPECT_EQ(unknown.err, "server error: unknown key: NoSuchKey\n");
    auto prefix = run({"list-clients", "-F", "#{client_key_table}"});
    EXPECT_EQ(prefix.out, "prefix\n") << "the prefix before the unknown key was replayed";
}

}  // namespace
}  // namespace zenk::e2e
