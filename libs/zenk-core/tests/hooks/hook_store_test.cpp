/*
 * Covers the table of hook commands kept for the global scope and for sessions, windows and panes.
 * `set_with_options` files a command under a hook and an index, and `dispatch` picks the narrowest
 * applicable scope that has the hook, returns its commands and removes the one-shot ones. The
 * views read the bindings without running them. Removing or renaming a session also reaches its
 * windows and panes, so the stored scopes follow the session's name.
 */
#include "zenk/core/hooks/hook_store.hpp"

#include <gtest/gtest.h>

#include "hooks/hook_test_support.hpp"

namespace zenk::core {
namespace {

using proto::HookLifecycle;
using proto::HookName;
using namespace zenk::core::testing;

constexpr auto kPersistent = HookLifecycle::Persistent;
constexpr auto kOneShot = HookLifecycle::OneShot;

// Keeps the command texts in dispatch order and leaves out the lifecycle, for tests where only the
// choice of scope matters.
std::vector<std::string> commands(const std::vector<HookDispatch>& dispatches) {
    std::vector<std::string> out;
    for (const auto& d : dispatches) out.push_back(d.command);
    return out;
}

using Strings = std::vector<std::string>;

TEST(HooksStore, AppendSetAndIndexRules) {
    HookStore store;
    const auto g = global_scope();
    // No index, and append on.
    const auto append = HookSetOptions{std::nullopt, true};
    EXPECT_EQ(store.set_with_options(g, HookName::AfterQueue, "a", kPersistent, append), 0u);
    EXPECT_EQ(store.set_with_options(g, HookName::AfterQueue, "b", kPersistent, append), 1u);
    EXPECT_EQ(store.set_with_options(g, HookName::AfterQueue, "c", kPersistent, append), 2u);
    // With neither an index nor append, a set replaces the hook's whole list: a, b and c at 0 to 2
    // give way to a single command at 0.
    EXPECT_EQ(store.set_with_options(g, HookName::AfterQueue, "plain", kPersistent, {}), 0u);
    EXPECT_EQ(store.global_bindings_view(false),
              (std::vector<HookBindingView>{{HookName::AfterQueue, 0, "plain", kPersistent}}));
    // An explicit index leaves the other entries alone and may leave a gap.
    EXPECT_EQ(store.set_with_options(g, HookName::AfterQueue, "five", kPersistent, {5, false}), 5u);
    // Append goes one past the largest index in use, here 5 + 1, and doesn't fill the gap at 1 to
    // 4.
    EXPECT_EQ(store.set_with_options(g, HookName::AfterQueue, "six", kPersistent, append), 6u);
    EXPECT_EQ(store.set_with_options(g, HookName::AfterQueue, "idx", kPersistent, {2, true}), 2u);  // index wins
}

TEST(HooksStore, AppendAfterTheLargestIndexFillsTheFirstFreeOne) {
    HookBindings bindings;
    // The largest 32-bit index has no successor, so adding one would wrap to 0 and land on the
    // command already there. Append looks for the lowest free index instead: 0 is taken, which
    // leaves 1.
    bindings.set(HookName::AfterQueue, "top", kPersistent, {0xFFFFFFFFu, false});
    bindings.set(HookName::AfterQueue, "zero", kPersistent, {0u, false});
    EXPECT_EQ(bindings.set(HookName::AfterQueue, "next", kPersistent, {std::nullopt, true}), 1u);
}

TEST(HooksStore, ScopeErrorChangesNothing) {
    HookStore store;
    const auto result = store.set_with_options(session_scope("s"), HookName::PaneDied, "x", kPersistent, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "server error: pane-died does not support session scope");
    EXPECT_TRUE(store.session_bindings_view(session("s")).empty());
    // Unset applies the same scope check, so a scope the hook can't have is an error and not
    // merely nothing to remove.
    EXPECT_FALSE(store.unset(session_scope("s"), HookName::PaneDied, std::nullopt).has_value());
}

TEST(HooksStore, OneShotRunsOnceAndPersistentEveryTime) {
    HookStore store;
    store.set_with_options(global_scope(), HookName::SessionCreated, "once", kOneShot, {std::nullopt, true});
    store.set_with_options(global_scope(), HookName::SessionCreated, "always", kPersistent, {std::nullopt, true});
    // Dispatch changes the store: the one-shot is in this result and is gone before the next call.
    // The global bindings answer here because session s has none of its own.
    const auto first = store.dispatch(session_scope("s"), HookName::SessionCreated);
    EXPECT_EQ(first, (std::vector<HookDispatch>{{"once", kOneShot}, {"always", kPersistent}}));
    EXPECT_EQ(commands(store.dispatch(session_scope("s"), HookName::SessionCreated)), Strings{"always"});
}

TEST(HooksStore, NarrowerScopeHidesWiderOnes) {
    HookStore store;
    store.set_with_options(global_scope(), HookName::PaneFocusIn, "global", kPersistent, {});
    store.set_with_options(window_scope("s", 1), HookName::PaneFocusIn, "window", kPersistent, {});
    // The pane has no binding of its own at first, so the lookup climbs from pane to window to
    // global and stops at the first level that has the hook. Commands from different levels are
    // not joined.
    const auto in_window = pane_scope("s", 1, 0);
    EXPECT_EQ(commands(store.dispatch(in_window, HookName::PaneFocusIn)), Strings{"window"});
    EXPECT_EQ(commands(store.dispatch(pane_scope("s", 2, 0), HookName::PaneFocusIn)), Strings{"global"});

    store.set_with_options(pane_scope("s", 1, 0), HookName::PaneFocusIn, "pane", kPersistent, {});
    EXPECT_EQ(commands(store.dispatch(in_window, HookName::PaneFocusIn)), Strings{"pane"});
    // Pane 1.1 is a sibling of the pane just set, so it still falls back to their window.
    EXPECT_EQ(commands(store.dispatch(pane_scope("s", 1, 1), HookName::PaneFocusIn)), Strings{"window"});

    // Removing the pane's and then the window's binding uncovers the wider ones again, since
    // hiding never deleted them.
    ASSERT_TRUE(store.unset(pane_scope("s", 1, 0), HookName::PaneFocusIn, std::nullopt).has_value());
    ASSERT_TRUE(store.unset(window_scope("s", 1), HookName::PaneFocusIn, std::nullopt).has_value());
    EXPECT_EQ(commands(store.dispatch(in_window, HookName::PaneFocusIn)), Strings{"global"});
}

TEST(HooksStore, OneShotAtWindowLevelRunsOnceThenGlobalAgain) {
    HookStore store;
    store.set_with_options(global_scope(), HookName::PaneDied, "global", kPersistent, {});
    store.set_with_options(window_scope("s", 1), HookName::PaneDied, "window", kOneShot, {});
    EXPECT_EQ(commands(store.dispatch(pane_scope("s", 1, 3), HookName::PaneDied)), Strings{"window"});
    // Running its only one-shot empties the window level. If the level still counted as having the
    // hook, the next dispatch would find nothing to run instead of reaching the global command.
    EXPECT_TRUE(store.window_bindings_view(window("s", 1)).empty());
    EXPECT_EQ(commands(store.dispatch(pane_scope("s", 1, 3), HookName::PaneDied)), Strings{"global"});
}

TEST(HooksStore, SessionHooksNeverConsultTheWindowScope) {
    HookStore store;
    store.set_with_options(global_scope(), HookName::AlertBell, "global", kPersistent, {});
    store.set_with_options(session_scope("s"), HookName::AlertBell, "session", kPersistent, {});
    // For a session hook the window target only supplies the session's name. Session t has no
    // bindings, so it gets the global command.
    EXPECT_EQ(commands(store.dispatch(window_scope("s", 4), HookName::AlertBell)), Strings{"session"});
    EXPECT_EQ(commands(store.dispatch(window_scope("t", 4), HookName::AlertBell)), Strings{"global"});
    EXPECT_EQ(commands(store.dispatch(global_scope(), HookName::AlertBell)), Strings{"global"});
}

TEST(HooksStore, UnsettingTheLastHookDropsTheScope) {
    HookStore store;
    store.set_with_options(session_scope("s"), HookName::AlertBell, "x", kPersistent, {});
    store.set_with_options(session_scope("t"), HookName::AlertBell, "y", kPersistent, {});
    // The rename is refused while the target name has bindings of its own.
    EXPECT_FALSE(store.rename_session(session("s"), session("t")).has_value());
    // This was t's only binding, and once it is gone t no longer counts as having hooks, so the
    // same rename goes through below.
    ASSERT_TRUE(store.unset(session_scope("t"), HookName::AlertBell, 0u).has_value());
    EXPECT_TRUE(store.session_bindings_view(session("t")).empty());
    ASSERT_TRUE(store.rename_session(session("s"), session("t")).has_value());
    EXPECT_EQ(store.session_bindings_view(session("t")),
              (std::vector<HookBindingView>{{HookName::AlertBell, 0, "x", kPersistent}}));
    EXPECT_TRUE(store.session_bindings_view(session("s")).empty());
}

TEST(HooksStore, ViewsFollowDisplayOrderThenIndex) {
    HookStore store;
    const auto g = global_scope();
    store.set_with_options(g, HookName::SessionCreated, "sc", kPersistent, {});
    // Index 1 is set before index 0, and session-created before after-queue, to show that the
    // order of setting has no influence on the view.
    store.set_with_options(g, HookName::AfterQueue, "q1", kPersistent, {1u, false});
    store.set_with_options(g, HookName::AfterQueue, "q0", kOneShot, {0u, false});
    store.set_with_options(g, HookName::PaneDied, "pd", kPersistent, {});
    EXPECT_EQ(store.global_bindings_view(false),
              (std::vector<HookBindingView>{{HookName::AfterQueue, 0, "q0", kOneShot},
                                            {HookName::AfterQueue, 1, "q1", kPersistent},
                                            {HookName::SessionCreated, 0, "sc", kPersistent}}));
    // The flag chooses the group: true lists window and pane hooks, false the session ones. The
    // pane-died binding is therefore missing from the list above.
    EXPECT_EQ(store.global_bindings_view(true),
              (std::vector<HookBindingView>{{HookName::PaneDied, 0, "pd", kPersistent}}));
    EXPECT_EQ(store.global_bindings_view(false, HookName::SessionCreated).size(), 1u);
}

TEST(HooksStore, RemovalsFollowSessionsWindowsAndPanes) {
    HookStore store;
    store.set_with_options(session_scope("s"), HookName::AlertBell, "s", kPersistent, {});
    store.set_with_options(window_scope("s", 1), HookName::WindowRenamed, "w1", kPersistent, {});
    store.set_with_options(window_scope("s", 2), HookName::WindowRenamed, "w2", kPersistent, {});
    store.set_with_options(pane_scope("s", 1, 0), HookName::PaneDied, "p10", kPersistent, {});
    store.set_with_options(pane_scope("s", 2, 0), HookName::PaneDied, "p20", kPersistent, {});

    // Removing a window takes its panes' hooks along and leaves window 2 alone. The result tells
    // whether there was anything to remove, so a second call returns false.
    EXPECT_TRUE(store.remove_window(window("s", 1)));
    EXPECT_TRUE(store.pane_bindings_view(pane("s", 1, 0)).empty());
    EXPECT_EQ(store.window_bindings_view(window("s", 2)).size(), 1u);
    EXPECT_FALSE(store.remove_window(window("s", 1)));

    EXPECT_TRUE(store.remove_pane(pane("s", 2, 0)));
    EXPECT_FALSE(store.remove_pane(pane("s", 2, 0)));

    // Only window 2 and the session itself still have hooks at this point, and both go.
    EXPECT_TRUE(store.remove_session(session("s")));
    EXPECT_TRUE(store.window_bindings_view(window("s", 2)).empty());
    EXPECT_TRUE(store.session_bindings_view(session("s")).empty());
    EXPECT_FALSE(store.remove_session(session("s")));
}

TEST(HooksStore, RenameCollisionsLeaveEverythingInPlace) {
    HookStore store;
    store.set_with_options(window_scope("s", 1), HookName::WindowRenamed, "s1", kPersistent, {});
    store.set_with_options(window_scope("t", 1), HookName::WindowRenamed, "t1", kPersistent, {});
    store.set_with_options(session_scope("s"), HookName::AlertBell, "s", kPersistent, {});
    // Session t has no session-level hooks, but both sessions have some for window 1. The clash
    // must be found before anything moves, or s would be left half renamed.
    const auto window_clash = store.rename_session(session("s"), session("t"));
    ASSERT_FALSE(window_clash.has_value());
    EXPECT_EQ(window_clash.error().message(), "server error: hooks already exist for t:1");
    EXPECT_EQ(store.session_bindings_view(session("s")).size(), 1u);
    EXPECT_EQ(store.window_bindings_view(window("s", 1)).size(), 1u);

    store.set_with_options(session_scope("t"), HookName::AlertBell, "t", kPersistent, {});
    // Now the session and the window both clash, and the session is the one reported.
    EXPECT_EQ(store.rename_session(session("s"), session("t")).error().message(),
              "server error: hooks already exist for session t");

    // A fresh store with pane hooks only, so that no wider clash can be reported first.
    HookStore panes;
    panes.set_with_options(pane_scope("s", 1, 2), HookName::PaneDied, "a", kPersistent, {});
    panes.set_with_options(pane_scope("t", 1, 2), HookName::PaneDied, "b", kPersistent, {});
    EXPECT_EQ(panes.rename_session(session("s"), session("t")).error().message(),
              "server error: hooks already exist for t:1.2");
}

TEST(HooksStore, RenameMovesEveryScopeOfTheSession) {
    HookStore store;
    store.set_with_options(session_scope("s"), HookName::AlertBell, "s", kPersistent, {});
    store.set_with_options(window_scope("s", 1), HookName::WindowRenamed, "w", kPersistent, {});
    store.set_with_options(pane_scope("s", 1, 0), HookName::PaneDied, "p", kPersistent, {});
    // Same window and pane numbers under another session: only the name keeps this binding from
    // being moved.
    store.set_with_options(pane_scope("other", 1, 0), HookName::PaneDied, "o", kPersistent, {});
    ASSERT_TRUE(store.rename_session(session("s"), session("n")).has_value());
    EXPECT_EQ(store.session_bindings_view(session("n")).size(), 1u);
    EXPECT_EQ(store.window_bindings_view(window("n", 1)).size(), 1u);
    EXPECT_EQ(store.pane_bindings_view(pane("n", 1, 0)).size(), 1u);
    EXPECT_EQ(store.pane_bindings_view(pane("other", 1, 0)).size(), 1u);
    EXPECT_TRUE(store.pane_bindings_view(pane("s", 1, 0)).empty());
}

}  // namespace
}  // namespace zenk::core
