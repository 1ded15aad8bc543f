// The shell children of run-shell and if-shell: what a finished child is
// reported as, and that every child is reaped however its run ends.
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "queue/shell_runtime.hpp"
#include "run_async.hpp"

namespace zenk::server::shell {
namespace {

using testing::run_async;

// The shell and PATH are fixed here, so that the results do not depend on the login shell or PATH
// of whoever runs the tests.
TerminalProfile sh_profile() { return TerminalProfile{"/", "/bin/sh", {{"PATH", "/usr/bin:/bin"}}}; }

// Feeds made-up wait statuses to the formatter, so no child has to crash. W_EXITCODE(3, 0) is 3 <<
// 8, or 0x300; a signal sits in the low seven bits, and 0x80 beside it is the core dump flag.
TEST(ShellRuntime, StatusMessages) {
    const struct {
        int status;
        // Added after a colon once surrounding white space is trimmed; text of white space alone
        // adds no colon. A byte that is not valid UTF-8, such as 0xFF, comes out as U+FFFD (EF BF
        // BD).
        std::string standard_error;
        std::string message;
    } cases[] = {
        {W_EXITCODE(3, 0), "", "run-shell command exited with exit status: 3"},
        {W_EXITCODE(1, 0), "no such file\n", "run-shell command exited with exit status: 1: no such file"},
        {W_EXITCODE(1, 0), " \n\t ", "run-shell command exited with exit status: 1"},
        {W_EXITCODE(0, SIGTERM), "", "run-shell command exited with signal: 15 (SIGTERM)"},
        {W_EXITCODE(0, SIGSEGV) | 0x80, "", "run-shell command exited with signal: 11 (SIGSEGV) (core dumped)"},
        {W_EXITCODE(2, 0), "bad \xff byte", "run-shell command exited with exit status: 2: bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_shell_status_error(c.status, c.standard_error), c.message);
}

// Each run leaves no child behind: finished, failed, or ended for its output.
TEST(ShellRuntime, EveryChildIsReaped) {
    const TerminalProfile profile = sh_profile();
    // `yes` never stops by itself, so those runs finish only if passing the limit ends them. With
    // `trap '' TERM` the shell and the `yes` it starts both ignore SIGTERM, so that signal alone
    // would end neither. The first expected string is split because "\xffb" would be read as one
    // hex escape.
    const struct {
        std::string command;
        bool show_stderr;
        proto::Result<std::string> expected;
    } cases[] = {
        {"printf 'a\\377'; echo b >&2", true, std::string("a\xff" "b\n")},
        {"echo b >&2", false, std::string()},
        {"exit 4", false, std::unexpected(proto::ZenkError::server("run-shell command exited with exit status: 4"))},
        {"yes", false, std::unexpected(proto::ZenkError::server("run-shell output exceeds 1048576 bytes"))},
        {"trap '' TERM; yes", false, std::unexpected(proto::ZenkError::server("run-shell output exceeds 1048576 bytes"))},
    };
    for (const auto& c : cases) {
        auto ran = run_async(run_shell_foreground(c.command, profile, c.show_stderr), std::chrono::seconds(20));
        EXPECT_EQ(ran, c.expected) << c.command;
        // Checked as soon as the result is in: a child reaped only later would still be counted
        // here.
        EXPECT_EQ(running_shell_children(), 0u) << c.command;
    }
    EXPECT_EQ(run_async(shell_condition_is_true("true", profile)), proto::Result<bool>(true));
    // The shell kills itself with SIGTERM. For a condition that is a plain false, not an error.
    EXPECT_EQ(run_async(shell_condition_is_true("kill $$", profile)), proto::Result<bool>(false));
    EXPECT_EQ(running_shell_children(), 0u);
    // A shell that cannot be started is an error, unlike a condition that ran and failed.
    const TerminalProfile missing{"/", "/nonexistent/zenk-shell", {}};
    auto failed = run_async(shell_condition_is_true("true", missing));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("server error: failed to run if-shell condition: No such file"))
        << failed.error().message();
}

}  // namespace
}  // namespace zenk::server::shell
