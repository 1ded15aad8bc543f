#include "zenk/os/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

namespace zenk::os {
namespace {

// A child running `sleep` with a chosen environment and working directory,
// its standard input on /dev/null; killed and reaped when the test ends.
class SleepingChild {
public:
    SleepingChild(std::vector<std::string> env, const std::string& cwd, std::string program = "/bin/sleep",
                  std::string argv0 = "sleep") {
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char seconds[] = "30";
        char* argv[] = {argv0.data(), seconds, nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
    }
    ~SleepingChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }
    pid_t pid() const { return pid_; }
    void reap() {
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The child has finished execve once /proc shows the new program and its
// environment (the kernel switches the executable before it lays out the
// new environment).
void wait_for_exec(pid_t pid, std::string_view name = "sleep") {
    auto environ_bytes = [pid] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (int i = 0; i < 2000 && (process::command_name(pid) != name || environ_bytes().empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(ProcessInspection, ReadsAnotherProcess) {
    char dir_template[] = "/tmp/zenk-os-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    {
        SleepingChild child({"A=1", "B=x=y", "A=2"}, dir);
        wait_for_exec(child.pid());
        EXPECT_EQ(process::command_name(child.pid()), "sleep");
        EXPECT_EQ(process::environment(child.pid()), (Environment{{"A", "2"}, {"B", "x=y"}}));
        EXPECT_EQ(process::current_path(child.pid()), dir);
        EXPECT_EQ(process::fd_path(child.pid(), 0), "/dev/null");
        EXPECT_EQ(process::fd_path(child.pid(), 99), std::nullopt);
        EXPECT_TRUE(process::is_live(child.pid()));

        ::kill(child.pid(), SIGKILL);
        // Dead but not reaped: a zombie is not live although its id exists.
        for (int i = 0; i < 500 && process::is_live(child.pid()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(process::is_live(child.pid()));
        pid_t gone = child.pid();
        child.reap();
        EXPECT_FALSE(process::is_live(gone));
        EXPECT_EQ(process::environment(gone), std::nullopt);
    }
    ::rmdir(dir.c_str());
}

TEST(ProcessInspection, AnEntryWithoutEqualsSignSpoilsTheEnvironment) {
    SleepingChild child({"A=1", "NOEQ"}, "/");
    wait_for_exec(child.pid());
    EXPECT_EQ(process::environment(child.pid()), std::nullopt);
}

TEST(ProcessInspection, NegativeIdsHaveNoValue) {
    EXPECT_EQ(process::environment(-1), std::nullopt);
    EXPECT_EQ(process::command_name(-1), std::nullopt);
    EXPECT_EQ(process::current_path(-1), std::nullopt);
    EXPECT_EQ(process::fd_path(-1, 0), std::nullopt);
    EXPECT_EQ(process::fd_path(::getpid(), -1), std::nullopt);
    EXPECT_FALSE(process::is_live(-1));
}

// The name a program was started under, not the file a link leads to; a
// name longer than the kernel keeps comes back whole.
TEST(ProcessInspection, CommandNameIsTheNameStartedUnder) {
    char dir_template[] = "/tmp/zenk-os-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    struct Case {
        std::string link;
        std::string argv0;
        std::string expected;
    };
    const Case cases[] = {
        {"nap", "nap", "nap"},                                          // a link to sleep keeps its own name
        {"a-rather-long-program-name", "a-rather-long-program-name", "a-rather-long-program-name"},
        {"another-long-program-name", "renamed", "another-long-pr"},  // first word unrelated: the cut name
    };
    for (const auto& c : cases) {
        std::string link = dir + "/" + c.link;
        ASSERT_EQ(::symlink("/bin/sleep", link.c_str()), 0);
        SleepingChild child({"A=1"}, dir, link, c.argv0);
        wait_for_exec(child.pid(), c.expected);
        EXPECT_EQ(process::command_name(child.pid()), c.expected) << c.link;
        ::unlink(link.c_str());
    }
    ::rmdir(dir.c_str());
}

TEST(ProcessInspection, ParsesEnvironBytes) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::optional<Environment> expected;
    };
    const Case cases[] = {
        {""s, Environment{}},
        {"A=1\0B=\0"s, Environment{{"A", "1"}, {"B", ""}}},
        {"A=1\0\0B=2\0"s, Environment{{"A", "1"}}},  // an empty entry ends the list
        {"A=1\0A=2\0"s, Environment{{"A", "2"}}},    // later duplicates win
        {"A=1\0B"s, std::nullopt},                    // unterminated entry
        {"A=1\0B\0"s, std::nullopt},                  // no "="
        {"A=\xff\0"s, std::nullopt},                  // not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(process::parse_environ(c.bytes), c.expected);
    }
}

TEST(ProcessInspection, ExecutableNameDropsLeadingHyphens) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"/bin/bash", "bash"}, {"-bash", "bash"}, {"/usr/bin/--zsh", "zsh"}, {"/usr/bin/", "bin"},
        {"---", std::nullopt}, {"", std::nullopt}, {"/", std::nullopt}, {"/a/..", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(process::executable_name(c.path), c.name) << c.path;
    }
}

TEST(ProcessInspection, ForegroundGroupNeedsATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(process::foreground_pid(fds[0]), std::nullopt);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace zenk::os
