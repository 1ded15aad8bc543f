// display-panes on attached clients: who is refused, who gets the labels and
// who is armed, the time-out of each display, and the end of its wait.
#include <chrono>
#include <memory>

#include "attach/attach_fixture.hpp"
#include "io_runner.hpp"
#include "display_panes/display_panes.hpp"
#include "display_panes/display_panes_state.hpp"
#include "hooks/lifecycle_events.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "chooser/chooser_client_state.hpp"
#include "display_panes/display_panes_client_state.hpp"

namespace zenk::server::testing {
namespace {

using proto::DisplayPanesRequest;
using proto::Response;
using proto::ResponseKind;

std::string error_text(const Response& answer) {
    const auto* error = answer.get_if<ResponseKind::Error>();
    return error == nullptr ? std::string("ok") : error->error.message();
}

DisplayPanesRequest request_for(std::string_view session, std::optional<std::uint64_t> duration, bool non_blocking) {
    DisplayPanesRequest request;
    request.target = session_named(session);
    request.duration_ms = duration;
    request.non_blocking = non_blocking;
    return request;
}

std::size_t overlays_in(const std::vector<AttachControl>& controls) {
    std::size_t count = 0;
    for (const AttachControl& control : controls) count += control.kind == AttachControl::Kind::Overlay ? 1 : 0;
    return count;
}

// The frames of the view among them (a session resized to its clients
// redraws them): the labels go over each one again while they are up.
std::size_t frames_in(const std::vector<AttachControl>& controls) {
    std::size_t count = 0;
    for (const AttachControl& control : controls) count += control.kind == AttachControl::Kind::Switch ? 1 : 0;
    return count;
}

struct DisplayPanesRequestTest : AttachFixture {
    Response display(DisplayPanesRequest request) {
        return run(run_command(commands::display_panes, handler, std::move(request)));
    }
    bool armed(std::uint32_t pid) {
        ActiveAttach* found = client(pid);
        return found != nullptr && display_panes_slot(*found).display_panes.has_value();
    }
    // Runs the runtime until `done` holds or a deadline passes.
    bool run_until(const std::function<bool()>& done) { return run_io_until(io, done); }
};

TEST_F(DisplayPanesRequestTest, RefusedWithoutAClientOrSession) {
    new_session("work");
    {
        SCOPED_TRACE("no client at all");
        EXPECT_EQ(error_text(display(request_for("work", 5, true))), "no current client");
    }
    auto suspended = attach(10, "work", true);
    auto elsewhere = attach(11, "other");
    {
        SCOPED_TRACE("only a suspended client and one on another session");
        EXPECT_EQ(error_text(display(request_for("work", 5, true))), "no current client");
        EXPECT_FALSE(armed(10));
        EXPECT_FALSE(armed(11));
        EXPECT_EQ(overlays_in(queued(suspended, 10)), 0u);
    }
    {
        SCOPED_TRACE("a missing session");
        EXPECT_EQ(error_text(display(request_for("s", 5, true))), "session not found: s");
    }
}

TEST_F(DisplayPanesRequestTest, NonBlockingDrawsArmsAndTimesOut) {
    new_session("work");
    auto shown = attach(10, "work");
    auto suspended = attach(11, "work", true);
    auto events = handler.subscribe_lifecycle_events();
    // -b answers while the labels are still shown: an answer that waited
    // for the hour, or for the labels to go, would find them gone.
    Response answer = display(request_for("work", 3'600'000, true));
    ASSERT_EQ(answer.kind(), ResponseKind::DisplayPanes);
    const auto& payload = answer.get<ResponseKind::DisplayPanes>();
    EXPECT_EQ(payload.pane_count, 1u);
    EXPECT_EQ(payload.target.session_name, session_named("work"));

    const std::vector<AttachControl> drawn = queued(shown, 10);
    EXPECT_EQ(overlays_in(drawn), 1u + frames_in(drawn));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().kind, AttachControl::Kind::Overlay) << "the labels are drawn last";
    EXPECT_EQ(overlays_in(queued(suspended, 11)), 0u) << "a suspended client is not drawn on";
    ASSERT_TRUE(armed(10));
    ASSERT_TRUE(armed(11)) << "a suspended client is armed all the same";
    const DisplayPanesClientState& state = *display_panes_slot(*client(10)).display_panes;
    ASSERT_EQ(state.labels.size(), 1u);
    EXPECT_EQ(state.command_template, std::string(display_panes::kDefaultTemplate));
    EXPECT_TRUE(state.typed.empty());

    bool mode_changed = false;
    while (auto event = events.try_recv()) {
        if (std::holds_alternative<core::lifecycle::PaneModeChanged>(event->event.value())) {
            mode_changed = true;
        }
    }
    EXPECT_TRUE(mode_changed);

    // A display of 1 ms replaces the hour-long one and ends by itself.
    ASSERT_EQ(display(request_for("work", 0, true)).kind(), ResponseKind::DisplayPanes);
    EXPECT_TRUE(run_until([&] { return !armed(10) && !armed(11); }));
    EXPECT_GE(overlays_in(queued(shown, 10)), 2u) << "the labels, then the view without them";
}

// The first display's time-out leaves the newer display of the client alone.
TEST_F(DisplayPanesRequestTest, AnOlderTimeOutLeavesANewerDisplay) {
    new_session("work");
    auto shown = attach(10, "work");
    ASSERT_EQ(display(request_for("work", 50, true)).kind(), ResponseKind::DisplayPanes);
    const std::uint64_t first = display_panes_slot(*client(10)).display_panes->generation;
    ASSERT_EQ(display(request_for("work", 3'600'000, true)).kind(), ResponseKind::DisplayPanes);
    const std::uint64_t second = display_panes_slot(*client(10)).display_panes->generation;
    EXPECT_GT(second, first);
    // Well past the first display's 50 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    run_until([&] { return std::chrono::steady_clock::now() >= until; });
    ASSERT_TRUE(armed(10));
    EXPECT_EQ(display_panes_slot(*client(10)).display_panes->generation, second);
    // Clearing another generation does nothing; the right one removes it.
    EXPECT_EQ(run(display_panes::clear_display_panes_state(handler, 10, first, true)), proto::Result<bool>(false));
    EXPECT_EQ(run(display_panes::clear_display_panes_state(handler, 10, second, true)), proto::Result<bool>(true));
    EXPECT_FALSE(armed(10));
}

// A display that ends before its time (picked, cancelled or replaced) ends
// its time-out's wait too: nothing of an hour-long display stays behind.
TEST_F(DisplayPanesRequestTest, AnEndedDisplayEndsItsTimeOut) {
    new_session("work");
    auto shown = attach(10, "work");
    struct Case {
        const char* why;
        bool replace;
    };
    for (const Case& c : {Case{"cleared", false}, Case{"replaced by a newer display", true}}) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(display(request_for("work", UINT64_MAX, true)).kind(), ResponseKind::DisplayPanes);
        ASSERT_TRUE(armed(10));
        std::weak_ptr<boost::asio::steady_timer> wait = display_panes_slot(*client(10)).display_panes->timeout->timer;
        if (c.replace) {
            auto request = request_for("work", std::nullopt, true);
            request.no_command = true;
            ASSERT_EQ(display(std::move(request)).kind(), ResponseKind::DisplayPanes);
            EXPECT_FALSE(display_panes_slot(*client(10)).display_panes->command_template.has_value())
                << "-N runs nothing";
        } else {
            EXPECT_EQ(run(display_panes::clear_display_panes_state(handler, 10, std::nullopt, false)),
                      proto::Result<bool>(true));
        }
        EXPECT_TRUE(run_until([&] { return wait.expired(); }));
        if (armed(10)) (void)run(display_panes::clear_display_panes_state(handler, 10, std::nullopt, false));
    }
}

// Without -b the answer comes once the display time has passed, and the
// request's own clearing removes the labels it drew.
TEST_F(DisplayPanesRequestTest, BlockingRequestLastsTheWholeDuration) {
    new_session("work");
    auto shown = attach(10, "work");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(display(request_for("work", 150, false)).kind(), ResponseKind::DisplayPanes);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
    EXPECT_FALSE(armed(10));
    const std::vector<AttachControl> drawn = queued(shown, 10);
    EXPECT_EQ(overlays_in(drawn), 2u + frames_in(drawn)) << "the labels, then the view without them";
}

// A client showing a tree chooser gets the labels alone, drawn over the
// chooser; a plain client gets them over its view without labels.
TEST_F(DisplayPanesRequestTest, LabelsOverATreeChooserComeWithoutTheBaseFrame) {
    new_session("work");
    auto plain = attach(10, "work");
    auto chooser = attach(11, "work");
    chooser_slot(*client(11)).mode_tree = ModeTreeClientState{};
    ASSERT_EQ(display(request_for("work", 3'600'000, true)).kind(), ResponseKind::DisplayPanes);
    const auto frame_of = [&](async::Receiver<AttachControl>& receiver, std::uint32_t pid) {
        for (AttachControl& control : queued(receiver, pid)) {
            if (control.kind == AttachControl::Kind::Overlay) return control.overlay.frame;
        }
        return std::string();
    };
    const std::string over_view = frame_of(plain, 10);
    const std::string over_chooser = frame_of(chooser, 11);
    ASSERT_FALSE(over_chooser.empty());
    EXPECT_LT(over_chooser.size(), over_view.size());
    EXPECT_TRUE(over_view.ends_with(over_chooser)) << "the same labels after the base frame";
}

}  // namespace
}  // namespace zenk::server::testing
