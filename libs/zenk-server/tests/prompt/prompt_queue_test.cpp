// The prompt history commands in a command list, and what a waited-for
// prompt's outcome becomes for the queue.
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_async.hpp"
#include "zenk/async/channel.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "clients/attach_registry.hpp"
#include "clients/client_registration.hpp"
#include "handling/handle_outcome.hpp"
#include "context/async_guarded.hpp"
#include "prompt/prompt_queue.hpp"
#include "queue/command_queue_executor.hpp"
#include "state/server_state.hpp"
#include "zenk/server/daemon_config.hpp"

#include "session_names.hpp"

namespace zenk::server::prompt {
namespace {

using session_names::sname;
using zenk::server::testing::run_async;

// Runs the history commands through the real queue against a server context that has one session
// and, unless a test registers one, no attached client. The helpers fill and count the history
// store directly, so showing is checked against entries that no prompt had to produce, and
// clearing is checked without relying on the show command.
class PromptQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto state = handler.state().try_lock();
        ASSERT_TRUE(state);
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
    }

    // The requester decides what the list may do. The default is the test's own process id, which
    // has no attach registered; a test that needs a restricted client passes that client's pid
    // instead.
    queue::QueueRunResult run(const std::string& text, std::uint32_t pid = static_cast<std::uint32_t>(::getpid())) {
        auto parsed = core::command_parser::CommandParser().parse(text);
        EXPECT_TRUE(parsed) << text;
        return run_async(
            queue::execute_command_queue(handler, pid, std::move(*parsed), queue::QueueExecutionContext{}, false));
    }
    // The lock is held only until the helper returns, so the command run next can take the history
    // itself. The limit of 100 is far above what the tests store, so nothing is dropped.
    void remember(PromptKind kind, std::string text) {
        auto history = handler.prompt_history().try_lock();
        ASSERT_TRUE(history);
        (**history).push(kind, std::move(text), 100);
    }
    std::size_t remembered(PromptKind kind) {
        auto history = handler.prompt_history().try_lock();
        return (**history).entries(kind).size();
    }

    ServerContext handler =
        ServerContext::with_owner_uid_and_environment(1000, ServerContext::Environment{}, SubscriptionLimits{});
};

TEST_F(PromptQueueTest, ShowPrintsEveryKindOrOne) {
    remember(PromptKind::Command, "new-window");
    remember(PromptKind::Search, "needle");
    const auto all = run("show-prompt-history");
    ASSERT_TRUE(all.result) << all.result.error();
    // The kinds come in a fixed order, and a kind without entries still prints its heading. With
    // entries there is a blank line, the numbered entries and another blank line; without them the
    // heading is followed by two blank lines.
    EXPECT_EQ(all.output,
              "History for command:\n\n1: new-window\n\n"
              "History for search:\n\n1: needle\n\n"
              "History for target:\n\n\n"
              "History for window-target:\n\n\n");
    const auto search = run("show-prompt-history -T search");
    ASSERT_TRUE(search.result);
    EXPECT_EQ(search.output, "History for search:\n\n1: needle\n\n");
    // A -T with nothing after it is an error, not a request for every kind.
    const auto missing = run("show-prompt-history -T");
    ASSERT_FALSE(missing.result);
    EXPECT_EQ(missing.result.error(), proto::ZenkError::server("missing -T prompt-type"));
}

TEST_F(PromptQueueTest, ClearEmptiesOneKindOrAllAndPrintsNothing) {
    remember(PromptKind::Command, "a");
    // Two kinds are filled so that clearing target can be seen to leave command alone; the plain
    // command then has to empty the one that remains.
    remember(PromptKind::Target, "b");
    const auto one = run("clear-prompt-history -T target");
    ASSERT_TRUE(one.result) << one.result.error();
    EXPECT_EQ(one.output, "");
    EXPECT_EQ(remembered(PromptKind::Target), 0U);
    EXPECT_EQ(remembered(PromptKind::Command), 1U);
    ASSERT_TRUE(run("clear-prompt-history").result);
    EXPECT_EQ(remembered(PromptKind::Command), 0U);
}

TEST_F(PromptQueueTest, AReadOnlyRequesterMayShowButNotClear) {
    remember(PromptKind::Command, "kept");
    auto [sender, receiver] = async::unbounded_channel<AttachControl>();
    const AttachSessionUpgrade upgrade{sname("work"), {}, std::move(sender), std::move(receiver), {}, {}, {}};
    const ipc::PeerIdentity viewer{1000, 4242};
    // Registers the viewer as a read-only attach. Running the lists below with viewer.pid as the
    // requester is what ties them to this access mode.
    run_async(register_attach_with_access(handler, upgrade, sname("work"), viewer, AccessMode::ReadOnly));
    const auto cleared = run("clear-prompt-history", viewer.pid);
    ASSERT_FALSE(cleared.result);
    EXPECT_EQ(cleared.result.error(), proto::ZenkError::server("client is read-only"));
    // The refusal comes before anything is removed, so the entry is still there for the show
    // command that follows.
    EXPECT_EQ(remembered(PromptKind::Command), 1U);
    const auto shown = run("show-prompt-history -T command", viewer.pid);
    ASSERT_TRUE(shown.result);
    EXPECT_EQ(shown.output, "History for command:\n\n1: kept\n\n");
}

// Checks the three outcomes a prompt can hand to the queue: nothing to run, an error, or commands
// to insert. The result holds the commands, their context and the error state, in that order.
TEST(PromptQueueAction, FromAWaitedForPrompt) {
    using queue::QueueCommandAction;
    // Cancelled or declined: nothing inserted, no error.
    const QueueCommandAction nothing = prompt_queue_action_from_result(PromptQueueResult{{}, std::nullopt, {}});
    const auto* output = std::get_if<QueueCommandAction::Output>(&nothing.value);
    ASSERT_NE(output, nullptr);
    EXPECT_FALSE(output->text.has_value());
    EXPECT_FALSE(output->error.has_value());

    // A parse error is the command's error; the group goes on.
    const QueueCommandAction failed = prompt_queue_action_from_result(
        PromptQueueResult{{}, std::nullopt, std::unexpected(proto::ZenkError::server("unknown command: x"))});
    output = std::get_if<QueueCommandAction::Output>(&failed.value);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->error, proto::ZenkError::server("unknown command: x"));

    // Entered commands run right after the prompt, in the prompt's context.
    auto parsed = core::command_parser::CommandParser().parse("new-window ; kill-window");
    ASSERT_TRUE(parsed);
    queue::QueueExecutionContext context;
    // Gives the context a value that differs from a default one, so the comparison at the end
    // proves that the prompt's own context was carried along.
    context.current_file = "f.conf";
    const QueueCommandAction inserted =
        prompt_queue_action_from_result(PromptQueueResult{*parsed, context, {}});
    const auto* insert = std::get_if<QueueCommandAction::Insert>(&inserted.value);
    ASSERT_NE(insert, nullptr);
    // Both commands stay together in one list, paired with the context they run in, and are not
    // inserted as two separate lists.
    ASSERT_EQ(insert->lists.size(), 1U);
    EXPECT_EQ(insert->lists[0].first.commands.size(), 2U);
    EXPECT_EQ(insert->lists[0].second, context);
}

}  // namespace
}  // namespace zenk::server::prompt
