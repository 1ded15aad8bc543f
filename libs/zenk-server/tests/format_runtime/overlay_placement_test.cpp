// Menu and popup placement expands its position expressions through the
// server's runtime formats: options and the popup_* values both answer.
#include <gtest/gtest.h>

#include "zenk/core/session/session.hpp"
#include "zenk/render/renderer/overlay.hpp"
#include "views/attach_target_composition.hpp"
#include "state/server_state.hpp"

namespace zenk::server {
namespace {

using render::overlay::OverlayRect;

TEST(OverlayPlacementRuntime, ExpressionsSeeOptionsAndPopupValues) {
    ServerState state;
    const proto::SessionName name = *proto::SessionName::make("main");
    ASSERT_TRUE(state.sessions.create_session_with_base_index(name, {80, 24}, 0));
    ASSERT_TRUE(state.options.set_by_name(proto::OptionScopeSelector{name}, "@left", "7",
                                          proto::SetOptionMode::Replace, false, false, false));
    const core::Session& session = *state.sessions.session(name);

    render::FormatTarget target;
    target.base = core::FormatContext::from_session(session);
    target.session = &session;
    render::overlay::OverlayPositionContext position;
    position.client_columns = 80;
    position.client_rows = 24;
    const RuntimeFormatExpander expander(state);

    EXPECT_EQ(render::overlay::resolve_overlay_rect(target, position, "#{@left}", {}, 20, 10, expander),
              (OverlayRect{7, 6, 20, 10}));
    EXPECT_EQ(render::overlay::resolve_overlay_rect(target, position, "#{popup_height}", "#{popup_width}", 20, 10,
                                                    expander),
              (OverlayRect{10, 10, 20, 10}));
    // No mouse: its values are unknown names, "", and count as 0.
    EXPECT_EQ(render::overlay::resolve_overlay_rect(target, position, "M", "M", 20, 10, expander),
              (OverlayRect{0, 0, 20, 10}));
}

}  // namespace
}  // namespace zenk::server
