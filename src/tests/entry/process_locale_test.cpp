/*
 * Drives initialize_process_locale through a fake backend with a table of accepted names and a log
 * of calls, so the process's own locale stays as it is. Each test fills in the fake, makes one
 * call, then checks the result and what the fake was asked.
 */
#include "process_locale.hpp"

#include <clocale>
#include <map>

#include <gtest/gtest.h>

namespace zenk {
namespace {

// Accepts the locale names it is given; records what was asked.
class FakeLocale final : public LocaleBackend {
public:
    // Consulted for LC_CTYPE only; a name that is missing is refused, just like one mapped to
    // false.
    std::map<std::string, bool> accepts;
    std::optional<std::string> environment_codeset;
    std::vector<std::pair<int, std::string>> calls;
    bool time_zone_set = false;

    bool set_locale(int category, const char* name) override {
        calls.emplace_back(category, name);
        if (category != LC_CTYPE) {
            return true;
        }
        auto it = accepts.find(name);
        return it != accepts.end() && it->second;
    }
    std::optional<std::string> codeset() override { return environment_codeset; }
    void init_time_zone() override { time_zone_set = true; }
};

TEST(ProcessLocale, PrefersEnUsThenCUtf8WithoutLookingAtTheEnvironment) {
    FakeLocale fake;
    // "en_US.UTF-8" is missing, so the second name must be tried. The environment's "" would be
    // accepted, yet the expected calls hold it for LC_TIME alone.
    fake.accepts = {{"C.UTF-8", true}, {"", true}};
    fake.environment_codeset = "ISO-8859-1";  // never asked
    ASSERT_TRUE(initialize_process_locale(fake));
    std::vector<std::pair<int, std::string>> expected = {
        {LC_CTYPE, "en_US.UTF-8"}, {LC_CTYPE, "C.UTF-8"}, {LC_TIME, ""}};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_TRUE(fake.time_zone_set);
}

TEST(ProcessLocale, FallsBackToTheEnvironmentWhenItsCodesetIsUtf8) {
    struct Case {
        std::optional<std::string> codeset;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"UTF-8", std::nullopt},  // case does not matter
        {"utf8", std::nullopt},
        {"ISO-8859-1", "need UTF-8 locale (LC_CTYPE) but have ISO-8859-1"},  // named as the platform spells it
        {std::nullopt, "need UTF-8 locale (LC_CTYPE) but have unknown"},
    };
    for (const Case& c : cases) {
        FakeLocale fake;
        fake.accepts = {{"", true}};
        fake.environment_codeset = c.codeset;
        auto result = initialize_process_locale(fake);
        if (c.error) {
            ASSERT_FALSE(result) << c.codeset.value_or("none");
            EXPECT_EQ(result.error(), *c.error);
            // The codeset error returns before the time zone step, so a failed start leaves that
            // untouched.
            EXPECT_FALSE(fake.time_zone_set);
        } else {
            EXPECT_TRUE(result) << *c.codeset;
        }
    }
}

TEST(ProcessLocale, RefusedEnvironmentLocaleIsReported) {
    // With an empty table all three character locale attempts are refused.
    FakeLocale fake;
    auto result = initialize_process_locale(fake);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid LC_ALL, LC_CTYPE or LANG");
}

}  // namespace
}  // namespace zenk
