/*
 * Starts real programs through ChildCommand and judges the start by what the child prints on its
 * terminal: size, environment, session, signal state, descriptors and program lookup. Failed
 * starts are judged by the error that comes back. Most tests hold the child in a Started, whose
 * destructor ends it even when an assertion leaves the test early. Expected lines end in \r\n
 * because the terminal turns the child's \n into that pair.
 */
#include "zenk/pty/child_command.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pty_test_support.hpp"

namespace zenk::pty {
namespace {

using namespace testing;

// A started child whose output the test reads, killed and reaped at the end.
struct Started {
    SpawnedPty spawned;
    // Runs before the members are destroyed, so the child is ended while the master is still open.
    ~Started() { end_child(spawned.child); }
    int fd() const { return spawned.master.fd(); }
};

Started start(ChildCommand command) {
    auto spawned = std::move(command).spawn();
    if (!spawned) {
        ADD_FAILURE() << spawned.error().message();
        // ADD_FAILURE only records the failure, and without a child there is no Started to return.
        std::abort();
    }
    // Returned as a temporary, this is built directly in the caller's variable. A second object on
    // the way would kill the child in its destructor.
    return Started{std::move(*spawned)};
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    // Neighbouring separators give an empty part, but a separator at the very end does not:
    // "a,,b," becomes "a", "" and "b".
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

// A directory removed with everything in it at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zenk-pty-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string write(const std::string& name, const std::string& content, mode_t mode) const {
        std::string file = path + "/" + name;
        // The unnamed stream is flushed and closed at the end of this statement, so the file is
        // complete before its mode is set and a child runs it.
        std::ofstream(file) << content;
        ::chmod(file.c_str(), mode);
        return file;
    }
};

TEST(ChildCommandTest, ChildSeesItsSizeBeforeWritingAnything) {
    // The size is given as columns, rows, while stty prints rows first: {100, 30} comes out as "30
    // 100".
    auto child = start(std::move(ChildCommand("stty").arg("size").size({100, 30})));
    EXPECT_EQ(read_to_end(child.fd()), "30 100\r\n");
}

TEST(ChildCommandTest, ResizeReachesTheChildAsSigwinch) {
    // The trap is set before "ready" is printed, so a resize after that word cannot be missed. The
    // sleeps are short because the shell runs a trap only after its foreground command has ended.
    auto child = start(std::move(ChildCommand("/bin/sh")
                                     .arg("-c")
                                     .arg("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done")
                                     .size({80, 24})));
    std::string output;
    ASSERT_TRUE(read_until(child.fd(), output, "ready"));
    ASSERT_TRUE(child.spawned.master.resize(132, 43).has_value());
    EXPECT_TRUE(read_until(child.fd(), output, "43 132\r\n")) << output;
}

TEST(ChildCommandTest, ClearedEnvironmentHoldsOnlyThePairsAndTheLastValueWins) {
    auto child = start(std::move(ChildCommand("/usr/bin/env").env_clear().env("ZENK_X", "1").env("ZENK_X", "2")));
    EXPECT_EQ(read_to_end(child.fd()), "ZENK_X=2\r\n");
}

TEST(ChildCommandTest, PairsOverrideTheServersEnvironment) {
    ::setenv("ZENK_PTY_TEST_INHERITED", "from-server", 1);
    ::setenv("ZENK_PTY_TEST_REPLACED", "old", 1);
    auto child = start(std::move(ChildCommand("/usr/bin/env").env("ZENK_PTY_TEST_REPLACED", "new")));
    std::string output = read_to_end(child.fd());
    ::unsetenv("ZENK_PTY_TEST_INHERITED");
    ::unsetenv("ZENK_PTY_TEST_REPLACED");
    EXPECT_NE(output.find("ZENK_PTY_TEST_INHERITED=from-server\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ZENK_PTY_TEST_REPLACED=new\r\n"), std::string::npos) << output;
    // Searching for the new value alone would not notice a duplicate entry that still carries the
    // old one.
    EXPECT_EQ(output.find("ZENK_PTY_TEST_REPLACED=old"), std::string::npos) << output;
}

TEST(ChildCommandTest, ChildLeadsItsSessionWithTheTerminalInFront) {
    auto child = start(ChildCommand("/bin/cat").arg("/proc/self/stat"));
    // The command name stands in parentheses and may itself contain spaces or parentheses, so the
    // split begins two characters after the last ')'. For "12 (cat) S 7 12 12 34816 12", fields[0]
    // is "S", and fields[2], [3] and [5] are "12".
    std::string stat = read_to_end(child.fd());
    // Fields after the command name: state ppid pgrp session tty_nr tpgid.
    auto fields = split(stat.substr(stat.rfind(')') + 2), ' ');
    ASSERT_GE(fields.size(), 6u) << stat;
    const std::string pid = std::to_string(child.spawned.child.pid());
    EXPECT_EQ(fields[2], pid) << "process group";
    EXPECT_EQ(fields[3], pid) << "session";
    EXPECT_NE(fields[4], "0") << "controlling terminal";
    EXPECT_EQ(fields[5], pid) << "foreground group of the terminal";
}

TEST(ChildCommandTest, ChildHasDefaultDispositionsAndNothingBlockedWhateverTheServerDoes) {
    // Ignored signals and the signal mask survive exec, so without a reset the child would take
    // over both from this process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved[6];
    const int ignored[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR2, SIGPIPE};
    for (int i = 0; i < 6; ++i) ::sigaction(ignored[i], &ignore, &saved[i]);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

    // The result is checked only after the mask and the dispositions are restored; an assertion
    // that returned earlier would leave them changed for the tests that follow.
    auto spawned = ChildCommand("/bin/grep").arg("-E").arg("^Sig(Blk|Ign)").arg("/proc/self/status").spawn();

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    for (int i = 0; i < 6; ++i) ::sigaction(ignored[i], &saved[i], nullptr);
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message();
    Started child{std::move(*spawned)};
    // Both values are hexadecimal masks with signal n at bit n-1. An ignored SIGHUP, signal 1,
    // would show as a final 1.
    EXPECT_EQ(read_to_end(child.fd()), "SigBlk:\t0000000000000000\r\nSigIgn:\t0000000000000000\r\n");
}

TEST(ChildCommandTest, ChildHoldsNoDescriptorOfTheMaster) {
    // $$ is the shell's own pid, so the loop lists the shell's descriptors and not those of
    // readlink.
    auto child = start(std::move(
        ChildCommand("/bin/sh").arg("-c").arg("for f in /proc/$$/fd/*; do readlink \"$f\"; done; echo end")));
    std::string output = read_to_end(child.fd());
    // Finding the slave proves that the listing worked, which gives the missing ptmx below its
    // meaning.
    EXPECT_NE(output.find("/dev/pts/"), std::string::npos) << output;
    EXPECT_EQ(output.find("ptmx"), std::string::npos) << output;
}

TEST(ChildCommandTest, ProgramIsLookedUpInTheChildsOwnPath) {
    TempDir dir;
    dir.write("zenk-probe", "#!/bin/sh\necho found \"$0\"\n", 0755);
    // The name exists only in the PATH given to the child, and the useless first entry shows that
    // the search goes on to the next. The script prints its $0, the path under which it was found.
    auto child = start(std::move(ChildCommand("zenk-probe").env_clear().env("PATH", "/nonexistent:" + dir.path)));
    EXPECT_EQ(read_to_end(child.fd()), "found " + dir.path + "/zenk-probe\r\n");
}

TEST(ChildCommandTest, ZerothArgumentReplacesTheProgramName) {
    // With -c and no further operands, the shell's $0 is its argv[0].
    auto child = start(std::move(ChildCommand("/bin/sh").arg0("-zenk-login").arg("-c").arg("echo \"$0\"")));
    EXPECT_EQ(read_to_end(child.fd()), "-zenk-login\r\n");
}

TEST(ChildCommandTest, StartFailuresComeBackWithTheChildsError) {
    TempDir dir;
    std::string not_executable = dir.write("plain-file", "echo no\n", 0644);
    struct Case {
        const char* why;
        ChildCommand command;
        std::string message;
    };
    const std::string missing = "child process operation failed: No such file or directory (os error 2)";
    // The causes differ, from lookup through permission and working directory to an argument that
    // cannot be passed on, but each comes back as kind Spawn. The NUL case gives its length
    // because a plain literal would end at the NUL.
    Case cases[] = {
        {"absolute path that does not exist", ChildCommand("/nonexistent/zenk-program"), missing},
        {"name found in no PATH entry",
         std::move(ChildCommand("zenk-no-such-program").env("PATH", dir.path + ":/nonexistent")), missing},
        {"file without execute permission", ChildCommand(not_executable),
         "child process operation failed: Permission denied (os error 13)"},
        {"working directory that does not exist", std::move(ChildCommand("/bin/true").current_dir("/nonexistent")),
         missing},
        {"interior NUL byte", std::move(ChildCommand("/bin/true").arg(std::string("a\0b", 3))),
         "child process operation failed: nul byte found in provided data"},
    };
    for (auto& c : cases) {
        // spawn is called on an rvalue, which is why the loop takes the cases by non-const
        // reference.
        auto spawned = std::move(c.command).spawn();
        ASSERT_FALSE(spawned.has_value()) << c.why;
        EXPECT_EQ(spawned.error().kind(), PtyError::Kind::Spawn) << c.why;
        EXPECT_EQ(spawned.error().message(), c.message) << c.why;
    }
}

TEST(ChildCommandTest, FailedStartLeavesNoChildBehind) {
    // waitpid(-1) looks at every child of this process, so the check below also relies on earlier
    // tests having reaped theirs.
    auto spawned = ChildCommand("/nonexistent/zenk-program").spawn();
    ASSERT_FALSE(spawned.has_value());
    // The failed child was reaped by the start itself.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildCommandTest, ReadingGivesTheEndOfOutputWhenTheChildSideCloses) {
    auto spawned = ChildCommand("/bin/sh").arg("-c").arg("printf hi").spawn();
    ASSERT_TRUE(spawned.has_value());
    Started child{std::move(*spawned)};
    // Waiting first means that the child is gone before anything is read: the text has to come
    // from what the terminal still holds, followed by the end of output.
    ASSERT_TRUE(wait_for_exit(child.spawned.child).has_value());
    // PtyIo takes over the descriptor it is given, so it gets a clone and the Started keeps its
    // own master.
    auto clone = child.spawned.master.try_clone();
    ASSERT_TRUE(clone.has_value());
    PtyIo io(std::move(*clone));
    std::string output;
    char buffer[64];
    for (;;) {
        auto count = io.read(buffer);
        ASSERT_TRUE(count.has_value()) << count.error().message();
        if (*count == 0) break;
        output.append(buffer, *count);
    }
    EXPECT_EQ(output, "hi");
}

}  // namespace
}  // namespace zenk::pty
