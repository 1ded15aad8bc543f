/*
 * Checks how a terminal child's profile is composed: its environment, shell and working directory.
 * The fixture tests fill an environment store and an option store, build a profile for a pane or
 * for run-shell, and compare the result with the server's own environment plus the expected
 * layers. Later layers replace earlier ones, so many tests give one variable several competing
 * values and look at which survives. The remaining tests call the building blocks directly:
 * directory choice, password database parsing, shell choice, shell invocation and window naming.
 * EnvOverride changes the environment of the test process itself, which the composition reads.
 */
#include "zenk/server/pane_terminals/terminal_profile.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "profile_test_support.hpp"
#include "session_names.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/server/pane_terminals/process_environment.hpp"

namespace zenk::server {
namespace {

using core::ProcessEnvironment;
using proto::OptionName;
using proto::SetOptionMode;
using testing::EnvOverride;
using testing::shell_text;
using testing::TempDir;

using session_names::sname;

// Each test gets its own empty stores and temporary directory, so options and variables set in one
// do not reach another.
struct ProfileFixture : ::testing::Test {
    core::EnvironmentStore environment;
    core::options::OptionStore options;
    TempDir dir;

    // Returns void because ASSERT_TRUE leaves the function with a plain return. A failure here
    // ends this helper and is recorded, but the calling test runs on.
    void set_option(const proto::ScopeSelector& scope, OptionName option, const char* value) {
        ASSERT_TRUE(options.set(scope, option, value, SetOptionMode::Replace).has_value());
    }

    // Builds the profile of pane 7 in session 3, named "work"; these ids reappear in the expected
    // values as "%7" and as the ",3" that ends ZENK.
    proto::Result<TerminalProfile> pane_profile(std::optional<std::vector<std::string>> assignments = std::nullopt,
                                                std::optional<std::string> directory = std::nullopt) {
        // Without a directory from the caller the fixture's own one is requested, so PWD has a
        // known value.
        if (!directory) directory = dir.path;
        return TerminalProfile::for_session(environment, options, sname("work"), proto::SessionId{3},
                                            "/tmp/zenk-501/default", assignments, proto::PaneId{7}, directory);
    }
};

TEST_F(ProfileFixture, PaneEnvironmentIsTheServersWithTheStoreAndThePaneVariables) {
    EnvOverride env;
    // TERM gets a value that must be replaced, and ZENK_FROM_SERVER one that must pass through
    // unchanged.
    env.set("SHELL", "/bin/zenk-test-shell").set("TERM", "dumb").set("ZENK_FROM_SERVER", "kept");
    environment.set({proto::ScopeSelector::Global{}}, "ZENK_GLOBAL", "g");
    environment.set({sname("work")}, "ZENK_SESSION", "s");
    // Belongs to another session, so the whole-map comparison below fails if it leaks into this
    // pane.
    environment.set({sname("other")}, "ZENK_OTHER", "o");

    auto profile = pane_profile();
    ASSERT_TRUE(profile.has_value()) << profile.error().message();

    // Taken after the overrides, so it already holds ZENK_FROM_SERVER and SHELL. Comparing
    // complete maps also catches variables that should not be there, which single lookups would
    // miss.
    ProcessEnvironment expected = current_process_environment();
    expected["ZENK_GLOBAL"] = "g";
    expected["ZENK_SESSION"] = "s";
    expected["TERM"] = "screen-256color";
    expected["TERM_PROGRAM"] = "zenk";
    expected["TERM_PROGRAM_VERSION"] = "0.2.0";
    // ZENK joins the socket path, the server's process id and the session id with commas.
    expected["ZENK"] = "/tmp/zenk-501/default," + std::to_string(::getpid()) + ",3";
    expected["SHELL"] = "/bin/zenk-test-shell";
    expected["ZENK_PANE"] = "%7";
    expected["PWD"] = dir.path;
    EXPECT_EQ(profile->environment, expected);
    EXPECT_EQ(profile->shell, "/bin/zenk-test-shell");
    EXPECT_EQ(profile->working_directory, dir.path);
}

TEST_F(ProfileFixture, DefaultTerminalOfTheSessionGivesTerm) {
    // Set globally, yet it reaches a pane of "work", because the session has no value of its own.
    set_option({proto::ScopeSelector::Global{}}, OptionName::DefaultTerminal, "screen");
    auto profile = pane_profile();
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->environment.at("TERM"), "screen");
}

TEST_F(ProfileFixture, AssignmentsOverrideTheTerminalVariablesButNotTheLastThree) {
    EnvOverride env;
    // With SHELL gone from the server's environment and no default-shell set, the assigned SHELL
    // is what decides the shell.
    env.set("SHELL", std::nullopt);
    // TERM and ZENK are written before the assignments and so can be replaced. SHELL, ZENK_PANE
    // and PWD are written after them: "PWD=/x" and "ZENK_PANE=%99" are lost, while SHELL ends up
    // as the shell that was chosen, here the assigned one.
    auto profile = pane_profile(std::vector<std::string>{"TERM=xterm", "ZENK=mine", "SHELL=/bin/zsh",
                                                         "PWD=/x", "ZENK_PANE=%99", "A=b=c", "EMPTY="});
    ASSERT_TRUE(profile.has_value()) << profile.error().message();
    const auto& env_map = profile->environment;
    EXPECT_EQ(env_map.at("TERM"), "xterm");
    EXPECT_EQ(env_map.at("ZENK"), "mine");
    EXPECT_EQ(profile->shell, "/bin/zsh") << "an assigned SHELL takes part in the shell choice";
    EXPECT_EQ(env_map.at("SHELL"), "/bin/zsh");
    EXPECT_EQ(env_map.at("PWD"), dir.path);
    EXPECT_EQ(env_map.at("ZENK_PANE"), "%7");
    // The name ends at the first equals sign, so "A=b=c" assigns "b=c" to A.
    EXPECT_EQ(env_map.at("A"), "b=c");
    EXPECT_EQ(env_map.at("EMPTY"), "");
}

TEST_F(ProfileFixture, DefaultShellOptionWinsOverShellVariable) {
    set_option({sname("work")}, OptionName::DefaultShell, "/opt/zenk/fish");
    auto profile = pane_profile(std::vector<std::string>{"SHELL=/bin/zsh"});
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->shell, "/opt/zenk/fish");
    // The child's SHELL follows the chosen shell, not the assignment, so the variable and the
    // program that runs agree.
    EXPECT_EQ(profile->environment.at("SHELL"), "/opt/zenk/fish");
}

TEST_F(ProfileFixture, BadAssignmentsFailTheComposition) {
    struct Case {
        std::vector<std::string> assignments;
        const char* message;
    };
    // One bad entry fails the whole profile, even after a good one such as "OK=1". The message
    // quotes an entry that lacks an equals sign; an empty name has its own message.
    const Case cases[] = {
        {{"OK=1", "FOO"}, "server error: environment assignment must be NAME=VALUE: FOO"},
        {{"=x"}, "server error: environment assignment name must not be empty"},
    };
    for (const auto& c : cases) {
        auto profile = pane_profile(c.assignments);
        ASSERT_FALSE(profile.has_value());
        EXPECT_EQ(profile.error().message(), c.message);
    }
}

TEST_F(ProfileFixture, LaterAssignmentOfTheSameNameWins) {
    auto parsed = parse_environment_assignments(std::vector<std::string>{"A=1", "A=2"});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, (ProcessEnvironment{{"A", "2"}}));
}

TEST_F(ProfileFixture, RunShellProfileMarksTheSessionAndTerminalAsAsked) {
    EnvOverride env;
    // TERM_PROGRAM is removed from the server's environment so that finding it in a profile proves
    // the composition added it.
    env.set("TERM", "dumb").set("TERM_PROGRAM", std::nullopt);
    struct Case {
        const char* why;
        std::optional<proto::SessionName> session_name;
        std::optional<proto::SessionId> session_id;
        bool terminal;
        const char* zenk_session_field;
        const char* term;
    };
    // The session field is -1 without a session, and an id above the 32-bit signed range is
    // capped: 4294967295 becomes 2147483647. Without a terminal the child keeps the server's TERM,
    // "dumb", even when it belongs to a session; with one it gets the terminal variables as a pane
    // does.
    const Case cases[] = {
        {"outside any session", std::nullopt, std::nullopt, false, "-1", "dumb"},
        {"session id beyond 32-bit signed", sname("work"), proto::SessionId{4294967295u}, false, "2147483647", "dumb"},
        {"terminal child of a session", sname("work"), proto::SessionId{3}, true, "3", "screen-256color"},
    };
    for (const auto& c : cases) {
        auto profile = TerminalProfile::for_run_shell(environment, options, c.session_name, c.session_id,
                                                      "/tmp/zenk-501/default", c.terminal, dir.path);
        ASSERT_TRUE(profile.has_value()) << c.why;
        const auto& env_map = profile->environment;
        EXPECT_EQ(env_map.at("ZENK"), "/tmp/zenk-501/default," + std::to_string(::getpid()) + "," + c.zenk_session_field)
            << c.why;
        EXPECT_EQ(env_map.at("TERM"), c.term) << c.why;
        EXPECT_EQ(env_map.contains("TERM_PROGRAM"), c.terminal) << c.why;
        // A run-shell child belongs to no pane, so there is no pane id to give it, with or without
        // a terminal.
        EXPECT_FALSE(env_map.contains("ZENK_PANE")) << c.why;
        EXPECT_EQ(env_map.at("PWD"), dir.path) << c.why;
    }
}

TEST_F(ProfileFixture, GlobalDefaultShellReachesChildrenOutsideSessions) {
    set_option({proto::ScopeSelector::Global{}}, OptionName::DefaultShell, "/opt/zenk/global-shell");
    // There is no session name to look up here, so the shell has to come from the global scope.
    auto profile = TerminalProfile::for_run_shell(environment, options, std::nullopt, std::nullopt, "/s", false,
                                                  dir.path);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->shell, "/opt/zenk/global-shell");
}

TEST_F(ProfileFixture, PaneZenkCarriesTheWholeSessionId) {
    // The same id that run-shell caps at 2147483647 is written in full for a pane, so the two
    // forms must not share one conversion.
    auto profile = TerminalProfile::for_session(environment, options, sname("work"), proto::SessionId{4294967295u},
                                                "/s", std::nullopt, proto::PaneId{1}, dir.path);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->environment.at("ZENK"), "/s," + std::to_string(::getpid()) + ",4294967295");
}

TEST(WorkingDirectoryTest, FirstExistingCandidateWins) {
    TempDir home, profile_dir;
    std::string link = home.path + "/link";
    ASSERT_EQ(::symlink(profile_dir.path.c_str(), link.c_str()), 0);
    std::string file = home.write("file", "", 0644);
    struct Case {
        const char* why;
        std::optional<std::string> requested;
        std::optional<std::string> userprofile;
        std::optional<std::string> home;
        std::string expected;
    };
    // Candidates are tried in the order request, USERPROFILE, HOME, and finally "/". A candidate
    // must be an existing directory. A symbolic link to one counts and is returned as the link's
    // own path, not its target.
    const Case cases[] = {
        {"requested directory", profile_dir.path, std::nullopt, home.path, profile_dir.path},
        {"symbolic link to a directory", link, std::nullopt, home.path, link},
        {"missing request falls to HOME", "/nonexistent/zenk", std::nullopt, home.path, home.path},
        {"a file is no directory", file, std::nullopt, home.path, home.path},
        {"USERPROFILE before HOME", "/nonexistent/zenk", profile_dir.path, home.path, profile_dir.path},
        {"nothing usable gives the root", "/nonexistent/zenk", std::nullopt, "/nonexistent/home", "/"},
    };
    for (const auto& c : cases) {
        EnvOverride env;
        // Both variables are set or removed for every case, so the values of the machine running
        // the tests cannot decide the result.
        env.set("USERPROFILE", c.userprofile).set("HOME", c.home);
        auto directory = resolve_working_directory(c.requested);
        ASSERT_TRUE(directory.has_value()) << c.why;
        EXPECT_EQ(*directory, c.expected) << c.why;
    }
}

// An absent request differs from an unusable one: it gives the server's current directory and does
// not fall back to HOME.
TEST(WorkingDirectoryTest, NoRequestMeansTheServersDirectory) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    auto directory = resolve_working_directory(std::nullopt);
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(*directory, cwd);
}

TEST(ShellResolutionTest, PasswordDatabaseLines) {
    struct Case {
        const char* why;
        std::string passwd;
        std::optional<std::string> shell;
    };
    // The uid is the third colon-separated field and the shell the seventh. A matching line with
    // an empty shell does not end the search, so "a" passes on to "b" and gives /bin/ksh. "1000x"
    // is no uid, although it starts with the right digits. Invalid UTF-8 anywhere rejects the
    // whole text, even when an earlier line matches.
    const Case cases[] = {
        {"matching line", "root:x:0:0:root:/root:/bin/bash\nme:x:1000:1000::/home/me:/bin/zsh\n", "/bin/zsh"},
        {"carriage return before the line feed", "me:x:1000:1000::/home/me:/bin/zsh\r\n", "/bin/zsh"},
        {"leading plus in the uid", "me:x:+1000:1000::/home/me:/bin/fish", "/bin/fish"},
        {"empty shell passes to the next match", "a:x:1000:1::/:\nb:x:1000:1::/:/bin/ksh\n", "/bin/ksh"},
        {"unparsable uid and short lines are skipped", "a:x:1000x:1::/:/bin/no\nb:x:1000:1\nc:x:1000:1::/:/bin/yes",
         "/bin/yes"},
        {"seventh field ends at the next colon", "me:x:1000:1::/:/bin/sh:extra", "/bin/sh"},
        {"no entry for the uid", "root:x:0:0:root:/root:/bin/bash\n", std::nullopt},
        {"not valid UTF-8", "me:x:1000:1::/:/bin/zsh\n\xff\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_from_password_database(c.passwd, 1000), c.shell) << c.why;
}

TEST(ShellResolutionTest, OptionThenShellVariable) {
    core::options::OptionStore options;
    // The null session leaves the global scope as the source of options. While default-shell is
    // unset, SHELL from the map passed in is used.
    EXPECT_EQ(resolve_shell_path(options, nullptr, {{"SHELL", "/bin/from-env"}}), "/bin/from-env");
    ASSERT_TRUE(options
                    .set({proto::ScopeSelector::Global{}}, OptionName::DefaultShell, "/bin/from-option",
                         SetOptionMode::Replace)
                    .has_value());
    EXPECT_EQ(resolve_shell_path(options, nullptr, {{"SHELL", "/bin/from-env"}}), "/bin/from-option");
}

TEST(ShellSpecTest, FormsOfRunningTheShell) {
    // An interactive child gets a zeroth argument with a leading dash, the usual Unix sign of a
    // login shell. It is made from the file name, so /usr/local/bin/fish becomes "-fish"; "/" has
    // no file name and is used whole.
    auto login = ShellSpec("/usr/local/bin/fish").interactive_child();
    EXPECT_EQ(login.program(), "/usr/local/bin/fish");
    EXPECT_EQ(login.zeroth_arg(), "-fish");
    EXPECT_TRUE(login.arguments().empty());
    EXPECT_EQ(ShellSpec("/").interactive_child().zeroth_arg(), "-/");

    EXPECT_EQ(ShellSpec("/bin/sh").command_plan("echo hi"), (ShellCommandPlan{"/bin/sh", {"-c", "echo hi"}, {}}));
    auto command = ShellSpec("/bin/sh").command_child("echo hi");
    EXPECT_EQ(command.program(), "/bin/sh");
    EXPECT_EQ(command.arguments(), (std::vector<std::string>{"-c", "echo hi"}));
    // A command child leaves the zeroth argument unset, so it is not marked as a login shell.
    EXPECT_FALSE(command.zeroth_arg().has_value());
}

TEST(WindowNameTest, NamesFromTheCommandOrTheShell) {
    TerminalProfile profile{"/", "/usr/local/bin/fish", {{"TERM_PROGRAM", "zenk"}}};
    auto argv = [](std::vector<std::string> args) {
        return proto::ProcessCommand{proto::ProcessCommand::Argv{std::move(args)}};
    };
    struct Case {
        const char* why;
        std::optional<proto::ProcessCommand> command;
        std::optional<std::string> runtime;
    };
    // A shell text is named by the file name of its first word, without leading dashes, and falls
    // back to the shell's name when that yields nothing. U+3000 counts as white space. An empty
    // vector falls back too, but a vector whose program has no file name gives no name at all.
    const Case cases[] = {
        {"interactive shell", std::nullopt, "fish"},
        {"first word of a shell text", shell_text("vim -p a b"), "vim"},
        {"path in a shell text", shell_text("/usr/bin/top"), "top"},
        {"leading dashes removed", shell_text("--login-thing x"), "login-thing"},
        {"white space only", shell_text(" \t\u3000"), "fish"},
        {"first word without a file name", shell_text(".. x"), "fish"},
        {"one-element vector", argv({"/usr/bin/top"}), "top"},
        {"empty vector", argv({}), "fish"},
        {"vector without a file name has no fallback", argv({"/", "x"}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(profile.runtime_window_name(c.command), c.runtime) << c.why;

    // Without a command the automatic name is "zenk" while TERM_PROGRAM has that value; any other
    // value tried here gives way to the shell's name. A command takes precedence over both.
    EXPECT_EQ(profile.automatic_window_name(std::nullopt), "zenk");
    EXPECT_EQ(profile.automatic_window_name(shell_text("vim x")), "vim");
    profile.environment["TERM_PROGRAM"] = "other";
    EXPECT_EQ(profile.automatic_window_name(std::nullopt), "fish");
}

// The name is the last path component, ignoring a trailing slash, with its leading dashes removed.
// If nothing remains there is no name, and a byte that is not UTF-8 becomes U+FFFD.
TEST(WindowNameTest, ShellProgramName) {
    EXPECT_EQ(shell_program_name("/bin/-zsh"), "zsh");
    EXPECT_EQ(shell_program_name("/usr/bin/"), "bin");
    EXPECT_EQ(shell_program_name("/bin/---"), std::nullopt);
    EXPECT_EQ(shell_program_name("/"), std::nullopt);
    EXPECT_EQ(shell_program_name("/bin/b\xffsh"), "b\xEF\xBF\xBDsh");
}

TEST(AttachShellCommandTest, CarriesCommandShellAndDirectory) {
    // The directory holds a byte that is not valid UTF-8. The command carries it as U+FFFD, so its
    // cwd is text for the message and can differ from the real path.
    TerminalProfile profile{"/home/\xffme", "/bin/sh", {}};
    auto command = profile.attach_shell_command("ls -l");
    EXPECT_EQ(command.command, "ls -l");
    EXPECT_EQ(command.shell, "/bin/sh");
    EXPECT_EQ(command.cwd, "/home/\xEF\xBF\xBDme");
}

}  // namespace
}  // namespace zenk::server
