/*
 * Checks how a LifecycleEvent, built from one of the lifecycle structs, answers four questions:
 * which hook it triggers, in which scope, with which current target and for which window. Small
 * helpers build session, window and pane targets from plain values. The first test walks a table
 * with all four expected answers per event, and the second checks only the hook for 13 further
 * kinds of event.
 */
#include "zenk/core/lifecycle/lifecycle_event.hpp"

#include <gtest/gtest.h>

namespace zenk::core {
namespace {

using proto::HookName;
using proto::ScopeSelector;
using proto::Target;

// The result of make is unwrapped without a check, so pass only texts that make accepts.
proto::SessionName name(const char* text) { return proto::SessionName::make(text).value(); }
proto::WindowTarget window(const char* s, std::uint32_t w) { return {name(s), w}; }
proto::PaneTarget pane(const char* s, std::uint32_t w, std::uint32_t p) { return {name(s), w, p}; }
const ScopeSelector kGlobal{ScopeSelector::Global{}};

// An empty optional is an expectation too: the event must answer with no target or no window. It
// does not mean that the field goes unchecked.
struct Case {
    const char* why;
    LifecycleEvent event;
    HookName hook;
    ScopeSelector scope;
    std::optional<Target> current_target;
    // Not derivable from the scope: a linked window has session scope but still names its window,
    // and a pane event gives the window that holds the pane.
    std::optional<proto::WindowTarget> window_target;
};

TEST(LifecycleEvent, HookScopeTargetAndWindowPerCase) {
    // The values after the pane in PaneExited show up in none of the four answers. Pane 2 of
    // window 1 in "work" is enough to give the pane scope, the pane target and window 1.
    const Case cases[] = {
        {"pane exited: pane scope and its window, whether or not the pane still exists",
         lifecycle::PaneExited{pane("work", 1, 2), "w", 7u, 3u}, HookName::PaneExited,
         ScopeSelector{pane("work", 1, 2)}, Target{pane("work", 1, 2)}, window("work", 1)},
        {"unlinked without a window: session scope, session target, no window",
         lifecycle::WindowUnlinked{name("work"), std::nullopt, "old", 4u}, HookName::WindowUnlinked,
         ScopeSelector{name("work")}, Target{name("work")}, std::nullopt},
        {"linked with a window: still session scope, but window target",
         lifecycle::WindowLinked{name("work"), window("work", 3)}, HookName::WindowLinked,
         ScopeSelector{name("work")}, Target{window("work", 3)}, window("work", 3)},
        {"paste buffer deleted: global, no target, no window", lifecycle::PasteBufferDeleted{"buffer0"},
         HookName::PasteBufferDeleted, kGlobal, std::nullopt, std::nullopt},
        {"set-option without a session: global, no target", lifecycle::AfterSetOption{std::nullopt},
         HookName::AfterSetOption, kGlobal, std::nullopt, std::nullopt},
        {"set-option with a session: session scope and target", lifecycle::AfterSetOption{name("s")},
         HookName::AfterSetOption, ScopeSelector{name("s")}, Target{name("s")}, std::nullopt},
        {"session closed: session scope and target of a possibly gone session",
         lifecycle::SessionClosed{name("gone"), 12u}, HookName::SessionClosed, ScopeSelector{name("gone")},
         Target{name("gone")}, std::nullopt},
        {"client attached: session scope", lifecycle::ClientAttached{name("s"), "tty1"}, HookName::ClientAttached,
         ScopeSelector{name("s")}, Target{name("s")}, std::nullopt},
        {"after select window: window case", lifecycle::AfterSelectWindow{window("s", 2)},
         HookName::AfterSelectWindow, ScopeSelector{window("s", 2)}, Target{window("s", 2)}, window("s", 2)},
        {"alert bell: window case", lifecycle::AlertBell{window("s", 0)}, HookName::AlertBell,
         ScopeSelector{window("s", 0)}, Target{window("s", 0)}, window("s", 0)},
        {"after send keys: pane case", lifecycle::AfterSendKeys{pane("s", 0, 1)}, HookName::AfterSendKeys,
         ScopeSelector{pane("s", 0, 1)}, Target{pane("s", 0, 1)}, window("s", 0)},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT, so that one wrong answer does not hide the other three or the
        // later rows.
        EXPECT_EQ(c.event.hook(), c.hook) << c.why;
        EXPECT_EQ(c.event.scope(), c.scope) << c.why;
        EXPECT_EQ(c.event.current_target(), c.current_target) << c.why;
        EXPECT_EQ(c.event.window_target(), c.window_target) << c.why;
    }
}

TEST(LifecycleEvent, EveryCaseNamesTheHookOfTheSameText) {
    // Each case triggers the hook of the same name.
    const LifecycleEvent events[] = {
        lifecycle::ClientDetached{name("s"), {}},      lifecycle::ClientSessionChanged{name("s"), {}},
        lifecycle::SessionCreated{name("s")},          lifecycle::SessionRenamed{name("s")},
        lifecycle::SessionWindowChanged{name("s")},    lifecycle::WindowRenamed{window("s", 0)},
        lifecycle::WindowLayoutChanged{window("s", 0)}, lifecycle::WindowPaneChanged{window("s", 0)},
        lifecycle::AlertActivity{window("s", 0)},      lifecycle::AlertSilence{window("s", 0)},
        lifecycle::PaneModeChanged{pane("s", 0, 0)},   lifecycle::PasteBufferChanged{"b"},
        lifecycle::AfterSelectPane{pane("s", 0, 0)},
    };
    // Paired with events by index, so both lists need the same order and length, and a new event
    // goes to the same place in each. Index 5, for example, is WindowRenamed in both.
    const HookName hooks[] = {
        HookName::ClientDetached,      HookName::ClientSessionChanged, HookName::SessionCreated,
        HookName::SessionRenamed,      HookName::SessionWindowChanged, HookName::WindowRenamed,
        HookName::WindowLayoutChanged, HookName::WindowPaneChanged,    HookName::AlertActivity,
        HookName::AlertSilence,        HookName::PaneModeChanged,      HookName::PasteBufferChanged,
        HookName::AfterSelectPane,
    };
    // The bound comes from events alone. A failure prints the index, which is the way back to the
    // failing pair.
    for (std::size_t i = 0; i < std::size(events); ++i) EXPECT_EQ(events[i].hook(), hooks[i]) << i;
}

}  // namespace
}  // namespace zenk::core
