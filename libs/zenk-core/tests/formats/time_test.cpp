// Date and time formatting: C locale, local time zone, pretty forms by age.
#include "zenk/core/formats/time.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace zenk::core::formats {
namespace {

// 2023-11-14 22:13:20 UTC, a Tuesday.
constexpr std::time_t kNow = 1700000000;
// In UTC, subtracting whole days leaves the time of day at 22:13:20, so only the date changes
// between cases.
constexpr std::time_t kDay = 86400;

// Runs each test in UTC and restores the zone afterwards.
class FormatsTime : public ::testing::Test {
protected:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The C
    // library picks up the new zone through tzset.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // An unset TZ must be removed again rather than set to empty text, because the two can select
    // different zones.
    void TearDown() override {
        if (saved_tz_) {
            setenv("TZ", saved_tz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty when TZ was not set before the test.
    std::optional<std::string> saved_tz_;
};

std::string seconds(std::time_t t) { return std::to_string(t); }

// Surrounding spaces and a plus sign are accepted; zero, negatives and trailing characters are
// not. The largest accepted value is 185480451503999, and one second more is refused. The last bad
// value is 2^63, one past the signed 64-bit range.
TEST_F(FormatsTime, Values) {
    EXPECT_EQ(format_time_string("1700000000", false, std::nullopt, kNow), "Tue Nov 14 22:13:20 2023");
    EXPECT_EQ(format_time_string(" 1700000000 ", false, std::nullopt, kNow), "Tue Nov 14 22:13:20 2023");
    EXPECT_EQ(format_time_string("+1700000000", false, "%Y-%m-%d", kNow), "2023-11-14");
    EXPECT_EQ(format_time_string("1", false, "%Y", kNow), "1970");
    EXPECT_EQ(format_time_string("86400", false, std::nullopt, kNow), "Fri Jan  2 00:00:00 1970");
    EXPECT_TRUE(format_time_string("185480451503999", false, std::nullopt, kNow));
    for (const char* bad : {"0", "-5", "abc", "", " ", "1.5", "+-5", "12a", "185480451504000", "9223372036854775808"}) {
        EXPECT_EQ(format_time_string(bad, false, std::nullopt, kNow), std::nullopt) << bad;
    }
}

// Day before month means day and month; month before number means month and year. So 40 days
// before 14 November gives "05Oct", while 400 days gives "Oct22", the year 2022.
TEST_F(FormatsTime, PrettyFormsByAge) {
    struct Case {
        std::time_t value;
        std::time_t now;
        const char* expected;
        const char* why;
    };
    // A date early in the year lets an age below one year cross into the previous year, as 40 days
    // back does by reaching 25 December.
    constexpr std::time_t kFeb2024 = 1707000000;  // 2024-02-03 22:40:00
    const Case cases[] = {
        {kNow - 600, kNow, "22:03", "ten minutes old: hour and minute"},
        {kNow + 3600, kNow, "23:13", "future time: hour and minute"},
        {kNow - 3 * kDay, kNow, "Sat11", "three days old: weekday and day"},
        {kNow - 20 * kDay, kNow, "Wed25", "under 28 days though last month"},
        {kNow - 40 * kDay, kNow, "05Oct", "earlier month of the same year"},
        {kNow - 400 * kDay, kNow, "Oct22", "more than a year old"},
        {kFeb2024 - 40 * kDay, kFeb2024, "25Dec", "last year, later month than now"},
        {kFeb2024 - 360 * kDay, kFeb2024, "Feb23", "last year, same month as now"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_time_string(seconds(c.value), true, std::nullopt, c.now), c.expected) << c.why;
    }
}

// Percent tokens are replaced, but "#{x}" passes through untouched.
TEST_F(FormatsTime, TemplateTokens) {
    EXPECT_EQ(expand_time_tokens("%a %H:%M %% #{x}", kNow), "Tue 22:13 % #{x}");
    EXPECT_EQ(expand_time_tokens("no tokens", kNow), "no tokens");
    EXPECT_EQ(expand_time_tokens("%p", kNow), "PM");
    EXPECT_EQ(expand_time_tokens("", kNow), "");
}

TEST_F(FormatsTime, NamesIgnoreTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the returned text.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* localised = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            localised = name;
            break;
        }
    }
    // Failed setlocale calls change nothing, so there is no locale to restore before skipping.
    if (localised == nullptr) GTEST_SKIP() << "no localised locale installed";
    auto formatted = format_time_string("1700000000", false, "%A %B", kNow);
    // Restored before the comparison, so later tests see the original locale whatever the result.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(formatted, "Tuesday November");
}

}  // namespace
}  // namespace zenk::core::formats
