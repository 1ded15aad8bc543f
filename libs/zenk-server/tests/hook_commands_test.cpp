/*
 * Runs set-hook mutation requests against a test server context and checks the answer, the hooks
 * queued to run and the hooks stored. The fixture creates session "s" before each test. set()
 * sends one request with a capturing runtime, so queued hooks land in the caller's vector, and the
 * hook store is then read directly. Each helper holds the state guard just for its own body, so no
 * guard is held while a request runs.
 */
#include <gtest/gtest.h>

#include "context/async_guarded.hpp"
#include "run_async.hpp"
#include "run_command.hpp"
#include "session_names.hpp"
#include "state/server_state.hpp"
#include "test_handler.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::server {
namespace {

using proto::HookName;
using session_names::sname;
using testing::run_async;

class HookCommands : public ::testing::Test {
protected:
    void SetUp() override {
        auto state = handler.state().try_lock();
        ASSERT_TRUE(state);
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("s"), {80, 24}, 0));
    }

    // The answer's error text, or "" for a set-hook answer.
    std::string set(proto::SetHookMutationRequest request, std::vector<PendingInlineHook>& captured) {
        HookRuntime hooks;
        // The capture is what makes a queued hook visible: a runtime without one drops it, and the
        // vector would stay empty.
        const RequestOrigin origin{0, 0, hooks.capturing(captured)};
        proto::Response answer =
            run_async(run_command(commands::set_hook_mutation, handler, std::move(request), origin));
        // Errors are sorted out first, so "" stands for a real SetHook answer and any other kind
        // fails the caller's comparison.
        if (const auto* error = answer.get_if<proto::ResponseKind::Error>()) return error->error.message();
        return answer.kind() == proto::ResponseKind::SetHook ? "" : "unexpected answer";
    }

    std::vector<core::HookBindingView> global_views() {
        auto state = handler.state().try_lock();
        return (**state).hooks.global_bindings_view(false, HookName::AfterNewWindow);
    }

    ServerContext handler = testing::make_handler();
};

// -R queues the hook to run right after its request, with only the hook's
// name and, for a global scope, no target; nothing is stored.
TEST_F(HookCommands, RunNowQueuesTheHookInlineAndStoresNothing) {
    std::vector<PendingInlineHook> captured;
    proto::SetHookMutationRequest request;
    request.scope = {proto::ScopeSelector::Global{}};
    request.hook = HookName::AfterNewWindow;
    request.run_immediately = true;
    EXPECT_EQ(set(request, captured), "");
    EXPECT_EQ(captured, (std::vector<PendingInlineHook>{
                            {{proto::ScopeSelector::Global{}}, std::nullopt, false, HookName::AfterNewWindow}}));
    EXPECT_TRUE(global_views().empty());

    // On a session the hook runs against its current pane.
    captured.clear();
    // The hook and run_immediately carry over from the first request. The session was created with
    // base index 0 and has one window, hence window 0, pane 0 below.
    request.scope = {sname("s")};
    EXPECT_EQ(set(request, captured), "");
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].target, (proto::Target{proto::PaneTarget{sname("s"), 0, 0}}));
}

TEST_F(HookCommands, MissingScopesAndRefusedHooksStoreNothing) {
    std::vector<PendingInlineHook> captured;
    proto::SetHookMutationRequest request;
    request.scope = {sname("gone")};
    request.hook = HookName::AfterNewWindow;
    request.command = "display-message x";
    EXPECT_EQ(set(request, captured), "session not found: gone");
    request.scope = {sname("s")};
    request.hook = HookName::PaneDied;
    EXPECT_EQ(set(request, captured), "server error: pane-died does not support session scope");
    request.scope = {proto::ScopeSelector::Global{}};
    request.hook = HookName::AfterNewWindow;
    // The command left from the first request is still set, and that is what clashes with -R here.
    request.run_immediately = true;
    EXPECT_EQ(set(request, captured), "server error: set-hook -R only accepts a hook name");
    EXPECT_TRUE(captured.empty());
    EXPECT_TRUE(global_views().empty());
    // global_views() has already released its own guard at this point, so the two do not overlap.
    auto state = handler.state().try_lock();
    EXPECT_TRUE((**state).hooks.session_bindings_view(sname("s")).empty());
}

}  // namespace
}  // namespace zenk::server
