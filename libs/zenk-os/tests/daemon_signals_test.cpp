/*
 * Starts real daemons and inspects them through /proc and waitpid, then checks which signal
 * dispositions a reset touches. The daemon tests need a process without other children, since
 * waitpid(-1) would find those too.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "zenk/os/daemon.hpp"
#include "zenk/os/process.hpp"
#include "zenk/os/signals.hpp"

namespace zenk::os {
namespace {

// Field N (1-based) of /proc/PID/stat, after the command name.
long stat_field(pid_t pid, int n) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces or parentheses, so parsing starts two characters past the
    // last ')'. The first word there is field 3, hence the loop's start: for n = 4 it reads twice
    // and leaves the parent's ID.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= n; ++i) rest >> field;
    return std::stol(field);
}

TEST(HiddenDaemon, RunsDetachedAndLeavesTheCallerNoChild) {
    auto pid = daemon::spawn_hidden_daemon({"sleep", {"30"}});
    ASSERT_TRUE(pid) << pid.error().message();

    // Nothing is left for the caller to reap: no zombie, no child at all.
    int status = 0;
    errno = 0;
    // A child still running would give 0 here and a zombie its ID; -1 with ECHILD means there is
    // no child.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // The spawn returns after the daemon's exec has closed the report pipe, so /proc can be read
    // without waiting.
    EXPECT_TRUE(process::is_live(*pid));
    EXPECT_NE(stat_field(*pid, 4), ::getpid());   // not our child
    EXPECT_NE(stat_field(*pid, 6), ::getsid(0));  // another session
    EXPECT_EQ(stat_field(*pid, 7), 0);            // no controlling terminal
    for (int fd : {0, 1, 2}) {
        EXPECT_EQ(process::fd_path(*pid, fd), "/dev/null");
    }
    ::kill(*pid, SIGKILL);
}

TEST(HiddenDaemon, ReportsWhyTheProgramDidNotStart) {
    // Without a slash the name is searched for on PATH, and this fails before any fork. The next
    // case has a slash, skips the search, and gets its error from execve through the report pipe.
    auto missing = daemon::spawn_hidden_daemon({"zenk-no-such-program", {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);

    auto not_executable = daemon::spawn_hidden_daemon({"/etc/passwd", {}});
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error().value(), EACCES);

    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // the failed starts left no zombie either
}

void custom_handler(int) {}

TEST(ChildSignals, ResetRestoresDefaultsButLeavesChildStatusAlone) {
    for (int sig : {SIGHUP, SIGUSR1, SIGCHLD}) {
        struct sigaction action {};
        action.sa_handler = custom_handler;
        ASSERT_EQ(::sigaction(sig, &action, nullptr), 0);
    }
    ASSERT_TRUE(signals::reset_child_signal_dispositions());
    for (int sig : {SIGHUP, SIGUSR1, SIGCHLD}) {
        struct sigaction current {};
        ASSERT_EQ(::sigaction(sig, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler == custom_handler, sig == SIGCHLD) << sig;
    }
    // The custom handler outlived the reset, so it is removed here for whatever runs later in this
    // process.
    signal(SIGCHLD, SIG_DFL);
}

}  // namespace
}  // namespace zenk::os
