/*
 * Runs command text through the parser and the queue executor on an in-process server state, then
 * checks the collected output, the joined error, the hooks fired and the environment left behind.
 * The fixture tests share one path: parse the text, run the list under run_async, then lock the
 * state again to see what changed. The QueueExecutorParts tests work without a server and check
 * how errors and responses are converted, and in which order PendingCommands hands out commands
 * and drops groups.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "context/async_guarded.hpp"
#include "hooks/hook_execution.hpp"
#include "queue/command_queue_executor.hpp"
#include "run_async.hpp"
#include "session_names.hpp"
#include "state/server_state.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/parse_error.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/server/daemon_config.hpp"

namespace zenk::server::queue {
namespace {

using core::command_parser::ParsedCommands;
using zenk::server::testing::run_async;

using session_names::sname;

// Takes the place of a hook's real execution: it notes the commands' text and reports success. The
// coroutine keeps ran as a bare pointer, so the vector must outlive each hook run. The list is
// taken by value so that it lives in the coroutine frame and stays valid across a suspension.
boost::asio::awaitable<proto::Result<void>> queue_test_record(std::vector<std::string>* ran, ParsedCommands commands) {
    ran->push_back(commands.to_command_string());
    co_return proto::Result<void>{};
}

class QueueExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lock is held until SetUp returns, so each test body starts with the state free to be
        // locked again.
        auto state = handler.state().try_lock();
        ASSERT_TRUE(state);
        // Created as work, then play, while the listing test expects play first: expected output
        // must not be written in creation order.
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("play"), {80, 24}, 0));
    }

    // A requester that is no client: the server's own process.
    QueueRunResult run(std::string_view text, bool control = false) {
        // ASSERT_TRUE cannot be used in a function that returns a value, so a bad parse is only
        // recorded here. Callers must pass text that parses, since the result is dereferenced
        // next.
        auto parsed = core::command_parser::CommandParser().parse(text);
        EXPECT_TRUE(parsed) << text;
        return run_async(execute_command_queue(handler, static_cast<std::uint32_t>(::getpid()), std::move(*parsed),
                                               QueueExecutionContext{}, control));
    }
    bool has(const char* name) {
        auto state = handler.state().try_lock();
        return (**state).sessions.contains_session(sname(name));
    }

    // googletest builds a new fixture for each test, so hooks and environment entries set by one
    // test do not reach the next. The owner uid is fixed at 1000, whichever user runs the tests.
    ServerContext handler =
        ServerContext::with_owner_uid_and_environment(1000, ServerContext::Environment{}, SubscriptionLimits{});
};

TEST_F(QueueExecutorTest, AnEmptyListSucceedsWithoutOutput) {
    auto result = run("");
    EXPECT_TRUE(result.result);
    EXPECT_EQ(result.output, "");
}

TEST_F(QueueExecutorTest, OutputOfEveryCommandIsCollectedAsItCame) {
    // With two sessions the first listing gives "play\nwork\n", start-server adds nothing, and the
    // second listing prints its constant format once per session, "x\nx\n". The pieces are joined
    // without separators of their own.
    auto result = run("list-sessions -F '#{session_name}'\nstart-server\nlist-sessions -F x");
    ASSERT_TRUE(result.result) << result.result.error();
    EXPECT_EQ(result.output, "play\nwork\nx\nx\n");
}

TEST_F(QueueExecutorTest, AFailureSkipsTheRestOfItsLineOnly) {
    // On one line the listing is skipped...
    auto same_line = run("kill-session -t nosuch ; list-sessions -F x");
    ASSERT_FALSE(same_line.result);
    EXPECT_EQ(same_line.result.error(), proto::ZenkError::invalid_target("nosuch", "can't find session: nosuch"));
    EXPECT_EQ(same_line.output, "");
    // ...on the next line it runs, and the first error alone is the result
    // (with the output collected so far).
    auto next_line = run("kill-session -t nosuch\nlist-sessions -F x");
    ASSERT_FALSE(next_line.result);
    EXPECT_EQ(next_line.result.error(), same_line.result.error());
    EXPECT_EQ(next_line.output, "x\nx\n");
}

TEST_F(QueueExecutorTest, SeveralErrorsJoinOnePerLine) {
    // Each command has its own line and so its own group. Joined by ";" instead, the first failure
    // would drop the other two and leave a single error.
    auto result = run("kill-session -t nosuch\nlist-commands\nkill-session");
    ASSERT_FALSE(result.result);
    // Joining loses the kinds of the parts: the first error alone would be InvalidTarget, but the
    // combined one is a server error.
    EXPECT_EQ(result.result.error().kind(), proto::ZenkError::Kind::Server);
    // A server error's own prefix is dropped, any other error keeps its text.
    EXPECT_EQ(result.result.error().message(),
              "server error: invalid target 'nosuch': can't find session: nosuch\n"
              "unsupported command in queue: list-commands\nkill-session requires -t target");
}

TEST_F(QueueExecutorTest, ExecuteParsedCommandsDropsTheOutputOfAFailedList) {
    auto parsed = core::command_parser::CommandParser().parse("list-sessions\nkill-session -t nosuch");
    ASSERT_TRUE(parsed);
    // Unlike run(), this entry point gives back either a success or the error. The first line's
    // listing succeeds before the second line fails, yet the caller sees just the error, with its
    // InvalidTarget kind kept because it is the only one.
    auto result = run_async(execute_parsed_commands(handler, static_cast<std::uint32_t>(::getpid()), std::move(*parsed),
                                                    QueueExecutionContext{}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), proto::ZenkError::Kind::InvalidTarget);
}

TEST_F(QueueExecutorTest, TheQueueTargetIsTheDefaultOfEveryCommand) {
    // The sessions here have no pane programs, so the rename fails naming
    // the session it was aimed at.
    auto rename_at = [&](const char* session) {
        auto parsed = core::command_parser::CommandParser().parse("rename-session renamed");
        EXPECT_TRUE(parsed);
        QueueExecutionContext context;
        // The command text has no -t, so this context is the only place where the session name can
        // come from.
        context.current_target = proto::Target{sname(session)};
        auto result = run_async(
            execute_parsed_commands(handler, static_cast<std::uint32_t>(::getpid()), std::move(*parsed), context));
        return result ? std::string("<ok>") : result.error().message();
    };
    // Neither the new name "renamed" nor "<ok>" contains "play" or "work", so a match shows that
    // the message names the targeted session, and an unexpected success fails the check too.
    EXPECT_NE(rename_at("play").find("play"), std::string::npos) << rename_at("play");
    EXPECT_NE(rename_at("work").find("work"), std::string::npos) << rename_at("work");
}

TEST_F(QueueExecutorTest, AssignmentsReachTheGlobalEnvironmentBeforeTheFirstCommand) {
    auto result = run("ZENK_QUEUE_TEST=1\nlist-sessions -F x");
    ASSERT_TRUE(result.result);
    auto state = handler.state().try_lock();
    auto found = (**state).environment.global_entries().find("ZENK_QUEUE_TEST");
    // This must be fatal: the next line dereferences found. The lock taken above stays held while
    // the entry is read.
    ASSERT_NE(found, (**state).environment.global_entries().end());
    EXPECT_EQ(found->second.value, "1");
}

TEST_F(QueueExecutorTest, AFailedParseRunsTheCommandErrorHook) {
    std::vector<std::string> ran;
    // This runner records instead of executing, so the length of ran is the number of times the
    // hook fired.
    install_hook_command_runner(handler,
                                HookCommandRunner{[ran = &ran](ServerContext, ParsedCommands commands, HookCommandRun) {
                                    return queue_test_record(ran, std::move(commands));
                                }});
    {
        // The inner block ends the lock before run() is called, so the queue finds the state free.
        auto state = handler.state().try_lock();
        // The hook is persistent because both of the runs below have to fire it.
        ASSERT_TRUE((**state).hooks.set_with_options({proto::ScopeSelector::Global{}}, proto::HookName::CommandError,
                                                     "display-message failed", proto::HookLifecycle::Persistent, {}));
    }
    // Once for a command the queue rejects, once (through the request's own
    // hooks) for a request that fails; never twice.
    run("list-commands");
    run("kill-session -t nosuch");
    EXPECT_EQ(ran, (std::vector<std::string>{"display-message failed", "display-message failed"}));
}

TEST_F(QueueExecutorTest, HookCommandsRunThroughTheQueue) {
    // Here the hook's commands are really executed, in contrast to the recording runner above. The
    // hook text is an assignment, so its effect can be read back from the global environment.
    install_queue_hook_command_runner(handler);
    {
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).hooks.set_with_options({proto::ScopeSelector::Global{}}, proto::HookName::CommandError,
                                                     "ZENK_HOOKED=yes", proto::HookLifecycle::Persistent, {}));
    }
    auto result = run("kill-session -t nosuch");
    // The hook succeeds, but that does not turn the failed command into a success.
    EXPECT_FALSE(result.result);
    auto state = handler.state().try_lock();
    auto found = (**state).environment.global_entries().find("ZENK_HOOKED");
    ASSERT_NE(found, (**state).environment.global_entries().end());
    EXPECT_EQ(found->second.value, "yes");
}

TEST(QueueExecutorParts, ErrorMessagesAndAggregation) {
    // message() on a server error carries the "server error: " prefix, and this function leaves it
    // out. Joining relies on that to avoid repeating the prefix on each line.
    EXPECT_EQ(zenk_error_message(proto::ZenkError::server("plain")), "plain");
    EXPECT_EQ(zenk_error_message(proto::ZenkError::session_not_found("x")),
              proto::ZenkError::session_not_found("x").message());
    // No errors at all means success, and a single error comes back unchanged, kind included. Only
    // several are merged into a new server error.
    EXPECT_TRUE(aggregate_zenk_errors({}));
    auto one = aggregate_zenk_errors({proto::ZenkError::session_not_found("x")});
    EXPECT_EQ(one.error(), proto::ZenkError::session_not_found("x"));
    // Only the text of a parse error is carried over; the number beside it does not show up in the
    // result.
    EXPECT_EQ(command_parse_error_to_zenk({3, "unknown command: x"}), proto::ZenkError::server("unknown command: x"));
}

TEST(QueueExecutorParts, ResponsesBecomeActions) {
    auto failed =
        queue_action_from_response(proto::Response::from(proto::ErrorResponse{proto::ZenkError::server("no")}));
    ASSERT_TRUE(std::holds_alternative<QueueCommandAction::Failed>(failed.value));
    // A response with nothing to print still becomes Output, with its text unset, so success has
    // one form whether or not there is something to show.
    auto quiet = queue_action_from_response(proto::Response::from(proto::HasSessionResponse{}));
    ASSERT_TRUE(std::holds_alternative<QueueCommandAction::Output>(quiet.value));
    EXPECT_FALSE(std::get<QueueCommandAction::Output>(quiet.value).text);
}

// The initialisers are positional and must follow the member order of QueueExecutionContext. The
// tests use the depth as a tag that shows which context a popped command carries.
QueueExecutionContext at_depth(std::uint64_t depth) {
    return QueueExecutionContext{std::nullopt, std::nullopt, std::nullopt, std::nullopt, depth, false, std::nullopt};
}

// Pops the queue to its end: each command's name and its context's depth;
// the command named `failing` fails (the rest of its group is dropped).
std::vector<std::pair<std::string, std::uint64_t>> drain(PendingCommands& pending, std::string_view failing = {}) {
    std::vector<std::pair<std::string, std::uint64_t>> ran;
    while (auto next = pending.pop_front()) {
        ran.emplace_back(next->command.name, next->payload.depth);
        // The failing command has already been popped and recorded, so only the commands of its
        // group still waiting are removed.
        if (next->command.name == failing) pending.remove_group(next->group);
    }
    return ran;
}

TEST(QueueExecutorParts, AFailedCommandDropsTheRestOfItsGroup) {
    using Ran = std::vector<std::pair<std::string, std::uint64_t>>;
    const auto parse = [](std::string_view text) { return *core::command_parser::CommandParser().parse(text); };
    const auto one_group = [](std::string_view text) {
        return *core::command_parser::CommandParser().parse_one_group(text);
    };
    // Built by hand to get the line numbers 1, 2, 1. Although a and c name the same line, b stands
    // between them, so c starts a new group and still runs after a fails.
    core::command_parser::ParsedCommands by_adjacency;
    by_adjacency.push_command({"a", {}, 1});
    by_adjacency.push_command({"b", {}, 2});
    by_adjacency.push_command({"c", {}, 1});
    // The parser turns short names into full ones (lsw into list-windows), so failing and ran must
    // use the full names.
    const struct {
        ParsedCommands list;
        std::string_view failing;
        Ran ran;
    } cases[] = {
        // A group per source line.
        {parse("lsw ; lsp\nls"), "list-windows", {{"list-windows", 0}, {"list-sessions", 0}}},
        {parse("lsw ; lsp\nls"), "list-panes", {{"list-windows", 0}, {"list-panes", 0}, {"list-sessions", 0}}},
        {parse("lsw\nlsp\nls"), "list-windows", {{"list-windows", 0}, {"list-panes", 0}, {"list-sessions", 0}}},
        // One group for the whole list.
        {one_group("lsw\nlsp\nls"), "list-windows", {{"list-windows", 0}}},
        // Only adjacent commands of one line share a group.
        {by_adjacency, "a", {{"a", 0}, {"b", 0}, {"c", 0}}},
    };
    for (const auto& c : cases) {
        auto pending = PendingCommands::from_parsed(c.list, at_depth(0));
        EXPECT_EQ(pending.size(), c.list.commands.size());
        EXPECT_EQ(drain(pending, c.failing), c.ran) << c.list.to_command_string() << " failing " << c.failing;
        EXPECT_TRUE(pending.empty());
    }
}

TEST(QueueExecutorParts, ProducedListsRunNextWithTheirContexts) {
    auto pending =
        PendingCommands::from_parsed(*core::command_parser::CommandParser().parse("lsw ; lsp\nls"), at_depth(0));
    // The insertions below are placed relative to the command popped last, so one has to be popped
    // first.
    ASSERT_EQ(pending.pop_front()->command.name, "list-windows");
    // Produced by the first command: ahead of the rest of its group, the
    // first list first; an empty list changes nothing.
    pending.insert_after_current(*core::command_parser::CommandParser().parse("kill-window"), at_depth(2));
    pending.insert_after_current(ParsedCommands{}, at_depth(3));
    // This list is inserted later than kill-window but is popped before it, as the expected order
    // below shows.
    pending.insert_after_current(*core::command_parser::CommandParser().parse_one_group("kill-pane\nkill-server"),
                                 at_depth(1));
    // Two commands are left of the original three, plus kill-window, kill-pane and kill-server;
    // the empty list adds none.
    EXPECT_EQ(pending.size(), 5u);
    using Ran = std::vector<std::pair<std::string, std::uint64_t>>;
    // kill-pane fails: its one-group list ends there, the rest runs on.
    EXPECT_EQ(drain(pending, "kill-pane"),
              (Ran{{"kill-pane", 1}, {"kill-window", 2}, {"list-panes", 0}, {"list-sessions", 0}}));

    const QueueExecutionContext base;
    auto sourced = QueueExecutionContext::for_sourced_commands(base, 4, "/f");
    EXPECT_EQ(sourced.depth, 4u);
    EXPECT_EQ(sourced.current_file, "/f");
}

}  // namespace
}  // namespace zenk::server::queue
