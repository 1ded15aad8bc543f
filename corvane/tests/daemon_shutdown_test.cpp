#include "corvane/inbox/daemon_shutdown.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "run_task.hpp"

namespace corvane::inbox {
namespace {

TEST(DaemonShortcutFor, Keys) {
    struct Case {
        const char* bytes;
        std::uint8_t wanted;
    } const cases[] = {
        {"p", kShortcutPin},  {"P", kShortcutPin},   {"q", kShortcutQuit},   {"Q", kShortcutQuit},
        {"\x1b", kShortcutQuit}, {"\x03", kShortcutQuit}, {"\x1b[A", kShortcutNone}, {"x", kShortcutNone},
        {"pq", kShortcutQuit}, {"pp", kShortcutPin},
    };
    for (const auto& c : cases) EXPECT_EQ(daemon_shortcut_for(c.bytes), c.wanted) << c.bytes;
}

TEST(DaemonShutdown, WaitEndsOnceTheFlagIsSet) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread setter([flag] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag->store(true);
    });
    corvane_test::run_task(wait_for_daemon_shutdown(flag));
    setter.join();
    EXPECT_TRUE(flag->load());
}

}  // namespace
}  // namespace corvane::inbox
