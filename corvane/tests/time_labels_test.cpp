/*
 * Converts between RFC 3339 text and instants held as whole seconds plus nanoseconds, and prints
 * elapsed times as short labels. Formatting and parsing are tested apart, then against each other
 * in a round trip. Years outside 0000 to 9999 and malformed text give errors or nullopt.
 */
#include "corvane/inbox/time_labels.hpp"

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

using namespace std::chrono_literals;

TEST(TimeLabels, Rfc3339WithTheFractionOnlyWhenThereIsOne) {
    // Nanoseconds count forward from the second, also before the epoch: -2 with 500,000,000 is 1.5
    // seconds before it, printed as 23:59:58.5. Trailing zeros of the fraction are dropped.
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        const char* text;
    } const cases[] = {
        {0, 0, "1970-01-01T00:00:00Z"},
        {1700000042, 0, "2023-11-14T22:14:02Z"},
        {1700000042, 500000000, "2023-11-14T22:14:02.5Z"},
        {1700000042, 1, "2023-11-14T22:14:02.000000001Z"},
        {1700000042, 120000000, "2023-11-14T22:14:02.12Z"},
        {951782400, 0, "2000-02-29T00:00:00Z"},
        {-2, 500000000, "1969-12-31T23:59:58.5Z"},
        {253402300799, 0, "9999-12-31T23:59:59Z"},
        {-62167219200, 0, "0000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(c.seconds, c.nanos).value(), c.text) << c.seconds;
}

TEST(TimeLabels, YearsRfc3339CannotHoldAreErrors) {
    // One second past the last valid instant of the table above, then one second before the first.
    EXPECT_FALSE(format_rfc3339_utc(253402300800, 0));
    EXPECT_FALSE(format_rfc3339_utc(-62167219201, 0));
}

TEST(TimeLabels, NowIsUtcWithZ) {
    auto now = now_iso();
    ASSERT_TRUE(now);
    // The shortest valid form has 20 characters. The size check keeps the index in range and turns
    // shorter text into a plain mismatch.
    EXPECT_EQ(now->size() >= 20 ? (*now)[10] : '\0', 'T');
    EXPECT_TRUE(now->ends_with("Z"));
}

TEST(TimeLabels, ParsesRfc3339IntoInstants) {
    // Offsets are removed to reach UTC: 00:14:02+02:00 is 22:14:02 the day before, and
    // 21:44:02-00:30 is the same instant. A leap second stays on second 59 and carries over into
    // the nanoseconds, so 60.5 becomes 1,500,000,000.
    struct Case {
        const char* text;
        std::optional<Rfc3339Instant> instant;
        const char* why;
    } const cases[] = {
        {"1970-01-01T00:00:00Z", Rfc3339Instant{0, 0}, "epoch"},
        {"2023-11-14T22:14:02.5Z", Rfc3339Instant{1700000042, 500000000}, "fraction"},
        {"2023-11-14T22:14:02.000000001Z", Rfc3339Instant{1700000042, 1}, "nanoseconds"},
        {"2023-11-14T22:14:02.1234567891Z", Rfc3339Instant{1700000042, 123456789}, "beyond nanoseconds dropped"},
        {"2023-11-15T00:14:02+02:00", Rfc3339Instant{1700000042, 0}, "positive offset"},
        {"2023-11-14t21:44:02-00:30", Rfc3339Instant{1700000042, 0}, "negative offset, lower-case t"},
        {"2023-11-14 22:14:02z", Rfc3339Instant{1700000042, 0}, "blank separator, lower-case z"},
        {"2000-02-29T00:00:00Z", Rfc3339Instant{951782400, 0}, "leap day"},
        {"1969-12-31T23:59:58.5Z", Rfc3339Instant{-2, 500000000}, "before the epoch"},
        {"2016-12-31T23:59:60.5Z", Rfc3339Instant{1483228799, 1500000000}, "leap second"},
        {"2001-02-29T00:00:00Z", std::nullopt, "no such day"},
        {"2023-11-14T24:00:00Z", std::nullopt, "hour 24"},
        {"2023-11-14T22:14:02", std::nullopt, "no zone"},
        {"2023-11-14T22:14:02.Z", std::nullopt, "empty fraction"},
        {"2023-11-14T22:14:02Z ", std::nullopt, "trailing text"},
        {"2023-11-14", std::nullopt, "date only"},
        {"", std::nullopt, "empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.instant) << c.why;
}

TEST(TimeLabels, FormattedTimeStampsReadBack) {
    for (auto [seconds, nanos] : {std::pair<std::int64_t, std::uint32_t>{1700000042, 120000000}, {-2, 5}, {0, 0}}) {
        EXPECT_EQ(parse_rfc3339(format_rfc3339_utc(seconds, nanos).value()), (Rfc3339Instant{seconds, nanos}));
    }
    // Precision differs, instants order: the text order would say otherwise.
    auto whole = parse_rfc3339("2026-01-01T10:00:00Z");
    auto later = parse_rfc3339("2026-01-01T10:00:00.5Z");
    // As text, "Z" sorts after ".", which would put 10:00:00Z behind 10:00:00.5Z. The next line
    // has the same trap, with "Z" against the digit 1.
    EXPECT_LT(*whole, *later);
    EXPECT_LT(*parse_rfc3339("2026-01-01T10:00:00.25Z"), *parse_rfc3339("2026-01-01T10:00:00.251Z"));
}

TEST(TimeLabels, ElapsedInMillisecondsThenSecondsWithOneDecimal) {
    EXPECT_EQ(elapsed_label_for(0ms), "0ms");
    // Below one second the rest is cut off, not rounded: 999.999 ms must not turn into 1000ms.
    EXPECT_EQ(elapsed_label_for(999ms + 999us), "999ms");
    EXPECT_EQ(elapsed_label_for(1s), "1.0s");
    EXPECT_EQ(elapsed_label_for(1s + 249ms), "1.2s");
    EXPECT_EQ(elapsed_label_for(1s + 250ms), "1.2s");  // ties go to even, like the float printer
    EXPECT_EQ(elapsed_label_for(1s + 260ms), "1.3s");
    EXPECT_EQ(elapsed_label_for(60s), "60.0s");
    // Rounds up across the whole second, 3723.96 to 3724.0, and stays in seconds beyond a minute
    // or an hour.
    EXPECT_EQ(elapsed_label_for(3723s + 960ms), "3724.0s");
}

}  // namespace
}  // namespace corvane::inbox
