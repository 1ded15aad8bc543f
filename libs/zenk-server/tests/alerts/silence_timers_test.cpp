// Silence timers on a runtime of the test's own: output keeps one task per
// window (its deadline moves), a removed timer's task ends at once, and an
// expired timer leaves the registry.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "zenk/async/blocking_lock.hpp"
#include "alerts/silence_timers.hpp"
#include "test_handler.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;

alerts::DesiredSilenceTimer timer_for(std::uint32_t window, std::uint64_t seconds) {
    return alerts::DesiredSilenceTimer{*proto::SessionName::make("s"), window, 1, window + 1, seconds};
}

std::weak_ptr<SilenceTimerTask> task_of(const ServerContext& server, std::uint32_t window) {
    return server.silence_timers().with([&](SilenceTimers& timers) -> std::weak_ptr<SilenceTimerTask> {
        auto it = timers.timers.find({"s", window});
        if (it == timers.timers.end()) return {};
        return it->second.task;
    });
}

TEST(SilenceTimers, OutputMovesOneTimerAndRemovalEndsItAtOnce) {
    ServerContext server = testing::make_handler();
    boost::asio::io_context io;
    alerts::install_silence_runtime(server, io.get_executor());

    alerts::configure_silence_timer(server, timer_for(0, 3600));
    io.run_for(10ms);
    const std::weak_ptr<SilenceTimerTask> first = task_of(server, 0);
    ASSERT_FALSE(first.expired());
    // A busy pane: every chunk sets the timer again, one task throughout.
    for (int chunk = 0; chunk < 1000; ++chunk) alerts::configure_silence_timer(server, timer_for(0, 3600));
    io.run_for(10ms);
    EXPECT_EQ(task_of(server, 0).lock(), first.lock());
    EXPECT_EQ(server.silence_timers().with([](SilenceTimers& timers) { return timers.last_generation; }), 1001U);

    // Removing one window's timer leaves the others.
    alerts::configure_silence_timer(server, timer_for(1, 3600));
    alerts::remove_silence_timer(server, proto::WindowTarget{*proto::SessionName::make("s"), 0});
    EXPECT_EQ(alerts::silence_timer_keys(server).size(), 1U);
    io.run_for(20ms);
    EXPECT_TRUE(first.expired()) << "the removed timer's task ended";

    alerts::cancel_silence_timers_of(server, *proto::SessionName::make("s"));
    EXPECT_TRUE(alerts::silence_timer_keys(server).empty());
    // 0 seconds is no timer.
    alerts::configure_silence_timer(server, timer_for(2, 0));
    EXPECT_TRUE(alerts::silence_timer_keys(server).empty());
}

TEST(SilenceTimers, AnExpiredTimerLeavesTheRegistry) {
    ServerContext server = testing::make_handler();
    boost::asio::io_context io;
    alerts::install_silence_runtime(server, io.get_executor());
    alerts::configure_silence_timer(server, timer_for(0, 1));
    io.run_for(300ms);
    EXPECT_EQ(alerts::silence_timer_keys(server).size(), 1U);
    for (int waited = 0; waited < 50 && !alerts::silence_timer_keys(server).empty(); ++waited) io.run_for(100ms);
    EXPECT_TRUE(alerts::silence_timer_keys(server).empty());
}

}  // namespace
}  // namespace zenk::server
