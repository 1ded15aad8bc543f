/*
 * Starts real programs on pseudo-terminals and checks what they receive: environment, directory,
 * window size and argument vector, plus the errors of starts that fail. The fixture composes a
 * terminal profile from stores it owns, a test may alter its copy, and spawn_pane_process takes
 * that profile with an optional command. Without a command the profile's shell runs interactively.
 * Output is read from the master side, except that the login shell test reads /proc.
 */
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "profile_test_support.hpp"
#include "zenk/core/options/option_store.hpp"
#include "panes/process_environment.hpp"
#include "panes/terminal_profile.hpp"

namespace zenk::server {
namespace {

using testing::read_to_end;
using namespace std::chrono_literals;
using testing::TempDir;

using testing::shell_text;
proto::ProcessCommand argv(std::vector<std::string> args) { return {proto::ProcessCommand::Argv{std::move(args)}}; }

// Runs a pane program to its end and gives its output.
std::string run_pane(const TerminalProfile& profile, const std::optional<proto::ProcessCommand>& command,
                     std::uint16_t cols = 80, std::uint16_t rows = 24) {
    auto spawned = spawn_pane_process(cols, rows, profile, command);
    if (!spawned) {
        ADD_FAILURE() << spawned.error().message();
        return {};
    }
    // Reading stops when the child side closes or after the helper's default limit of 5 seconds. A
    // program may still be running at that point, so it is killed first to keep waitpid from
    // blocking.
    std::string output = read_to_end(spawned->master.fd());
    ::kill(spawned->child.pid(), SIGKILL);
    int status = 0;
    ::waitpid(spawned->child.pid(), &status, 0);
    return output;
}

struct PaneProcessFixture : ::testing::Test {
    TempDir dir;
    core::EnvironmentStore environment;
    core::options::OptionStore options;

    TerminalProfile profile() {
        auto composed = TerminalProfile::for_session(environment, options, *proto::SessionName::make("work"),
                                                     proto::SessionId{3}, "/tmp/zenk-test/default", std::nullopt,
                                                     proto::PaneId{7}, dir.path);
        EXPECT_TRUE(composed.has_value());
        return *composed;
    }
};

TEST_F(PaneProcessFixture, ChildSeesExactlyTheProfilesEnvironment) {
    TerminalProfile pane = profile();
    // With -0 each entry ends in a NUL, so the terminal adds no carriage returns between entries
    // and the block can be parsed as it is. Comparing for equality also catches variables that
    // leak in from the test process.
    std::string output = run_pane(pane, argv({"/usr/bin/env", "-0"}));
    EXPECT_EQ(parse_environment_block(output), pane.environment);
    for (const char* name : {"TERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "ZENK", "ZENK_PANE", "SHELL", "PWD"}) {
        EXPECT_TRUE(pane.environment.contains(name)) << name;
    }
}

TEST_F(PaneProcessFixture, ShellTextRunsInTheDirectoryAtTheSize) {
    // stty prints rows before columns, so 100 columns by 30 rows reads back as "30 100". The
    // "\r\n" endings come from the terminal's output processing.
    std::string output = run_pane(profile(), shell_text("pwd; stty size"), 100, 30);
    EXPECT_EQ(output, dir.path + "\r\n30 100\r\n");
}

TEST_F(PaneProcessFixture, InteractiveShellIsALoginShell) {
    TerminalProfile pane = profile();
    pane.shell = dir.path + "/zenk-shell";
    // cat waits for terminal input, so the process stays alive while its argument vector is
    // inspected, and the link gives it a recognisable name.
    ASSERT_EQ(::symlink("/bin/cat", pane.shell.c_str()), 0);
    auto spawned = spawn_pane_process(80, 24, pane, std::nullopt);
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message();
    // The argument vector as the running program has it.
    const std::string cmdline_path = "/proc/" + std::to_string(spawned->child.pid()) + "/cmdline";
    std::string cmdline;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The leading dash marks a login shell. The kernel ends each argument with a NUL, so the 11
    // characters of "-zenk-shell" make 12 bytes; the explicit length keeps that NUL in the string.
    while (cmdline != std::string("-zenk-shell\0", 12) && std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(cmdline_path);
        cmdline.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        std::this_thread::sleep_for(5ms);
    }
    ::kill(spawned->child.pid(), SIGKILL);
    ::waitpid(spawned->child.pid(), nullptr, 0);
    EXPECT_EQ(cmdline, std::string("-zenk-shell\0", 12));
}

TEST_F(PaneProcessFixture, EmptyCommandsAreRefused) {
    // A vector counts as empty when its program name is empty, even if further arguments such as
    // "x" follow.
    for (const auto& command : {shell_text(""), argv({}), argv({"", "x"})}) {
        auto spawned = spawn_pane_process(80, 24, profile(), command);
        ASSERT_FALSE(spawned.has_value());
        EXPECT_EQ(spawned.error(), proto::ZenkError::empty_process_command());
        EXPECT_EQ(spawned.error().message(), "process command must not be empty");
    }
}

TEST_F(PaneProcessFixture, StartFailuresNameThePaneShell) {
    TerminalProfile missing_shell = profile();
    missing_shell.shell = "/nonexistent/zenk-shell";
    // All three cases share this text: a vector's missing program is also reported as the pane
    // shell.
    const std::string missing =
        "failed to spawn pane shell: child process operation failed: No such file or directory (os error 2)";
    struct Case {
        const char* why;
        TerminalProfile profile;
        std::optional<proto::ProcessCommand> command;
    };
    const Case cases[] = {
        {"missing interactive shell", missing_shell, std::nullopt},
        {"missing shell for a shell text", missing_shell, shell_text("true")},
        {"missing program of a vector", profile(), argv({"zenk-no-such-program"})},
    };
    for (const auto& c : cases) {
        auto spawned = spawn_pane_process(80, 24, c.profile, c.command);
        ASSERT_FALSE(spawned.has_value()) << c.why;
        EXPECT_EQ(spawned.error().kind(), proto::ZenkError::Kind::SpawnFailed) << c.why;
        EXPECT_EQ(spawned.error().message(), missing) << c.why;
    }
}

}  // namespace
}  // namespace zenk::server
