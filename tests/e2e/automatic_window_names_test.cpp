// Automatic window names through the real binary: a window still named
// automatically shows "[zenk]" while its pane is in copy mode and its
// command again afterwards, in every session of its group; a window renamed
// by hand keeps its name.
#include <string>
#include <vector>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

class AutomaticWindowNames : public ZenkTest {
protected:
    // The name session `session` shows for its window 0.
    std::string shown_name(const std::string& session) {
        std::string out = run({"list-windows", "-t", session, "-F", "#{window_name}"}).out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    void zenk_ok(const std::vector<std::string>& args) {
        RunResult result = run(args);
        EXPECT_EQ(result.exit_code, 0) << args.front() << ": " << result.err;
    }
};

TEST_F(AutomaticWindowNames, CopyModeShowsInEveryGroupMemberUntilRenamed) {
    start_server();
    zenk_ok({"new-session", "-d", "-s", "w", "-x", "40", "-y", "10", "exec cat"});
    zenk_ok({"new-session", "-d", "-s", "peer", "-t", "w"});
    ASSERT_TRUE(wait_until([&] { return shown_name("w") == "cat"; })) << shown_name("w");

    struct Step {
        std::vector<std::string> command;
        const char* expected;
        const char* why;
    };
    const Step steps[] = {
        {{"copy-mode", "-t", "w"}, "[zenk]", "in copy mode"},
        {{"copy-mode", "-q", "-t", "w"}, "cat", "the command again after leaving"},
        {{"rename-window", "-t", "w:0", "mine"}, "mine", "renamed by hand"},
        {{"copy-mode", "-t", "w"}, "mine", "a renamed window keeps its name in copy mode"},
        {{"copy-mode", "-q", "-t", "w"}, "mine", "and after leaving"},
    };
    for (const Step& step : steps) {
        zenk_ok(step.command);
        EXPECT_EQ(shown_name("w"), step.expected) << step.why;
        EXPECT_EQ(shown_name("peer"), step.expected) << step.why << " (group member)";
    }
}

}  // namespace
}  // namespace zenk::e2e
