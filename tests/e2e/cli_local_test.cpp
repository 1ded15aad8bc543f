// The command-line commands that answer without a server: list-commands,
// list-keys from the built-in bindings, diagnose, and the local checks of
// the option, hook, environment, pane-size and capture commands, which
// fail before any connection is tried.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <unistd.h>

#include "e2e/common.hpp"
#include "harness/zenk_test.hpp"

namespace zenk::e2e {
namespace {

// The table helper below runs the binary through the fixture.
struct CliLocal : ZenkTest {
    using ZenkTest::run;
};

// Splits text at line feeds. A closing feed ends the last line and adds no empty one, so "a\nb\n"
// gives "a" and "b"; an empty line in the middle is kept, and empty text gives no lines. The tests
// below count lines on that basis.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // Text that lacks a closing feed keeps its last line this way. It also ends the loop: npos
        // + 1 would wrap round to 0 and start again from the beginning.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One run of the binary and its exact outcome. Both streams are compared whole, so a row has to
// spell out its line feeds and name an empty stream as "".
struct Expect {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
};

// Runs the rows in order with the same options. The checks are EXPECT and not ASSERT, so a failing
// row does not hide those after it, and each message prints the row's arguments because the
// failing source line is the same for every row.
void expect_all(CliLocal& test, const std::vector<Expect>& cases, const RunOptions& options = {}) {
    for (const auto& c : cases) {
        auto result = test.run(c.args, options);
        EXPECT_EQ(result.exit_code, c.code) << ::testing::PrintToString(c.args) << result.err;
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.args);
    }
}

// Checks the full listing first, then the ways of asking for one command: by name, by alias, by
// another name of the same command, and with a format.
TEST_F(CliLocal, ListCommandsPrintsEveryCommandWithoutAServer) {
    auto all = run({"list-commands"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    const auto lines = lines_of(all.out);
    // Stops the test here on a wrong count, because front() and back() below need a listing that
    // is not empty. Adding or removing a command changes this number, here and in the formatted
    // listing further down.
    ASSERT_EQ(lines.size(), 90u);
    EXPECT_EQ(lines.front(), "attach-session (attach) [-dErx] [-c working-directory] [-f flags] [-t target-session]");
    EXPECT_TRUE(lines.back().starts_with("wait-for ")) << lines.back();
    // The blank at the end belongs to the line: the name is followed by a space and then the
    // usage, which is empty for this command.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "kill-server "), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "choose-buffer [-NrZ] [-F format] [-f filter] [-K key-format] [-O sort-order] "
                        "[-t target-pane] [template]"),
              lines.end());

    // The expected lines come from the binary itself, so the rows check that two ways of asking
    // agree. lines_of takes the line feed off, hence the "\n" put back; at(0) throws on empty
    // output and so fails the test instead of reading past the end.
    const std::string choose_tree = lines_of(run({"list-commands", "choose-tree"}).out).at(0) + "\n";
    const std::string list_keys = lines_of(run({"list-commands", "list-keys"}).out).at(0) + "\n";
    // The name asked for may be an alias (lsk) or a second name: choose-window and choose-session
    // both print the choose-tree line. In a format a missing alias becomes empty text, while
    // #{session_name}, which has no value here, stays as written. substr(9) cuts "bind-key ",
    // eight letters and signs plus the blank, to leave the usage. A prefix that fits several
    // commands, such as "list", fails and names them all.
    expect_all(*this, {
        {{"lscm", "lsk"}, 0, list_keys, ""},
        {{"list-commands", "choose-window"}, 0, choose_tree, ""},
        {{"list-commands", "choose-session"}, 0, choose_tree, ""},
        {{"list-commands", "-F", "#{command_list_name} #{command_list_alias}", "kill-server"}, 0, "kill-server \n", ""},
        {{"list-commands", "-F", "#{command_name}=#{command_alias} #{session_name}", "splitw"}, 0,
         "split-window=splitw #{session_name}\n", ""},
        {{"list-commands", "-F", "#{command_list_usage}", "bind-key"}, 0,
         lines_of(run({"list-commands", "bind-key"}).out).at(0).substr(9) + "\n", ""},
        {{"list-commands", "nosuch"}, 1, "", "unknown command: nosuch\n"},
        {{"list-commands", "list"}, 1, "",
         "ambiguous command: list, could be: list-buffers, list-clients, list-commands, list-keys, list-panes, "
         "list-sessions, list-windows\n"},
    });
    // The lsk row only compared two outputs of the binary with each other; this pins what that
    // shared line starts with.
    EXPECT_TRUE(list_keys.starts_with("list-keys (lsk) ")) << list_keys;
    // A format is applied once per command, also to those without an alias, so the count has to
    // match the plain listing.
    auto format = run({"list-commands", "-F", "#{command_list_name} #{command_list_alias}"});
    const auto named = lines_of(format.out);
    ASSERT_EQ(named.size(), 90u);
    EXPECT_EQ(named.front(), "attach-session attach");
    EXPECT_FALSE(exists(default_socket()));
}

// The unfiltered listing is the measure for the rest: the table filter has to print fewer lines
// than it, and a format exactly as many.
TEST_F(CliLocal, ListKeysRendersTheBuiltInBindingsWithoutAServer) {
    auto all = run({"list-keys"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    const auto lines = lines_of(all.out);
    ASSERT_GT(lines.size(), 100u);
    for (const auto& line : lines) EXPECT_TRUE(line.starts_with("bind-key ")) << line;

    auto prefix = run({"list-keys", "-T", "prefix"});
    ASSERT_EQ(prefix.exit_code, 0);
    for (const auto& line : lines_of(prefix.out)) EXPECT_NE(line.find(" -T prefix "), std::string::npos) << line;
    EXPECT_LT(lines_of(prefix.out).size(), lines.size());
    // Table and key columns line up: every command starts at one column,
    // with room for the repeat flag.
    const auto prefix_lines = lines_of(prefix.out);
    // Gives the first line of the prefix table with this beginning, or an empty string when there
    // is none, which the assertions below turn into a failure that shows the output.
    const auto line_of = [&](std::string_view start) {
        for (const auto& line : prefix_lines) {
            if (line.starts_with(start)) return line;
        }
        return std::string();
    };
    // The two beginnings differ only in the repeat flag. A binding without -r has blanks in its
    // place, so four blanks stand between "bind-key" and "-T": the two separators and the width of
    // "-r".
    const std::string up = line_of("bind-key -r -T prefix Up ");
    const std::string send_prefix = line_of("bind-key    -T prefix C-b ");
    ASSERT_FALSE(up.empty()) << prefix.out.substr(0, 400);
    ASSERT_FALSE(send_prefix.empty()) << prefix.out.substr(0, 400);
    EXPECT_EQ(up.find("select-pane -U"), send_prefix.find("send-prefix"));
    // std::unique drops a character when it and the one kept before it are both blanks, so
    // "bind-key    -T" becomes "bind-key -T". Padding depends on which bindings are listed
    // together, and a line listed alone has to be compared without it.
    const auto squeezed = [](std::string text) {
        text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                   text.end());
        return text;
    };
    auto first = run({"list-keys", "-1", "-T", "prefix"});
    EXPECT_EQ(lines_of(first.out).size(), 1u);
    EXPECT_EQ(squeezed(first.out), squeezed(prefix_lines.at(0)) + "\n");

    // The format replaces the whole line, command included, but not the choice of bindings, so the
    // number of lines stays that of the plain listing.
    auto formatted = run({"list-keys", "-F", "#{key_table}:#{key_string}"});
    EXPECT_EQ(lines_of(formatted.out).size(), lines.size());
    EXPECT_NE(formatted.out.find("prefix:C-b\n"), std::string::npos);

    // With -N the lines show keys and their notes in place of bind-key commands.
    auto notes = run({"list-keys", "-N"});
    ASSERT_EQ(notes.exit_code, 0);
    for (const auto& line : lines_of(notes.out)) EXPECT_FALSE(line.starts_with("bind-key")) << line;
    EXPECT_NE(notes.out.find(" C-b "), std::string::npos);

    // A single binding is printed without padding, since there is nothing to line up with. A table
    // that does not exist gives empty output and success, but a key that is not bound in the given
    // table is an error, with the same message as a key name that cannot be read. The sort order
    // is accepted in capitals, and sorting by key gives the order of the default listing.
    expect_all(*this, {
        {{"list-keys", "-T", "prefix", "C-b"}, 0, "bind-key -T prefix C-b send-prefix\n", ""},
        {{"list-keys", "-T", "prefix", "Up"}, 0, "bind-key -r -T prefix Up select-pane -U\n", ""},
        {{"list-keys", "-N", "-P", "P:", "-T", "prefix", "C-b"}, 0, "P: C-b Send the prefix key\n", ""},
        {{"list-keys", "-T", "nosuchtable"}, 0, "", ""},
        {{"list-keys", "-O", "KEY", "-T", "prefix"}, 0, prefix.out, ""},
        {{"list-keys", "-O", "size"}, 1, "", "invalid sort order: size\n"},
        {{"list-keys", "-T", "root", "C-b"}, 1, "", "unknown key: C-b\n"},
        {{"list-keys", "NotAKeyName"}, 1, "", "unknown key: NotAKeyName\n"},
    });
    EXPECT_FALSE(exists(default_socket()));
}

// TERM and SHELL are set first so that the report does not depend on the machine running the test.
// The human report is then read by line position, so a line added in the middle moves the indexes
// after it.
TEST_F(CliLocal, DiagnoseReportsHumanAndJson) {
    set_env("TERM", "xterm-256color");
    set_env("SHELL", "/bin/sh");
    auto human = run({"diagnose"});
    ASSERT_EQ(human.exit_code, 0) << human.err;
    const auto lines = lines_of(human.out);
    ASSERT_GE(lines.size(), 17u);
    EXPECT_EQ(lines[0], "zenk diagnose");
    // The version diagnose reports is the one -V prints.
    EXPECT_EQ("zenk " + lines[1].substr(lines[1].find(' ') + 1) + "\n", run({"-V"}).out) << lines[1];
    EXPECT_TRUE(lines[1].starts_with("version: ")) << lines[1];
    // With TERM_PROGRAM unset the host is taken from TERM. The JSON run below has it the other way
    // round: TERM is removed and the host is the value of TERM_PROGRAM.
    EXPECT_EQ(lines[4], "terminal_host: xterm-256color");
    EXPECT_EQ(lines[5], "term: xterm-256color");
    EXPECT_EQ(lines[6], "term_program: unset");
    EXPECT_EQ(lines[7], "shell: /bin/sh");
    // The socket directory lies under HOME.
    EXPECT_EQ(lines[8], "socket_path: ~/" + socket_dir().substr(dir().size() + 1) + "/default");
    EXPECT_EQ(lines[9], "config_mode: default");
    EXPECT_EQ(lines[10], "config_paths:");
    EXPECT_EQ(lines[11], "  - /etc/zenk.conf");
    EXPECT_EQ(lines[12], "  - ~/.zenk.conf");
    EXPECT_EQ(lines[13], "  - ~/.config/zenk/zenk.conf");
    EXPECT_EQ(lines[15], "  conpty: not-applicable");
    EXPECT_EQ(lines[16], "  osc52: available-when-requested");
    EXPECT_EQ(lines[17], "  terminal_features: none");
    EXPECT_EQ(lines.back(), "privacy: environment values are summarized or redacted");

    // An empty optional removes the variable for this run. The quotes and the control byte in the
    // other value are there to be escaped in the JSON output.
    RunOptions odd_terminal;
    odd_terminal.env = {{"TERM", std::nullopt}, {"TERM_PROGRAM", "say \"hi\"\x01"}};
    // Repeated and empty parts are part of the case: "clipboard,,256" has to give two features,
    // the file named twice stays listed twice, and a second --json is accepted.
    auto json = run({"-L", "work", "-T", "clipboard,,256", "-2", "-f", "a", "-f", "a", "diagnose", "--json", "--json"},
                    odd_terminal);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(lines_of(json.out).size(), 10u);
    // Looks at the raw text before parsing, because the parser turns the escapes back into the
    // characters and would hide how they were written.
    EXPECT_NE(json.out.find("say \\\"hi\\\"\\u0001"), std::string::npos) << json.out;
    auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["version"], "0.2.0");
    EXPECT_EQ(parsed["terminal"]["term"], "unset");
    EXPECT_EQ(parsed["terminal"]["host"], "say \"hi\"\x01");
    // The path under the home directory is what remains after dir() and one slash: with dir()
    // "/tmp/x" and a socket directory "/tmp/x/s" the report shows "~/s/work". The last part
    // follows -L.
    EXPECT_EQ(parsed["socket_path"], "~/" + socket_dir().substr(dir().size() + 1) + "/work");
    EXPECT_EQ(parsed["config"]["mode"], "custom");
    EXPECT_EQ(parsed["config"]["paths"], nlohmann::json::array({"a", "a"}));
    EXPECT_EQ(parsed["capabilities"]["terminal_features"], nlohmann::json::array({"clipboard", "256"}));
    // TERM is missing here too, but this run has -T with clipboard and a TERM_PROGRAM. The bare
    // run below has neither and reports not-advertised.
    EXPECT_EQ(parsed["capabilities"]["osc52"], "available-when-requested");
    EXPECT_EQ(parsed["privacy"]["environment_values"], "summarized-or-redacted");

    RunOptions no_terminal;
    no_terminal.env = {{"TERM", std::nullopt}};
    auto bare = run({"diagnose"}, no_terminal);
    // Searching for the three lines as one text, from the feed before them, also fixes their order
    // and that each is a whole line.
    EXPECT_NE(bare.out.find("\nterminal_host: unknown\nterm: unset\nterm_program: unset\n"), std::string::npos);
    EXPECT_NE(bare.out.find("\n  osc52: not-advertised\n"), std::string::npos);
    // The terminal name that panes give their programs.
    RunOptions in_pane;
    in_pane.env = {{"TERM", "screen-256color"}};
    EXPECT_NE(run({"diagnose"}, in_pane).out.find("\n  osc52: available-when-requested\n"), std::string::npos);

    // Asking for both forms is refused although repeating one is not. The help goes to standard
    // output with exit code 0, the refusals to standard error with 1.
    expect_all(*this, {
        {{"diagnose", "--json", "--human"}, 1, "", "zenk diagnose: choose only one of --human or --json\n"},
        {{"diagnose", "--help"}, 0, "usage: zenk diagnose [--human|--json]\n", ""},
        {{"diagnose", "--yaml"}, 1, "", "zenk diagnose: unknown argument '--yaml'\n"},
    });
    // After -c, "diagnose" is no longer the word that asks for the report.
    auto shell = run({"-c", "x", "diagnose"});
    EXPECT_EQ(shell.exit_code, 1);
    EXPECT_EQ(shell.out, "");
    EXPECT_EQ(shell.err.find("zenk diagnose"), std::string::npos) << shell.err;
    EXPECT_FALSE(exists(default_socket()));
}

// The program is started by hand because the test needs a standard output that nobody reads. The
// read end is closed before the fork; otherwise the child would inherit it, the pipe would still
// have a reader and the write would succeed.
TEST_F(CliLocal, DiagnoseIntoAClosedPipeSucceeds) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // nobody will read the report
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // An ignored signal stays ignored across exec, so SIGPIPE is set back to its default: the
    // program has to cope with the broken pipe by itself. HOME and ZENK_TMPDIR point into the
    // test's directory, and 127 marks a failed exec, which the check for 0 below would catch.
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::setenv("HOME", dir().c_str(), 1);
        ::setenv("ZENK_TMPDIR", dir().c_str(), 1);
        ::signal(SIGPIPE, SIG_DFL);
        ::execl(zenk_binary(), "zenk", "diagnose", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by SIGPIPE would have a status that is not a normal exit, so it cannot pass
    // for exit code 0.
    EXPECT_TRUE(exited_with(status, 0)) << status;
}

// The number cases sit just outside a limit or far beyond it: 101 is one over the highest
// percentage, and 4294967296 is 2^32, one more than 32 unsigned bits hold. The value of -p is
// reported with a percent sign, as if it had been given to -l.
TEST_F(CliLocal, LocalChecksFailBeforeAnyConnection) {
    // No server runs: a check that passed would report the missing server.
    expect_all(*this, {
        {{"set-option", "-g", "nosuch", "x"}, 1, "", "invalid option: nosuch\n"},
        {{"set-option", "-w", "mode-keys", "vi"}, 1, "", "set-option requires a target or one of -g, -s, -w, or -p\n"},
        {{"set-window-option", "mode-keys", "vi"}, 1, "", "set-window-option requires a window target or -g\n"},
        {{"set-option", "-p", "-t", "work", "@colour", "red"}, 1, "", "set-option -p requires a pane target\n"},
        {{"set-option", "-s", "mode-keys", "vi"}, 1, "", "server scope is not supported for this option\n"},
        {{"show-options", "-p"}, 1, "", "show-options -p requires a target\n"},
        {{"show-options", "-p", "-t", "work"}, 1, "", "show-options -p requires a pane target\n"},
        {{"show-options", "-w"}, 1, "", "show-options -w requires a target\n"},
        {{"set-hook", "-g", "-t", "work", "after-new-window", "x"}, 1, "", "set-hook -g does not accept a target\n"},
        {{"set-hook", "-p", "-t", "work", "after-new-window", "x"}, 1, "", "set-hook -p requires a pane target\n"},
        {{"set-hook", "-w", "-p", "-t", "work:1.0", "after-new-window", "x"}, 1, "",
         "set-hook does not support combining -w and -p\n"},
        {{"show-hooks", "-w"}, 1, "", "show-hooks -w requires a target\n"},
        {{"show-hooks", "-g", "-t", "work"}, 1, "", "show-hooks -g does not accept a target\n"},
        {{"set-environment", "-g", "FOO"}, 1, "", "set-environment requires a value\n"},
        {{"set-environment", "-g", "-u", "FOO", "bar"}, 1, "", "set-environment -r and -u do not accept a value\n"},
        {{"join-pane", "-s", "work:0.0", "-p", "101"}, 1, "",
         "invalid pane size percentage '101%': must be between 0 and 100\n"},
        {{"move-pane", "-s", "work:0.0", "-l", "4294967296"}, 1, "",
         "invalid pane size '4294967296': number too large to fit in target type\n"},
        {{"join-pane", "-s", "work:0.0", "-l", "x%"}, 1, "",
         "invalid pane size percentage 'x%': invalid digit found in string\n"},
        {{"join-pane", "-s", "work:0.0", "-l", "%"}, 1, "",
         "invalid pane size percentage '%': cannot parse integer from empty string\n"},
        {{"swap-pane", "-D", "-s", "work:0.0"}, 1, "", "swap-pane -D/-U does not accept -s\n"},
        {{"swap-pane"}, 1, "", "swap-pane requires -s source-pane unless -D/-U is used\n"},
        {{"capture-pane", "-S", "abc"}, 1, "", "invalid -S value 'abc': invalid digit found in string\n"},
        {{"capture-pane", "-E", "99999999999999999999"}, 1, "",
         "invalid -E value '99999999999999999999': number too large to fit in target type\n"},
        {{"capture-pane", "-S", "-99999999999999999999"}, 1, "",
         "invalid -S value '-99999999999999999999': number too small to fit in target type\n"},
    });
    // The checks that pass go on to connect.
    const std::string no_server = "no server running on " + default_socket() + "\n";
    // These are the near neighbours of the refused rows: 0% and 100 are the two ends of the
    // allowed percentages, and -S and -E take "-" and negative numbers. The missing server in the
    // message proves that the local check let them pass.
    expect_all(*this, {
        {{"set-option", "-g", "status", "on"}, 1, "", no_server},
        {{"set-option", "-t", "work", "@colour", "red"}, 1, "", no_server},
        {{"join-pane", "-s", "work:0.0", "-l", "0%"}, 1, "", no_server},
        {{"join-pane", "-s", "work:0.0", "-p", "100"}, 1, "", no_server},
        {{"capture-pane", "-S", "-", "-E", "-10"}, 1, "", no_server},
        {{"set-environment", "-g", "FOO", "bar"}, 1, "", no_server},
    });
    // Neither the refused commands nor those that tried to connect may have started a server.
    EXPECT_FALSE(exists(default_socket()));
}

}  // namespace
}  // namespace zenk::e2e
