// bind-key, unbind-key and list-keys through the real binary against a
// running server: exact outputs, exact refusals, and that a refusal leaves
// the tables as they were.
#include <fstream>
#include <string>
#include <vector>

#include "e2e/common.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e {
namespace {

// One command line and the whole of its outcome. All three results are compared for equality, so
// an empty string demands silence on that stream and does not mean "not checked".
struct Expected {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
};

class KeyBindings : public ZenkTest {
protected:
    // Runs the rows in order against one server, so a row sees the tables as the rows before it
    // left them. A mismatch does not stop the loop, so one early failure can bring on others
    // further down.
    void expect_runs(const std::vector<Expected>& cases) {
        for (const Expected& c : cases) {
            RunResult result = run(c.args);
            // All rows fail on the same source lines, so the command line is rebuilt here to tell
            // which row it was.
            std::string shown;
            for (const std::string& word : c.args) shown += word + " ";
            EXPECT_EQ(result.exit_code, c.exit_code) << shown << result.err;
            EXPECT_EQ(result.out, c.out) << shown;
            EXPECT_EQ(result.err, c.err) << shown;
        }
    }
};

TEST_F(KeyBindings, BindListAndUnbindThroughTheCommandLine) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "a"}).exit_code, 0);
    // The brackets make an empty note visible as "[]".
    const std::string format = "#{key_table} #{key_string} #{key_repeat} [#{key_note}] #{key_command}";
    // The order matters: F5 is bound, changed, listed and only then unbound, which is why the same
    // listing succeeds once and later fails. F6 was never bound, so -N without a command has
    // nothing to change and is refused.
    expect_runs({
        {{"bind-key", "-n", "F5", "new-window"}, 0, "", ""},
        {{"list-keys", "-T", "root", "-F", format, "F5"}, 0, "root F5 0 [] new-window\n", ""},
        // -r and -N without a command change only those.
        {{"bind-key", "-n", "-r", "F5"}, 0, "", ""},
        {{"bind-key", "-n", "-N", "opens a window", "F5"}, 0, "", ""},
        {{"list-keys", "-T", "root", "-F", format, "F5"}, 0, "root F5 1 [opens a window] new-window\n", ""},
        {{"bind-key", "-n", "-N", "x", "F6"}, 1, "", "server error: key is not bound: F6\n"},
        {{"list-keys", "-T", "root", "F5"}, 0, "bind-key -r -T root F5 new-window\n", ""},
        {{"unbind-key", "-n", "F5"}, 0, "", ""},
        {{"list-keys", "-T", "root", "F5"}, 1, "", "unknown key: F5\n"},
        {{"unbind-key", "-q", "-T", "nosuch", "x"}, 0, "", ""},
        {{"unbind-key", "-T", "nosuch", "x"}, 1, "", "server error: table nosuch doesn't exist\n"},
        {{"unbind-key", "-a", "-T", "prefix", "x"}, 1, "", "server error: key given with -a\n"},
    });
}

TEST_F(KeyBindings, ListKeysOutputs) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "a"}).exit_code, 0);
    ASSERT_EQ(run({"bind-key", "-T", "mine", "x", "new-window"}).exit_code, 0);
    // F12 is wider than x, so the listing of the table has to pad: x is followed by three blanks,
    // F12 by one.
    ASSERT_EQ(run({"bind-key", "-T", "mine", "F12", "kill-pane"}).exit_code, 0);
    // The two refusals of list-keys differ: Nokey is no key name and gets "server error:", while
    // C-b is a key that mine does not bind and gets the bare message.
    expect_runs({
        {{"list-keys", "-T", "prefix", "C-b"}, 0, "bind-key -T prefix C-b send-prefix\n", ""},
        {{"list-keys", "-T", "mine"}, 0, "bind-key  -T mine x   new-window\nbind-key  -T mine F12 kill-pane\n", ""},
        {{"list-keys", "-T", "prefix", "Nokey"}, 1, "", "server error: unknown key: Nokey\n"},
        {{"list-keys", "-T", "mine", "C-b"}, 1, "", "unknown key: C-b\n"},
        {{"list-keys", "-O", "bogus"}, 1, "", "server error: invalid sort order: bogus\n"},
        {{"bind-key", "None", "new-window"}, 1, "", "server error: unknown key: None\n"},
        {{"bind-key", "Nokey", "new-window"}, 1, "", "server error: unknown key: Nokey\n"},
        {{"bind-key", "-T", "mine", "y", "no-such-command"}, 1, "", "server error: unknown command: no-such-command\n"},
    });
    // A repeatable binding opens the "-r" column: two spaces on the others.
    ASSERT_EQ(run({"bind-key", "-r", "-T", "mine", "Up", "select-pane", "-U"}).exit_code, 0);
    // Being exact, this listing also shows that the refused binding of y left nothing in mine.
    expect_runs({
        {{"list-keys", "-T", "mine"},
         0,
         "bind-key    -T mine x   new-window\n"
         "bind-key    -T mine F12 kill-pane\n"
         "bind-key -r -T mine Up  select-pane -U\n",
         ""},
    });

    RunResult first = run({"list-keys", "-1"});
    EXPECT_EQ(first.exit_code, 0);
    // Without this check empty output would pass the next one: find gives npos, and size() - 1
    // wraps round to the same value.
    ASSERT_FALSE(first.out.empty());
    EXPECT_EQ(first.out.find('\n'), first.out.size() - 1) << first.out;

    // -N lists only noted bindings of root and prefix; -a adds the others.
    RunResult notes = run({"list-keys", "-N", "-P", "> "});
    EXPECT_EQ(notes.exit_code, 0);
    const std::size_t send_prefix = notes.out.find(">  C-b ");
    ASSERT_NE(send_prefix, std::string::npos) << notes.out;
    // Cut to its own line, so that the note found at the end belongs to C-b and not to a later
    // key.
    const std::string line = notes.out.substr(send_prefix, notes.out.find('\n', send_prefix) - send_prefix);
    EXPECT_TRUE(line.ends_with(" Send the prefix key")) << line;
    EXPECT_EQ(notes.out.find("new-window\n"), std::string::npos) << notes.out;
    RunResult noted = run({"list-keys", "-N", "-F", "#{key_table} #{key_string}"});
    // The same format with and without -a: MouseDown1Pane must appear only here, and mine in
    // neither case, as -a adds bindings but not tables. The newline in the searched text keeps a
    // longer key name from matching.
    RunResult all = run({"list-keys", "-N", "-a", "-F", "#{key_table} #{key_string}"});
    EXPECT_EQ(all.exit_code, 0);
    EXPECT_EQ(all.out.find("mine"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("root MouseDown1Pane\n"), std::string::npos) << all.out;
    EXPECT_EQ(noted.out.find("root MouseDown1Pane\n"), std::string::npos) << noted.out;
}

// Braced command lists as users write them in a configuration file: bind-key
// and set-hook take them as the default tables do, the bindings run, and the
// plain listing of every binding reads back as the same bindings.
TEST_F(KeyBindings, BracedCommandListsLoadRunAndListBack) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server starts.
    std::ofstream(dir() + "/.zenk.conf")
        << "bind m { set-buffer -b one 1 ; set-buffer -b two 2 }\n"
           "bind -r x if-shell true { set-buffer -b branch yes } { set-buffer -b branch no }\n"
           "bind -T copy-mode-vi y { send -X copy-pipe-and-cancel 'cat > f' }\n"
           "bind '~' { display-message '$HOME\\x' }\n"
           "set-hook -g after-new-window { set-buffer -b hooked yes }\n"
           "run-shell -C { set-buffer -b ran yes }\n";
    // No start_server here: this command brings the server up, and the configuration is loaded by
    // the time the rows below list it.
    const RunResult first = run({"new-session", "-d", "-s", "a"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // A braced list of one command is listed without its braces, as y shows, and one of several
    // keeps them, as m does. Arguments of if-shell keep theirs even around a single command.
    expect_runs({
        {{"list-keys", "-T", "prefix", "m"}, 0, "bind-key -T prefix m { set-buffer -b one 1 ; set-buffer -b two 2 }\n", ""},
        {{"list-keys", "-T", "prefix", "x"},
         0,
         "bind-key -r -T prefix x if-shell true { set-buffer -b branch yes } { set-buffer -b branch no }\n",
         ""},
        {{"list-keys", "-T", "copy-mode-vi", "y"},
         0,
         "bind-key -T copy-mode-vi y send-keys -X copy-pipe-and-cancel 'cat > f'\n",
         ""},
        {{"list-keys", "-T", "prefix", "~"}, 0, "bind-key -T prefix '~' display-message '$HOME\\x'\n", ""},
        {{"show-hooks", "-g", "after-new-window"}, 0, "after-new-window[0] set-buffer -b hooked yes\n", ""},
    });
    // Only the run-shell line of the configuration sets this buffer, so it shows that the braced
    // list ran during loading.
    EXPECT_EQ(run({"show-buffer", "-b", "ran"}).out, "yes");
    ASSERT_EQ(run({"new-window", "-d"}).exit_code, 0);
    EXPECT_EQ(run({"show-buffer", "-b", "hooked"}).out, "yes");

    PtyClient& client = start_pty({"attach", "-t", "a"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return run({"list-clients", "-F", "#{client_session}"}).out == "a\n"; }));
    // C-b, the prefix, then m. The escape ends at m because that is no hex digit; a letter from a
    // to f would be taken into it.
    client.type("\x02m");
    // Waits for the buffer the list sets last, so one can then be read without waiting.
    EXPECT_TRUE(wait_until([&] { return run({"show-buffer", "-b", "two"}).out == "2"; }));
    EXPECT_EQ(run({"show-buffer", "-b", "one"}).out, "1");

    const std::string listed = run({"list-keys"}).out;
    std::ofstream(dir() + "/listed.conf") << listed;
    // Emptied first, so that the bindings compared below must come from the file. A table missing
    // from this list would keep its bindings and match without having been read back.
    for (const char* table : {"prefix", "root", "copy-mode", "copy-mode-vi"}) {
        ASSERT_EQ(run({"unbind-key", "-a", "-T", table}).exit_code, 0) << table;
    }
    const RunResult sourced = run({"source-file", dir() + "/listed.conf"});
    EXPECT_EQ(sourced.exit_code, 0) << sourced.err;
    // Comparing the whole text covers quoting, braces, the -r flags and the order of the bindings
    // at once.
    EXPECT_EQ(run({"list-keys"}).out, listed);
}

}  // namespace
}  // namespace zenk::e2e
