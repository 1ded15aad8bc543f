/*
 * Checks that composing a client's view reports an error, and gives no target, when the session
 * does not exist or its pane has no terminal.
 */
#include "views/attach_target_composition.hpp"

#include <gtest/gtest.h>

#include "state/server_state.hpp"

namespace zenk::server {
namespace {

proto::SessionName composition_session(const char* text) { return *proto::SessionName::make(text); }

TEST(AttachTargetComposition, MissingSessionOrPaneTerminalGivesNoTarget) {
    ServerState state;
    auto missing = attach_target_for_session_with_prompt(state, composition_session("gone"), 1, std::nullopt, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "session not found: gone");

    // Creates the session in the store alone: no pane program is started, so its pane has no
    // terminal.
    ASSERT_TRUE(state.sessions.create_session_with_base_index(composition_session("work"), {40, 10}, 0));
    auto no_terminal =
        attach_target_for_session_with_prompt(state, composition_session("work"), 1, std::nullopt, {});
    ASSERT_FALSE(no_terminal);
    // The pane terminal's own error, unchanged.
    EXPECT_EQ(no_terminal.error(), state.pane_master_fd(composition_session("work"), 0, 0).error());
}

}  // namespace
}  // namespace zenk::server
