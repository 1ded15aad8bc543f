#include "daemon/shutdown_watchdog.hpp"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/diagnostics.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;

TEST(ShutdownWatchdog, RunsItsExpiryOnceTheBoundPassesWhileArmed) {
    std::promise<void> expired;
    auto fired = expired.get_future();
    ShutdownWatchdog watchdog(10ms, [&] { expired.set_value(); });
    EXPECT_EQ(fired.wait_for(10s), std::future_status::ready);
}

TEST(ShutdownWatchdog, DestroyedBeforeTheBoundNeverExpiresAndDoesNotWaitForIt) {
    // A watchdog that waited for its bound would hold this test for the
    // hour, far past the test's own time-out.
    bool expired = false;
    { ShutdownWatchdog watchdog(1h, [&] { expired = true; }); }
    EXPECT_FALSE(expired);
}

void print_warning(DiagnosticLevel, std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

TEST(ShutdownWatchdogDeathTest, AStalledShutdownEndsTheProcessWithAWarning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_diagnostic_sink(print_warning);
            ShutdownWatchdog watchdog(10ms);
            for (;;) ::pause();  // a shutdown that never ends
        },
        ::testing::ExitedWithCode(1), "server shutdown did not finish within 10 ms; exiting");
}

}  // namespace
}  // namespace zenk::server
