// A request handler whose sessions run real pane programs, with attached
// clients registered by hand: each client's control channel is the test's,
// so a test sees exactly what handlers queue for the client's attach task.
#pragma once

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zenk/async/task_set.hpp"
#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "attach/attached_input.hpp"
#include "client_modes/client_mode.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "context/server_context.hpp"
#include "run_command.hpp"
#include "panes/pane_runtime.hpp"
#include "queue/shell_runtime.hpp"

namespace zenk::server::testing {

inline proto::SessionName session_named(std::string_view text) { return *proto::SessionName::make(text); }

struct AttachFixture : ::testing::Test {
    boost::asio::io_context io;
    ServerContext handler = ServerContext::with_owner_uid_and_environment(
        ::getuid(), ServerContext::Environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"}, {"SHELL", "/bin/sh"}},
        core::events::SubscriptionLimits{});
    std::shared_ptr<PaneTerminalReaper> reaper =
        PaneTerminalReaper::create(io.get_executor(), {std::chrono::milliseconds(20), std::chrono::milliseconds(200)});

    void SetUp() override {
        auto state = handler.state().try_lock();
        (*state)->spawn_runtime = std::make_shared<const PaneSpawnRuntime>(PaneSpawnRuntime{io.get_executor(), reaper});
    }

    // Lets work that finished prompts started on threads of its own end
    // (it holds the handler and may post here), then ends every pane program
    // and waits until each has been reaped.
    void TearDown() override {
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             shell::background_async_running() != 0 && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(std::chrono::milliseconds(5));
        }
        if (auto registry = handler.attached_clients().try_lock()) **registry = ActiveAttachState{};
        if (auto state = handler.state().try_lock()) (*state)->pane_terminals = PaneTerminalStore{};
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             reaper->pending() != 0 && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(std::chrono::milliseconds(20));
        }
    }

    // Runs `task` on the fixture's runtime (with the pane readers) until it ends.
    template <typename T>
    T run(boost::asio::awaitable<T> task) {
        std::optional<T> result;
        async::spawn_logged(io.get_executor(), store(std::move(task), result), "test",
                            [&](auto, auto failure) { ADD_FAILURE() << async::describe_failure(failure); });
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !result && std::chrono::steady_clock::now() < deadline;) {
            // A runtime that ran out of work stops until restarted.
            if (io.stopped()) io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        if (!result) throw std::runtime_error("the task did not finish in time");
        return std::move(*result);
    }
    void run(boost::asio::awaitable<void> task) { run(as_true(std::move(task))); }

    template <typename T>
    static boost::asio::awaitable<void> store(boost::asio::awaitable<T> task, std::optional<T>& out) {
        out.emplace(co_await std::move(task));
    }
    static boost::asio::awaitable<bool> as_true(boost::asio::awaitable<void> task) {
        co_await std::move(task);
        co_return true;
    }

    // A detached session running `command` in its one pane.
    void new_session(std::string_view session, std::string command = "cat") {
        proto::NewSessionExtRequest request;
        request.session_name = session_named(session);
        request.detached = true;
        request.process_command = proto::ProcessCommand{proto::ProcessCommand::Shell{std::move(command)}};
        auto response = run(run_command(commands::new_session_ext, handler, std::move(request)));
        ASSERT_EQ(response.kind(), proto::ResponseKind::NewSession);
    }

    void set_global(proto::OptionName option, const char* value) {
        auto state = handler.state().try_lock();
        ASSERT_TRUE((*state)->options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, option, value,
                                          proto::SetOptionMode::Replace));
    }

    // Registers an attached client on `session` whose channel the test reads.
    async::Receiver<AttachControl> attach(std::uint32_t pid, std::string_view session, bool suspended = false) {
        auto [sender, receiver] = async::unbounded_channel<AttachControl>();
        ActiveAttach record{session_named(session), pid,     ::getuid(), AccessMode::ReadWrite, ClientFlags{},
                            ClientSize{},           render::OuterTerminalContext{}, std::move(sender),
                            AttachSharedCells{},    0,       std::nullopt};
        record.suspended = suspended;
        auto registry = handler.attached_clients().try_lock();
        (**registry).register_client(pid, std::move(record));
        return std::move(receiver);
    }

    // What the input routing lends a mode of the client to route the rest
    // of a message afresh: the client's whole input road.
    client_modes::Reroute reroute_as_typed(std::uint32_t pid) {
        return [this, pid](std::string& kept, std::string rest) {
            return attached_input::handle_attached_live_input_inner(handler, pid, kept, std::move(rest));
        };
    }

    ActiveAttach* client(std::uint32_t pid) {
        auto registry = handler.attached_clients().try_lock();
        return (**registry).find_mut(pid);
    }

    // What the client's channel holds now; switches merged in the client's
    // slot are taken out of it.
    std::vector<AttachControl> queued(async::Receiver<AttachControl>& receiver, std::uint32_t pid) {
        std::vector<AttachControl> out;
        ActiveAttach* record = client(pid);
        while (auto next = receiver.try_recv()) {
            if (next->kind == AttachControl::Kind::Switch && !next->target && record != nullptr) {
                if (auto taken = record->cells.switch_slot->take()) {
                    next->target = std::make_unique<AttachTarget>(std::move(taken->first));
                }
            }
            out.push_back(std::move(*next));
        }
        return out;
    }
};

}  // namespace zenk::server::testing
