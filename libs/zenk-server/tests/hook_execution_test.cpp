/*
 * Checks how hooks are fired: the format values a hook command sees, the capture of inline hooks,
 * the choice between an after-hook and command-error once a request is answered, and the running
 * of the stored commands. The request and inline tests swap in a runner that records each command
 * instead of executing it, store hooks in the handler's state, then drive one entry point with
 * run_async and compare the recorded runs. The recording vector is reached by pointer, so it has
 * to outlive the runs. State guards must be released before the next step that locks.
 */
#include "hooks/hook_execution.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "run_async.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "zenk/server/daemon_config.hpp"
#include "state/server_state.hpp"
#include "diagnostics/diagnostics.hpp"
#include "session_names.hpp"
#include "test_handler.hpp"

namespace zenk::server {
namespace {

using testing::run_async;
using core::command_parser::ParsedCommands;

using session_names::sname;

using testing::make_handler;

// What the command queue was asked to run.
struct RecordedRun {
    std::string commands;
    std::optional<proto::Target> target;
    std::string label;
    std::optional<std::string> hook_value;
    bool hooks_disabled = false;
};

// The parameters are by value because they live in the coroutine frame until it is awaited;
// nothing is recorded before then. The label is copied into a string and the runtime is queried
// here, so the record does not depend on the run afterwards.
boost::asio::awaitable<proto::Result<void>> record_run(std::vector<RecordedRun>* runs, ParsedCommands commands,
                                                       HookCommandRun run) {
    runs->push_back({commands.to_command_string(), run.target, std::string(run.label),
                     run.hooks.current_hook_format_value("hook"), run.hooks.hooks_disabled()});
    co_return proto::Result<void>{};
}

void record_into(const ServerContext& handler, std::vector<RecordedRun>& runs) {
    // The lambda is no coroutine itself: it hands the pointer on to record_run, whose frame keeps
    // its own copy, so a suspended run does not depend on the lambda's capture.
    install_hook_command_runner(
        handler, HookCommandRunner{[runs = &runs](ServerContext, ParsedCommands commands, HookCommandRun run) {
            return record_run(runs, std::move(commands), run);
        }});
}

void set_hook(const ServerContext& handler, proto::ScopeSelector scope, proto::HookName hook, std::string command) {
    auto state = handler.state().try_lock();
    // A failed ASSERT leaves this helper but not the calling test, which would go on without the
    // hook. The guard is released on return, leaving the state free for the next call.
    ASSERT_TRUE(state);
    ASSERT_TRUE((**state).hooks.set_with_options(scope, hook, std::move(command), proto::HookLifecycle::Persistent,
                                                 {}));
}

core::command_parser::ParsedCommand parse_one(std::string_view text) {
    auto parsed = core::command_parser::CommandParser().parse(text);
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void.
    EXPECT_TRUE(parsed) << text;
    return parsed->commands.at(0);
}

TEST(HookFormatValues, ArgumentsAndFlagsOfTheCommand) {
    // "-dP" is one argument but two flags, each with the value "1". "-t" takes "s" and so also
    // gets a numbered entry. "--" ends the flags, so "-x" is argument 4 and yields no hook_flag_x.
    // The comparison covers the order too: the flags come last, P before d before t.
    auto command = parse_one("new-window -t s -dP -- -x");
    const HookFormatValues expected{{"hook", "after-new-window"},
                                    {"hook_arguments", "-t s -dP -- -x"},
                                    {"hook_argument_0", "-t"},
                                    {"hook_argument_1", "s"},
                                    {"hook_argument_2", "-dP"},
                                    {"hook_argument_3", "--"},
                                    {"hook_argument_4", "-x"},
                                    {"hook_flag_P", "1"},
                                    {"hook_flag_d", "1"},
                                    {"hook_flag_t", "s"},
                                    {"hook_flag_t_0", "s"}};
    EXPECT_EQ(after_hook_format_values(proto::HookName::AfterNewWindow, &command), expected);
}

TEST(HookFormatValues, RepeatedFlagKeepsEveryValueAndTheLastWins) {
    auto command = parse_one("new-window -e A -e B");
    auto values = after_hook_format_values(proto::HookName::AfterNewWindow, &command);
    // Flag entries come after the hook name and the arguments, so the last three are the ones for
    // -e: the plain name holds the last value, "B", and the numbered ones keep both in order.
    const HookFormatValues flags(values.end() - 3, values.end());
    EXPECT_EQ(flags, (HookFormatValues{{"hook_flag_e", "B"}, {"hook_flag_e_0", "A"}, {"hook_flag_e_1", "B"}}));
}

TEST(HookFormatValues, WithoutACommandOnlyTheHook) {
    // A null command is a valid input and leaves out hook_arguments altogether, rather than giving
    // it an empty value.
    EXPECT_EQ(after_hook_format_values(proto::HookName::CommandError, nullptr),
              (HookFormatValues{{"hook", "command-error"}}));
    EXPECT_EQ(hook_only_format_values(proto::HookName::AfterSelectPane),
              (HookFormatValues{{"hook", "after-select-pane"}}));
}

TEST(HookRuntime, InlineHooksAreCapturedInOrderOnlyWhereACaptureIsOpen) {
    PendingInlineHook first{{proto::ScopeSelector::Global{}}, std::nullopt, true, proto::HookName::AfterSelectPane};
    PendingInlineHook second{{proto::ScopeSelector::Global{}}, std::nullopt, false, proto::HookName::AfterNewWindow};

    HookRuntime outside;
    outside.queue_inline_hook(first);  // no capture: dropped

    std::vector<PendingInlineHook> captured;
    // capturing() gives a runtime that appends to the vector, while the one it was made from stays
    // without a capture.
    HookRuntime request = outside.capturing(captured);
    request.queue_inline_hook(first);
    request.queue_inline_hook(second);
    EXPECT_EQ(captured, (std::vector<PendingInlineHook>{first, second}));

    // The duplicate key shows which entry a lookup picks: the later one, "b".
    const HookFormatValues values{{"hook", "a"}, {"hook", "b"}};
    // executing() makes a separate runtime with the values attached and hooks disabled. The
    // capture it was derived from still holds 2 entries afterwards, and the request runtime itself
    // has no format values.
    HookRuntime running = request.executing(values);
    running.queue_inline_hook(first);  // hooks disabled: dropped
    EXPECT_EQ(captured.size(), 2u);
    EXPECT_TRUE(running.hooks_disabled());
    EXPECT_EQ(running.current_hook_format_value("hook"), "b");
    EXPECT_EQ(request.current_hook_format_value("hook"), std::nullopt);
}

TEST(RequestHooks, AnErrorAnswerFiresCommandErrorWithHooksDisabledInside) {
    ServerContext handler = make_handler();
    std::vector<RecordedRun> runs;
    record_into(handler, runs);
    set_hook(handler, {proto::ScopeSelector::Global{}}, proto::HookName::CommandError, "display-message oops");
    // This hook matches the request as well; it is set to show that an error answer fires
    // command-error in its place, giving one run and not two.
    set_hook(handler, {proto::ScopeSelector::Global{}}, proto::HookName::AfterListSessions, "display-message after");

    auto request = proto::Request::make<proto::RequestKind::ListSessions>({});
    auto error = proto::Response::from(proto::ErrorResponse{proto::ZenkError::server("no")});
    run_async(run_request_hooks(handler, nullptr, request, error, 42, HookRuntime{}));

    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].commands, "display-message oops");
    EXPECT_EQ(runs[0].label, "command-error");
    EXPECT_EQ(runs[0].hook_value, "command-error");
    // Disabled hooks inside the run keep a hook's own commands from firing further hooks, so a
    // failing command-error command cannot set itself off again.
    EXPECT_TRUE(runs[0].hooks_disabled);
}

TEST(RequestHooks, AnAnswerFiresTheAfterHookAtTheCurrentSessionsPane) {
    ServerContext handler = make_handler();
    std::vector<RecordedRun> runs;
    record_into(handler, runs);
    {
        // The inner block releases this guard before set_hook() below, which asserts that it can
        // take the lock.
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
    }
    set_hook(handler, {sname("work")}, proto::HookName::AfterListSessions, "display-message after");

    auto request = proto::Request::make<proto::RequestKind::ListSessions>({});
    auto answer = proto::Response::from(proto::ListSessionsResponse{});
    run_async(run_request_hooks(handler, nullptr, request, answer, 42, HookRuntime{}));

    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].label, "after");
    // Listing sessions names no target, so both the hook's scope and its pane come from the
    // current session, here the sole one.
    EXPECT_EQ(runs[0].target, (proto::Target{proto::PaneTarget{sname("work"), 0, 0}}));
}

TEST(RequestHooks, NothingFiresForACommandWithoutAfterHookOrWithHooksDisabled) {
    ServerContext handler = make_handler();
    std::vector<RecordedRun> runs;
    record_into(handler, runs);
    set_hook(handler, {proto::ScopeSelector::Global{}}, proto::HookName::CommandError, "display-message oops");

    auto has = proto::Request::make<proto::RequestKind::HasSession>({});
    // has-session has no after-hook, and this answer is no error, so the stored command-error hook
    // has no reason to run.
    run_async(run_request_hooks(handler, nullptr, has, proto::Response::from(proto::HasSessionResponse{}), 1, {}));
    const HookFormatValues values;
    auto error = proto::Response::from(proto::ErrorResponse{proto::ZenkError::server("no")});
    // The same request with an error would fire command-error, but the runtime from executing()
    // has hooks disabled.
    run_async(run_request_hooks(handler, nullptr, has, error, 1, HookRuntime{}.executing(values)));
    EXPECT_TRUE(runs.empty());
}

// new-window queues after-new-window inline; its after-command step must not
// fire it a second time, while an error still fires command-error.
TEST(RequestHooks, AnAfterHookThatRanInlineIsNotFiredAgain) {
    ServerContext handler = make_handler();
    std::vector<RecordedRun> runs;
    record_into(handler, runs);
    set_hook(handler, {proto::ScopeSelector::Global{}}, proto::HookName::AfterListSessions, "display-message after");
    set_hook(handler, {proto::ScopeSelector::Global{}}, proto::HookName::CommandError, "display-message oops");
    const std::vector<proto::HookName> fired{proto::HookName::AfterListSessions};

    auto request = proto::Request::make<proto::RequestKind::ListSessions>({});
    auto answer = proto::Response::from(proto::ListSessionsResponse{});
    run_async(run_request_hooks(handler, nullptr, request, answer, 42, HookRuntime{}, fired));
    EXPECT_TRUE(runs.empty());

    auto error = proto::Response::from(proto::ErrorResponse{proto::ZenkError::server("no")});
    // Even with command-error itself in the list of fired hooks it runs: the list holds back the
    // after-hook of a successful answer and does not apply to errors.
    const std::vector<proto::HookName> error_fired{proto::HookName::CommandError};
    run_async(run_request_hooks(handler, nullptr, request, error, 42, HookRuntime{}, error_fired));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].label, "command-error");
}

TEST(HookExecution, InlineHooksRunInQueueOrderAtTheirOwnScope) {
    ServerContext handler = make_handler();
    std::vector<RecordedRun> runs;
    record_into(handler, runs);
    set_hook(handler, {proto::ScopeSelector::Global{}}, proto::HookName::AfterSelectPane, "display-message pane");
    set_hook(handler, {proto::ScopeSelector::Global{}}, proto::HookName::AfterSelectWindow, "display-message window");

    // The queue order is the reverse of the order in which the hooks were stored, so the result
    // shows that the queue decides. An entry carries no command, just scope and name; the command
    // text is looked up in the store when the hook runs.
    std::vector<PendingInlineHook> pending{
        {{proto::ScopeSelector::Global{}}, std::nullopt, true, proto::HookName::AfterSelectWindow},
        {{proto::ScopeSelector::Global{}}, std::nullopt, false, proto::HookName::AfterSelectPane}};
    // The returned names have the form that run_request_hooks takes as its list of hooks already
    // fired.
    const auto fired = run_async(run_inline_hooks(handler, pending, 1, nullptr, HookRuntime{}));
    EXPECT_EQ(fired, (std::vector<proto::HookName>{proto::HookName::AfterSelectWindow,
                                                   proto::HookName::AfterSelectPane}));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].commands, "display-message window");
    EXPECT_EQ(runs[1].commands, "display-message pane");
    EXPECT_EQ(runs[1].label, "inline");
}

// The sink is a free function and carries no state of its own, so it finds the test's list through
// this pointer. It is null outside the test, and messages are then dropped.
std::vector<std::string>* hook_exec_warnings = nullptr;

void hook_exec_record_warning(DiagnosticLevel level, std::string_view message) {
    if (level == DiagnosticLevel::Warning && hook_exec_warnings != nullptr) hook_exec_warnings->emplace_back(message);
}

// A text that is no command (a mistyped name, a shell line) fails as a hook
// command: reported, never handed to a shell, and the next command runs.
TEST(HookExecution, ATextNamingNoCommandFailsAndRunsNothing) {
    ServerContext handler = make_handler();
    std::vector<RecordedRun> runs;
    record_into(handler, runs);
    std::vector<std::string> warnings;
    hook_exec_warnings = &warnings;
    const DiagnosticSink previous = set_diagnostic_sink(hook_exec_record_warning);
    // The process id keeps parallel test processes apart. A marker left by an earlier run is
    // removed first, or the final check would fail without any shell having run.
    const auto marker = std::filesystem::temp_directory_path() / ("zenk-hook-" + std::to_string(::getpid()));
    std::filesystem::remove(marker);
    std::vector<core::HookDispatch> dispatches{{"touch " + marker.string(), proto::HookLifecycle::Persistent},
                                               {"display-message next", proto::HookLifecycle::Persistent}};

    run_async(execute_hook_dispatches(handler, 1, dispatches, std::nullopt, {}, proto::HookName::AfterQueue, "after",
                                      HookRuntime{}));
    // Both are put back before the assertions: a failing ASSERT returns at once and would leave
    // the sink writing into a vector that is gone.
    set_diagnostic_sink(previous);
    hook_exec_warnings = nullptr;

    // The text in brackets is the label passed to execute_hook_dispatches. The failed dispatch
    // gives exactly one warning and does not end the loop, so the second one is still recorded.
    EXPECT_EQ(warnings, (std::vector<std::string>{"failed to execute hook command: unknown command: touch (after)"}));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].commands, "display-message next");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace zenk::server
