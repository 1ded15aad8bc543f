// Configuration files and source-file through the real binaries: the
// start-up load of the default files and of files named with -f, with its
// errors answered to the first command; `zenk source-file` and the commands
// the command line hands to the server as text.
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

class SourceFiles : public ZenkTest {
protected:
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = dir() + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string sessions() { return run({"list-sessions", "-F", "#{session_name}"}).out; }
    std::string buffer(const std::string& name) { return run({"show-buffer", "-b", name}).out; }
};

TEST_F(SourceFiles, TheDefaultFilesLoadWhenTheServerStarts) {
    write(".zenk.conf", "new-session -d -s fromconf\n");
    set_env("XDG_CONFIG_HOME", dir() + "/xdg");
    write("xdg/zenk/zenk.conf", "rename-session -t fromconf renamed\n");
    const RunResult first = run({"new-session", "-d", "-s", "a"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(sessions(), "a\nrenamed\n");
}

// Window and server options set with -g alone, as configs write them,
// take their own global level.
TEST_F(SourceFiles, GlobalWindowAndServerOptionsOfAConfigTakeEffect) {
    write(".zenk.conf",
          "set -g mode-keys vi\nset -g pane-border-style fg=red\nset -g default-terminal screen-256color\n");
    const RunResult first = run({"new-session", "-d", "-s", "a"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(run({"show-options", "-gwv", "mode-keys"}).out, "vi\n");
    EXPECT_EQ(run({"show-options", "-gwv", "pane-border-style"}).out, "fg=red\n");
    EXPECT_EQ(run({"show-options", "-v", "-t", "a:0", "mode-keys"}).out, "vi\n");
    EXPECT_EQ(run({"show-options", "-sv", "default-terminal"}).out, "screen-256color\n");
    EXPECT_EQ(run({"set-option", "-g", "escape-time", "10"}).exit_code, 0);
    EXPECT_EQ(run({"show-options", "-sv", "escape-time"}).out, "10\n");
}

// A configuration loads before any session exists; its formats still see
// what it set with -g: a user option, a session option, a window option.
TEST_F(SourceFiles, FormatsOfAConfigSeeItsGlobalOptions) {
    write("theme.conf", "set -g @sourced yes\n");
    write(".zenk.conf",
          "set -g @theme dark\nset -g mouse on\nset -g mode-keys vi\n"
          "if -F '#{==:#{@theme},dark}' 'set -g @user yes' 'set -g @user no'\n"
          "if -F '#{mouse}' 'set -g @session yes' 'set -g @session no'\n"
          "if -F '#{==:#{mode-keys},vi}' 'set -g @window yes' 'set -g @window no'\n"
          "set -g @file theme\n"
          "source-file -F '" + dir() + "/#{@file}.conf'\n");
    const RunResult first = run({"new-session", "-d", "-s", "a"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    for (const char* name : {"@user", "@session", "@window", "@sourced"}) {
        EXPECT_EQ(run({"show-options", "-gv", name}).out, "yes\n") << name;
    }
}

// A line that fails, and a configuration that sources itself twice: within
// the nesting limit it would run 2^50 commands, but the files one load
// opens are counted, and the load ends at the limit with an error that
// names the file and the limit.
TEST_F(SourceFiles, AnErrorOfTheDefaultFilesAnswersTheFirstCommandOnly) {
    const std::string conf = dir() + "/.zenk.conf";
    const struct {
        std::string content;
        std::string error;
    } cases[] = {
        {"bogus-command\n", conf + ": unknown command: bogus-command"},
        {"set -g @n x\nsource-file " + conf + "\nsource-file " + conf + "\n",
         conf + ": too many files in one load (limit 1000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        write(".zenk.conf", c.content);
        const RunResult first = run({"new-session", "-d", "-s", "a"});
        EXPECT_EQ(first.exit_code, 1);
        EXPECT_EQ(first.err, "server error: " + c.error + "\n");
        const RunResult next = run({"new-session", "-d", "-s", "b"});
        EXPECT_EQ(next.exit_code, 0) << next.err;
        EXPECT_EQ(sessions(), "b\n");
        ASSERT_EQ(run({"kill-server"}).exit_code, 0);
    }
}

TEST_F(SourceFiles, NamedFilesLoadInTheirOrder) {
    const std::string one = write("one.conf", "new-session -d -s one\n");
    const std::string two = write("two.conf", "rename-session -t one two\n");
    const RunResult first = run({"-f", one, "-f", two, "new-session", "-d", "-s", "c"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(sessions(), "c\ntwo\n");
}

TEST_F(SourceFiles, ErrorsOfNamedFilesAreReportedAsOne) {
    const std::string bad = write("bad.conf", "bogus-command\n");
    const std::string good = write("good.conf", "new-session -d -s good\n");
    const RunResult first =
        run({"-f", bad, "-f", dir() + "/missing.conf", "-f", good, "new-session", "-d", "-s", "c"});
    EXPECT_EQ(first.exit_code, 1);
    EXPECT_EQ(first.err, "server error: " + bad + ": unknown command: bogus-command\n" + dir() +
                             "/missing.conf: No such file or directory\n");
    EXPECT_EQ(run({"new-session", "-d", "-s", "d"}).exit_code, 0);
    EXPECT_EQ(sessions(), "d\ngood\n");
}

TEST_F(SourceFiles, SourceFileCommands) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "a"}).exit_code, 0);
    write("sub/rel.conf", "set-buffer -b rel yes\n");
    write("g/b.conf", "set-buffer -a -b order b\n");
    write("g/a.conf", "set-buffer -a -b order a\n");
    write("bom.conf", "\xEF\xBB\xBFset-buffer -b bom ok\n");
    write("f.conf", "source-file -F '#{current_file}.local'\n");
    write("f.conf.local", "set-buffer -b local ran\n");
    const std::string self = write("self.conf", "set-buffer -a -b depth x\nsource-file " + dir() + "/self.conf\n");
    const std::string twice = dir() + "/twice.conf";
    write("twice.conf", "source-file " + twice + "\nsource-file " + twice + "\n");
    const std::string bad = write("bad.conf", "bogus-command\n");
    const std::string good = write("good.conf", "set-buffer -b good yes\n");
    ASSERT_EQ(::mkfifo((dir() + "/fifo").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        std::string stdin_bytes;
        int exit_code;
        std::string out;
        std::string err;
    } cases[] = {
        {{"source-file", "-q", dir() + "/nothing*.conf"}, "", 0, "", ""},
        {{"source-file", "nothing.conf"}, "", 1, "", "nothing.conf: No such file or directory\n"},
        {{"source-file", dir() + "/g/*.conf"}, "", 0, "", ""},
        {{"source-file", dir() + "/bom.conf"}, "", 0, "", ""},
        {{"source-file", dir() + "/f.conf"}, "", 0, "", ""},
        {{"source-file", "-"}, "set-buffer -b stdin in\n", 0, "", ""},
        {{"source-file", "-n", "-v", dir() + "/g/*.conf"}, "", 0,
         "set-buffer -a -b order a\nset-buffer -a -b order b\n", ""},
        {{"source-file", self}, "", 1, "", "server error: too many nested files\n"},
        {{"source-file", twice}, "", 1, "", "server error: " + twice + ": too many files in one load (limit 1000)\n"},
        {{"source-file", bad, good}, "", 1, "", "server error: " + bad + ": unknown command: bogus-command\n"},
        {{"source-file", bad, "nothing.conf"}, "", 1, "",
         "server error: " + bad + ": unknown command: bogus-command\nnothing.conf: No such file or directory\n"},
        {{"source-file", "/dev/null"}, "", 0, "", ""},
        {{"source-file", "/dev/zero"}, "", 1, "", "server error: /dev/zero: not a regular file\n"},
        {{"source-file", dir() + "/fifo"}, "", 1, "", "server error: " + dir() + "/fifo: not a regular file\n"},
        {{"display-message", "-p", "#{session_name}"}, "", 0, "a\n", ""},
        {{"show-prompt-history", "-T", "target"}, "", 0, "History for target:\n\n\n", ""},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.stdin_bytes = c.stdin_bytes;
        const RunResult result = run(c.args, options);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args.back() << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
    }
    // A relative path is the command line's, not the server's.
    const RunResult relative = run_program(
        "/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" source-file rel.conf", dir() + "/sub", zenk_binary()});
    EXPECT_EQ(relative.exit_code, 0) << relative.err;
    EXPECT_EQ(buffer("rel"), "yes");
    EXPECT_EQ(buffer("order"), "ab");  // once, in path order; -n ran nothing
    EXPECT_EQ(buffer("bom"), "ok");
    EXPECT_EQ(buffer("local"), "ran");
    EXPECT_EQ(buffer("stdin"), "in");
    EXPECT_EQ(buffer("depth"), std::string(50, 'x'));
    EXPECT_EQ(buffer("good"), "yes");
}

// A file that sources itself twice, with many commands in each, runs for a
// long while before it reaches the file limit: while it runs, other clients
// are still answered, and its own client can still go away.
TEST_F(SourceFiles, ALongFileLeavesOtherClientsServed) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "a"}).exit_code, 0);
    const std::string path = dir() + "/long.conf";
    std::string ticks;
    for (int i = 0; i < 200; ++i) ticks += "set-buffer -b tick x\n";
    write("long.conf", ticks + "source-file " + path + "\nsource-file " + path + "\n");
    PtyClient& sourcing = start_pty({"source-file", path});
    ASSERT_TRUE(wait_until([&] { return buffer("tick") == "x"; }));
    const RunResult listed = run({"list-sessions", "-F", "#{session_name}"}, {.timeout = 30s});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, "a\n");
    EXPECT_TRUE(sourcing.running()) << "the file ended: " << sourcing.output();
    sourcing.signal(SIGKILL);
    EXPECT_TRUE(sourcing.wait_exit().has_value());
    EXPECT_EQ(run({"kill-server"}).exit_code, 0);
}

}  // namespace
}  // namespace zenk::e2e
