// run-shell and if-shell through the real binaries: from the command line,
// in command lists (control mode, a configuration file), in the background,
// and what becomes of their shell children when nobody waits any more.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/common.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e {
namespace {

// Adds file and process helpers to the fixture. The tests learn what shell children did from files
// those children write, and whether they still run from process_alive.
class ShellCommands : public ZenkTest {
protected:
    // A file that cannot be opened reads as an empty string. The waiting loops rely on this and
    // poll for content without first asking whether the file exists.
    std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The stream is a temporary that closes at the end of its statement, so the content is
    // complete before the path is handed to a command. An existing file is replaced.
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = dir() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A child the server leaves behind as it ends becomes the test's (the
    // fixture is the subreaper): once ended it is collected here, not taken
    // for alive as a zombie.
    bool process_alive(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        // Signal 0 delivers nothing and only asks whether the process can be signalled. This is
        // reached when the pid is still running or is no child of the test, in which case waitpid
        // returns -1.
        return ::kill(pid, 0) == 0;
    }
};

// One command line and the exact status, output and error text it must give.
struct CliCase {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
};

// Runs the cases one after another against the same server, so each case also shows that the one
// before it left the server working.
TEST_F(ShellCommands, RunShellFromTheCommandLine) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    // The output keeps its final newline, so it can stand as the expected output of the cases that
    // print the pane id.
    const std::string pane = run({"display-message", "-p", "-t", "s", "#{pane_id}"}).out;
    // With -E the error text is added after the normal output, whichever the shell wrote first.
    // Without it, error text is dropped on success and joined to the message on failure, unless it
    // is blank. A background job returns 0 even when its command fails, but a bad delay is refused
    // before that. The size limit counts what the shell itself outputs: yes never stops and is cut
    // off, while the megabyte piped into wc leaves only "1048576" and a newline.
    const std::vector<CliCase> cases = {
        {{"run-shell", "echo hi"}, 0, "hi\n", ""},
        {{"run-shell", "-E", "echo a; echo b >&2"}, 0, "a\nb\n", ""},
        {{"run-shell", "-E", "echo b >&2; echo a"}, 0, "a\nb\n", ""},
        {{"run-shell", "echo only >&2"}, 0, "", ""},
        {{"run-shell", "exit 3"}, 1, "", "server error: run-shell command exited with exit status: 3\n"},
        {{"run-shell", "echo 'no such file' >&2; exit 1"},
         1,
         "",
         "server error: run-shell command exited with exit status: 1: no such file\n"},
        {{"run-shell", "echo '   ' >&2; exit 1"}, 1, "", "server error: run-shell command exited with exit status: 1\n"},
        {{"run-shell", "kill $$"}, 1, "", "server error: run-shell command exited with signal: 15 (SIGTERM)\n"},
        {{"run-shell", "-d", "0.5"}, 0, "", ""},
        {{"run-shell", "-b", "sleep 5"}, 0, "", ""},
        {{"run-shell", "-b", "false"}, 0, "", ""},
        {{"run-shell", "-t", "s", "echo #{pane_id}"}, 0, pane, ""},
        {{"run-shell", "-c", dir(), "pwd"}, 0, dir() + "\n", ""},
        {{"run-shell", "-t", "s", "-C", "display-message -p #{pane_id}"}, 0, pane, ""},
        {{"run-shell", "-d", "-1", "echo x"}, 1, "", "server error: invalid run-shell delay: -1\n"},
        {{"run-shell", "-b", "-d", "nan", "echo x"}, 1, "", "server error: invalid run-shell delay: nan\n"},
        {{"run-shell", "-d", "inf", "echo x"}, 1, "", "server error: invalid run-shell delay: inf\n"},
        {{"run-shell", "yes"}, 1, "", "server error: run-shell output exceeds 1048576 bytes\n"},
        {{"run-shell", "head -c 1048576 /dev/zero | wc -c"}, 0, "1048576\n", ""},
    };
    // The last argument labels a failure, since it is what tells most cases apart.
    for (const auto& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args.back() << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
    }
    // The server lives on after every case, the bounded output included.
    EXPECT_EQ(run({"run-shell", "echo still"}).out, "still\n");
}

TEST_F(ShellCommands, IfShellFromTheCommandLine) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    // With -F no shell runs and the text itself is the condition: empty and "0" are false,
    // everything else tried here is true, including "00" and " 0". A false condition without a
    // second branch succeeds in silence. An unknown command in the chosen branch fails the whole
    // call.
    const std::vector<CliCase> cases = {
        {{"if-shell", "true", "display-message -p yes", "display-message -p no"}, 0, "yes\n", ""},
        {{"if-shell", "false", "display-message -p yes", "display-message -p no"}, 0, "no\n", ""},
        {{"if-shell", "false", "display-message -p yes"}, 0, "", ""},
        {{"if-shell", "-F", "", "display-message -p then", "display-message -p else"}, 0, "else\n", ""},
        {{"if-shell", "-F", "0", "display-message -p then", "display-message -p else"}, 0, "else\n", ""},
        {{"if-shell", "-F", "00", "display-message -p then", "display-message -p else"}, 0, "then\n", ""},
        {{"if-shell", "-F", " 0", "display-message -p then", "display-message -p else"}, 0, "then\n", ""},
        {{"if-shell", "-F", "x", "display-message -p then", "display-message -p else"}, 0, "then\n", ""},
        {{"if-shell", "true", "bogus-command"}, 1, "", "server error: unknown command: bogus-command\n"},
    };
    // The label uses the first two arguments after the command name, so each case needs at least
    // three entries. The shortest ones have exactly three.
    for (const auto& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args[1] << " " << c.args[2] << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.args[1] << " " << c.args[2];
        EXPECT_EQ(result.err, c.err) << c.args[1] << " " << c.args[2];
    }
    // In the background the answer comes at once and the branch later: the
    // condition runs until the test has looked, however busy the machine.
    const std::string go = dir() + "/go";
    // The condition loops until the go file exists, so an answer at this point shows that -b did
    // not wait for it.
    const RunResult background =
        run({"if-shell", "-b", "while [ ! -e " + go + " ]; do sleep 0.05; done", "set-buffer -b later ran"});
    EXPECT_EQ(background.exit_code, 0) << background.err;
    // The branch cannot have run yet, because the file that ends the condition is written only on
    // the next line.
    EXPECT_NE(run({"show-buffer", "-b", "later"}).out, "ran");
    write("go", "");
    EXPECT_TRUE(wait_until([&] { return run({"show-buffer", "-b", "later"}).out == "ran"; }));
}

// The condition is expanded for the window or pane an id names.
TEST_F(ShellCommands, IfShellTargetsAWindowOrPaneById) {
    start_server();
    // The three commands fix the ids used below: window @0 holds pane %0, and window @1 holds %1
    // and, after the split, %2.
    ASSERT_EQ(run({"new-session", "-d", "-s", "s", "sleep 600"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-t", "s", "sleep 600"}).exit_code, 0);
    ASSERT_EQ(run({"split-window", "-t", "s:1", "sleep 600"}).exit_code, 0);
    // Each condition compares the id found at the target with the id expected there, giving 1 or 0
    // for -F. If the target were ignored, some of these would print "no".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%2", "#{==:#{pane_id},%2}"},
        {"%0", "#{==:#{pane_id},%0}"},
        {"@0", "#{==:#{window_id},@0}"},
        {"@1", "#{==:#{window_id},@1}"},
        {"s:0", "#{==:#{window_id},@0}"},
    };
    for (const auto& [target, condition] : cases) {
        const RunResult result =
            run({"if-shell", "-t", target, "-F", condition, "display-message -p yes", "display-message -p no"});
        EXPECT_EQ(result.exit_code, 0) << target << ": " << result.err;
        EXPECT_EQ(result.out, "yes\n") << target;
    }
    // No pane %9 exists, so the command fails even though its condition "1" is true.
    EXPECT_EQ(run({"if-shell", "-t", "%9", "-F", "1", "display-message -p yes"}).exit_code, 1);
}

TEST_F(ShellCommands, AMissingShellFailsWithTheSystemsText) {
    start_server();
    // The shell is taken from SHELL in the global environment, so pointing it at a path that does
    // not exist makes every later start fail.
    ASSERT_EQ(run({"set-environment", "-g", "SHELL", dir() + "/no-shell"}).exit_code, 0);
    const RunResult shell = run({"run-shell", "echo hi"});
    EXPECT_EQ(shell.exit_code, 1);
    EXPECT_EQ(shell.err, "server error: failed to run shell command: No such file or directory (os error 2)\n");
    // A condition that cannot be started is an error, not a false condition. The message differs
    // from the one for run-shell, so each is checked in full.
    const RunResult condition = run({"if-shell", "true", "display-message -p yes"});
    EXPECT_EQ(condition.exit_code, 1);
    EXPECT_EQ(condition.err, "server error: failed to run if-shell condition: No such file or directory (os error 2)\n");
}

TEST_F(ShellCommands, IfShellInCommandLists) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    const std::string pane = run({"display-message", "-p", "-t", "s", "#{pane_id}"}).out;
    // The final newline is cut off so that the id can be placed inside a quoted shell test on a
    // single command line.
    const std::string id = pane.substr(0, pane.size() - 1);
    RunOptions input;
    // Each line uses its own buffer, and set-buffer -a appends, so the final content records which
    // commands ran and in what order. The second line contains a kill-session that is meant to
    // fail.
    input.stdin_bytes =
        "if-shell true 'set-buffer -a -b order A ; set-buffer -a -b order B'; set-buffer -a -b order C\n"
        "if-shell true 'set-buffer -a -b skip A ; kill-session -t nosuch ; set-buffer -a -b skip B'; set-buffer -a -b skip C\n"
        "if-shell false { set-buffer -b block then } { set-buffer -b block else }\n"
        "if-shell -t s 'test \"#{pane_id}\" = " + id + "' \"display-message -p '##{pane_id}'\"\n";
    const RunResult result = run({"-C"}, input);
    // The control client ends with status 0 although one command in its input failed.
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // C comes last, so the list waits for the condition and the whole branch before it goes on.
    EXPECT_EQ(run({"show-buffer", "-b", "order"}).out, "ABC");
    // The failure skips the rest of the branch, but C, which follows the if-shell itself, still
    // runs.
    EXPECT_EQ(run({"show-buffer", "-b", "skip"}).out, "AC");  // B shares the failed group
    EXPECT_EQ(run({"show-buffer", "-b", "block"}).out, "else");
    // The condition was expanded for the target; the branch reached the
    // parser as written, so display-message saw "##" and printed one "#".
    EXPECT_NE(result.out.find("\n#{pane_id}\n"), std::string::npos) << result.out;
}

// With windows counted from 1, a command list's -t naming a session alone
// acts on that session's current pane, as every other command does; there
// is no window 0 to act on.
TEST_F(ShellCommands, PaneCommandsInCommandListsTakeTheCurrentPaneOfANamedSession) {
    const std::string conf = write("base.conf", "set -g base-index 1\n");
    // Creating the session with this configuration starts the server too, so its only window is
    // number 1 from the beginning.
    const RunResult first = run({"-f", conf, "new-session", "-d", "-s", "s"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string sourced = write("sourced.conf", "set-buffer -b sourced '#{session_name}'\n");
    RunOptions input;
    // Each line names only the session. The q leaves the clock before copy-mode is entered as the
    // last command.
    input.stdin_bytes =
        "run-shell -t s 'echo \"at #{session_name}:#{window_index}.#{pane_index}\"'\n"
        "clear-history -t s\n"
        "source-file -t s " + sourced + "\n"
        "clock-mode -t s\n"
        "send-keys -t s q\n"
        "copy-mode -t s\n";
    const RunResult result = run({"-C"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A command that fails in control mode reports %error, so this one search covers all six
    // lines.
    EXPECT_EQ(result.out.find("%error"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nat s:1.0\n"), std::string::npos) << result.out;
    // The quoted format was stored as written: set-buffer does not expand it, and neither does
    // source-file for its target.
    EXPECT_EQ(run({"show-buffer", "-b", "sourced"}).out, "#{session_name}");
    // copy-mode ran last and the pane is still in it, which shows that the command reached the
    // session's current pane.
    EXPECT_EQ(run({"display-message", "-p", "-t", "s", "#{pane_in_mode}"}).out, "1\n");
}

// A run-shell without -t in a command list (a control client's line, a
// hook) expands its formats for the pane the list runs for.
TEST_F(ShellCommands, ARunShellInACommandListIsRunForItsCurrentPane) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    const std::string out = dir() + "/hooked";
    // The hook writes to a file because its run-shell has no -t, and the file shows which window
    // it was expanded for.
    ASSERT_EQ(run({"set-hook", "-g", "after-new-window",
                   "run-shell 'echo \"#{session_name}:#{window_index}\" > " + out + "'"})
                  .exit_code,
              0);
    RunOptions input;
    // The first line runs while window 0 is current. The new-window that follows fires the hook,
    // which should see window 1.
    input.stdin_bytes = "run-shell 'echo \"in #{session_name}:#{window_index}.#{pane_index}\"'\nnew-window\n";
    const RunResult result = run({"-C", "attach", "-t", "s"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("\nin s:0.0\n"), std::string::npos) << result.out;
    // The shell creates the file before echo fills it, so the wait is for content and not for the
    // file to appear.
    ASSERT_TRUE(wait_until([&] { return !read_file(out).empty(); }));
    EXPECT_EQ(read_file(out), "s:1\n");
}

TEST_F(ShellCommands, ARunShellOfTheStartUpLoadSeesTheServersOwnTerminalProgram) {
    // The brackets keep the file non-empty even when the variable is empty, so the wait below can
    // end and the empty value can be seen.
    const std::string conf = write("start.conf", "run-shell 'echo \"[$TERM_PROGRAM]\" > " + dir() + "/during'\n");
    const RunResult first = run({"-f", conf, "new-session", "-d", "-s", "s"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(wait_until([&] { return !read_file(dir() + "/during").empty(); }));
    // While the start-up configuration loads, TERM_PROGRAM is still empty for the shell. The same
    // file sourced later gives "zenk".
    EXPECT_EQ(read_file(dir() + "/during"), "[]\n");
    ASSERT_EQ(run({"source-file", conf}).exit_code, 0);
    // The second run overwrites the file. No wait is needed, because source-file returns only
    // after a run-shell without -b has finished.
    EXPECT_EQ(read_file(dir() + "/during"), "[zenk]\n");
}

TEST_F(ShellCommands, BackgroundWorkRunsOnANamedThread) {
    ServerProcess& server = start_server();
    // The job sleeps for two seconds so that its thread is still there when the test looks.
    ASSERT_EQ(run({"run-shell", "-b", "sleep 2"}).exit_code, 0);
    // Linux lists each thread of a process under task, with its name and a newline in comm. A
    // thread that ends between the listing and the read gives an empty string and simply does not
    // match.
    const auto named = [&] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/task")) {
            if (read_file(task.path().string() + "/comm") == "zenk-run-shell\n") return true;
        }
        return false;
    };
    EXPECT_TRUE(wait_until(named));
}

// Many background jobs at once all run, on a few threads between them.
TEST_F(ShellCommands, ManyBackgroundJobsShareAFewThreads) {
    ServerProcess& server = start_server();
    constexpr int kJobs = 40;
    std::string lines;
    for (int i = 0; i < kJobs; ++i) {
        // Each job leaves a marker file and then becomes a long sleep, so all forty are still
        // running when the threads are counted.
        lines += "run-shell -b 'touch " + dir() + "/started." + std::to_string(i) + "; exec sleep 1000'\n";
    }
    ASSERT_EQ(run({"source-file", write("jobs.conf", lines)}).exit_code, 0);
    // Counts the marker files and skips whatever else lies in the directory, such as jobs.conf.
    const auto started = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir())) {
            if (entry.path().filename().string().starts_with("started.")) ++count;
        }
        return count;
    };
    // Counting threads before all the jobs have started would prove little, so the test first
    // waits for all forty markers.
    ASSERT_TRUE(wait_until([&] { return started() == kJobs; })) << started() << " of " << kJobs << " started";
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/task")) {
        if (read_file(task.path().string() + "/comm") == "zenk-run-shell\n") ++threads;
    }
    // At least one thread must be found, or the upper bound would hold without showing anything.
    // With forty jobs alive, two threads at most means that the jobs share them.
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 2) << "one thread per job";
    ASSERT_EQ(run({"kill-server"}).exit_code, 0);
}

TEST_F(ShellCommands, AnAbandonedShellChildIsEndedAsAtShutdown) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    const std::string pid_file = dir() + "/child.pid";
    // $$ is the shell's own pid, and exec keeps it, so the file names the process that goes on
    // sleeping. The branch "x" never runs because the condition does not end.
    PtyClient& client = start_pty({"if-shell", "echo $$ > " + pid_file + "; exec sleep 1000", "x"});
    // Waiting for the newline makes sure the whole pid has been written before it is parsed.
    ASSERT_TRUE(wait_until([&] { return read_file(pid_file).ends_with("\n"); }));
    const pid_t child = std::stoi(read_file(pid_file));
    ASSERT_TRUE(process_alive(child));
    // The signal goes to the client alone. The child runs under the server, so its end shows that
    // the server noticed the client leaving.
    client.signal(SIGINT);
    ASSERT_TRUE(client.wait_exit().has_value());
    EXPECT_TRUE(wait_until([&] { return !process_alive(child); }));

    // Ended with the server too.
    std::filesystem::remove(pid_file);
    PtyClient& other = start_pty({"run-shell", "echo $$ > " + pid_file + "; exec sleep 1000"});
    ASSERT_TRUE(wait_until([&] { return read_file(pid_file).ends_with("\n"); }));
    const pid_t second = std::stoi(read_file(pid_file));
    // Here the client is left alone and the server is ended instead, and the running child must go
    // with it.
    ASSERT_EQ(run({"kill-server"}).exit_code, 0);
    EXPECT_TRUE(wait_until([&] { return !process_alive(second); }));
    (void)other.wait_exit();
}

// A run-shell in a command list whose client goes (the command line killed
// in a file it named, or a client that sent the list as its standard input
// and closed its end) is ended as the run-shell sent alone would be.
TEST_F(ShellCommands, ARunShellOfACommandListEndsWithItsClient) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    // Both ways of sending the list must behave alike. The first pass names a file on the command
    // line, the second sends the list inside the request.
    for (const bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "-" : "a file");
        const std::string pid_file = dir() + "/child.pid";
        // The second pass must not read the pid left by the first.
        std::filesystem::remove(pid_file);
        const std::string list = "run-shell 'echo $$ > " + pid_file + "; exec sleep 1000'\n";
        // Held in an optional so that the connection can be closed in the middle of the pass by
        // destroying the client.
        std::optional<RawClient> sender;
        PtyClient* sourcing = nullptr;
        if (from_stdin) {
            sender.emplace(connect(default_socket()));
            // This connection speaks the protocol directly, so the handshake that a real client
            // would make is sent first.
            ASSERT_TRUE(sender->request(handshake_request()));
            proto::SourceFileRequest request;
            // The path "-" stands for standard input, whose content travels in the request itself.
            request.paths = {"-"};
            request.stdin = list;
            // Only sent, not awaited: the run-shell sleeps, so waiting for the answer here would
            // hold up the test before it could close the connection.
            ASSERT_TRUE(sender->send(proto::Request::from(std::move(request))));
        } else {
            sourcing = &start_pty({"source-file", write("child.conf", list)});
        }
        ASSERT_TRUE(wait_until([&] { return read_file(pid_file).ends_with("\n"); }));
        const pid_t child = std::stoi(read_file(pid_file));
        ASSERT_TRUE(process_alive(child));
        if (sourcing != nullptr) {
            // SIGKILL cannot be caught, so the client has no chance to say goodbye and the server
            // can only notice that its connection closed.
            sourcing->signal(SIGKILL);
            ASSERT_TRUE(sourcing->wait_exit().has_value());
        } else {
            sender.reset();
        }
        // The child would sleep for 1000 seconds by itself, so its end within the wait comes from
        // the client having gone.
        EXPECT_TRUE(wait_until([&] { return !process_alive(child); }));
    }
}

}  // namespace
}  // namespace zenk::e2e
