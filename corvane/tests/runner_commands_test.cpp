/*
 * Pins down how runner command lines are built and normalized, how shell words are quoted, how
 * session names are formed, how error messages are classified and how a terminal backend is
 * picked. The plain cases pass literal inputs to free functions. The BackendChoice cases share a
 * fixture that clears two environment variables and points PATH into a temporary directory, so the
 * outcome depends on the scripts and values each case puts there and not on the machine.
 */
#include "corvane/runner/runner_commands.hpp"
#include "corvane/inbox/shell_arg.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::TempDir;
using corvane_test::write_script;
using Words = std::vector<std::string>;

TEST(RunnerCommands, DefaultCommandLines) {
    EXPECT_EQ(default_persistent_runner_command(RunnerKind::Codex, std::nullopt), (Words{"codex", "--no-alt-screen"}));
    // The model name is trimmed before it is used, and a blank one, as in the next case, adds no
    // --model at all.
    EXPECT_EQ(default_persistent_runner_command(RunnerKind::Codex, "  gpt-5 "),
              (Words{"codex", "--no-alt-screen", "--model", "gpt-5"}));
    EXPECT_EQ(default_persistent_runner_command(RunnerKind::Claude, "   "), (Words{"claude"}));
    EXPECT_EQ(default_persistent_runner_command(RunnerKind::Opencode, "m"), (Words{"opencode", "--model", "m"}));
}

TEST(RunnerCommands, NormalizeUserLine) {
    EXPECT_EQ(normalize_runner_command({"codex", "--no-alt-screen", "-m", "x"}),
              (Words{"codex", "--no-alt-screen", "-m", "x"}));
    // The bare word "codex" gains --no-alt-screen right after the program when the flag is
    // missing. A path such as /opt/bin/codex is left as the user wrote it.
    EXPECT_EQ(normalize_runner_command({"codex", "-m", "x"}), (Words{"codex", "--no-alt-screen", "-m", "x"}));
    EXPECT_EQ(normalize_runner_command({"/opt/bin/codex", "-m", "x"}), (Words{"/opt/bin/codex", "-m", "x"}));
    EXPECT_EQ(normalize_runner_command({}), Words{});
}

// A lower-case effort suffix becomes a word of its own: "gpt-5-codex-high" turns into "gpt-5-codex
// high". Blanks around a rewritten prompt go, while " hello ", which is no model command, keeps
// them. "/model -low" ends up with two blanks because the name before the hyphen is empty.
TEST(RunnerCommands, RemoteModelPrompt) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/model gpt-5-codex-high", "/model gpt-5-codex high"},
        {"  /model gpt-5-xhigh  ", "/model gpt-5 xhigh"},
        {"/model gpt-5 high", "/model gpt-5 high"},
        {"/model gpt-5-XHIGH", "/model gpt-5-XHIGH"},
        {"/Model gpt-5-high", "/Model gpt-5-high"},
        {"/model -low", "/model  low"},
        {" hello ", " hello "},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_remote_runner_command(c.in), c.out) << c.in;
}

TEST(RunnerCommands, ShellArg) {
    EXPECT_EQ(shell_arg("abc-1.2/x:y@z_w"), "abc-1.2/x:y@z_w");
    // A shell has no way to escape a quote inside single quotes, so the word is closed, an escaped
    // quote is added and the word is opened again: it's becomes 'it'\''s'.
    EXPECT_EQ(shell_arg("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_arg("a b"), "'a b'");
    EXPECT_EQ(shell_arg(""), "");
    EXPECT_EQ(shell_arg("é"), "'é'");
}

TEST(RunnerCommands, SessionName) {
    std::string a = zenk_session_name("ws", "codex").value();
    EXPECT_EQ(a, zenk_session_name("ws", "codex").value());
    EXPECT_TRUE(a.starts_with("corvane-codex-"));
    EXPECT_EQ(a.size(), std::string("corvane-codex-").size() + 12);
    std::string b = zenk_session_name("ws", "claude").value();
    EXPECT_TRUE(b.starts_with("corvane-claude-"));
    // The prefixes differ already, so just the last 12 characters are compared: the runner name
    // must feed into the tail as well.
    EXPECT_NE(a.substr(a.size() - 12), b.substr(b.size() - 12));
    std::string other = zenk_session_name("ws2", "codex").value();
    EXPECT_NE(a, other) << "another workspace";
    // The name is cleaned before it goes into the prefix: the leading marks and the dot go,
    // letters are lower-cased and the hyphen becomes an underscore. "!!!" leaves nothing, so
    // "runner" takes its place.
    EXPECT_TRUE(zenk_session_name("w", "@~My-Agent.app").value().starts_with("corvane-my_agentapp-"));
    EXPECT_TRUE(zenk_session_name("w", "!!!").value().starts_with("corvane-runner-"));
}

TEST(RunnerCommands, ErrorClassifiers) {
    // The telling words sit in the inner message, and must still be found once context has been
    // added. Case is ignored, but "transport" without "zenk" is not enough.
    EXPECT_TRUE(is_zenk_runtime_unstable_error(Error("zenk transport closed").context("request failed")));
    EXPECT_TRUE(is_zenk_runtime_unstable_error(Error("Zenk: Transport")));
    EXPECT_FALSE(is_zenk_runtime_unstable_error(Error("transport closed")));
    EXPECT_TRUE(is_persistent_runner_exit_error(Error("persistent codex session exited during startup: Error")));
    EXPECT_TRUE(is_persistent_runner_exit_error(Error("persistent runner output channel closed")));
    EXPECT_FALSE(is_persistent_runner_exit_error(Error("runner exited")));
}

class BackendChoice : public ::testing::Test {
protected:
    corvane_test::ScopedEnv env_;

    void SetUp() override {
        env_.unset("ZENK_SDK_DAEMON_BINARY");
        env_.unset("CORVANE_ZENK_BIN");
        // A candidate is judged by its exit status, so these two scripts stand for a working and a
        // broken binary.
        write_script(dir_ / "ok", "exit 0\n");
        write_script(dir_ / "bad", "exit 1\n");
        // The search path holds no zenk unless a case puts one there.
        env_.set("PATH", (dir_ / "bin").c_str());
    }
    TempDir dir_;
};

// Nothing in this fixture could run as zenk, yet Zenk comes back: an explicit choice is not
// probed.
TEST_F(BackendChoice, ExplicitValuesAreNotChecked) {
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Zenk), TerminalBackend::Zenk);
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Pty), TerminalBackend::Pty);
}

TEST_F(BackendChoice, AutoTriesEachSourceInTurn) {
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Auto), TerminalBackend::Pty);
    // This value stays set to the end of the case, so the last step also shows that an unusable
    // first source does not stop the second from being tried.
    env_.set("ZENK_SDK_DAEMON_BINARY", dir_.path().c_str());  // a directory
    env_.set("CORVANE_ZENK_BIN", (dir_ / "bad").c_str());
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Auto), TerminalBackend::Pty);
    env_.set("CORVANE_ZENK_BIN", (" " + (dir_ / "ok").string()).c_str());  // not trimmed
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Auto), TerminalBackend::Pty);
    env_.set("CORVANE_ZENK_BIN", (dir_ / "ok").c_str());
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Auto), TerminalBackend::Zenk);
}

// CORVANE_ZENK_BIN comes first, then ZENK_SDK_DAEMON_BINARY, then plain "zenk". Values are trimmed
// here and a blank one counts as unset, unlike in the Auto probe above, where a leading blank
// spoils the path.
TEST_F(BackendChoice, TheZenkProgramToRun) {
    struct Case {
        const char* corvane_bin;  // nullptr: unset
        const char* daemon_bin;
        const char* program;
    } cases[] = {
        {nullptr, nullptr, "zenk"},
        {" /opt/zenk\t", "/sdk/zenk", "/opt/zenk"},
        {"   ", "/sdk/zenk", "/sdk/zenk"},
        {"", " ", "zenk"},
        {"\xff", nullptr, "zenk"},  // not UTF-8: as if unset
    };
    auto put = [&](const char* name, const char* value) {
        if (value != nullptr) {
            env_.set(name, value);
        } else {
            // All rows run in one process, so a value left over from the row before has to be
            // removed.
            env_.unset(name);
        }
    };
    for (const Case& c : cases) {
        put("CORVANE_ZENK_BIN", c.corvane_bin);
        put("ZENK_SDK_DAEMON_BINARY", c.daemon_bin);
        EXPECT_EQ(zenk_program(), c.program) << (c.corvane_bin ? c.corvane_bin : "unset");
    }
}

// Each script accepts a single flag and fails on anything else, so a Zenk result shows that this
// flag was tried. When both fail, Auto settles for Pty.
TEST_F(BackendChoice, AutoFallsBackToZenkOnThePath) {
    write_script(dir_ / "bin" / "zenk", "[ \"$1\" = --version ] && exit 0\nexit 1\n");
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Auto), TerminalBackend::Zenk);
    // The built zenk answers only the short flag.
    write_script(dir_ / "bin" / "zenk", "[ \"$1\" = -V ] && exit 0\nexit 1\n");
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Auto), TerminalBackend::Zenk);
    write_script(dir_ / "bin" / "zenk", "exit 1\n");
    EXPECT_EQ(resolve_persistent_terminal_backend(TerminalBackend::Auto), TerminalBackend::Pty);
}

}  // namespace
}  // namespace corvane::inbox
