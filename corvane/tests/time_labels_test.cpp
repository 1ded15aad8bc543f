#include "corvane/inbox/time_labels.hpp"

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

using namespace std::chrono_literals;

TEST(TimeLabels, Rfc3339WithTheFractionOnlyWhenThereIsOne) {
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
    EXPECT_FALSE(format_rfc3339_utc(253402300800, 0));
    EXPECT_FALSE(format_rfc3339_utc(-62167219201, 0));
}

TEST(TimeLabels, NowIsUtcWithZ) {
    auto now = now_iso();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->size() >= 20 ? (*now)[10] : '\0', 'T');
    EXPECT_TRUE(now->ends_with("Z"));
}

TEST(TimeLabels, ElapsedInMillisecondsThenSecondsWithOneDecimal) {
    EXPECT_EQ(elapsed_label_for(0ms), "0ms");
    EXPECT_EQ(elapsed_label_for(999ms + 999us), "999ms");
    EXPECT_EQ(elapsed_label_for(1s), "1.0s");
    EXPECT_EQ(elapsed_label_for(1s + 249ms), "1.2s");
    EXPECT_EQ(elapsed_label_for(1s + 250ms), "1.2s");  // ties go to even, like the float printer
    EXPECT_EQ(elapsed_label_for(1s + 260ms), "1.3s");
    EXPECT_EQ(elapsed_label_for(60s), "60.0s");
    EXPECT_EQ(elapsed_label_for(3723s + 960ms), "3724.0s");
}

}  // namespace
}  // namespace corvane::inbox
