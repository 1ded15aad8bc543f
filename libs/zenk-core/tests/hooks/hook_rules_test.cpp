/*
 * Checks the rules that decide where a hook may be set and how hooks are listed. A scope check
 * compares the hook's class with the scope asked for, and the registration check adds a refusal
 * for hooks that are never dispatched. Both return an error whose kind and exact text are
 * compared. Display order and the shipped lists are fixed tables, tested for completeness and for
 * how the optional filter narrows them.
 */
#include "zenk/core/hooks/rules.hpp"

#include <gtest/gtest.h>

#include "hooks/hook_test_support.hpp"

namespace zenk::core::hooks::rules {
namespace {

using proto::HookName;
using namespace zenk::core::testing;

TEST(HooksRules, ScopeCheckFollowsTheHookClass) {
    struct Case {
        HookName hook;
        proto::ScopeSelector scope;
        const char* error;  // nullptr when accepted
    };
    // The global scope suits both classes. Window-class hooks such as pane-died also take a window
    // or a pane but no session, while client-attached takes a session but neither a window nor a
    // pane. Window hooks are narrower still: window-resized is refused at a pane.
    const Case cases[] = {
        {HookName::PaneDied, session_scope("s"), "server error: pane-died does not support session scope"},
        {HookName::PaneDied, window_scope("s", 1), nullptr},
        {HookName::PaneDied, pane_scope("s", 1, 0), nullptr},
        {HookName::PaneDied, global_scope(), nullptr},
        {HookName::ClientAttached, pane_scope("s", 1, 0), "server error: client-attached does not support pane scope"},
        {HookName::ClientAttached, window_scope("s", 1), "server error: client-attached does not support window scope"},
        {HookName::ClientAttached, session_scope("s"), nullptr},
        {HookName::WindowResized, pane_scope("s", 1, 0), "server error: window-resized does not support pane scope"},
        {HookName::WindowRenamed, session_scope("s"), "server error: window-renamed does not support session scope"},
        {HookName::WindowRenamed, window_scope("s", 0), nullptr},
    };
    for (const Case& c : cases) {
        const auto result = validate_hook_scope(c.hook, c.scope);
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.error;
            EXPECT_EQ(result.error().kind(), proto::ZenkError::Kind::Server);
            EXPECT_EQ(result.error().message(), c.error);
        } else {
            EXPECT_TRUE(result.has_value()) << proto::as_str(c.hook);
        }
    }
}

TEST(HooksRules, RegistrationRefusesHooksThatAreNeverDispatched) {
    for (const HookName hook :
         {HookName::ClientLightTheme, HookName::ClientDarkTheme, HookName::PaneTitleChanged, HookName::WindowResized}) {
        // The global scope passes the scope check, so the error can only come from the dispatch
        // rule. Its kind is Message, where a scope error has kind Server.
        const auto result = validate_hook_registration(hook, global_scope());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), proto::ZenkError::Kind::Message);
        EXPECT_EQ(result.error().message(),
                  std::string(proto::as_str(hook)) + " is not supported: zenk does not dispatch this hook");
    }
    // Registration reports a wrong scope with the same text as the scope check alone.
    EXPECT_EQ(validate_hook_registration(HookName::PaneDied, session_scope("s")).error().message(),
              "server error: pane-died does not support session scope");
    EXPECT_TRUE(validate_hook_registration(HookName::AfterQueue, global_scope()).has_value());
}

// The server raises these three, so they are set like other session hooks.
TEST(HooksRules, RegistrationAcceptsTheRaisedSessionHooksAtSessionScopes) {
    for (const HookName hook : {HookName::CommandError, HookName::PasteBufferChanged, HookName::PasteBufferDeleted}) {
        EXPECT_TRUE(validate_hook_registration(hook, global_scope()).has_value()) << proto::as_str(hook);
        EXPECT_TRUE(validate_hook_registration(hook, session_scope("s")).has_value()) << proto::as_str(hook);
        EXPECT_EQ(validate_hook_registration(hook, window_scope("s", 0)).error().message(),
                  "server error: " + std::string(proto::as_str(hook)) + " does not support window scope");
    }
}

TEST(HooksRules, DisplayOrderHoldsEveryHookOnce) {
    const auto order = display_order();
    ASSERT_EQ(order.size(), 70u);
    EXPECT_EQ(order.front(), HookName::AfterBindKey);
    EXPECT_EQ(order.back(), HookName::PasteBufferDeleted);
    // The hook's enum value is the index, so `at` throws for a value past 69. With 70 entries in
    // the order and 70 slots marked, a duplicate would have to leave some slot false.
    std::vector<bool> seen(70, false);
    for (const HookName hook : order) seen.at(static_cast<std::size_t>(hook)) = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 70);
}

TEST(HooksRules, ShippedGlobalHooksPerGroup) {
    // This list still holds pane-title-changed and window-resized, which registration refuses:
    // being shipped and being settable are separate matters.
    EXPECT_EQ(shipped_global_hooks(HookGroup::WindowScope),
              (std::vector<HookName>{HookName::PaneDied, HookName::PaneExited, HookName::PaneFocusIn,
                                     HookName::PaneFocusOut, HookName::PaneModeChanged, HookName::PaneSetClipboard,
                                     HookName::PaneTitleChanged, HookName::WindowLayoutChanged,
                                     HookName::WindowPaneChanged, HookName::WindowRenamed, HookName::WindowResized}));
    const auto session_group = shipped_global_hooks(HookGroup::SessionScope);
    // With the 11 window hooks this makes at most 65 of the 70 hooks, so at least five are in
    // neither list. CommandError is one that the session group leaves out although it can be set.
    EXPECT_EQ(session_group.size(), 54u);
    EXPECT_EQ(std::count(session_group.begin(), session_group.end(), HookName::CommandError), 0);
    EXPECT_EQ(shipped_global_hooks(HookGroup::SessionScope, HookName::AfterQueue),
              (std::vector<HookName>{HookName::AfterQueue}));
    // A filter narrows the group's list and can't add to it: a hook of the other group, or one not
    // shipped, gives an empty result and no error.
    EXPECT_TRUE(shipped_global_hooks(HookGroup::SessionScope, HookName::PaneDied).empty());
    EXPECT_TRUE(shipped_global_hooks(HookGroup::SessionScope, HookName::CommandError).empty());
}

}  // namespace
}  // namespace zenk::core::hooks::rules
