/*
 * Installs a SignalWatcher, raises real signals in the test process and reads what the watcher
 * passes on. Results come by two ways: ServerSignal values through a channel, and the request to
 * stop through the shutdown receiver. Both are polled up to a time limit, since the watcher's
 * thread may act some time after raise returns. A process can hold one watcher at a time, so a
 * test must let go of its own before another is installed.
 */
#include "zenk/server/signal_watcher.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include "zenk/async/channel.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;

// The next forwarded signal, waiting at most a few seconds.
std::optional<ServerSignal> next_signal(async::Receiver<ServerSignal>& receiver,
                                        std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls because try_recv does not wait. Running out of time gives nullopt, so a short limit
    // also serves to check that nothing was forwarded.
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto value = receiver.try_recv()) return *value;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

bool shutdown_within(ShutdownReceiver& receiver, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (receiver.try_recv()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(SignalWatcher, ForwardsIgnoresAndStops) {
    auto [shutdown, shutdown_receiver] = ShutdownHandle::create();
    auto [sender, receiver] = async::unbounded_channel<ServerSignal>();
    auto watcher = SignalWatcher::install(shutdown, std::move(sender));
    ASSERT_TRUE(watcher) << watcher.error().message();

    ::raise(SIGCHLD);
    EXPECT_EQ(next_signal(receiver), ServerSignal::ChildStatus);
    // Ignored ones do nothing, and the thread goes on.
    for (int sig : {SIGHUP, SIGQUIT, SIGUSR2}) ::raise(sig);
    ::raise(SIGUSR1);
    // The channel keeps its order, so had one of the three ignored signals been forwarded, it
    // would come out here before RecreateSocket.
    EXPECT_EQ(next_signal(receiver), ServerSignal::RecreateSocket);
    EXPECT_FALSE(shutdown_receiver.try_recv());

    ::raise(SIGTERM);
    // Must be seen before the next signals are raised, or the watcher might still be running and
    // forward them.
    EXPECT_TRUE(shutdown_within(shutdown_receiver));
    // The thread has ended: later signals are not acted on (and kill nothing).
    ::raise(SIGUSR1);
    ::raise(SIGTERM);
    EXPECT_EQ(next_signal(receiver, 100ms), std::nullopt);
}

// Needs a watcher of its own, as one that has stopped reports nothing more.
TEST(SignalWatcher, InterruptAlsoStops) {
    auto [shutdown, shutdown_receiver] = ShutdownHandle::create();
    auto [sender, receiver] = async::unbounded_channel<ServerSignal>();
    auto watcher = SignalWatcher::install(shutdown, std::move(sender));
    ASSERT_TRUE(watcher);
    ::raise(SIGINT);
    EXPECT_TRUE(shutdown_within(shutdown_receiver));
}

TEST(SignalWatcher, OnePerProcessAndDroppingItEndsTheThread) {
    auto [shutdown, shutdown_receiver] = ShutdownHandle::create();
    auto [sender, receiver] = async::unbounded_channel<ServerSignal>();
    std::optional<SignalWatcher> watcher;
    {
        // The sender is passed as a copy, unlike in the tests above, because two more installs
        // below use it.
        auto installed = SignalWatcher::install(shutdown, sender);
        ASSERT_TRUE(installed);
        // Moved into the optional so that the test can choose when the watcher ends. The emptied
        // `installed` dies at the end of this block and must not stop the thread.
        watcher.emplace(std::move(*installed));
    }
    // Refused while the first watcher lives; the same call succeeds once it has been reset.
    EXPECT_FALSE(SignalWatcher::install(shutdown, sender));
    watcher.reset();  // joins the thread
    ::raise(SIGUSR1);
    EXPECT_EQ(next_signal(receiver, 100ms), std::nullopt);

    auto again = SignalWatcher::install(shutdown, sender);
    ASSERT_TRUE(again);
    ::raise(SIGUSR1);
    EXPECT_EQ(next_signal(receiver), ServerSignal::RecreateSocket);
}

}  // namespace
}  // namespace zenk::server
