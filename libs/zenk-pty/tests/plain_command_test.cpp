/*
 * Starts programs through PlainCommand without a terminal and checks which standard streams come
 * back as pipes, and what a failed start reports. Output is read to its end before the child is
 * waited for, since a child blocked on a full pipe would never exit.
 */
#include "zenk/pty/plain_command.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace zenk::pty {
namespace {

std::string read_all(int fd) {
    std::string text;
    char buffer[256];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(PlainCommandTest, PipesAndNullDeviceAreWhereAsked) {
    // cat reads the null device, so it ends at once and adds nothing. With stderr discarded, only
    // the variable and the directory are left in the pipe.
    auto child = PlainCommand("/bin/sh")
                     .arg("-c")
                     .arg("echo \"$ZENK_A\"; echo to-stderr >&2; cat; pwd")
                     .env_clear()
                     .env("ZENK_A", "a=b")
                     .current_dir("/")
                     .stdin_mode(Stdio::Null)
                     .stdout_mode(Stdio::Piped)
                     .stderr_mode(Stdio::Null)
                     .spawn();
    ASSERT_TRUE(child.has_value()) << child.error().message();
    EXPECT_FALSE(child->stdin_pipe.valid());
    EXPECT_FALSE(child->stderr_pipe.valid());
    EXPECT_EQ(read_all(child->stdout_pipe.get()), "a=b\n/\n");
    int status = wait_status(child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PlainCommandTest, StartFailureIsTheChildsError) {
    auto child = PlainCommand("/nonexistent/zenk-program").stdout_mode(Stdio::Piped).spawn();
    ASSERT_FALSE(child.has_value());
    // This is the bare system text, without the prefix that PtyError puts before it.
    EXPECT_EQ(child.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zenk::pty
