// A server state with pane programs on real pseudo-terminals, for the
// runtime format tests: panes are started in the model and in the pane
// terminal store, each with a transcript, and every program is ended when
// the test ends.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "pane_terminals/profile_test_support.hpp"
#include "zenk/os/process.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/server_state.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "panes/process_environment.hpp"

namespace zenk::server::testing {

inline proto::SessionName session_name(std::string_view text) { return *proto::SessionName::make(text); }

inline proto::Target target(std::string_view text) { return *proto::Target::parse(text); }

class LiveStateFixture : public ::testing::Test {
protected:
    ~LiveStateFixture() override {
        state.reset();
        bool drained = false;
        boost::asio::co_spawn(runtime, reaper->drain(), [&](std::exception_ptr) { drained = true; });
        runtime.run_for(std::chrono::seconds(10));
        EXPECT_TRUE(drained);
    }

    ServerState& live() { return *state; }
    core::Session& session(std::string_view name) { return *state->sessions.session_mut(session_name(name)); }

    // Starts `script` under /bin/sh in `directory` for the pane at
    // (session, window, pane) of the model, filed under `runtime_session`
    // (the session itself unless the window is linked from another), with a
    // fresh transcript. Answers the child's pid.
    pid_t start_pane(std::string_view session_text, std::uint32_t w, std::uint32_t p, const std::string& script,
                     const std::string& directory, std::optional<std::string_view> runtime_session = std::nullopt) {
        auto name = session_name(session_text);
        auto runtime_name = runtime_session ? session_name(*runtime_session) : name;
        auto id = pane_id_for_target(state->sessions, name, w, p);
        EXPECT_TRUE(id) << "no pane " << session_text << ":" << w << "." << p;
        TerminalProfile profile{directory, "/bin/sh", current_process_environment()};
        auto terminal = open_pane_terminal({80, 24}, profile, "sh",
                                           proto::ProcessCommand{proto::ProcessCommand::Shell{script}}, reaper);
        if (!terminal) {
            ADD_FAILURE() << terminal.error().message();
            std::abort();
        }
        pid_t pid = terminal->pid();
        auto& store = state->pane_terminals;
        auto inserted = store.contains_session(runtime_name)
                            ? store.insert_pane(runtime_name, *id, w, p, std::move(*terminal))
                            : store.insert_session(runtime_name, *id, std::move(*terminal));
        EXPECT_TRUE(inserted);
        state->pane_transcripts[runtime_name][*id] = make_shared_pane_transcript(2000, 80, 24);
        return pid;
    }

    // Waits until the process runs the program `name` (its shell has exec'd).
    static bool wait_for_command(pid_t pid, std::string_view name) {
        for (int i = 0; i < 1000; ++i) {
            if (os::process::command_name(pid) == name) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    testing::TempDir dir;
    boost::asio::io_context runtime;
    std::shared_ptr<PaneTerminalReaper> reaper =
        PaneTerminalReaper::create(runtime.get_executor(), {std::chrono::milliseconds(200), std::chrono::milliseconds(200)});
    std::optional<ServerState> state{std::in_place};
};

}  // namespace zenk::server::testing
