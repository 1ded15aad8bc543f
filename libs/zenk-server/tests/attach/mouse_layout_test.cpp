// The hit-test layout of a session's current window, checked through what
// a click at a cell of the client's terminal is named by it.
#include "attach/mouse_layout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "state/server_state.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::server {
namespace {

using core::mouse::MouseLayout;

const proto::SessionName kWork = *proto::SessionName::make("work");

struct LayoutFixture {
    ServerState state;

    // An 80x24 client on "work", one window split side by side; the window
    // leaves a row to the status line.
    LayoutFixture() {
        EXPECT_TRUE(state.sessions.create_session_with_base_index(kWork, {80, 23}, 0));
        core::Session* session = state.sessions.session_mut(kWork);
        EXPECT_TRUE(session->split_pane_in_window_with_direction_before(0, 0, core::Orientation::LeftRight, false));
    }

    void set(std::string_view option, std::string_view value) {
        ASSERT_TRUE(state.options.set_by_name(proto::OptionScopeSelector{kWork}, option, value,
                                              proto::SetOptionMode::Replace, false, false, false));
    }
    void set_window_option(std::string_view option, std::string_view value) {
        const proto::OptionScopeSelector global{proto::OptionScopeSelector::WindowGlobal{}};
        ASSERT_TRUE(
            state.options.set_by_name(global, option, value, proto::SetOptionMode::Replace, false, false, false));
    }

    const core::Window& window() const { return state.sessions.session(kWork)->window(); }

    MouseLayout layout() const {
        auto made = mouse_layout::layout_for_session(state, kWork, 1);
        EXPECT_TRUE(made);
        return made.value_or(MouseLayout{});
    }
};

// What a press of button 1 at (x, y) is named, with the pane index it
// names ("-" without a pane).
std::string click_at(const MouseLayout& layout, std::uint16_t x, std::uint16_t y) {
    core::mouse::ClientMouseState state;
    core::mouse::MouseEvent press;
    press.report_kind = 'M';
    press.x = x;
    press.y = y;
    const auto outcome = core::mouse::classify_mouse_event(state, layout, press, core::mouse::Clock::now());
    if (!outcome.event) return "none";
    const auto& named = *outcome.event;
    return core::keys::key_string_lookup_key(named.key, false) + " " +
           (named.pane_index ? std::to_string(*named.pane_index) : std::string("-"));
}

TEST(MouseLayout, GoneSessionHasNoLayout) {
    ServerState state;
    EXPECT_FALSE(mouse_layout::layout_for_session(state, kWork, 1));
}

// Two panes side by side with the status line below, above or off: the
// panes, the border column between them and the status row are found at
// the cells the client draws them on.
TEST(MouseLayout, SplitPanesAndStatusPositions) {
    struct Case {
        const char* status;
        const char* position;
        bool shown;
        bool top;
        std::uint16_t status_row;
        std::uint16_t first_pane_row;  // on the client's terminal
        std::uint16_t last_pane_row;
    };
    const Case cases[] = {
        {"on", "bottom", true, false, 23, 0, 22},
        {"on", "top", true, true, 0, 1, 23},
        {"off", "bottom", false, false, 0, 0, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.position);
        LayoutFixture f;
        f.set("status", c.status);
        f.set("status-position", c.position);
        if (std::string_view(c.status) == "off") {
            // Without a status line the window has the client's rows.
            ASSERT_TRUE(f.state.sessions.session_mut(kWork)->resize_window(0, {80, 24}));
        }
        const MouseLayout layout = f.layout();
        EXPECT_EQ(layout.status_shown, c.shown);
        EXPECT_EQ(layout.status_top, c.top);
        EXPECT_EQ(layout.status_lines, c.shown ? 1 : 0);
        if (c.shown) EXPECT_EQ(layout.status_row, c.status_row);
        EXPECT_EQ(layout.session_id, f.state.sessions.session(kWork)->id.value);
        ASSERT_EQ(layout.panes.size(), 2u);
        const core::Pane& left = f.window().panes[0];
        const core::Pane& right = f.window().panes[1];
        ASSERT_EQ(left.x + left.width + 1, right.x);
        EXPECT_EQ(layout.active_pane, f.window().active()->id.value);
        EXPECT_EQ(layout.panes[1].window_id, f.window().id.value);
        EXPECT_EQ(layout.panes[1].pane_id, right.id.value);

        const std::string left_pane = "MouseDown1Pane " + std::to_string(left.index);
        const std::string right_pane = "MouseDown1Pane " + std::to_string(right.index);
        const auto border = static_cast<std::uint16_t>(left.x + left.width);
        EXPECT_EQ(click_at(layout, 0, c.first_pane_row), left_pane);
        EXPECT_EQ(click_at(layout, 79, c.last_pane_row), right_pane);
        // The border column is the left pane's right border.
        EXPECT_EQ(click_at(layout, border, c.first_pane_row), "MouseDown1Border " + std::to_string(left.index));
        EXPECT_EQ(click_at(layout, static_cast<std::uint16_t>(border + 1), c.first_pane_row), right_pane);
        if (c.shown) {
            EXPECT_EQ(click_at(layout, 79, c.status_row).substr(0, 16), "MouseDown1Status");
        }
    }
}

// The window list of the status line names windows by id; the left part
// is its own location; a zoomed window offers its active pane alone, over
// the whole window.
TEST(MouseLayout, StatusRangesAndZoom) {
    LayoutFixture f;
    const MouseLayout layout = f.layout();
    ASSERT_TRUE(layout.status_ranges);
    const core::mouse::StatusRange* window_range = nullptr;
    const core::mouse::StatusRange* left_range = nullptr;
    for (const auto& range : *layout.status_ranges) {
        if (range.kind == 4) window_range = &range;
        if (range.kind == 1) left_range = &range;
    }
    ASSERT_NE(window_range, nullptr);
    ASSERT_NE(left_range, nullptr);
    EXPECT_EQ(window_range->value, f.window().id.value);
    EXPECT_EQ(click_at(layout, window_range->start, 23), "MouseDown1Status -");
    EXPECT_EQ(click_at(layout, left_range->start, 23), "MouseDown1StatusLeft -");

    core::mouse::ClientMouseState mouse;
    core::mouse::MouseEvent press;
    press.report_kind = 'M';
    press.x = window_range->start;
    press.y = 23;
    const auto named = core::mouse::classify_mouse_event(mouse, layout, press, core::mouse::Clock::now());
    ASSERT_TRUE(named.event);
    EXPECT_EQ(named.event->window_id, f.window().id.value);

    core::Session* session = f.state.sessions.session_mut(kWork);
    const std::uint32_t active = f.window().active()->index;
    ASSERT_TRUE(session->toggle_zoom_in_window(0, active));
    const MouseLayout zoomed = f.layout();
    ASSERT_EQ(zoomed.panes.size(), 1u);
    EXPECT_EQ(zoomed.panes[0].pane_index, active);
    EXPECT_EQ(zoomed.panes[0].sx, 80);
    EXPECT_EQ(click_at(zoomed, 0, 0), "MouseDown1Pane " + std::to_string(active));
    EXPECT_EQ(click_at(zoomed, 79, 22), "MouseDown1Pane " + std::to_string(active));
}

// Border status lines move the hit box of a pane a row up; scrollbars take
// columns beside the pane, and without history the slider is the pane's
// height.
TEST(MouseLayout, BorderStatusAndScrollbars) {
    struct Case {
        const char* border_status;
        std::uint8_t expected;
    };
    for (const Case c : {Case{"top", 1}, Case{"bottom", 2}, Case{"off", 0}}) {
        LayoutFixture f;
        f.set_window_option("pane-border-status", c.border_status);
        EXPECT_EQ(f.layout().border_status, c.expected) << c.border_status;
    }

    LayoutFixture f;
    EXPECT_EQ(f.layout().panes[0].scrollbar.placement, core::mouse::ScrollbarPlacement::None);
    f.set_window_option("pane-scrollbars", "on");
    f.set_window_option("pane-scrollbars-style", "width=2,pad=1");
    const MouseLayout layout = f.layout();
    const auto& bar = layout.panes[0].scrollbar;
    EXPECT_EQ(bar.placement, core::mouse::ScrollbarPlacement::Right);
    EXPECT_EQ(bar.width, 2);
    EXPECT_EQ(bar.pad, 1);
    EXPECT_EQ(bar.slider_offset, 0);
    EXPECT_EQ(bar.slider_height, layout.panes[0].sy);
    const core::Pane& left = f.window().panes[0];
    EXPECT_EQ(click_at(layout, static_cast<std::uint16_t>(left.x + left.width + 1), 0), "MouseDown1ScrollbarSlider " + std::to_string(left.index));

    f.set_window_option("pane-scrollbars", "modal");
    EXPECT_EQ(f.layout().panes[0].scrollbar.placement, core::mouse::ScrollbarPlacement::None);
    f.set_window_option("pane-scrollbars", "on");
    f.set_window_option("pane-scrollbars-position", "left");
    EXPECT_EQ(f.layout().panes[0].scrollbar.placement, core::mouse::ScrollbarPlacement::Left);
}

}  // namespace
}  // namespace zenk::server
