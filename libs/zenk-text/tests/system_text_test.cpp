/*
 * Checks text made from system values: errno numbers, wait statuses, floating-point numbers and
 * times. The expected error and signal numbers are those of Linux, and the statuses are composed
 * by small helpers, so no child process has to be run.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "zenk/text/date.hpp"
#include "zenk/text/float_format.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/wait_status.hpp"

namespace zenk::text {
namespace {

TEST(TextOsError, Display) {
    EXPECT_EQ(os_error_message(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_message(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_message(std::error_code(EPIPE, std::system_category())), "Broken pipe (os error 32)");
}

// Wait statuses built the way the kernel encodes them.
constexpr int exited(int code) { return (code & 0xFF) << 8; }
// The low 7 bits hold the signal and 0x80 flags a core dump: SIGSEGV with a core is 11 | 0x80 =
// 0x8B.
constexpr int killed(int sig, bool core = false) { return sig | (core ? 0x80 : 0); }
// A low byte of 0x7F marks a stop, with the signal one byte up: 19 gives 0x137F.
constexpr int stopped(int sig) { return (sig << 8) | 0x7F; }

TEST(TextWaitStatus, Display) {
    struct Case {
        int status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {exited(0), "exit status: 0"},
        {exited(3), "exit status: 3"},
        {exited(255), "exit status: 255"},
        {killed(SIGTERM), "signal: 15 (SIGTERM)"},
        {killed(SIGKILL), "signal: 9 (SIGKILL)"},
        {killed(SIGSEGV, true), "signal: 11 (SIGSEGV) (core dumped)"},
        {stopped(SIGSTOP), "stopped (not terminated) by signal: 19 (SIGSTOP)"},
        {0xFFFF, "continued (WIFCONTINUED)"},
    };
    for (const auto& c : cases) EXPECT_EQ(wait_status_message(c.status), c.text) << c.status;
}

TEST(TextFloatFormat, ShortestWithoutExponent) {
    struct Case {
        double value;
        std::string text;
    };
    // Each text is the shortest that reads back as the same double, and large or tiny values are
    // written out in full instead of with an exponent.
    const std::vector<Case> cases = {
        {5.0, "5"},
        {0.25, "0.25"},
        {0.1, "0.1"},
        {-1.5, "-1.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {123456.789, "123456.789"},
        {1.0 / 3.0, "0.3333333333333333"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "NaN"},
    };
    // Comparing texts lets NaN and negative zero sit in the same table.
    for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
    // Widened to double, 0.1f would print as 0.10000000149011612, so the shortest form must be
    // sought at float precision.
    EXPECT_EQ(format_float(0.1f), "0.1");
    EXPECT_EQ(format_float(16777216.0f), "16777216");
}

TEST(TextDate, CLocaleNames) {
    std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC, a Tuesday
    EXPECT_EQ(format_utc_time("%a %b %d %H:%M:%S %Y", when), "Tue Nov 14 22:13:20 2023");
    EXPECT_EQ(format_utc_time("%A %B %%", when), "Tuesday November %");
    // strftime returns 0 for an empty result as well as for a buffer that is too small, which
    // makes the empty format a case of its own.
    EXPECT_EQ(format_utc_time("", when), "");
    // Local time uses the process's zone; with TZ unset or UTC it equals UTC.
    std::string local = format_local_time("%Y", when);
    // The moment is mid-November, so the year is 2023 in every time zone.
    EXPECT_TRUE(local == "2023") << local;
}

}  // namespace
}  // namespace zenk::text
