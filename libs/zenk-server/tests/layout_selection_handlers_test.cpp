// Layout, resize and pane selection requests through the request handler,
// with real pane programs that report their terminal size (`stty size`) to
// a file: after every change each program sees the size its layout gives
// it, and a failed change leaves layout and terminals as they were.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zenk/async/broadcast.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_events.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "context/server_context.hpp"
#include "run_command.hpp"
#include "panes/pane_runtime.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using proto::PaneTarget;
using proto::Response;
using proto::ResponseKind;
using proto::WindowTarget;

// Runs layout, resize and pane selection commands against a ServerContext whose panes are live
// shell loops. Set-up builds session "lay" and starts its programs. A test passes a run_command
// coroutine to run(), which turns the fixture's io_context until an answer arrives, and then
// checks the response, the core::Window model, and often the size files the programs write. Work
// queued on that io_context moves on only while run(), programs_follow_layout() or TearDown turns
// it. The window keeps its state between requests, so later steps in a test build on earlier ones.
proto::SessionName lay() { return *proto::SessionName::make("lay"); }

// Members are destroyed in reverse order, so io, declared first, outlives the handler, the reaper
// and the hooks. Keep it first, because the reaper and the spawn runtime are given its executor.
struct LayoutHandlers : ::testing::Test {
    asio::io_context io;
    ServerContext handler = ServerContext::with_owner_uid_and_environment(
        ::getuid(), ServerContext::Environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"}},
        core::events::SubscriptionLimits{});
    std::shared_ptr<PaneTerminalReaper> reaper = PaneTerminalReaper::create(io.get_executor(), {20ms, 200ms});
    // The process id keeps test processes that run at the same time out of each other's files.
    std::string dir = fs::temp_directory_path() / ("zenk-layout-" + std::to_string(::getpid()));
    HookRuntime hooks;

    // Each pane writes "rows cols" to dir/<pane id> whenever it looks.
    std::string reporter() const {
        // The expansion strips the leading % from the pane id, so the file name is the bare number
        // that reported_sizes() opens. Each report goes to a .tmp file and is then renamed over
        // the real one, so a reader gets a whole line and not a half-written one.
        return "f=" + dir + "/${ZENK_PANE#%}; while :; do stty size > $f.tmp; mv $f.tmp $f; sleep 0.05; done";
    }

    PaneSpawnRequest spawn() const {
        PaneSpawnRequest request;
        request.socket_path = "/tmp/zenk-unit.sock";
        request.command = proto::ProcessCommand{proto::ProcessCommand::Shell{reporter()}};
        return request;
    }

    // Session "lay" (200x50): window 0 with three panes, window 1 with one.
    void SetUp() override {
        // Clears files a former process with the same id may have left, which could otherwise pass
        // for fresh reports.
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto state = handler.state().try_lock();
        ServerState& s = **state;
        // Set before the first terminal is made, so that the pane programs started below get this
        // test's executor and reaper.
        s.spawn_runtime = std::make_shared<const PaneSpawnRuntime>(PaneSpawnRuntime{io.get_executor(), reaper});
        ASSERT_TRUE(s.sessions.create_session_with_base_index(lay(), {200, 50}, 0));
        ASSERT_TRUE(s.insert_initial_session_terminal(lay(), spawn()));
        // Splits pane 0, which keeps the left half. The next call splits the new pane 1, so panes
        // 1 and 2 end up sharing the right half. The neighbour test relies on this shape.
        ASSERT_TRUE(s.split_window(SplitPlace{lay(), std::pair{0u, 0u}}, true, false, spawn(), std::nullopt));
        ASSERT_TRUE(s.split_window(SplitPlace{lay(), std::pair{0u, 1u}}, false, false, spawn(), std::nullopt));
        // The lone pane of window 1 gives the selection test a window with no last pane.
        ASSERT_TRUE(s.create_window_at_requested_index(lay(), WindowPlacement{1u, false, {}, true}, spawn()));
    }

    void TearDown() override {
        // Dropping the store comes first, and the lock ends with this statement, before the loop
        // turns the io_context.
        if (auto state = handler.state().try_lock()) (*state)->pane_terminals = PaneTerminalStore{};
        // Waits until the reaper has nothing pending, but for 5 seconds at most, so a stuck pane
        // program cannot hang the test run.
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             reaper->pending() != 0 && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(20ms);
        }
        // Comes after the wait, because a pane program writes into this directory for as long as
        // it runs.
        fs::remove_all(dir);
    }

    // Lets a plain test body call a coroutine as if it were an ordinary function: keep() stores
    // the result in answer, and the loop below turns the io_context until it is filled. A failure
    // of the coroutine is recorded as a test failure.
    Response run(asio::awaitable<Response> task) {
        std::optional<Response> answer;
        async::spawn_logged(io.get_executor(), keep(std::move(task), answer), "test", [&](auto, auto failure) {
            ADD_FAILURE() << async::describe_failure(failure);
        });
        // Short slices let the loop stop soon after the answer arrives, even if pane terminals
        // still have work on the io_context.
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !answer && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(10ms);
        }
        if (!answer) {
            ADD_FAILURE() << "the request did not finish in time";
            // An error response gives the caller something to inspect, and error_of() on it is not
            // "ok", so a check for success fails too.
            return Response::from(proto::ErrorResponse{proto::ZenkError::server("timed out")});
        }
        return std::move(*answer);
    }

    // Taking the task by value moves it into this coroutine's own frame, where it lives until the
    // await is over. The answer is a reference, so the result lands in the caller's optional.
    static asio::awaitable<void> keep(asio::awaitable<Response> task, std::optional<Response>& answer) {
        answer.emplace(co_await std::move(task));
    }

    // Gives "ok" for every response that is not an error, so a failed comparison prints the
    // server's message instead of a bare false.
    static std::string error_of(const Response& response) {
        const auto* error = response.get_if<ResponseKind::Error>();
        return error ? error->error.message() : "ok";
    }

    ServerState& state() { return **handler.state().try_lock(); }
    // The session and the window must exist, since both pointers are followed unchecked. The
    // result refers to the live window, so a test that wants an earlier state must copy it.
    const core::Window& window(std::uint32_t index) { return *state().sessions.session(lay())->window_at(index); }

    // What each pane of the window should see ("rows cols" by pane id), from
    // the layout; and what the programs last reported.
    std::string expected_sizes(std::uint32_t w) {
        std::ostringstream out;
        // Height goes before width because stty size prints rows first. A pane with id 3, 25 rows
        // and 100 columns gives "3=25 100;", the same form reported_sizes() builds.
        for (const auto& pane : window(w).panes) out << pane.id.value << "=" << pane.height << " " << pane.width << ";";
        return out.str();
    }
    std::string reported_sizes(std::uint32_t w) {
        std::ostringstream out;
        for (const auto& pane : window(w).panes) {
            std::ifstream file(dir + "/" + std::to_string(pane.id.value));
            std::string line;
            // If the file is not there yet, line stays empty and the entry reads "3=;", which
            // matches no expected size, so the caller goes on waiting.
            std::getline(file, line);
            out << pane.id.value << "=" << line << ";";
        }
        return out.str();
    }
    // Waits (bounded) until every program of the window reports its layout size.
    ::testing::AssertionResult programs_follow_layout(std::uint32_t w = 0) {
        // Taken once, as the layout is expected to hold still while the programs catch up.
        const std::string want = expected_sizes(w);
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            if (reported_sizes(w) == want) return ::testing::AssertionSuccess();
            io.run_for(20ms);
        }
        return ::testing::AssertionFailure() << "want " << want << " saw " << reported_sizes(w);
    }

    proto::SelectLayoutTarget window_zero() { return proto::SelectLayoutTarget{WindowTarget{lay(), 0}}; }
};

TEST_F(LayoutHandlers, EveryLayoutCommandResizesThePaneProgramsToTheirLayout) {
    ASSERT_TRUE(programs_follow_layout());
    // Each request is a function of the fixture, so its coroutine is created when its turn comes
    // and not while the table is being built.
    struct Step {
        const char* what;
        std::function<asio::awaitable<Response>(LayoutHandlers&)> request;
        const char* answer;  // the layout answered, or the resize-pane target; "" unchecked
    };
    auto named = [](proto::LayoutName layout) {
        // Captures layout by value, because the returned lambda is called long after named() has
        // returned.
        return [layout](LayoutHandlers& t) {
            return run_command(commands::select_layout, t.handler, proto::SelectLayoutRequest{t.window_zero(), layout},
                               RequestOrigin{0, 0, t.hooks});
        };
    };
    auto resize = [](proto::ResizePaneAdjustment adjustment) {
        return [adjustment](LayoutHandlers& t) {
            return run_command(commands::resize_pane, t.handler,
                               proto::ResizePaneRequest{PaneTarget{lay(), 0, 0}, adjustment},
                               RequestOrigin{0, 0, t.hooks});
        };
    };
    // The order is part of the test. "next" answers even-horizontal because tiled is the recorded
    // name at that point, and "previous" then steps back to tiled. The width steps start from
    // main-vertical, and "unzoom" is the same Zoom request sent a second time.
    const Step steps[] = {
        {"even-horizontal", named(proto::LayoutName::EvenHorizontal), "even-horizontal"},
        {"tiled", named(proto::LayoutName::Tiled), "tiled"},
        {"old layout",
         [](LayoutHandlers& t) {
             return run_command(commands::select_old_layout, t.handler, t.window_zero(), RequestOrigin{0, 0, t.hooks});
         },
         ""},
        {"next",
         [](LayoutHandlers& t) {
             return run_command(commands::next_layout, t.handler, proto::NextLayoutRequest{WindowTarget{lay(), 0}},
                                RequestOrigin{0, 0, t.hooks});
         },
         "even-horizontal"},  // the old layout string keeps the recorded name: after tiled
        {"previous",
         [](LayoutHandlers& t) {
             return run_command(commands::previous_layout, t.handler,
                                proto::PreviousLayoutRequest{WindowTarget{lay(), 0}}, RequestOrigin{0, 0, t.hooks});
         },
         "tiled"},
        {"spread",
         [](LayoutHandlers& t) {
             return run_command(commands::spread_layout, t.handler, proto::SpreadLayoutRequest{t.window_zero()},
                                RequestOrigin{0, 0, t.hooks});
         },
         ""},
        {"main-vertical", named(proto::LayoutName::MainVertical), "main-vertical"},
        {"width", resize(proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::AbsoluteWidth{120}}), "lay:0.0"},
        {"right", resize(proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::Right{5}}), "lay:0.0"},
        {"zoom", resize(proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::Zoom{}}), "lay:0.0"},
        {"unzoom", resize(proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::Zoom{}}), "lay:0.0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Response answer = run(step.request(*this));
        // Stops the whole test on an error, since the remaining steps assume this one took effect.
        ASSERT_EQ(error_of(answer), "ok");
        std::string text;
        // A response has one kind, so at most one of these branches fills text. For the old layout
        // and spread steps the table holds "" and the text is not compared.
        if (const auto* layout = answer.get_if<ResponseKind::SelectLayout>()) text = std::string(proto::as_str(layout->layout));
        if (const auto* layout = answer.get_if<ResponseKind::NextLayout>()) text = std::string(proto::as_str(layout->layout));
        if (const auto* layout = answer.get_if<ResponseKind::PreviousLayout>()) text = std::string(proto::as_str(layout->layout));
        if (const auto* resized = answer.get_if<ResponseKind::ResizePane>()) {
            text = resized->target.session_name.str() + ":" + std::to_string(resized->target.window_index) + "." +
                   std::to_string(resized->target.pane_index);
        }
        // Looks at the first character, which is the terminating zero for "".
        if (*step.answer) {
            EXPECT_EQ(text, step.answer);
        }
        EXPECT_TRUE(programs_follow_layout());
    }
    // AbsoluteWidth 120 plus Right 5 makes 125, and zooming in and out again must give that width
    // back.
    EXPECT_EQ(window(0).panes[0].width, 125);
}

TEST_F(LayoutHandlers, MainPaneSizeOptionsReadOnlyPlainCellCounts) {
    // The option store refuses values that are not plain numbers, so only
    // cell counts reach the layout.
    const std::pair<const char*, int> cases[] = {{"100", 100}, {"60", 60}};
    // Two values in a row show that the option is read at each request: the second select asks for
    // main-vertical again and must still move the width from 100 to 60.
    for (const auto& [value, width] : cases) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(state().options.set(proto::ScopeSelector{proto::WindowTarget{lay(), 0}}, proto::OptionName::MainPaneWidth, value,
                                        proto::SetOptionMode::Replace));
        // The option was set on window 0, but this request names only the session. The width check
        // on window 0 therefore also shows which window a session target reaches.
        Response answer = run(
            run_command(commands::select_layout, handler,
                        proto::SelectLayoutRequest{proto::SelectLayoutTarget{lay()}, proto::LayoutName::MainVertical},
                        RequestOrigin{0, 0, hooks}));
        ASSERT_EQ(error_of(answer), "ok");
        EXPECT_EQ(window(0).panes[0].width, width);
    }
}

TEST_F(LayoutHandlers, FailedChangesLeaveLayoutAndTerminalsAsTheyWere) {
    // Begins from even-vertical so that the tiled request further down would be a real change.
    ASSERT_EQ(error_of(run(run_command(commands::select_layout, handler,
                                       proto::SelectLayoutRequest{window_zero(), proto::LayoutName::EvenVertical},
                                       RequestOrigin{0, 0, hooks}))),
              "ok");
    ASSERT_TRUE(programs_follow_layout());
    // A copy, since window() returns a reference to the live object, and comparing that with
    // itself would prove nothing.
    const core::Window before = window(0);

    // The string describes a 10x10 layout, while the window is 200x50 with three panes. Only the
    // fact of an error is checked, not its wording.
    EXPECT_NE(error_of(run(run_command(commands::select_custom_layout, handler,
                                       proto::SelectCustomLayoutRequest{window_zero(), "ffff,10x10,0,0,1"},
                                       RequestOrigin{0, 0, hooks}))),
              "ok");
    EXPECT_TRUE(window(0) == before);  // old-layout slot included

    // Arranges for a terminal resize in session "lay" to fail during the next request. The checks
    // after it cover both sides: the window model must equal the copy, and the programs must
    // report the old sizes.
    state().injected_resize_failures = ServerState::ResizeFailureInjection{lay(), 1};
    std::string failed = error_of(run(run_command(commands::select_layout, handler,
                                                  proto::SelectLayoutRequest{window_zero(), proto::LayoutName::Tiled},
                                                  RequestOrigin{0, 0, hooks})));
    EXPECT_EQ(failed, "server error: failed to resize pane terminal for lay: injected failure");
    EXPECT_TRUE(window(0) == before);
    EXPECT_TRUE(programs_follow_layout());

    // The lambdas capture the fixture by reference and run only in the loop below. Between them
    // they name a missing window, a missing pane and a missing session, and each message must name
    // the part that was not found.
    const std::pair<std::function<asio::awaitable<Response>()>, const char*> missing[] = {
        {[&] {
             return run_command(commands::select_layout, handler,
                                proto::SelectLayoutRequest{proto::SelectLayoutTarget{WindowTarget{lay(), 9}},
                                                           proto::LayoutName::Tiled},
                                RequestOrigin{0, 0, hooks});
         },
         "invalid target 'lay:9': window index does not exist in session"},
        {[&] {
             return run_command(commands::next_layout, handler, proto::NextLayoutRequest{WindowTarget{lay(), 9}},
                                RequestOrigin{0, 0, hooks});
         },
         "invalid target 'lay:9': window index does not exist in session"},
        {[&] {
             // Window 0 has panes 0 to 2, so index 7 fails on the pane although session and window
             // are found.
             return run_command(
                 commands::resize_pane, handler,
                 proto::ResizePaneRequest{PaneTarget{lay(), 0, 7},
                                          proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::Up{2}}},
                 RequestOrigin{0, 0, hooks});
         },
         "invalid target 'lay:0.7': pane index does not exist in session"},
        {[&] {
             return run_command(commands::select_old_layout, handler,
                                proto::SelectLayoutTarget{*proto::SessionName::make("nope")},
                                RequestOrigin{0, 0, hooks});
         },
         "session not found: nope"},
    };
    for (const auto& [request, message] : missing) EXPECT_EQ(error_of(run(request())), message);
}

TEST_F(LayoutHandlers, ResizePaneWithoutAdjustmentAnswersAndRaisesNothing) {
    // Subscribed before the first request, so that an event raised by it would be seen.
    auto events = handler.subscribe_lifecycle_events();
    Response answer =
        run(run_command(commands::resize_pane, handler,
                        proto::ResizePaneRequest{PaneTarget{lay(), 0, 1},
                                                 proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::NoOp{}}},
                        RequestOrigin{0, 0, hooks}));
    ASSERT_EQ(error_of(answer), "ok");
    // try_recv() does not wait. The request has already been answered here, so an event raised on
    // the way would be in the queue.
    EXPECT_FALSE(events.try_recv());
    // A real change on the same pane proves that the subscription delivers, which gives the empty
    // queue above its meaning.
    ASSERT_EQ(error_of(run(run_command(
                  commands::resize_pane, handler,
                  proto::ResizePaneRequest{PaneTarget{lay(), 0, 1},
                                           proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::Zoom{}}},
                  RequestOrigin{0, 0, hooks}))),
              "ok");
    auto raised = events.try_recv();
    ASSERT_TRUE(raised);
    EXPECT_TRUE(std::holds_alternative<core::lifecycle::WindowLayoutChanged>(raised->event.value()));
}

TEST_F(LayoutHandlers, PaneSelectionTargetsNeighboursMarksAndTitles) {
    // Without a title this is a plain selection; with one, the same request takes its title form.
    auto select = [&](std::uint32_t pane, std::optional<std::string> title = std::nullopt) {
        return run(run_command(commands::select_pane, handler,
                               proto::SelectPaneRequest{PaneTarget{lay(), 0, pane}, title},
                               RequestOrigin{0, 0, hooks}));
    };
    auto active = [&] { return window(0).active_pane; };
    // Reduces both kinds of selection answer to a pane index and anything else to error_of(), so
    // each check below is one string comparison.
    auto answered = [](const Response& response) -> std::string {
        if (const auto* selected = response.get_if<ResponseKind::SelectPane>()) {
            return std::to_string(selected->target.pane_index);
        }
        if (const auto* last = response.get_if<ResponseKind::LastPane>()) return std::to_string(last->target.pane_index);
        return error_of(response);
    };

    EXPECT_EQ(answered(select(0)), "0");
    EXPECT_EQ(answered(select(0, "renamed")), "0");  // the title form selects nothing
    EXPECT_EQ(active(), 0u);
    EXPECT_EQ(answered(select(5)), "invalid target 'lay:0.5': pane index does not exist in session");
    // Pane 0 is the left half; panes 1 and 2 share the right half.
    const std::string right =
        answered(run(run_command(commands::select_pane_adjacent, handler,
                                 proto::SelectPaneAdjacentRequest{PaneTarget{lay(), 0, 0}, proto::PaneDirection::Right},
                                 RequestOrigin{0, 0, hooks})));
    EXPECT_TRUE(right == "1" || right == "2") << right;
    EXPECT_EQ(std::to_string(active()), right);
    // The move from pane 0 made it the last pane, so this request returns to it. The next one
    // swaps back, which leaves right active for the mark checks.
    EXPECT_EQ(
        answered(run(run_command(commands::last_pane, handler, WindowTarget{lay(), 0}, RequestOrigin{0, 0, hooks}))),
        "0");
    EXPECT_EQ(
        answered(run(run_command(commands::last_pane, handler, WindowTarget{lay(), 0}, RequestOrigin{0, 0, hooks}))),
        right);
    // Window 1 has a single pane, so there is no earlier one to go back to.
    EXPECT_EQ(
        answered(run(run_command(commands::last_pane, handler, WindowTarget{lay(), 1}, RequestOrigin{0, 0, hooks}))),
        "server error: no last pane");

    auto mark = [&](std::uint32_t pane, bool clear) {
        return answered(run(run_command(commands::select_pane_mark, handler,
                                        proto::SelectPaneMarkRequest{PaneTarget{lay(), 0, pane}, clear, std::nullopt},
                                        RequestOrigin{0, 0, hooks})));
    };
    // marked_pane holds a pane id, so the index used in the request has to be translated before
    // comparing.
    const auto id_of = [&](std::uint32_t pane) { return window(0).panes[pane].id; };
    EXPECT_EQ(mark(2, false), right);  // answers the active pane, not the marked one
    EXPECT_EQ(state().marked_pane, id_of(2));
    EXPECT_EQ(mark(0, false), right);  // the mark moves
    EXPECT_EQ(state().marked_pane, id_of(0));
    EXPECT_EQ(mark(0, false), right);  // and toggles off
    EXPECT_EQ(state().marked_pane, std::nullopt);
    // Sets a mark again so that the clear has something to remove. The mark is on pane 2 while the
    // clear names pane 0.
    EXPECT_EQ(mark(2, false), right);
    EXPECT_EQ(mark(0, true), right);  // -M clears whichever pane is named
    EXPECT_EQ(state().marked_pane, std::nullopt);
}

}  // namespace
}  // namespace zenk::server
