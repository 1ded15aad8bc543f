/*
 * Runs real `sh` children through AgentProcess to check its pipes, environment, working directory,
 * stopping and start errors. A test starts a process, takes over the output descriptors, reads
 * them to their end and collects the wait status. Descriptors that were taken belong to the test,
 * which closes them itself.
 */
#include "corvane/inbox/agent_process.hpp"

#include <string>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::inbox {
namespace {

// Reads until end of file. The time-out bounds each wait, not the whole read, and leaves
// "<timeout>" in the text, so a pipe that stays open fails the comparison instead of hanging the
// test.
std::string read_all(int fd, int timeout_ms) {
    std::string out;
    char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return out + "<timeout>";
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

PreparedCommand shell(std::string script) {
    PreparedCommand command;
    command.program = "sh";
    command.args = {"-c", std::move(script)};
    return command;
}

TEST(AgentProcess, PromptOnStdinAndEnvironmentChanges) {
    // `${GONE-unset}` gives "unset" only when the variable does not exist, so one merely emptied
    // would show. `cat` runs until stdin is closed; without close_stdin below nothing after it
    // would print.
    auto command = shell("cat; printf ' %s %s' \"${GONE-unset}\" \"$SET_ME\"; pwd >&2");
    command.env_remove = {"GONE"};
    command.env_set = {{"SET_ME", "1"}};
    command.working_directory = "/";
    ::setenv("GONE", "still here", 1);
    auto process = AgentProcess::start(command);
    ::unsetenv("GONE");
    ASSERT_TRUE(process) << process.error().message();
    std::string prompt = "hello";
    ASSERT_EQ(::write((*process)->stdin_fd(), prompt.data(), prompt.size()), 5);
    (*process)->close_stdin();
    int out = (*process)->take_stdout();
    int err = (*process)->take_stderr();
    EXPECT_EQ(read_all(out, 5000), "hello unset 1");
    EXPECT_EQ(read_all(err, 5000), "/\n");
    ::close(out);
    ::close(err);
    auto status = (*process)->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

TEST(AgentProcess, StopEndsHelpersThatHoldTheOutput) {
    // The helper ignores the hang-up and keeps standard output open. The
    // shell ignores it before starting the helper, which inherits that, so
    // "started" means both are already deaf to the hang-up.
    auto process = AgentProcess::start(shell("trap '' HUP; sleep 60 & echo started; wait"));
    ASSERT_TRUE(process) << process.error().message();
    int out = (*process)->take_stdout();
    char buffer[16];
    ASSERT_GT(::read(out, buffer, sizeof buffer), 0);
    auto status = (*process)->stop_group(std::chrono::milliseconds(200));
    ASSERT_TRUE(status) << status.error().message();
    // The shell ignores the hang-up, so a death by signal shows that the stop went on to a
    // stronger one.
    EXPECT_TRUE(WIFSIGNALED(*status));
    // Every holder of the pipe is gone, so the reader sees the end at once.
    EXPECT_EQ(read_all(out, 5000), "");
    ::close(out);
}

TEST(AgentProcess, MissingProgramIsTheSystemError) {
    PreparedCommand command;
    command.program = "corvane-no-such-agent";
    // The failure must come out of start itself, not later as the exit status of a child.
    auto process = AgentProcess::start(command);
    ASSERT_FALSE(process);
    EXPECT_NE(process.error().message().find("No such file"), std::string::npos) << process.error().message();
}

}  // namespace
}  // namespace corvane::inbox
