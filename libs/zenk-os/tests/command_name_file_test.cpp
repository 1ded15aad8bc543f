#include "zenk/os/command_name_file.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "zenk/os/process.hpp"

namespace zenk::os {
namespace {

// A forked child that waits for a byte on a pipe, then becomes `sleep`.
class ChildThatExecs {
public:
    ChildThatExecs() {
        if (::pipe(pipe_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            char byte = 0;
            if (::read(pipe_[0], &byte, 1) == 1) {
                char name[] = "sleep";
                char seconds[] = "30";
                char* argv[] = {name, seconds, nullptr};
                ::execv("/bin/sleep", argv);
            }
            ::_exit(127);
        }
    }
    ~ChildThatExecs() {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }
    pid_t pid() const { return pid_; }
    void exec() { ASSERT_EQ(::write(pipe_[1], "x", 1), 1); }
    void reap() {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int pipe_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Reads through `file` until it answers `name` (at most 10 s).
std::optional<std::string> read_until(CommandNameFile& file, pid_t pid, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto answer = file.read(pid);
    while (answer != name && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        answer = file.read(pid);
    }
    return answer;
}

// The file kept open follows the process it was opened for through an
// exec, gives nothing once it is reaped, and moves to another process when
// asked about one.
TEST(CommandNameFile, FollowsItsProcessThroughExecAndEnd) {
    CommandNameFile file;
    ChildThatExecs child;
    ASSERT_GT(child.pid(), 0);
    const auto before = process::command_name(child.pid());
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(file.read(child.pid()), before);

    child.exec();
    EXPECT_EQ(read_until(file, child.pid(), "sleep"), "sleep");
    EXPECT_EQ(file.read(child.pid()), process::command_name(child.pid()));

    const pid_t gone = child.pid();
    ::kill(gone, SIGKILL);
    child.reap();
    EXPECT_EQ(file.read(gone), std::nullopt);

    EXPECT_EQ(file.read(::getpid()), process::command_name(::getpid()));
    EXPECT_EQ(file.read(-1), std::nullopt);
}

}  // namespace
}  // namespace zenk::os
