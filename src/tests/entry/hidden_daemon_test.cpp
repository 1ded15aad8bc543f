#include "hidden_daemon.hpp"

#include <gtest/gtest.h>

namespace zenk {
namespace {

using Args = std::vector<std::string>;
using Selection = HiddenDaemonArgs::Selection;

HiddenDaemonArgs parsed(const Args& args) {
    auto result = parse_hidden_daemon_args(args);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(HiddenDaemonArgs{});
}

TEST(HiddenDaemonArgs, SocketPathAndFlags) {
    EXPECT_EQ(parsed({}), HiddenDaemonArgs{});
    // A leading flag is a flag, not a socket path.
    EXPECT_EQ(parsed({"--config-default"}), (HiddenDaemonArgs{std::nullopt, Selection::Default, {}, false, {}}));
    // Anything else first is the socket path, taken as it stands.
    EXPECT_EQ(parsed({"-"}).socket_path, "-");
    EXPECT_EQ(parsed({""}).socket_path, "");
    // Files in order; a value may itself start with "--".
    EXPECT_EQ(parsed({"/s", "--config-file", "a", "--config-file", "--b"}),
              (HiddenDaemonArgs{"/s", Selection::Files, {"a", "--b"}, false, {}}));
    // Quiet and cwd may come before the selection they apply to; a later cwd wins.
    EXPECT_EQ(parsed({"/s", "--config-quiet", "--config-cwd", "/d", "--config-cwd", "/e", "--config-default"}),
              (HiddenDaemonArgs{"/s", Selection::Default, {}, true, "/e"}));
    // Without a selection they are kept but unused.
    EXPECT_EQ(parsed({"/s", "--config-quiet", "--config-cwd", "/d"}),
              (HiddenDaemonArgs{"/s", Selection::None, {}, true, "/d"}));
}

TEST(HiddenDaemonArgs, ErrorsHaveTheirExactTexts) {
    struct Case {
        Args args;
        const char* error;
    };
    const Case cases[] = {
        {{"/s", "extra"}, "unexpected extra arguments for hidden daemon mode"},
        {{"/s", "-"}, "unexpected extra arguments for hidden daemon mode"},
        {{"/s", ""}, "unexpected extra arguments for hidden daemon mode"},
        {{"/s", "--config-file"}, "--config-file requires a path"},
        {{"/s", "--config-cwd"}, "--config-cwd requires a path"},
        {{"/s", "--config-default", "--config-file", "a"}, "--config-file conflicts with --config-default"},
        {{"/s", "--config-file", "a", "--config-default"}, "duplicate hidden daemon config selection"},
        {{"/s", "--config-default", "--config-default"}, "duplicate hidden daemon config selection"},
        {{"/s", "--"}, "unexpected hidden daemon argument '--'"},
        {{"--config-nope"}, "unexpected hidden daemon argument '--config-nope'"},
        {{"/s", "--\xff"}, "invalid UTF-8 in hidden daemon flag"},
    };
    for (const Case& c : cases) {
        auto result = parse_hidden_daemon_args(c.args);
        ASSERT_FALSE(result) << c.error;
        EXPECT_EQ(result.error(), c.error);
    }
}

}  // namespace
}  // namespace zenk
