// Hooks through the real binary: set-hook and show-hooks on the command
// line, hooks fired after commands, on command errors (over the socket and
// from `zenk -C`) and for lifecycle events, the self-unsetting one-shot
// form, and the refusals that leave the store as it was.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

using Hooks = ZenkTest;

std::string hooks_failure(const RunResult& result) {
    return "exit " + std::to_string(result.exit_code) + ": " + result.err;
}

std::size_t hooks_line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

proto::SessionName hooks_session(const std::string& name) { return *proto::SessionName::make(name); }

// The error text of an answer, or a marker naming what came instead.
std::string hooks_answer_error(const std::expected<proto::Response, std::string>& answer) {
    if (!answer) return "no answer: " + answer.error();
    if (const auto* error = answer->get_if<proto::ResponseKind::Error>()) return error->error.message();
    return "answered " + std::string(proto::variant_name(answer->kind()));
}

class HooksCli : public Hooks {
protected:
    // Runs the command and gives its output; a failure fails the test.
    std::string ok(const std::vector<std::string>& args) {
        RunResult result = run(args);
        EXPECT_EQ(result.exit_code, 0) << args.front() << ": " << hooks_failure(result);
        return result.out;
    }
    // The buffer's content, or "" when there is none.
    std::string buffer(const std::string& name) {
        RunResult result = run({"show-buffer", "-b", name});
        return result.exit_code == 0 ? result.out : "";
    }
    bool buffer_becomes(const std::string& name, const std::string& expected) {
        std::string last;
        const bool reached = wait_until([&] { return (last = buffer(name)) == expected; });
        EXPECT_TRUE(reached) << name << " is \"" << last << "\", not \"" << expected << "\"";
        return reached;
    }
};

// The hook of new-window runs once per window (not once inline and once as
// its after-command hook), and its own command fires nothing.
TEST_F(HooksCli, SetAppendIndexUnsetAndAnAfterHookRunsOncePerCommand) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    ok({"set-hook", "-g", "after-new-window", "set-buffer -a -b hooked x"});
    ok({"new-window", "-t", "s"});
    EXPECT_EQ(buffer("hooked"), "x");
    EXPECT_EQ(ok({"show-hooks", "-g", "after-new-window"}), "after-new-window[0] set-buffer -a -b hooked x\n");

    ok({"set-hook", "-ga", "after-new-window", "display-message one"});
    ok({"set-hook", "-g", "after-new-window[5]", "display-message five"});
    EXPECT_EQ(ok({"show-hooks", "-g", "after-new-window"}),
              "after-new-window[0] set-buffer -a -b hooked x\n"
              "after-new-window[1] display-message one\n"
              "after-new-window[5] display-message five\n");
    ok({"set-hook", "-gu", "after-new-window[1]"});
    EXPECT_EQ(ok({"show-hooks", "-g", "after-new-window"}),
              "after-new-window[0] set-buffer -a -b hooked x\n"
              "after-new-window[5] display-message five\n");
    ok({"set-hook", "-gu", "after-new-window"});
    EXPECT_EQ(ok({"show-hooks", "-g", "after-new-window"}), "after-new-window\n");
    ok({"new-window", "-t", "s"});
    EXPECT_EQ(buffer("hooked"), "x");
}

// -R fires the hook once right after the request and stores nothing.
TEST_F(HooksCli, RunNowFiresOnceAndLeavesTheStore) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    ok({"set-hook", "-g", "after-new-window", "set-buffer -a -b ran r"});
    ok({"set-hook", "-gR", "after-new-window"});
    EXPECT_EQ(buffer("ran"), "r");
    EXPECT_EQ(ok({"show-hooks", "-g", "after-new-window"}), "after-new-window[0] set-buffer -a -b ran r\n");
}

// A failing command fires command-error once, over the socket and from the
// queue; the hook's own failure fires nothing more.
TEST_F(HooksCli, CommandErrorRunsOnceForEachFailure) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    ok({"set-hook", "-g", "command-error", "set-buffer -a -b failed y; show-buffer -b nosuch"});
    EXPECT_EQ(ok({"show-hooks", "-g", "command-error"}),
              "command-error[0] set-buffer -a -b failed y; show-buffer -b nosuch\n");
    RunResult failed = run({"show-buffer", "-b", "nosuch"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "server error: no buffer nosuch\n");
    EXPECT_EQ(buffer("failed"), "y");

    RunOptions input;
    input.stdin_bytes = "show-buffer -b nosuch\n";
    RunResult control = run({"-C"}, input);
    EXPECT_EQ(control.exit_code, 0) << control.err;
    EXPECT_EQ(buffer("failed"), "yy");
}

TEST_F(HooksCli, LifecycleHooksRunAndSessionHooksStayWithTheirSession) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    ok({"set-hook", "-g", "session-created", "set-buffer -b created yes"});
    ok({"new-session", "-d", "-s", "t"});
    buffer_becomes("created", "yes");

    ok({"set-hook", "-g", "window-linked", "set-buffer -a -b linked G"});
    ok({"set-hook", "-t", "t", "window-linked", "set-buffer -a -b linked T"});
    ok({"new-window", "-t", "s"});
    ok({"new-window", "-t", "t"});
    buffer_becomes("linked", "GT");
}

// A window made by a hook command fires no hook, but control clients hear
// of it.
TEST_F(HooksCli, EventsOfHookCommandsFireNothingButStillNotify) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    PtyClient& control = start_pty({"-C", "attach", "-t", "s"});
    ASSERT_TRUE(wait_until([&] { return run({"list-clients", "-F", "#{client_control_mode}"}).out == "1\n"; }));
    ok({"set-hook", "-g", "session-created", "new-window -d -n hookmade"});
    ok({"set-hook", "-g", "window-linked", "set-buffer -a -b linked L"});
    ok({"set-hook", "-g", "after-new-window", "set-buffer -a -b after A"});
    ok({"new-session", "-d", "-s", "t"});
    ASSERT_TRUE(control.wait_for_text("%unlinked-window-add @")) << control.output();
    EXPECT_TRUE(wait_until([&] {
        return run({"list-windows", "-t", "t", "-F", "#{window_name}"}).out.ends_with("hookmade\n");
    }));
    // The lifecycle task takes events in order: once this window's hook has
    // run, the hook-made window's event is long done.
    ok({"new-window", "-d", "-t", "s"});
    buffer_becomes("linked", "L");
    EXPECT_EQ(buffer("after"), "A");
}

// A hook that waits (here for ever) holds up neither the notifications of
// later events nor their hooks.
TEST_F(HooksCli, AHookThatWaitsHoldsUpNoLaterEvent) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    PtyClient& control = start_pty({"-C", "attach", "-t", "s"});
    ASSERT_TRUE(wait_until([&] { return run({"list-clients", "-F", "#{client_control_mode}"}).out == "1\n"; }));
    ok({"set-hook", "-g", "session-created", "wait-for never"});
    ok({"set-hook", "-g", "window-linked", "set-buffer -a -b linked L"});
    ok({"new-session", "-d", "-s", "t"});
    ok({"new-window", "-d", "-t", "s"});
    EXPECT_TRUE(control.wait_for_text("%window-add @")) << control.output();
    buffer_becomes("linked", "L");
}

TEST_F(HooksCli, ListingsOfTheGlobalSessionAndWindowLevels) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    const std::string global = ok({"show-hooks", "-g"});
    EXPECT_TRUE(global.starts_with("after-bind-key\nafter-capture-pane\n")) << global;
    EXPECT_EQ(hooks_line_count(global), 54u) << global;
    EXPECT_EQ(ok({"show-hooks", "-t", "s"}), "");

    ok({"set-hook", "-w", "-t", "s:0", "window-renamed", "display-message zero"});
    ok({"new-window", "-t", "s"});
    ok({"set-hook", "-w", "-t", "s:1", "window-renamed", "display-message one"});
    EXPECT_EQ(ok({"show-hooks", "-w", "-t", "s"}), "window-renamed[0] display-message zero\n");
    // The server's own rule, for a session scope that the command line did
    // not narrow first.
    RawClient client = connect(default_socket());
    auto shown = client.request(proto::Request::from(
        proto::ShowHooksRequest{proto::ScopeSelector{hooks_session("s")}, true, false, std::nullopt}));
    ASSERT_TRUE(shown && shown->kind() == proto::ResponseKind::ShowHooks) << hooks_answer_error(shown);
    const auto& output = shown->get_if<proto::ResponseKind::ShowHooks>()->output.stdout;
    EXPECT_EQ(std::string(output.begin(), output.end()), "window-renamed[0] display-message zero\n");
}

// The self-unsetting client-attached form is stored one-shot as a run-shell
// of the quoted command, and goes when a client attaches; with -a it is
// stored as written.
TEST_F(HooksCli, SelfUnsettingClientAttachedHookIsOneShot) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    ok({"set-hook", "-t", "s", "client-attached", "run-shell 'echo hi'; set-hook -u -t s client-attached"});
    EXPECT_EQ(ok({"show-hooks", "-t", "s"}), "client-attached[0] run-shell 'echo hi'\n");
    start_pty({"attach", "-t", "s"});
    EXPECT_TRUE(wait_until([&] { return run({"show-hooks", "-t", "s"}).out.empty(); }));

    const std::string written = "run-shell 'echo hi'; set-hook -u -t other client-attached";
    ok({"set-hook", "-t", "s", "client-attached", written});
    ok({"set-hook", "-a", "-t", "s", "client-attached", "run-shell 'x'; set-hook -u -t s client-attached"});
    EXPECT_EQ(ok({"show-hooks", "-t", "s"}), "client-attached[0] " + written +
                                                 "\nclient-attached[1] run-shell 'x'; set-hook -u -t s "
                                                 "client-attached\n");
}

TEST_F(HooksCli, RefusalsStoreNothing) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    RawClient client = connect(default_socket());
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    const proto::ScopeSelector session{hooks_session("s")};
    auto mutation = [&](proto::ScopeSelector scope, proto::HookName hook, std::optional<std::string> command,
                        bool unset, bool run_now) {
        proto::SetHookMutationRequest request;
        request.scope = std::move(scope);
        request.hook = hook;
        request.command = std::move(command);
        request.unset = unset;
        request.run_immediately = run_now;
        return proto::Request::from(std::move(request));
    };
    auto show = [&](proto::ScopeSelector scope, bool window, bool pane) {
        return proto::Request::from(proto::ShowHooksRequest{std::move(scope), window, pane, std::nullopt});
    };
    const proto::ScopeSelector pane{proto::PaneTarget{hooks_session("s"), 0, 0}};
    const struct {
        proto::Request request;
        const char* error;
    } cases[] = {
        {mutation(global, proto::HookName::AfterNewWindow, "x", false, true),
         "server error: set-hook -R only accepts a hook name"},
        {mutation(global, proto::HookName::AfterNewWindow, "x", true, false),
         "server error: set-hook -u does not accept a command"},
        {mutation(global, proto::HookName::AfterNewWindow, std::nullopt, false, false),
         "server error: set-hook requires a command"},
        {mutation(session, proto::HookName::WindowRenamed, "x", false, false),
         "server error: window-renamed does not support session scope"},
        {mutation(global, proto::HookName::WindowResized, "x", false, false),
         "window-resized is not supported: zenk does not dispatch this hook"},
        {show(global, true, true), "server error: show-hooks does not support combining -w and -p"},
        {show(pane, true, false), "server error: show-hooks -w requires a session or window target"},
        {show(session, false, true), "server error: show-hooks -p requires a pane target"},
    };
    for (const auto& c : cases) EXPECT_EQ(hooks_answer_error(client.request(c.request)), c.error);
    EXPECT_EQ(ok({"show-hooks", "-t", "s"}), "");
    EXPECT_EQ(ok({"show-hooks", "-g", "after-new-window"}), "after-new-window\n");
    EXPECT_EQ(ok({"show-hooks", "-w", "-t", "s"}), "");
}

}  // namespace
}  // namespace zenk::e2e

namespace zenk::e2e {
namespace {

// A hook's commands run through the queue against the hook's target: every
// new window is renamed, a mistyped hook command fails alone (the next one
// still runs), and a new-window run by the hook fires no after-hook again.
TEST_F(HooksCli, AfterNewWindowCommandsRunOnTheNewWindowAndDoNotFireThemselves) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    ok({"set-hook", "-g", "after-new-window", "slect-layout tiled"});
    ok({"set-hook", "-ga", "after-new-window", "rename-window hooked"});
    ok({"new-window", "-d", "-t", "s"});
    ok({"new-window", "-t", "s"});
    const std::string names = ok({"list-windows", "-t", "s", "-F", "#{window_name}"});
    EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 3) << names;
    EXPECT_EQ(names.substr(names.find('\n') + 1), "hooked\nhooked\n");

    ok({"set-hook", "-g", "after-new-window", "new-window -d -t s"});
    ok({"new-window", "-d", "-t", "s"});
    // The answer comes after the hook: one window for the command, one for the hook.
    EXPECT_EQ(hooks_line_count(ok({"list-windows", "-t", "s"})), 5u);
}

// Formats in hook commands see the values of the hook that runs them,
// in run-shell (also in the background) and in if-shell conditions.
TEST_F(HooksCli, HookCommandsExpandTheValuesOfTheirHook) {
    start_server();
    ok({"new-session", "-d", "-s", "s"});
    const std::string renamed = dir() + "/renamed";
    const std::string linked = dir() + "/linked";
    ok({"set-hook", "-g", "window-renamed", "run-shell \"echo #{hook}:#{hook_window_name} > " + renamed + "\""});
    ok({"set-hook", "-g", "window-linked", "run-shell -b \"echo #{hook}:#{hook_session_name} > " + linked + "\""});
    ok({"set-hook", "-g", "after-new-window", "if-shell -F '#{==:#{hook},after-new-window}' 'set-buffer -b cond yes'"});
    ok({"new-window", "-d", "-t", "s"});
    ok({"rename-window", "-t", "s:1", "bar"});
    const auto file = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(wait_until([&] { return file(renamed) == "window-renamed:bar\n"; })) << file(renamed);
    EXPECT_TRUE(wait_until([&] { return file(linked) == "window-linked:s\n"; })) << file(linked);
    buffer_becomes("cond", "yes");
}

}  // namespace
}  // namespace zenk::e2e
