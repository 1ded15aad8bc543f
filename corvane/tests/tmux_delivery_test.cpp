/*
 * Delivers a prompt to a tmux pane by running load-buffer, paste-buffer, send-keys and
 * delete-buffer in that order, with the prompt passed through a temporary file. The fixture
 * replaces tmux with a script that logs its calls, and the tests read that log back. A failure in
 * the first three steps ends the delivery with an error, one in the last is ignored, and without a
 * target the prompt goes to standard output.
 */
#include "corvane/runner/tmux_delivery.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::read_file;
using corvane_test::TempDir;
using corvane_test::write_script;

// A stub tmux first on the search path: it appends its arguments (one per
// line, a blank line after each call) to calls.log, copies a loaded buffer
// file to pasted.txt, and fails the subcommand named in $FAIL.
class TmuxDelivery : public ::testing::Test {
protected:
    corvane_test::ScopedEnv env_;

    void SetUp() override {
        // The call is logged before FAIL is looked at, so a failing call counts too. The prompt
        // file is the fourth argument, after load-buffer, -b and the buffer name.
        write_script(dir_ / "bin" / "tmux",
                     ""
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$LOG_DIR/calls.log\"; done\n"
                     "echo >> \"$LOG_DIR/calls.log\"\n"
                     "[ \"$1\" = load-buffer ] && cp \"$4\" \"$LOG_DIR/pasted.txt\"\n"
                     "[ \"$1\" = \"$FAIL\" ] && exit 1\n"
                     "exit 0\n");
        env_.set("LOG_DIR", dir_.path().c_str());
        // The stub's directory comes first to shadow an installed tmux. The system directories
        // must follow, because the stub runs cp.
        env_.set("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str());
        // Sends temporary prompt files into the test's own directory, where leftovers() looks for
        // them.
        env_.set("TMPDIR", dir_.path().c_str());
        env_.unset("FAIL");
    }
    std::string calls() { return read_file(dir_ / "calls.log"); }
    // Files left in the temporary directory apart from ours.
    int leftovers() {
        int n = 0;
        for (auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (entry.path().filename().string().starts_with("corvane-prompt-")) ++n;
        }
        return n;
    }
    TempDir dir_;
};

TEST_F(TmuxDelivery, PastesSubmitsAndDeletesTheBuffer) {
    ASSERT_TRUE(deliver_prompt(std::string("%3"), "line one\nline two"));
    std::string log = calls();
    // The log starts with "load-buffer", "-b" and the buffer name on lines of their own, so the
    // name begins after the second newline.
    auto first_break = log.find('\n');
    std::string buffer = log.substr(log.find('\n', first_break + 1) + 1);
    buffer = buffer.substr(0, buffer.find('\n'));
    ASSERT_TRUE(buffer.starts_with("corvane-inbox-")) << log;
    EXPECT_EQ(buffer.size(), std::string("corvane-inbox-").size() + 32);
    // The first blank line ends the first call, and the last line before it is the path of the
    // prompt file.
    std::string temp_path = log.substr(0, log.find("\n\n"));
    temp_path = temp_path.substr(temp_path.rfind('\n') + 1);
    EXPECT_EQ(log, "load-buffer\n-b\n" + buffer + "\n" + temp_path + "\n\n" +
                       "paste-buffer\n-t\n%3\n-b\n" + buffer + "\n\n" +
                       "send-keys\n-t\n%3\nEnter\n\n" +
                       "delete-buffer\n-b\n" + buffer + "\n\n");
    EXPECT_EQ(read_file(dir_ / "pasted.txt"), "line one\nline two");  // one paste, byte for byte
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(TmuxDelivery, FailuresNameTheStepAndStop) {
    // calls counts the tmux runs up to and including the failing one; a null message means that
    // the delivery must still succeed.
    struct Case {
        const char* failing;
        const char* message;
        int calls;
    } cases[] = {
        {"load-buffer", "tmux load-buffer failed", 1},
        {"paste-buffer", "tmux paste-buffer failed for target nowhere", 2},
        {"send-keys", "tmux send-keys Enter failed for target nowhere", 3},
        {"delete-buffer", nullptr, 4},  // ignored
    };
    for (const auto& c : cases) {
        // The stub appends, so without this the calls of the previous case would be counted again.
        std::filesystem::remove(dir_ / "calls.log");
        env_.set("FAIL", c.failing);
        auto result = deliver_prompt(std::string("nowhere"), "p");
        if (c.message) {
            ASSERT_FALSE(result) << c.failing;
            EXPECT_EQ(result.error().message(), c.message);
        } else {
            EXPECT_TRUE(result) << c.failing;
        }
        std::string log = calls();
        int n = 0;
        // Each logged call ends in a blank line, so the number of "\n\n" pairs is the number of
        // calls.
        for (std::size_t at = 0; (at = log.find("\n\n", at)) != std::string::npos; at += 2) ++n;
        EXPECT_EQ(n, c.calls) << c.failing;
        EXPECT_EQ(leftovers(), 0) << c.failing;
    }
}

TEST_F(TmuxDelivery, WithoutATargetThePromptIsPrinted) {
    ::testing::internal::CaptureStdout();
    // The prompt is printed as it is with one newline added, and tmux is not run at all.
    auto result = deliver_prompt(std::nullopt, "two\nlines");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "two\nlines\n");
    EXPECT_TRUE(result);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "calls.log"));
}

// With a shared name, a second load-buffer would replace the text of a delivery still waiting to
// paste.
TEST_F(TmuxDelivery, TwoDeliveriesUseTwoBuffers) { EXPECT_NE(tmux_buffer_name(), tmux_buffer_name()); }

TEST_F(TmuxDelivery, MissingTmuxIsTheSystemError) {
    // The directory does not exist, so tmux cannot be started at all. That differs from a tmux
    // that runs and fails: the system's message is reported, and the prompt file is still removed.
    env_.set("PATH", (dir_ / "none").c_str());
    auto result = deliver_prompt(std::string("%1"), "p");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("No such file or directory"), std::string::npos)
        << result.error().message();
    EXPECT_EQ(leftovers(), 0);
}

}  // namespace
}  // namespace corvane::inbox
