// A handler with registered attached and control clients whose channels the
// test reads, and a manual clock for the key-table timers.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "run_async.hpp"
#include "context/async_guarded.hpp"
#include "keys/client_key_tables.hpp"
#include "clients/client_registries.hpp"
#include "zenk/server/daemon_config.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "context/server_context.hpp"
#include "panes/pane_runtime.hpp"

namespace zenk::server::testing {

// The name has to be one that make accepts, because the result is dereferenced without a check.
inline proto::SessionName session_named(const char* name) { return *proto::SessionName::make(name); }

// Time moves only when the test says so; sleepers wake on `advance`.
class ManualKeyTableClock final : public KeyTableClock {
public:
    time_point now() const override { return now_; }
    boost::asio::awaitable<void> sleep_until(time_point deadline) const override {
        // advance wakes every sleeper, including those not yet due, so the deadline is checked
        // again after each wake. With deadlines 50 ms and 500 ms ahead, an advance of 100 ms lets
        // the first return and sends the second round the loop with a new timer.
        while (now_ < deadline) {
            auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor);
            // This expiry is never reached in practice, so only cancel ends the wait and real time
            // has no influence.
            timer->expires_at(std::chrono::steady_clock::time_point::max());
            sleepers_.push_back(timer);
            boost::system::error_code ignored;
            // A cancelled wait completes with an error. Redirecting it into a variable keeps it
            // from being thrown out of the coroutine.
            co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
        }
    }
    void advance(std::chrono::milliseconds by) {
        // The time moves before the timers are cancelled, so a woken sleeper sees the new value.
        // Cancelling only queues the wakeups: the sleepers continue when the runtime next runs,
        // for example in settle.
        now_ += by;
        // The list is emptied first because sleepers that are not yet due register a new timer
        // when they resume.
        auto sleepers = std::exchange(sleepers_, {});
        for (const auto& weak : sleepers) {
            if (auto timer = weak.lock()) timer->cancel();
        }
    }

private:
    time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // Weak: a sleeper's timer lives in its coroutine, which dies with the
    // runtime.
    mutable std::vector<std::weak_ptr<boost::asio::steady_timer>> sleepers_;
};

// Lets every task that is ready run (a few turns of the runtime).
inline boost::asio::awaitable<void> settle() {
    auto executor = co_await boost::asio::this_coro::executor;
    // Each post puts this coroutine behind the handlers already queued. Fifty rounds cover chains
    // of follow-up work, but nothing here waits for real timers or I/O.
    for (int i = 0; i < 50; ++i) co_await boost::asio::post(executor, boost::asio::use_awaitable);
}

// The runtime is declared first because the reaper takes its executor during construction, and it
// is destroyed last. No thread drives it, so queued work advances only while a test or TearDown
// runs it.
struct ClientCommandsFixture : ::testing::Test {
    boost::asio::io_context runtime;
    std::shared_ptr<PaneTerminalReaper> reaper = PaneTerminalReaper::create(
        runtime.get_executor(), {std::chrono::milliseconds(20), std::chrono::milliseconds(200)});
    // The owner uid 1000 equals the default uid of attach and control, so clients belong to the
    // owner unless a test passes another uid.
    ServerContext handler =
        ServerContext::with_owner_uid_and_environment(1000, ServerContext::Environment{}, SubscriptionLimits{});

    // Ends every pane program and waits until each has been reaped.
    void TearDown() override {
        **handler.state().try_lock() = ServerState{};
        // Reaping happens on the runtime, which is run in 20 ms slices until nothing is pending.
        // The 5 second limit keeps a program that does not end from hanging the test run.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             reaper->pending() != 0 && std::chrono::steady_clock::now() < deadline;) {
            runtime.run_for(std::chrono::milliseconds(20));
        }
    }

    // A session whose one pane runs a real (sleeping) program, so that
    // frames can be composed for it.
    void add_live_session(const char* name, std::uint16_t cols = 80, std::uint16_t rows = 24) {
        // The guard must stay alive as long as the reference taken from it below. try_lock does
        // not wait, so the caller must not be holding the state lock.
        auto state = handler.state().try_lock();
        ServerState& locked = **state;
        // The spawn runtime is made once and shared by later sessions; it ties their panes to the
        // same reaper that TearDown waits on.
        if (!locked.spawn_runtime) {
            locked.spawn_runtime =
                std::make_shared<const PaneSpawnRuntime>(PaneSpawnRuntime{runtime.get_executor(), reaper});
        }
        ASSERT_TRUE(locked.sessions.create_session_with_base_index(session_named(name), {cols, rows}, 0));
        PaneSpawnRequest spawn;
        spawn.socket_path = "/tmp/zenk-unit.sock";
        spawn.command = proto::ProcessCommand{proto::ProcessCommand::Shell{"sleep 30"}};
        ASSERT_TRUE(locked.insert_initial_session_terminal(session_named(name), spawn));
    }

    // An attached client on `session`; the receiver is what its attach task
    // would read.
    async::Receiver<AttachControl> attach(std::uint32_t pid, const char* session, std::uint32_t uid = 1000,
                                          ClientFlags flags = {}, AccessMode mode = AccessMode::ReadWrite) {
        auto [tx, rx] = async::unbounded_channel<AttachControl>();
        ActiveAttach record{session_named(session), pid, uid, mode, flags, ClientSize{100, 30}, {}, std::move(tx),
                            {}, 0, std::nullopt};
        (**handler.attached_clients().try_lock()).register_client(pid, std::move(record));
        // The move is needed because a structured binding is not moved implicitly on return. The
        // sending half stays with the registered client.
        return std::move(rx);
    }

    // Passing no session registers a control client that is not on any session. Access is fixed to
    // read-write here, while attach lets the test choose it.
    async::Receiver<ControlServerEvent> control(std::uint32_t pid, std::optional<const char*> session,
                                                std::uint32_t uid = 1000) {
        auto [tx, rx] = async::unbounded_channel<ControlServerEvent>();
        std::optional<proto::SessionName> on;
        if (session) on = session_named(*session);
        ActiveControl record{{},  proto::ControlMode::Plain,  on, std::move(tx), std::make_shared<std::atomic<bool>>(false),
                             uid, AccessMode::ReadWrite, 0};
        (**handler.control_clients().try_lock()).register_client(pid, std::move(record));
        return std::move(rx);
    }

    // Creates only the session entry and spawns no program, so it needs no spawn runtime and
    // leaves nothing to reap.
    void add_session(const char* name, std::uint16_t cols = 80, std::uint16_t rows = 24) {
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(session_named(name), {cols, rows}, 0));
    }

    // The callback runs with the attached-clients lock held, so it must not call attach or
    // has_client, which take the same lock. The pid must be registered already. The plain auto
    // return type copies a returned reference, so the value stays usable after the lock is
    // released.
    template <typename F>
    auto with_client(std::uint32_t pid, F&& f) {
        auto attached = handler.attached_clients().try_lock();
        return f(*(**attached).find_mut(pid));
    }

    bool has_client(std::uint32_t pid) { return (**handler.attached_clients().try_lock()).find(pid) != nullptr; }

    bool table_exists(const char* name) {
        return (**handler.state().try_lock()).key_bindings.table(name) != nullptr;
    }
};

}  // namespace zenk::server::testing
