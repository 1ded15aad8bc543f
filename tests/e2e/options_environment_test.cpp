// set-option, show-options, set-environment and show-environment through
// the real binaries: the limits a change applies at once, the redraws it
// makes, and the refusals that leave everything unchanged.
#include <string>
#include <vector>

#include "e2e/common.hpp"
#include "e2e/control_blocks.hpp"

namespace zenk::e2e {
namespace {

class OptionsEnvironment : public ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        set_env("SHELL", "/bin/sh");
        set_env("ENV", "");
    }

    std::string out(const std::vector<std::string>& args) {
        auto result = run(args);
        return result.exit_code == 0 ? result.out : "error: " + result.err;
    }

    static bool prompt_shown(const PtyClient& client) {
        for (const auto& row : client.rows()) {
            if (row.starts_with("$ ") || row.starts_with("# ")) return true;
        }
        return false;
    }
};

TEST_F(OptionsEnvironment, HistoryLimitAppliesToExistingPanesAtOnce) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t"}).exit_code, 0);
    ASSERT_EQ(run({"send-keys", "-t", "t", "seq 60", "Enter"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] {
        auto size = run({"list-panes", "-t", "t", "-F", "#{history_size}"}).out;
        return !size.empty() && std::stoi(size) > 20;
    })) << out({"list-panes", "-t", "t", "-F", "#{history_size}"});
    ASSERT_EQ(run({"set-option", "-g", "history-limit", "10"}).exit_code, 0);
    EXPECT_EQ(out({"list-panes", "-t", "t", "-F", "#{history_size}"}), "10\n");
}

// A session made from a new login takes that login's update-environment
// variables before its first pane starts, and new-session -A on a session
// that exists brings them to it too; a server started elsewhere has none of
// them in its own environment.
TEST_F(OptionsEnvironment, NewSessionTakesTheClientsUpdateEnvironmentVariables) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "first"}).exit_code, 0);
    set_env("DISPLAY", ":9");
    set_env("SSH_AUTH_SOCK", "/tmp/agent.one");
    ASSERT_EQ(run({"new-session", "-d", "-s", "t", "echo \"pane sees $DISPLAY $SSH_AUTH_SOCK\"; sleep 600"}).exit_code,
              0);
    EXPECT_EQ(out({"show-environment", "-t", "t", "DISPLAY"}), "DISPLAY=:9\n");
    EXPECT_TRUE(wait_until([&] {
        return run({"capture-pane", "-p", "-t", "t"}).out.find("pane sees :9 /tmp/agent.one") != std::string::npos;
    })) << out({"capture-pane", "-p", "-t", "t"});
    EXPECT_EQ(out({"show-environment", "-g", "DISPLAY"}), "error: server error: unknown variable: DISPLAY\n");

    set_env("SSH_AUTH_SOCK", "/tmp/agent.two");
    ASSERT_EQ(run({"new-session", "-A", "-d", "-s", "t"}).exit_code, 0);
    EXPECT_EQ(out({"show-environment", "-t", "t", "SSH_AUTH_SOCK"}), "SSH_AUTH_SOCK=/tmp/agent.two\n");
}

TEST_F(OptionsEnvironment, RefusalsAnswerTheStoreAndStoreNothing) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t"}).exit_code, 0);
    const std::string before = out({"show-options", "-g", "status"});
    auto bad = run({"set-option", "-g", "status", "sideways"});
    EXPECT_NE(bad.exit_code, 0);
    EXPECT_FALSE(bad.err.empty());
    EXPECT_EQ(out({"show-options", "-g", "status"}), before);

    auto unknown = run({"show-options", "-g", "@no-such-option"});
    EXPECT_NE(unknown.exit_code, 0);
    EXPECT_NE(unknown.err.find("invalid option: @no-such-option"), std::string::npos) << unknown.err;
}

// Window and pane ids name the scope of the window or pane they stand for,
// in the set and the show forms alike; so do session:window and
// session:window.pane, and a session's name or id its own scope. The
// session's current window is t:1, so a window or pane reached through the
// session's current one would show.
using OptionStep = std::pair<std::vector<std::string>, std::string>;
const std::vector<OptionStep>& options_by_id_steps() {
    // In order: each step reads what the ones before it set.
    static const std::vector<OptionStep> steps = {
        {{"set-option", "-p", "-t", "%2", "@mark", "two"}, ""},
        {{"show-options", "-p", "-v", "-t", "t:1.1", "@mark"}, "two\n"},
        {{"show-options", "-p", "-v", "-t", "%2", "@mark"}, "two\n"},
        {{"set-window-option", "-t", "@0", "synchronize-panes", "on"}, ""},
        {{"show-window-options", "-v", "-t", "t:0", "synchronize-panes"}, "on\n"},
        {{"show-window-options", "-v", "-t", "t:1", "synchronize-panes"}, "off\n"},
        {{"show-window-options", "-v", "-t", "@0", "synchronize-panes"}, "on\n"},
        {{"set-option", "-w", "-t", "@1", "synchronize-panes", "on"}, ""},
        {{"show-options", "-w", "-v", "-t", "t:1", "synchronize-panes"}, "on\n"},
        {{"show-options", "-v", "-t", "%0", "synchronize-panes"}, "on\n"},
        {{"set-option", "-t", "$0", "@session-mark", "s"}, ""},
        {{"show-options", "-v", "-t", "t", "@session-mark"}, "s\n"},
        {{"show-options", "-v", "-t", "$0", "@session-mark"}, "s\n"},
        {{"set-option", "-w", "-t", "@0", "@window-mark", "zero"}, ""},
        {{"show-options", "-w", "-v", "-t", "t:0", "@window-mark"}, "zero\n"},
        {{"show-window-options", "-v", "-t", "t:1", "@window-mark"}, "error: invalid option: @window-mark\n"},
        {{"set-option", "-p", "-t", "t:1.0", "@pane-mark", "one"}, ""},
        {{"show-options", "-p", "-v", "-t", "%1", "@pane-mark"}, "one\n"},
        // t's current pane is %2, but t names the session's own scope.
        {{"show-options", "-v", "-t", "t", "@mark"}, "error: invalid option: @mark\n"},
    };
    return steps;
}

class OptionsById : public OptionsEnvironment {
protected:
    void SetUp() override {
        OptionsEnvironment::SetUp();
        ASSERT_EQ(run({"new-session", "-d", "-s", "t", "sleep 600"}).exit_code, 0);
        ASSERT_EQ(run({"new-window", "-t", "t", "sleep 600"}).exit_code, 0);
        ASSERT_EQ(run({"split-window", "-t", "t:1", "sleep 600"}).exit_code, 0);
    }
};

TEST_F(OptionsById, FromTheCommandLine) {
    for (const auto& [words, expected] : options_by_id_steps()) {
        EXPECT_EQ(out(words), expected) << words[0] << " " << words[3];
    }
}

// The same steps as control-mode lines, which the server's queue runs: each
// answers what the command line answered.
TEST_F(OptionsById, FromAControlClient) {
    RunOptions input;
    std::vector<ControlBlock> expected{{"end", {}}};  // the attach
    for (const auto& [words, answer] : options_by_id_steps()) {
        for (const auto& word : words) input.stdin_bytes += "'" + word + "' ";
        input.stdin_bytes += "\n";
        const bool error = answer.starts_with("error: ");
        ControlBlock block{error ? "error" : "end", {}};
        for (std::size_t start = error ? 7 : 0, end; (end = answer.find('\n', start)) != std::string::npos;
             start = end + 1) {
            block.lines.push_back(answer.substr(start, end - start));
        }
        expected.push_back(std::move(block));
    }
    const RunResult result = run({"-C", "attach", "-t", "t"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto blocks = control_blocks(result.out);
    ASSERT_EQ(blocks.size(), expected.size()) << result.out;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const auto& words = options_by_id_steps()[i - 1].first;
        EXPECT_EQ(blocks[i], expected[i]) << words[0] << " " << words[3];
    }
}

// Hooks and the environment take the ids as the option commands do; the
// environment is a session's, so a window or pane id names its session.
TEST_F(OptionsEnvironment, HooksAndEnvironmentOfATargetNamedById) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t", "sleep 600"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "u", "sleep 600"}).exit_code, 0);
    const std::vector<std::pair<std::vector<std::string>, std::string>> steps = {
        {{"set-hook", "-p", "-t", "%1", "pane-focus-in", "display-message -p in"}, ""},
        {{"show-hooks", "-p", "-t", "u:0.0", "pane-focus-in"}, "pane-focus-in[0] display-message -p in\n"},
        {{"show-hooks", "-p", "-t", "%1", "pane-focus-in"}, "pane-focus-in[0] display-message -p in\n"},
        {{"set-hook", "-w", "-t", "@0", "window-renamed", "display-message -p renamed"}, ""},
        {{"show-hooks", "-w", "-t", "t:0", "window-renamed"}, "window-renamed[0] display-message -p renamed\n"},
        {{"set-environment", "-t", "%1", "IN_U", "1"}, ""},
        {{"show-environment", "-t", "u", "IN_U"}, "IN_U=1\n"},
        {{"show-environment", "-t", "$1", "IN_U"}, "IN_U=1\n"},
        {{"set-environment", "-t", "$0", "IN_T", "2"}, ""},
        {{"show-environment", "-t", "@0", "IN_T"}, "IN_T=2\n"},
    };
    for (const auto& [words, expected] : steps) EXPECT_EQ(out(words), expected) << words[0] << " " << words[3];
}

// A session's name gives a hook the session's own scope as a control-mode
// line too, as it does on the command line; a pane's is its pane scope.
TEST_F(OptionsEnvironment, HooksOfASessionOrPaneFromAControlClient) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "t", "sleep 600"}).exit_code, 0);
    RunOptions input;
    input.stdin_bytes = "set-hook -t t after-new-window 'display-message -p new'\n"
                        "show-hooks -t t after-new-window\n"
                        "set-hook -p -t t:0.0 pane-focus-in 'display-message -p in'\n"
                        "show-hooks -p -t t:0.0 pane-focus-in\n";
    const RunResult result = run({"-C", "attach", "-t", "t"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<ControlBlock> expected{{"end", {}},
                                             {"end", {}},
                                             {"end", {"after-new-window[0] display-message -p new"}},
                                             {"end", {}},
                                             {"end", {"pane-focus-in[0] display-message -p in"}}};
    EXPECT_EQ(control_blocks(result.out), expected) << result.out;
    EXPECT_EQ(out({"show-hooks", "-t", "t", "after-new-window"}), "after-new-window[0] display-message -p new\n");
}

TEST_F(OptionsEnvironment, EnvironmentForms) {
    // A session with only what is set here: none of the client's
    // update-environment variables, nor their removal marks.
    ASSERT_EQ(run({"new-session", "-d", "-s", "first"}).exit_code, 0);
    ASSERT_EQ(run({"set-option", "-g", "update-environment", ""}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "t"}).exit_code, 0);
    ASSERT_EQ(run({"set-environment", "-g", "FOO", "a$b"}).exit_code, 0);
    EXPECT_EQ(out({"show-environment", "-g", "FOO"}), "FOO=a$b\n");
    EXPECT_EQ(out({"show-environment", "-g", "-s", "FOO"}), "FOO=\"a\\$b\"; export FOO;\n");

    ASSERT_EQ(run({"set-environment", "-g", "-r", "GONE"}).exit_code, 0);
    EXPECT_EQ(out({"show-environment", "-g", "GONE"}), "-GONE\n");
    EXPECT_EQ(out({"show-environment", "-g", "-s", "GONE"}), "unset GONE;\n");

    // A name a shell would run as a command stays out of the shell form.
    ASSERT_EQ(run({"set-environment", "-t", "t", "A;touch x", "1"}).exit_code, 0);
    ASSERT_EQ(run({"set-environment", "-t", "t", "B", "2"}).exit_code, 0);
    EXPECT_EQ(out({"show-environment", "-t", "t"}), "A;touch x=1\nB=2\n");
    EXPECT_EQ(out({"show-environment", "-t", "t", "-s"}), "B=\"2\"; export B;\n");

    // -F expands; globally there is no session to name.
    ASSERT_EQ(run({"set-environment", "-g", "-F", "G", "[#{session_name}]"}).exit_code, 0);
    EXPECT_EQ(out({"show-environment", "-g", "G"}), "G=[]\n");
    ASSERT_EQ(run({"set-environment", "-t", "t", "-F", "S", "[#{session_name}]"}).exit_code, 0);
    EXPECT_EQ(out({"show-environment", "-t", "t", "S"}), "S=[t]\n");

    // The server's own refusals (the command line refuses some of these
    // before it asks).
    const auto global = proto::ScopeSelector{proto::ScopeSelector::Global{}};
    const auto window = proto::ScopeSelector{proto::WindowTarget{*proto::SessionName::make("t"), 0}};
    auto set_env = [](proto::ScopeSelector scope, std::string name, std::string value,
                      std::optional<proto::SetEnvironmentMode> mode) {
        return proto::Request::from(
            proto::SetEnvironmentRequest{std::move(scope), std::move(name), std::move(value), mode, false, false});
    };
    struct Refusal {
        proto::Request request;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {set_env(window, "W", "1", std::nullopt), "set-environment only supports global or session scope"},
        {proto::Request::from(proto::ShowEnvironmentRequest{window, std::nullopt, false, false}),
         "show-environment only supports global or session scope"},
        {set_env(global, "", "1", std::nullopt), "empty variable name"},
        {set_env(global, "A=B", "1", std::nullopt), "variable name contains ="},
        {set_env(global, "FOO", "1", proto::SetEnvironmentMode::Remove), "can't specify a value with -r"},
        {set_env(global, "FOO", "1", proto::SetEnvironmentMode::Unset), "can't specify a value with -u"},
        {proto::Request::from(proto::ShowEnvironmentRequest{global, std::string("NOPE"), false, false}),
         "unknown variable: NOPE"},
    };
    RawClient client = connect(default_socket());
    for (const Refusal& refusal : refusals) {
        auto answer = client.request(refusal.request);
        ASSERT_TRUE(answer) << answer.error();
        ASSERT_EQ(answer->kind(), proto::ResponseKind::Error) << refusal.message;
        EXPECT_EQ(answer->get<proto::ResponseKind::Error>().error.message(), "server error: " + refusal.message);
    }
    EXPECT_EQ(out({"show-environment", "-g", "W"}), "error: server error: unknown variable: W\n");
    EXPECT_EQ(out({"show-environment", "-g", "FOO"}), "FOO=a$b\n");
}

// The status line takes a row of the client or gives it back to the
// panes, globally or for one session, as an attach would fit them.
TEST_F(OptionsEnvironment, PanesTakeTheRowTheStatusLineLeaves) {
    PtyClient& client = start_pty({"new-session", "-s", "t"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
    const struct {
        std::vector<std::string> set;
        const char* height;
    } steps[] = {
        {{"set-option", "-g", "status", "off"}, "24\n"},
        {{"set-option", "-t", "t", "status", "on"}, "23\n"},
        {{"set-option", "-t", "t", "-u", "status"}, "24\n"},
        {{"set-option", "-g", "status", "on"}, "23\n"},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(run(step.set).exit_code, 0);
        std::string last;
        EXPECT_TRUE(wait_until([&] { return (last = out({"display-message", "-p", "-t", "t:", "#{pane_height}"})) == step.height; }))
            << step.set[1] << " " << step.set[step.set.size() - 1] << ": " << last;
    }
}

TEST_F(OptionsEnvironment, StatusAndMouseRedrawAttachedClients) {
    PtyClient& client = start_pty({"new-session", "-s", "t"}, {80, 24, "xterm-256color"});
    ASSERT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
    ASSERT_TRUE(client.wait_for([&] { return client.rows().back().find("[t]") != std::string::npos; }))
        << client.screen_text();
    ASSERT_EQ(run({"set-option", "-g", "status-left", "[LEFT]"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.rows().back().find("[LEFT]") != std::string::npos; }))
        << client.screen_text();
    // Without the status line the last row no longer shows the status.
    ASSERT_EQ(run({"set-option", "-g", "status", "off"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.rows().back().find("[LEFT]") == std::string::npos; }))
        << client.screen_text();

    const std::size_t seen = client.output().size();
    ASSERT_EQ(run({"set-option", "-g", "mouse", "on"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.output().find("\x1b[?1000h", seen) != std::string::npos; }))
        << client.output().substr(seen);
}

}  // namespace
}  // namespace zenk::e2e
