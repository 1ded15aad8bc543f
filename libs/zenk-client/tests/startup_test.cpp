/*
 * Tests the path that connects to a server or starts one: checking the socket path and its
 * directory, taking the start-up lock, removing leftovers, running the spawn step and waiting for
 * an answer. The spawn step is passed in, so the tests put a listener in this process, a step that
 * does nothing or a failing one in place of a real daemon. Tests prepare the directory, socket or
 * lock file in a given state and then check the outcome, the number of spawns and what is left on
 * disk. The last tests cover error texts, deadlines and daemon arguments on their own.
 */
#include "zenk/client/startup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <mutex>
#include <vector>

#include "fake_server.hpp"
#include "zenk/client/auto_start.hpp"

namespace zenk::client::startup {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// A spawning step that "starts a daemon" in-process: a listener that
// accepts and closes connections until the test ends.
class InProcessDaemons {
public:
    // The returned step refers to this object, which therefore has to outlive every starter using
    // it. Starters on several threads may call it, hence the mutex.
    SpawnStep step() {
        return [this](const std::string& path) -> ipc::IoResult<void> {
            std::lock_guard lock(mutex_);
            // Counted before the bind, so an attempt that fails shows up in the number as well.
            ++spawns_;
            int fd = testing::listen_at(path);
            if (fd < 0) return ipc::io_fail(ipc::IoError::last_os_error());
            // The descriptor stays open until the destructor runs. A client's connect completes
            // once the kernel has queued it on the listening socket, so no thread has to serve it.
            fds_.push_back(fd);
            return {};
        };
    }
    int spawns() {
        std::lock_guard lock(mutex_);
        return spawns_;
    }
    ~InProcessDaemons() {
        for (int fd : fds_) ::close(fd);
    }

private:
    std::mutex mutex_;
    int spawns_ = 0;
    std::vector<int> fds_;
};

// Claims success but leaves no listener, for starts that should fail before the spawn step or time
// out after it.
ipc::IoResult<void> never_listens(const std::string&) { return {}; }

class StartupTest : public ::testing::Test {
protected:
    TempDir dir;
    // Only named here, not created: some tests leave it to the start-up code, others make it with
    // a mode of their own. The members build on each other, so their order matters.
    std::string socket_dir = dir.path() + "/zenk-test";
    std::string socket = socket_dir + "/default";
    std::uint32_t uid = static_cast<std::uint32_t>(::getuid());
};

TEST_F(StartupTest, StartsOnceAndFindsTheServerAfterwards) {
    InProcessDaemons daemons;
    auto first = connect_or_start_with(socket, 2s, 5ms, daemons.step());
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(first->started);
    auto second = connect_or_start_with(socket, 2s, 5ms, daemons.step());
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_FALSE(second->started);
    EXPECT_EQ(daemons.spawns(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(socket_dir.c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode has
    // to be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(StartupTest, RacingStartersEndWithOneServer) {
    InProcessDaemons daemons;
    std::atomic<int> ok{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i) {
        starters.emplace_back([&] {
            if (connect_or_start_with(socket, 5s, 5ms, daemons.step())) ++ok;
        });
    }
    for (auto& t : starters) t.join();
    EXPECT_EQ(ok.load(), 8);
    // All eight succeed with a single spawn, so the seven others must have connected to the server
    // that the first one started.
    EXPECT_EQ(daemons.spawns(), 1);
}

TEST_F(StartupTest, RejectedSocketPaths) {
    struct Case {
        std::string path;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {"default", "zenk startup rejected 'default': socket path has an empty parent directory"},
             {"/", "zenk startup rejected '/': socket path has no parent directory"},
             {dir.path() + "/", "zenk startup rejected '" + dir.path() + "/': socket path has no file name component"},
         }) {
        // The step would report success, so the error can only come from the check of the path.
        auto outcome = connect_or_start_with(c.path, 1s, 5ms, never_listens);
        ASSERT_FALSE(outcome) << c.path;
        EXPECT_EQ(outcome.error().message(), c.message);
    }
}

TEST_F(StartupTest, LooseDirectoryIsTightened) {
    ASSERT_EQ(::mkdir(socket_dir.c_str(), 0755), 0);
    // The mode given to mkdir is reduced by the umask; with 077 the directory would already be
    // 0700 and there would be nothing to tighten.
    ASSERT_EQ(::chmod(socket_dir.c_str(), 0755), 0);
    ASSERT_TRUE(ensure_owner_only_directory(socket_dir, uid));
    struct stat st {};
    ASSERT_EQ(::stat(socket_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Changing the owner of a directory takes privileges, so the test changes the expected owner
    // instead.
    auto foreign = ensure_owner_only_directory(socket_dir, uid + 1);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind(), StartupError::Kind::WrongOwner);
}

TEST_F(StartupTest, SymlinksAreRefusedNotFollowed) {
    ASSERT_EQ(::mkdir(socket_dir.c_str(), 0700), 0);
    std::string target = dir.path() + "/elsewhere";
    // The target doesn't exist, so a check that followed the link would see an absent socket and
    // go on to start a server.
    ASSERT_EQ(::symlink(target.c_str(), socket.c_str()), 0);
    auto outcome = connect_or_start_with(socket, 1s, 5ms, never_listens);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "zenk startup refused to follow symlink at '" + socket + "'");
    ::unlink(socket.c_str());
    // The lock file sits in the same directory and gets the same treatment: opening it through a
    // link could create or lock a file somewhere else.
    ASSERT_EQ(::symlink(target.c_str(), startup_lock_path(socket).c_str()), 0);
    outcome = connect_or_start_with(socket, 1s, 5ms, never_listens);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), StartupError::Kind::SymlinkRefused);
}

TEST_F(StartupTest, StaleSocketIsRemovedButRegularFileStopsTheStart) {
    ASSERT_EQ(::mkdir(socket_dir.c_str(), 0700), 0);
    ::close(testing::listen_at(socket));  // a socket file nobody listens on
    InProcessDaemons daemons;
    auto outcome = connect_or_start_with(socket, 2s, 5ms, daemons.step());
    ASSERT_TRUE(outcome) << outcome.error().message();
    // The spawn step binds the same path, which fails while a file is there, so a successful start
    // shows that the stale socket was removed.
    EXPECT_TRUE(outcome->started);

    std::string other = socket_dir + "/other";
    ::close(::open(other.c_str(), O_CREAT | O_WRONLY, 0600));
    auto refused = connect_or_start_with(other, 1s, 5ms, never_listens);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "zenk startup failed to remove non-socket residue '" + other +
                                             "': endpoint path exists and is not a Unix socket");
    // The refusal must leave the file in place, as it may be someone's data.
    EXPECT_EQ(::access(other.c_str(), F_OK), 0);
}

TEST_F(StartupTest, LockHeldElsewhereTimesOut) {
    ASSERT_EQ(::mkdir(socket_dir.c_str(), 0700), 0);
    int held = ::open(startup_lock_path(socket).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // flock locks belong to the open file description, so the starter's own open of the file
    // conflicts with this one even within one process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto outcome = connect_or_start_with(socket, 200ms, 10ms, never_listens);
    ::close(held);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), StartupError::Kind::LockFailed);
    EXPECT_EQ(outcome.error().io_error()->kind(), ipc::IoErrorKind::TimedOut);
    // Only the end of the text is compared, because the time waited differs from run to run.
    EXPECT_TRUE(outcome.error().message().ends_with("ms waiting for startup lock")) << outcome.error().message();
}

// Whether a descriptor of this process other than `own` is open on the file
// with `identity` (the starter's open of the lock file).
bool opened_elsewhere(const struct stat& identity, int own) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat st {};
        // Compared by device and inode, not by name, so the match doesn't depend on the path still
        // leading to the file. A descriptor closed since the listing fails fstat and is skipped.
        if (fd != own && ::fstat(fd, &st) == 0 && st.st_dev == identity.st_dev && st.st_ino == identity.st_ino) {
            return true;
        }
    }
    return false;
}

// An ending server takes its start-up lock file away; a starter that had
// opened it and then gets the lock holds a lock on nothing and tries again
// with the file made anew, instead of failing the command.
TEST_F(StartupTest, LockFileRemovedWhileWaitedForIsMadeAgain) {
    ASSERT_EQ(::mkdir(socket_dir.c_str(), 0700), 0);
    const std::string lock_path = startup_lock_path(socket);
    int held = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    struct stat identity {};
    ASSERT_EQ(::fstat(held, &identity), 0);
    InProcessDaemons daemons;
    std::optional<StartupResult<StartupOutcome>> outcome;
    std::thread starter([&] { outcome = connect_or_start_with(socket, 5s, 5ms, daemons.step()); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Removing the file before the starter has opened it would only make the starter create a new
    // one, and the retry would go untested. The unlink then comes before the close, so that the
    // lock is released on a file that has already lost its name. The deadline keeps a starter that
    // never opens the file from hanging the test.
    while (!opened_elsewhere(identity, held) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ::unlink(lock_path.c_str());
    ::close(held);
    starter.join();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(*outcome) << (*outcome).error().message();
    EXPECT_TRUE((*outcome)->started);
    EXPECT_EQ(daemons.spawns(), 1);
    // The retry has created the file again under its old name, so later starters contend for the
    // same lock.
    EXPECT_EQ(::access(lock_path.c_str(), F_OK), 0);
}

TEST_F(StartupTest, DaemonThatNeverListensTimesOut) {
    auto outcome = connect_or_start_with(socket, 200ms, 10ms, never_listens);
    ASSERT_FALSE(outcome);
    // Timeout and not LockFailed: the lock was free here, and the time ran out waiting for the
    // server.
    EXPECT_EQ(outcome.error().kind(), StartupError::Kind::Timeout);
    EXPECT_GE(outcome.error().elapsed(), 200ms);
}

TEST_F(StartupTest, LauncherFailureIsReported) {
    auto outcome = connect_or_start_with(socket, 1s, 5ms, [](const std::string&) -> ipc::IoResult<void> {
        return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::NotFound, "no such program"));
    });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "zenk startup launcher failed: no such program");
}

TEST(StartupErrorText, PermissionsArePrintedAsFourOctalDigits) {
    // 0100644 is a mode as stat returns it, with the regular file type in front; only the
    // permission part, 0644, is printed.
    EXPECT_EQ(StartupError::insecure_permissions("/x", 0100644).message(),
              "zenk startup refused '/x': permissions 0o0644 grant access beyond the owner");
    EXPECT_EQ(StartupError::timeout(5s, "/x").message(), "zenk startup timed out after 5000ms waiting for '/x' to answer");
}

TEST(StartupDeadlineTest, HugeTimeoutMeansNoDeadline) {
    // Added to the current time, this value would overflow the clock, so it is treated as no limit
    // at all.
    auto d = StartupDeadline::from_timeout(std::chrono::nanoseconds::max());
    EXPECT_FALSE(d.is_elapsed());
    // sleep_for returns how long to sleep and doesn't sleep itself: the full 25ms without a
    // deadline, 0 once the deadline has passed.
    EXPECT_EQ(d.sleep_for(25ms), 25ms);
    auto passed = StartupDeadline::from_timeout(0ns);
    EXPECT_TRUE(passed.is_elapsed());
    EXPECT_EQ(passed.sleep_for(25ms), 0ns);
}

TEST(HiddenDaemonArgs, FollowTheConfigurationSelection) {
    using namespace auto_start;
    struct Case {
        AutoStartConfig config;
        std::vector<std::string> tail;
    };
    // Each file gets a flag of its own, in the order given. The quiet and directory flags follow
    // the selection and are left out when false or unset, so the first row adds nothing.
    for (const auto& c : std::vector<Case>{
             {{NoConfig{}, false, std::nullopt}, {}},
             {{DefaultConfig{}, true, std::nullopt}, {"--config-default", "--config-quiet"}},
             {{ConfigFiles{{"a.conf", "b.conf"}}, false, "/w"},
              {"--config-file", "a.conf", "--config-file", "b.conf", "--config-cwd", "/w"}},
         }) {
        std::vector<std::string> expected{"--__internal-daemon", "/s"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(hidden_daemon_args("/s", c.config), expected);
    }
}

}  // namespace
}  // namespace zenk::client::startup
