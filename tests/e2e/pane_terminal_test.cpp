// What a pane program learns about its terminal, and what a zenk client
// started inside a pane gets from the server it attaches to.
#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

using PaneTerminal = ZenkTest;

TEST_F(PaneTerminal, PaneProgramsSeeTheDefaultTerminalAndOurName) {
    const std::string out = dir() + "/seen";
    auto made =
        run({"new-session", "-d", "echo \"$TERM|$TERM_PROGRAM\" > " + out + ".part && mv " + out + ".part " + out});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto seen = wait_for_file(out);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, "screen-256color|zenk\n");
}

// A client running in a pane of one server attaches to a second one: it
// reports the pane's TERM and TERM_PROGRAM, and the second server gives it
// the features of a client inside a zenk pane.
TEST_F(PaneTerminal, AClientInsideAPaneGetsTheNestedFeatures) {
    auto inner = run({"-L", "inner", "new-session", "-d", "-s", "in"});
    ASSERT_EQ(inner.exit_code, 0) << inner.err;
    // ZENK is cleared so that the client attaches instead of switching the
    // (absent) client of the outer server.
    auto outer = run(
        {"new-session", "-d", "-s", "outer", std::string("env -u ZENK ") + zenk_binary() + " -L inner attach -t in"});
    ASSERT_EQ(outer.exit_code, 0) << outer.err;

    std::string listed;
    EXPECT_TRUE(wait_until([&] {
        listed = run({"-L", "inner", "list-clients", "-F", "#{client_termname}|#{client_termfeatures}"}).out;
        return !listed.empty();
    })) << "the nested client never attached";
    EXPECT_EQ(listed,
              "screen-256color|256,bpaste,ccolour,clipboard,hyperlinks,cstyle,extkeys,focus,mouse,overline,RGB,"
              "strikethrough,title,usstyle\n");
}

}  // namespace
}  // namespace zenk::e2e
