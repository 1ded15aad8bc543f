/*
 * Checks the store that keeps pane terminals by session and pane id, using live shell processes.
 * Terminals are opened with a shared reaper and moved into the store, which then answers lookups
 * and restructures sessions. A terminal that the store refuses or drops passes to the reaper,
 * whose work advances only while the fixture's runtime runs. That happens in the fixture's
 * destructor, so within a test body pending terminations stay countable.
 */
#include "panes/pane_terminal_store.hpp"

#include <signal.h>
#include <sys/ioctl.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "profile_test_support.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "panes/process_environment.hpp"
#include "session_names.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using proto::PaneId;
using testing::TempDir;

using session_names::name;

struct StoreFixture : ::testing::Test {
    TempDir dir;
    asio::io_context runtime;
    // Short grace periods keep teardown quick. The runtime is declared earlier so that it outlives
    // the reaper using its executor.
    std::shared_ptr<PaneTerminalReaper> reaper = PaneTerminalReaper::create(runtime.get_executor(), {200ms, 200ms});
    // Held in an optional so that the destructor can drop the store, and with it the terminals,
    // before it drains the reaper.
    std::optional<PaneTerminalStore> store{std::in_place};

    // Dropping the store first hands its running terminals to the reaper; draining before that
    // would miss them. run_for returns early once no work is left, so 10 seconds is only the upper
    // bound.
    ~StoreFixture() override {
        store.reset();
        bool drained = false;
        asio::co_spawn(runtime, reaper->drain(), [&](std::exception_ptr) { drained = true; });
        runtime.run_for(10s);
        EXPECT_TRUE(drained);
    }

    PaneTerminal open(const std::string& script = "exec sleep 30") {
        TerminalProfile profile{dir.path, "/bin/sh", current_process_environment()};
        auto terminal = open_pane_terminal({80, 24}, profile, "sh",
                                           proto::ProcessCommand{proto::ProcessCommand::Shell{script}}, reaper);
        if (!terminal) {
            ADD_FAILURE() << terminal.error().message();
            // There is no terminal to return here, and a fatal assertion cannot be used in a
            // function that returns a value, so the test process stops.
            std::abort();
        }
        return std::move(*terminal);
    }

    std::string error_of(const proto::Result<void>& result) {
        return result ? std::string("ok") : result.error().message();
    }
};

TEST_F(StoreFixture, LookupsTellMissingSessionFromMissingPane) {
    auto work = name("work");
    ASSERT_TRUE(store->insert_session(work, PaneId{1}, open()));
    // In a known session an unknown pane is simply not alive and has no exit status. The same
    // liveness question for an unknown session is an error.
    EXPECT_EQ(store->pane_is_alive(work, PaneId{9}, 0, 1).value(), false);
    EXPECT_EQ(store->pane_exit_status(work, PaneId{9}, 0, 1).value(), std::nullopt);
    EXPECT_EQ(store->pane_is_alive(name("gone"), PaneId{1}, 0, 0).error().message(), "session not found: gone");
    // The last two arguments serve to name the target in the message: 2 and 3 become "gone:2.3".
    EXPECT_EQ(store->pane_pid(name("gone"), PaneId{1}, 2, 3).error().message(),
              "server error: missing pane terminal for gone:2.3");
    EXPECT_EQ(store->pane_profile(work, PaneId{9}, 0, 1).error().message(),
              "server error: missing pane terminal for work:0.1");
    EXPECT_EQ(store->pane_is_alive(work, PaneId{1}, 0, 0).value(), true);
    EXPECT_TRUE(store->clone_pane_master_if_alive(work, PaneId{1}, 0, 0));
}

TEST_F(StoreFixture, ObservedExitTravelsWithTheTerminal) {
    auto a = name("a");
    auto b = name("b");
    ASSERT_TRUE(store->insert_session(a, PaneId{1}, open("exit 3")));
    ASSERT_TRUE(store->insert_session(b, PaneId{2}, open()));
    std::optional<int> status;
    // Up to 500 polls 10 ms apart give the program about 5 seconds to exit. The status must have
    // been observed before the move, since the test is about carrying that observation into the
    // other session.
    for (int i = 0; i < 500 && !status; ++i) {
        status = *store->pane_exit_status(a, PaneId{1}, 0, 0);
        if (!status) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(status);
    ASSERT_TRUE(store->move_panes_between_sessions(a, b, {PaneId{1}}));
    EXPECT_EQ(store->clone_pane_master_if_alive(b, PaneId{1}, 0, 0).error().message(),
              "server error: target pane has exited");
}

TEST_F(StoreFixture, FailedRestructuringsChangeNothing) {
    auto a = name("a");
    auto b = name("b");
    ASSERT_TRUE(store->insert_session(a, PaneId{1}, open()));
    ASSERT_TRUE(store->insert_pane(a, PaneId{2}, 0, 1, open()));
    ASSERT_TRUE(store->insert_session(b, PaneId{3}, open()));

    // An empty pane list succeeds even though neither session exists, and a move within one
    // session is accepted as well.
    EXPECT_EQ(error_of(store->move_panes_between_sessions(name("x"), name("y"), {})), "ok");
    EXPECT_EQ(error_of(store->move_panes_between_sessions(a, a, {PaneId{1}})), "ok");
    EXPECT_EQ(error_of(store->move_panes_between_sessions(a, name("y"), {PaneId{1}})),
              "server error: missing pane terminals for session y");
    // Pane 1 exists but pane 7 does not, so the whole move must fail and leave pane 1 in session
    // a. The check of panes 1 and 2 further down relies on this.
    EXPECT_EQ(error_of(store->move_panes_between_sessions(a, b, {PaneId{1}, PaneId{7}})),
              "server error: missing pane terminal for pane id 7 in session a");
    EXPECT_EQ(error_of(store->swap_panes_between_sessions(a, {PaneId{1}}, b, {PaneId{2}})),
              "server error: missing pane terminal for pane id 2 in session b");
    EXPECT_EQ(error_of(store->rename_session(a, a)), "server error: pane terminals already exist for session a");
    auto batch = store->remove_pane_batch(a, {PaneId{1}, PaneId{7}});
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().message(), "server error: missing pane terminal for pane id 7 in session a");
    EXPECT_EQ(error_of(store->ensure_panes_exist(a, {PaneId{1}, PaneId{2}})), "ok");
    EXPECT_EQ(error_of(store->ensure_panes_exist(a, {})), "ok");
    EXPECT_EQ(error_of(store->ensure_panes_exist(b, {PaneId{1}})),
              "server error: missing pane terminal for pane id 1 in session b");

    // The two sides may differ in length: a gives panes 1 and 2 and receives pane 3. The swap
    // succeeds only because the failed calls above left each pane where it was.
    ASSERT_TRUE(store->swap_panes_between_sessions(a, {PaneId{1}, PaneId{2}}, b, {PaneId{3}}));
    EXPECT_TRUE(store->find(a, PaneId{3}));
    EXPECT_TRUE(store->find(b, PaneId{1}) && store->find(b, PaneId{2}));
    ASSERT_TRUE(store->rename_session(b, name("c")));
    EXPECT_FALSE(store->contains_session(b));
    EXPECT_TRUE(store->find(name("c"), PaneId{2}));
}

TEST_F(StoreFixture, DuplicateInsertsAndInsertsWithoutASessionReleaseTheOffer) {
    auto a = name("a");
    ASSERT_TRUE(store->insert_session(a, PaneId{1}, open()));
    EXPECT_EQ(error_of(store->insert_session(a, PaneId{2}, open())),
              "server error: pane terminals already exist for session a");
    EXPECT_EQ(error_of(store->insert_pane(a, PaneId{1}, 0, 4, open())),
              "server error: pane terminal already exists for a:0.4");
    PaneTerminalMap offered;
    offered.emplace(PaneId{5}, open());
    EXPECT_EQ(error_of(store->insert_existing_panes(name("none"), std::move(offered))),
              "server error: missing pane terminals for session none");
    // One terminal each comes from the refused session, the refused pane and the refused map. The
    // runtime has not run yet, so none of the three can have been finished and removed from the
    // count.
    EXPECT_EQ(reaper->pending(), 3u) << "every refused terminal must be on its way out";
    EXPECT_EQ(store->pane_is_alive(a, PaneId{1}, 0, 0).value(), true);
}

TEST_F(StoreFixture, ResizeStopsAtTheFirstMissingPaneKeepingEarlierSizes) {
    auto a = name("a");
    ASSERT_TRUE(store->insert_session(a, PaneId{1}, open()));
    // Pane 1 comes first and is resized to 100 by 30; pane 9 does not exist and stops the walk.
    // The size applied earlier is not rolled back, which the query on the master confirms.
    std::vector<PaneResize> list{{0, 0, 100, 30, PaneId{1}, 0, 0}, {0, 0, 10, 10, PaneId{9}, 0, 1}};
    EXPECT_EQ(error_of(store->resize_session(a, list)), "server error: missing pane terminal for a:0.1");
    winsize size{};
    ASSERT_EQ(::ioctl(store->find(a, PaneId{1})->master().fd(), TIOCGWINSZ, &size), 0);
    EXPECT_EQ(size.ws_col, 100);
    EXPECT_EQ(size.ws_row, 30);
    EXPECT_EQ(error_of(store->resize_session(a, {})), "ok");
}

}  // namespace
}  // namespace zenk::server
