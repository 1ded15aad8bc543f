/*
 * Checks how a pane is chosen for input from an optional explicit target and an optional session
 * name. An explicit target wins outright; otherwise the named session, or the first session by
 * name, supplies the active pane of its current window. The tests build session state directly,
 * without a running server, and then move the focus or damage the state to tell these rules apart.
 * Helpers create the sessions and reduce a result to its error text.
 */
#include "state/input_target.hpp"

#include <gtest/gtest.h>

#include "zenk/core/session/session.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/core/window/window.hpp"
#include "session_names.hpp"
#include "state/server_state.hpp"

namespace zenk::server {
namespace {

using session_names::sname;
using pane_support::resolve_input_target;

proto::PaneTarget input_pane(const char* session, std::uint32_t window, std::uint32_t pane) {
    return proto::PaneTarget{sname(session), window, pane};
}

void add_input_session(ServerState& state, const char* name) {
    ASSERT_TRUE(state.sessions.create_session_with_base_index(sname(name), TerminalSize{80, 24}, 0));
}

std::string input_target_error(const ServerState& state, std::optional<proto::SessionName> session) {
    auto resolved = resolve_input_target(state, std::nullopt, session);
    // Success becomes the word "resolved", so an unexpected target fails the comparison with
    // readable text.
    return resolved ? "resolved" : resolved.error().message();
}

// A session "work" whose current window is 3 and whose active pane there is 1.
ServerState input_state_with_moved_focus() {
    ServerState state;
    add_input_session(state, "work");
    core::Session& work = *state.sessions.session_mut(sname("work"));
    auto window = work.create_window_at_or_above_with_pane_id(TerminalSize{80, 24}, 3, state.sessions.take_pane_id());
    // EXPECT is used here because the ASSERT macros return without a value, which does not compile
    // in a function that returns a state.
    EXPECT_TRUE(window.has_value());
    EXPECT_TRUE(work.select_window(3));
    // Splitting pane 0 with the new pane placed after it makes the new one pane 1. Window and pane
    // are then both nonzero, so a resolver that fell back to index 0 would be caught.
    EXPECT_TRUE(work.split_pane_in_window_with_id_and_direction_before(3, 0, state.sessions.take_pane_id(),
                                                                       core::Orientation::LeftRight, false));
    EXPECT_TRUE(work.window_at_mut(3)->select_pane(1));
    return state;
}

TEST(InputTarget, ExplicitTargetIsTakenAsItIsEvenWhenMissing) {
    ServerState state;
    // The state is empty and the session argument disagrees with the target, so neither is
    // consulted. A resolved target is therefore no proof that the pane exists.
    auto resolved = resolve_input_target(state, input_pane("gone", 7, 7), sname("also-gone"));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, input_pane("gone", 7, 7));
}

TEST(InputTarget, NamedSessionGivesTheActivePaneOfItsCurrentWindow) {
    ServerState state = input_state_with_moved_focus();
    // "another" sorts before "work", so ignoring the given name would pick the wrong session.
    add_input_session(state, "another");
    auto resolved = resolve_input_target(state, std::nullopt, sname("work"));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, input_pane("work", 3, 1));
}

TEST(InputTarget, WithoutASessionTheFirstByBytesIsTaken) {
    struct Case {
        std::vector<const char*> sessions;
        const char* expected;
        const char* why;
    };
    // The expected session is created last in each row, so taking the first one created would
    // fail. In bytes 'B' (0x42) comes before 'a' (0x61), and '1' (0x31) before '9' (0x39).
    const Case cases[] = {
        {{"b", "a"}, "a", "plain order, whatever the creation order"},
        {{"ab", "a"}, "a", "a prefix sorts before the longer name"},
        {{"a", "B"}, "B", "bytes, not letters: upper case sorts first"},
        {{"9", "10"}, "10", "digits are bytes, not numbers"},
    };
    for (const Case& c : cases) {
        ServerState state;
        for (const char* name : c.sessions) add_input_session(state, name);
        auto resolved = resolve_input_target(state, std::nullopt, std::nullopt);
        ASSERT_TRUE(resolved.has_value()) << c.why;
        EXPECT_EQ(*resolved, input_pane(c.expected, 0, 0)) << c.why;
    }
}

TEST(InputTarget, MissingPiecesAreRefused) {
    ServerState none;
    EXPECT_EQ(input_target_error(none, std::nullopt), "server error: no active pane is available");
    EXPECT_EQ(input_target_error(none, sname("gone")), "session not found: gone");

    // A current window without an active pane, and a current window that is
    // gone: the named session is "not found"; unnamed, no pane is available
    // (and the next session by name is not tried).
    ServerState paneless = input_state_with_moved_focus();
    // "zzz" is intact and sorts after "work", so a search that moved on would resolve to it
    // instead of giving the error.
    add_input_session(paneless, "zzz");
    paneless.sessions.session_mut(sname("work"))->window_at_mut(3)->panes.clear();
    EXPECT_EQ(input_target_error(paneless, sname("work")), "session not found: work");
    EXPECT_EQ(input_target_error(paneless, std::nullopt), "server error: no active pane is available");

    ServerState windowless = input_state_with_moved_focus();
    // No window has index 9, so the current window cannot be found although window 3 and its panes
    // are still there.
    windowless.sessions.session_mut(sname("work"))->active_window = 9;
    EXPECT_EQ(input_target_error(windowless, sname("work")), "session not found: work");
    EXPECT_EQ(input_target_error(windowless, std::nullopt), "server error: no active pane is available");
}

}  // namespace
}  // namespace zenk::server
