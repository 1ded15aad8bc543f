// One line means the same wherever it is written: typed on the command
// line, read from ~/.zenk.conf when the server starts, and typed at the
// command prompt of an attached client. The lines write their flags as
// people do: letters sharing one word, a value glued to its letter.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using FlagWordsEverywhere = AttachedClients;

struct FlagWordsLine {
    std::vector<std::string> words;  // the line as the command line's words
    std::string text;                // the same line as typed
    std::vector<std::string> check;  // a command whose output shows its effect
    std::string expected;
};

// Lines that need no session, so a configuration file can hold them.
const std::vector<FlagWordsLine>& flag_words_lines() {
    static const std::vector<FlagWordsLine> lines = {
        {{"set", "-gw", "mode-keys", "vi"}, "set -gw mode-keys vi", {"show", "-gwv", "mode-keys"}, "vi\n"},
        {{"set", "-go", "@once", "first"}, "set -go @once first", {"show", "-gv", "@once"}, "first\n"},
        {{"bind", "-nr", "F12", "display", "hi"},
         "bind -nr F12 display hi",
         {"list-keys", "-T", "root", "F12"},
         "bind-key -r -T root F12 display-message hi\n"},
        {{"bind", "-Tcopy-mode-vi", "v", "send", "-X", "begin-selection"},
         "bind -Tcopy-mode-vi v send -X begin-selection",
         {"list-keys", "-T", "copy-mode-vi", "v"},
         "bind-key -T copy-mode-vi v send-keys -X begin-selection\n"},
    };
    return lines;
}

// Lines that name a window of session "s" (which has windows 0 and 1).
const std::vector<FlagWordsLine>& flag_words_target_lines() {
    static const std::vector<FlagWordsLine> lines = {
        {{"select-window", "-t:=1"}, "select-window -t:=1", {"display", "-p", "-ts", "#{window_index}"}, "1\n"},
        {{"if", "-Fts:0", "#{==:#{window_index},0}", "set -g @r yes", "set -g @r no"},
         "if -Fts:0 '#{==:#{window_index},0}' 'set -g @r yes' 'set -g @r no'",
         {"show", "-gv", "@r"},
         "yes\n"},
    };
    return lines;
}

std::string flag_words_shown(const std::vector<std::string>& words) {
    std::string shown;
    for (const auto& word : words) shown += (shown.empty() ? "" : " ") + word;
    return shown;
}

TEST_F(FlagWordsEverywhere, ALineMeansTheSameOnTheCommandLineInTheConfigurationAndAtThePrompt) {
    // The command line.
    new_session("s");
    ASSERT_EQ(run({"new-window", "-d", "-t", "s:1"}).exit_code, 0);
    for (const auto* table : {&flag_words_lines(), &flag_words_target_lines()}) {
        for (const auto& line : *table) {
            const auto result = run(line.words);
            EXPECT_EQ(result.exit_code, 0) << line.text << ": " << result.err;
            EXPECT_EQ(run(line.check).out, line.expected) << "command line: " << line.text;
        }
    }
    ASSERT_EQ(run({"kill-server"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return run({"has-session"}).exit_code != 0; }));

    // The configuration file, read by the server the next command starts.
    {
        std::ofstream conf(dir() + "/.zenk.conf");
        for (const auto& line : flag_words_lines()) conf << line.text << "\n";
    }
    const auto started = run({"new-session", "-d", "-s", "s"});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    for (const auto& line : flag_words_lines()) {
        EXPECT_EQ(run(line.check).out, line.expected) << "~/.zenk.conf: " << line.text;
    }
    ASSERT_EQ(run({"kill-server"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return run({"has-session"}).exit_code != 0; }));
    std::filesystem::remove(dir() + "/.zenk.conf");

    // The prompt, opened with C-b : and answered with Enter.
    new_session("s");
    ASSERT_EQ(run({"new-window", "-d", "-t", "s:1"}).exit_code, 0);
    PtyClient& client = attach("s");
    for (const auto* table : {&flag_words_lines(), &flag_words_target_lines()}) {
        for (const auto& line : *table) {
            client.type("\x02:");
            ASSERT_TRUE(client.wait_for([&] {
                const std::string row = client.rows().back();
                return row.find_last_not_of(' ') == 0 && row.front() == ':';
            })) << client.screen_text();
            client.type(line.text + "\r");
            std::string last;
            EXPECT_TRUE(wait_until([&] { return (last = run(line.check).out) == line.expected; }))
                << "prompt: " << line.text << " (" << flag_words_shown(line.check) << " gave \"" << last << "\")";
        }
    }
}

}  // namespace
}  // namespace zenk::e2e
