/*
 * Starts hook commands as real shell children from a terminal profile, and checks their directory,
 * environment and reaping, and that a failed start is returned to the caller.
 */
#include "panes/hook_command.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "profile_test_support.hpp"

namespace zenk::server {
namespace {

using testing::file_text;

TEST(HookCommandTest, RunsWithTheProfileAndIsReapedByTheRuntime) {
    testing::TempDir dir;
    boost::asio::io_context runtime;
    TerminalProfile profile{dir.path, "/bin/sh", {{"ZENK_HOOK", "on"}, {"PATH", "/usr/bin:/bin"}}};
    // `cat` ends only at end of file, so the hook finishes only if its standard input gives one,
    // and the expected output shows that this input was empty.
    auto started = spawn_hook_command_with_profile(
        "{ pwd; echo \"$ZENK_HOOK\"; echo \"${HOME-unset}\"; cat; } > out 2>&1", profile, runtime.get_executor());
    ASSERT_TRUE(started.has_value()) << started.error().message();
    // The runtime has work until the hook's exit has been waited for.
    runtime.run_for(std::chrono::seconds(10));
    // run_for returns early once no work is left. Had the 10 s run out first, the context would
    // not be stopped.
    EXPECT_TRUE(runtime.stopped());
    // Nothing of the server's environment (its HOME) reaches the hook.
    EXPECT_EQ(file_text(dir.path + "/out"), dir.path + "\non\nunset\n");
    // A result of 0 would mean a child still running, and a process id one that nobody had waited
    // for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "no child left unreaped";
}

TEST(HookCommandTest, StartFailureIsReturned) {
    boost::asio::io_context runtime;
    // The shell's path doesn't exist. The error comes from the call itself, without the runtime
    // being run.
    TerminalProfile profile{"/", "/nonexistent/zenk-shell", {}};
    auto started = spawn_hook_command_with_profile("true", profile, runtime.get_executor());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zenk::server
