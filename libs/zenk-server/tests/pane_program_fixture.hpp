// A server state that starts real pane programs: session "work" with one
// sleeping pane, and a teardown that ends every program and waits until each
// has been reaped.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zenk/core/session/session.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "panes/pane_runtime.hpp"

namespace zenk::server::testing {

// Members are destroyed in reverse order: the state goes first, then the reaper, and last the
// io_context whose executor both were given.
struct PaneProgramFixture : ::testing::Test {
    boost::asio::io_context runtime;
    std::shared_ptr<PaneTerminalReaper> reaper =
        PaneTerminalReaper::create(runtime.get_executor(), {std::chrono::milliseconds(20), std::chrono::milliseconds(200)});
    ServerState state;

    static proto::SessionName work_name() { return *proto::SessionName::make("work"); }

    void SetUp() override {
        // Set before the terminal is inserted, because starting the pane's program takes its
        // executor and reaper from here.
        state.spawn_runtime = std::make_shared<const PaneSpawnRuntime>(PaneSpawnRuntime{runtime.get_executor(), reaper});
        ASSERT_TRUE(state.sessions.create_session_with_base_index(work_name(), {80, 24}, 0));
        ASSERT_TRUE(state.insert_initial_session_terminal(work_name(), sleeper()));
    }

    void TearDown() override {
        // Replacing the state drops the old one with its terminals. The loop below then runs the
        // runtime in slices of 20 ms until nothing is pending, for 5 s at most, so a program that
        // won't end can't hang the tests.
        state = ServerState{};
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             reaper->pending() != 0 && std::chrono::steady_clock::now() < deadline;) {
            runtime.run_for(std::chrono::milliseconds(20));
        }
    }

    static PaneSpawnRequest sleeper() {
        PaneSpawnRequest spawn;
        spawn.socket_path = "/tmp/zenk-unit.sock";
        spawn.command = proto::ProcessCommand{proto::ProcessCommand::Shell{"sleep 30"}};
        return spawn;
    }

    // Returns a reference into the state; a test that compares before and after must copy the
    // session first.
    const core::Session& session() { return *state.sessions.session(work_name()); }
};

}  // namespace zenk::server::testing
