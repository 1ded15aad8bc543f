#include "corvane/inbox/daemon_shutdown.hpp"

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "run_task.hpp"

namespace corvane::inbox {
namespace {

TEST(DaemonShortcutFor, Keys) {
    struct Case {
        const char* bytes;
        std::uint8_t wanted;
    } const cases[] = {
        {"p", kShortcutPin},  {"P", kShortcutPin},   {"q", kShortcutQuit},   {"Q", kShortcutQuit},
        {"\x1b", kShortcutQuit}, {"\x03", kShortcutQuit}, {"\x1b[A", kShortcutNone}, {"x", kShortcutNone},
        {"pq", kShortcutQuit}, {"pp", kShortcutPin},
    };
    for (const auto& c : cases) EXPECT_EQ(daemon_shortcut_for(c.bytes), c.wanted) << c.bytes;
}

TEST(DaemonShutdown, WaitEndsOnceTheFlagIsSet) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread setter([flag] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag->store(true);
    });
    corvane_test::run_task(wait_for_daemon_shutdown(flag));
    setter.join();
    EXPECT_TRUE(flag->load());
}

// `corvane chat daemon &`: the terminal belongs to the shell's job in the
// foreground. Switching it to raw mode from the background stops the daemon
// (SIGTTOU) before it ever lists a job, so it starts without shortcuts.
TEST(DaemonShortcuts, ARunInTheBackgroundOfItsTerminalStartsWithoutThem) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        // The shell: the session leader in the terminal's foreground.
        ::setsid();
        if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(4);
        pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::dup2(slave, STDIN_FILENO);
            auto shortcuts = start_daemon_shortcuts(std::make_shared<std::atomic<bool>>(false));
            ::_exit(shortcuts ? 1 : 0);
        }
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(5);
        if (WIFSTOPPED(status)) {
            ::kill(job, SIGKILL);
            ::waitpid(job, &status, 0);
            ::_exit(2);
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
    }
    ::close(slave);
    int status = 0;
    ASSERT_EQ(::waitpid(leader, &status, 0), leader);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: raw mode was switched on; 2: the terminal stopped the daemon";
}

}  // namespace
}  // namespace corvane::inbox
