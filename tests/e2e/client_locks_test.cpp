// lock-client, lock-session and lock-server through the real binary: the
// attach client runs the lock command on its terminal (a stub `lock` on the
// test's PATH records each run and exits when the test releases that
// terminal), is marked suspended meanwhile and comes back when it ends.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

// The stub keeps each lock open until the test creates a release file for that terminal, so a test
// decides when each client comes back. Tests pair locked(), which waits for the run and the
// suspended flag, with released(), which ends it.
class ClientLocks : public AttachedClients {
protected:
    void SetUp() override {
        AttachedClients::SetUp();
        const std::string bin = dir() + "/bin";
        std::filesystem::create_directories(bin);
        const std::string stub = bin + "/lock";
        // A run on /dev/pts/3 appends "/dev/pts/3 -np" to the record and waits for the file
        // release-3. It deletes that file on leaving; otherwise the next lock on the same terminal
        // would end at once.
        std::ofstream(stub) << "#!/bin/sh\n"
                               "t=$(tty)\n"
                               "echo \"$t $*\" >> '" + record() + "'\n"
                               "r='" + dir() + "/release-'$(basename \"$t\")\n"
                               "while [ ! -f \"$r\" ]; do sleep 0.05; done\n"
                               "rm -f \"$r\"\n";
        ::chmod(stub.c_str(), 0755);
        // The stub's directory goes first, so it is found before any other lock command on the
        // machine.
        set_env("PATH", bin + ":" + std::string(std::getenv("PATH")));
    }

    std::string record() const { return dir() + "/locks"; }
    // How many times the client's terminal ran the lock command.
    int runs_on(const PtyClient& client) {
        // The record does not exist until the first lock runs; that reads as zero runs.
        const std::string recorded = read_file(record()).value_or("");
        const std::string line = tty_of(client) + " -np\n";
        int count = 0;
        for (std::size_t at = recorded.find(line); at != std::string::npos; at = recorded.find(line, at + 1)) ++count;
        return count;
    }
    ::testing::AssertionResult locked(const PtyClient& client, int runs) {
        if (!wait_until([&] { return runs_on(client) == runs; })) {
            return ::testing::AssertionFailure() << "lock ran " << runs_on(client) << " times on " << tty_of(client)
                                                 << ", not " << runs;
        }
        return becomes(client, "#{client_flags}", "attached,suspended");
    }
    // Ends the lock command on the client's terminal; the client comes back.
    ::testing::AssertionResult released(const PtyClient& client) {
        // The file's existence is the whole signal. Its name ends in the last part of the
        // terminal's path, matching the stub's basename.
        std::ofstream(dir() + "/release-" + std::filesystem::path(tty_of(client)).filename().string()) << "";
        return becomes(client, "#{client_flags}", "attached,focused");
    }
};

TEST_F(ClientLocks, LockSessionLocksEveryClientUntilItsLockCommandEnds) {
    new_session("s");
    PtyClient& first = attach("s");
    PtyClient& second = attach("s");
    auto done = run({"lock-session", "-t", "s"});
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_TRUE(locked(first, 1));
    EXPECT_TRUE(locked(second, 1));

    EXPECT_TRUE(released(first));
    // The flags show only the server's view; this checks that the terminal itself has the session
    // on screen again.
    EXPECT_TRUE(first.wait_for([&] { return first.alternate_screen() && shows_session(first, "s"); }))
        << "back on the attachment's screen: " << first.screen_text();
    // Releasing one terminal must not wake the other.
    EXPECT_TRUE(value_of(second, "#{client_flags}") == "attached,suspended");
    EXPECT_TRUE(released(second));
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());
}

TEST_F(ClientLocks, LockClientTargets) {
    new_session("s");
    PtyClient& client = attach("s");
    const std::string tty = tty_of(client);
    ASSERT_TRUE(tty.starts_with("/dev/")) << tty;
    int runs = 0;
    // The same client is named three ways: the path without its five-character "/dev/", the full
    // path, and its process id with a trailing colon. Each round releases it, so the next lock
    // starts from an unlocked client.
    for (const std::string& target : {tty.substr(5), tty, std::to_string(client.pid()) + ":"}) {
        auto done = run({"lock-client", "-t", target});
        EXPECT_EQ(done.exit_code, 0) << target << ": " << done.err;
        EXPECT_TRUE(locked(client, ++runs)) << target;
        EXPECT_TRUE(released(client)) << target;
    }
    // Without -t, from a shell that is no client: the only attached client.
    EXPECT_EQ(run({"lock-client"}).exit_code, 0);
    EXPECT_TRUE(locked(client, ++runs));
    EXPECT_TRUE(released(client));

    // A numeric target that matches no client has its own message, unlike a word such as nosuch.
    EXPECT_EQ(run({"lock-client", "-t", "99999"}).err, "server error: lock-client client 99999 is not attached\n");
    EXPECT_EQ(run({"lock-client", "-t", "nosuch"}).err, "server error: can't find client: nosuch\n");
    EXPECT_EQ(run({"lock-session", "-t", "nope"}).exit_code, 1);
}

TEST_F(ClientLocks, LockServerAndErrorsWithoutClients) {
    new_session("a");
    // With nobody attached lock-client fails, while lock-server succeeds with nothing to do.
    EXPECT_EQ(run({"lock-client"}).err, "server error: lock-client requires an attached client\n");
    EXPECT_EQ(run({"lock-server"}).exit_code, 0) << "nobody to lock";

    new_session("b");
    // The clients sit in different sessions, which shows that lock-server is not limited to one.
    PtyClient& on_b = attach("b");
    PtyClient& on_a = attach("a");
    EXPECT_EQ(run({"lock-server"}).exit_code, 0);
    EXPECT_TRUE(locked(on_b, 1));
    EXPECT_TRUE(locked(on_a, 1));
    EXPECT_EQ(run({"lock-server"}).exit_code, 0) << "locked clients are left alone";
    EXPECT_TRUE(released(on_a));
    EXPECT_TRUE(released(on_b));
    // Counting again after the release shows that the second lock-server did not start another run
    // once the first had ended.
    EXPECT_EQ(runs_on(on_a), 1);
    EXPECT_EQ(runs_on(on_b), 1);
}

}  // namespace
}  // namespace zenk::e2e
