/*
 * Drives PtyChild against real processes: refused pids, reaping, signals to a group and resuming a
 * stopped child. Signals take effect some time after kill returns, so the tests poll try_wait or
 * the state in /proc until a deadline instead of checking once.
 */
#include "zenk/pty/pty_child.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pty_test_support.hpp"
#include "zenk/pty/child_command.hpp"

namespace zenk::pty {
namespace {

using namespace testing;

// The state letter of /proc/PID/stat ('S' sleeping, 'T' stopped ...).
char process_state(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may contain ')' itself, so the last one counts; the state letter follows
    // after one space. A process that is gone gives an empty text and so '?'.
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

bool wait_for_state(pid_t pid, bool stopped) {
    const auto deadline = Clock::now() + 5000ms;
    while (Clock::now() < deadline) {
        // Waiting for "not stopped" accepts every letter but 'T', including the '?' of a process
        // that has vanished.
        if ((process_state(pid) == 'T') == stopped) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

SpawnedPty start_cat() {
    // Without arguments cat waits for terminal input, so it stays alive until a test ends it.
    auto spawned = ChildCommand("/bin/cat").spawn();
    if (!spawned) {
        ADD_FAILURE() << spawned.error().message();
        std::abort();
    }
    return std::move(*spawned);
}

TEST(PtyChildTest, SignalsToAnInvalidPidAreRefusedWithoutSending) {
    // Passed on to kill(2), pid 0 would mean the caller's own process group, and SIGKILL would end
    // the test run itself.
    PtyChild child(0);
    for (auto result : {child.kill(PtySignal::Kill), child.kill_session_leader(PtySignal::Kill)}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), PtyError::invalid_pid(0));
        EXPECT_EQ(result.error().message(), "child process returned an invalid pid: 0");
    }
}

TEST(PtyChildTest, TryWaitReapsOnceAndRemembersTheStatus) {
    auto spawned = start_cat();
    auto running = spawned.child.try_wait();
    ASSERT_TRUE(running.has_value());
    // There are two levels here: the outer value says that the query worked, the empty inner one
    // that the child is still running.
    EXPECT_FALSE(running->has_value());

    ASSERT_TRUE(spawned.child.kill(PtySignal::Kill).has_value());
    auto status = wait_for_exit(spawned.child);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);
    // Asked again after the reap: the remembered status, not ECHILD.
    auto again = spawned.child.try_wait();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, status);
}

TEST(PtyChildTest, KillSignalsTheWholeProcessGroup) {
    // The shell prints the pid of its background sleep. A non-interactive shell has no job
    // control, so that sleep stays in the shell's own group.
    auto spawned = ChildCommand("/bin/sh").arg("-c").arg("sleep 30 & echo $!; wait").spawn();
    ASSERT_TRUE(spawned.has_value());
    std::string output;
    ASSERT_TRUE(read_until(spawned->master.fd(), output, "\r\n"));
    // stoi stops at the "\r", so the line end does not disturb it.
    pid_t background = std::stoi(output);
    ASSERT_TRUE(spawned->child.kill(PtySignal::Terminate).has_value());
    auto status = wait_for_exit(spawned->child);
    ASSERT_TRUE(status.has_value());
    // The background sleep shares the group and went too.
    const auto deadline = Clock::now() + 5000ms;
    // Signal 0 only asks whether the pid exists. A zombie still does, so state 'Z' counts as ended
    // too: the orphaned sleep may be waiting for its new parent to reap it.
    while (::kill(background, 0) == 0 && process_state(background) != 'Z' && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(::kill(background, 0) != 0 || process_state(background) == 'Z');
}

TEST(PtyChildTest, ContinueIfStoppedResumesAChildStoppedBySignal) {
    auto spawned = start_cat();
    auto not_stopped = spawned.child.continue_if_stopped();
    ASSERT_TRUE(not_stopped.has_value());
    EXPECT_FALSE(*not_stopped) << "a running child is left alone";

    // A session leader's group is orphaned, so the kernel drops SIGTSTP for
    // it; SIGSTOP stops it all the same.
    ASSERT_EQ(::kill(spawned.child.pid(), SIGSTOP), 0);
    // Until the stop has taken effect, continue_if_stopped would find nothing to report and return
    // false.
    ASSERT_TRUE(wait_for_state(spawned.child.pid(), true));
    auto resumed = spawned.child.continue_if_stopped();
    ASSERT_TRUE(resumed.has_value()) << resumed.error().message();
    EXPECT_TRUE(*resumed);
    EXPECT_TRUE(wait_for_state(spawned.child.pid(), false));

    end_child(spawned.child);
    // The pid no longer names a child of this process, so waitid fails with ECHILD, which is
    // answered with false.
    auto reaped = spawned.child.continue_if_stopped();
    ASSERT_TRUE(reaped.has_value());
    EXPECT_FALSE(*reaped) << "a reaped child is no longer ours";
}

}  // namespace
}  // namespace zenk::pty
