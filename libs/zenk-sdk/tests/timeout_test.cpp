/*
 * Checks which time-out applies when explicit values, an environment variable in milliseconds and
 * the 5 s default compete, and how a time-out error reads. An empty result stands for waiting
 * without limit.
 */
#include <gtest/gtest.h>

#include "sdk_test_support.hpp"
#include "zenk/sdk/bootstrap.hpp"
#include "zenk/sdk/zenk.hpp"

namespace zenk::sdk {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::ScopedEnv;

TEST(SdkTimeout, EnvironmentValues) {
    struct Case {
        std::optional<std::string> value;
        nanoseconds resolved;
    };
    // Surrounding white space and a leading plus are accepted, and 0 is a real value. Whatever
    // does not parse falls back to 5 s, including 18446744073709551616, which is 2^64 and one too
    // large for 64 bits.
    const Case cases[] = {
        {" 250 ", 250ms},
        {"+250", 250ms},
        {"\t1000\n", 1s},
        {"0", 0ms},
        {"-5", 5s},
        {"5s", 5s},
        {"", 5s},
        {"+", 5s},
        {"18446744073709551616", 5s},
        {"\xff", 5s},
        {std::nullopt, 5s},
    };
    for (const auto& c : cases) {
        ScopedEnv env(kTimeoutVariable, c.value);
        EXPECT_EQ(resolve_timeout(std::nullopt, std::nullopt), c.resolved) << c.value.value_or("(unset)");
        EXPECT_EQ(startup_operation_timeout(std::nullopt), c.resolved) << c.value.value_or("(unset)");
    }
}

TEST(SdkTimeout, ExplicitValuesWin) {
    ScopedEnv env(kTimeoutVariable, "250");
    EXPECT_EQ(resolve_timeout(1s, 2s), 1s);
    // The first argument wins over the second, and either wins over the 250 ms in the environment.
    EXPECT_EQ(resolve_timeout(std::nullopt, 2s), 2s);
    EXPECT_EQ(startup_operation_timeout(3s), 3s);
    EXPECT_EQ(startup_operation_timeout(0ms), 0ms);
    // The largest duration means waiting without limit.
    EXPECT_EQ(resolve_timeout(nanoseconds::max(), 2s), std::nullopt);
    EXPECT_EQ(startup_operation_timeout(nanoseconds::max()), std::nullopt);
}

TEST(SdkTimeout, HugeEnvironmentValueStaysFinite) {
    ScopedEnv env(kTimeoutVariable, "18446744073709551615");
    auto resolved = resolve_timeout(std::nullopt, std::nullopt);
    // 2^64 - 1 milliseconds parses, but is far more than 64-bit nanoseconds can hold (about 292
    // years). It must neither wrap to a short wait nor turn into the unlimited one.
    ASSERT_TRUE(resolved);
    EXPECT_GT(*resolved, 24h * 365 * 100);
}

TEST(SdkTimeout, ErrorText) {
    EXPECT_EQ(timeout_error("connect to zenk daemon", 5s).message(), "timed out after 5s while connect to zenk daemon");
    EXPECT_EQ(timeout_error("x", 250ms).message(), "timed out after 0.25s while x");
    EXPECT_EQ(timeout_error("x", 5s).kind(), ipc::IoErrorKind::TimedOut);
}

}  // namespace
}  // namespace zenk::sdk
