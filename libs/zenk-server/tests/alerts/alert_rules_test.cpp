// The rules of alerts and option values that need no runtime: how the
// action and visual options read, unsigned option numbers, silence timer
// generations and how a window gathers pending alerts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zenk/core/window/window.hpp"
#include "alerts/alert_options.hpp"
#include "alerts/silence_timers.hpp"
#include "options/option_values.hpp"

namespace zenk::server {
namespace {

using alerts::AlertAction;
using alerts::AlertVisual;

TEST(AlertRules, ActionAndVisualOptionsReadExactWordsOnly) {
    struct Case {
        std::optional<std::string> text;
        AlertAction action;
        AlertVisual visual;
    };
    // Each text goes through both parsers, so a word known to one is usually unknown to the other
    // and gets its fallback: Any for the action, Off for the visual. "both" thus reads as Any and
    // Both, "current" as Current and Off. Capitals and a leading space make a word unknown, and an
    // unset option behaves like an unknown word.
    const Case cases[] = {
        {"none", AlertAction::None, AlertVisual::Off},   {"current", AlertAction::Current, AlertVisual::Off},
        {"other", AlertAction::Other, AlertVisual::Off}, {"any", AlertAction::Any, AlertVisual::Off},
        {"on", AlertAction::Any, AlertVisual::On},       {"both", AlertAction::Any, AlertVisual::Both},
        {"off", AlertAction::Any, AlertVisual::Off},     {"None", AlertAction::Any, AlertVisual::Off},
        {" on", AlertAction::Any, AlertVisual::Off},     {"", AlertAction::Any, AlertVisual::Off},
        {std::nullopt, AlertAction::Any, AlertVisual::Off},
    };
    for (const Case& c : cases) {
        // The view borrows the case's own string, which outlives both calls; an absent text stays
        // nullopt, distinct from "".
        std::optional<std::string_view> text;
        if (c.text) text = *c.text;
        EXPECT_EQ(alerts::parse_alert_action(text), c.action) << c.text.value_or("<none>");
        EXPECT_EQ(alerts::parse_alert_visual(text), c.visual) << c.text.value_or("<none>");
    }
}

TEST(AlertRules, UnsignedOptionNumbers) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> value;
    };
    // One leading plus is accepted, a minus never. 4294967295 is the largest 32-bit value; one
    // more gives nullopt instead of wrapping to 0. Trailing letters, spaces and a bare sign fail
    // the whole text, so no partial number is returned.
    const Case cases[] = {
        {"5", 5},       {"+5", 5},      {"0", 0},           {"4294967295", 4294967295U},
        {"4294967296", std::nullopt}, {"5s", std::nullopt}, {"-5", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt},          {"-", std::nullopt},  {" 5", std::nullopt}, {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(options::parse_unsigned_u32(c.text), c.value) << c.text;
    // The 64-bit reader has the same edge at its own maximum.
    EXPECT_EQ(options::parse_unsigned_u64("18446744073709551615"), std::optional<std::uint64_t>(UINT64_MAX));
    EXPECT_EQ(options::parse_unsigned_u64("18446744073709551616"), std::nullopt);

    core::options::OptionStore store;
    ASSERT_TRUE(store.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, proto::OptionName::DisplayTime, "+1500",
                          proto::SetOptionMode::Replace));
    const proto::SessionName session = *proto::SessionName::make("s");
    // The value was set globally and session "s" has none of its own, so the lookup falls back to
    // the global one. The stored text "+1500" is parsed on reading, giving 1500.
    EXPECT_EQ(options::option_value_u32(store, &session, proto::OptionName::DisplayTime), 1500U);
    EXPECT_EQ(alerts::alert_display_millis(store, session), 1500U);

}

TEST(AlertRules, SilenceGenerationsNeverRepeat) {
    SilenceTimers timers;
    // The counter is raised before it is handed out, so the first generation is 1 and 0 is never
    // given to a timer.
    EXPECT_EQ(alerts::next_silence_generation(timers), 1U);
    EXPECT_EQ(alerts::next_silence_generation(timers), 2U);
    // A removal starts nothing over: the counter belongs to the registry.
    timers.timers.clear();
    EXPECT_EQ(alerts::next_silence_generation(timers), 3U);
    // At the top the counter stays where it is; wrapping would hand out small numbers that earlier
    // timers already had.
    timers.last_generation = UINT64_MAX;
    EXPECT_EQ(alerts::next_silence_generation(timers), UINT64_MAX);
}

// The return value tells the caller whether it must start a processing task, and alerts_queued
// remembers that one is under way. Flags gather in alert_flags either way, so one task can handle
// several alerts.
TEST(AlertRules, AWindowGathersAlertsForOneProcessingTask) {
    core::Window window;
    // Disabled kinds are only recorded.
    EXPECT_FALSE(alerts::queue_window_alert(window, alerts::kActivityFlag, false));
    EXPECT_EQ(window.alert_flags, alerts::kActivityFlag);
    EXPECT_FALSE(window.alerts_queued);
    // The first enabled alert starts the task; later ones join it.
    EXPECT_TRUE(alerts::queue_window_alert(window, alerts::kBellFlag | alerts::kActivityFlag, true));
    EXPECT_TRUE(window.alerts_queued);
    EXPECT_FALSE(alerts::queue_window_alert(window, alerts::kSilenceFlag, true));
    // The activity flag recorded while disabled is still there: flags are merged, never replaced,
    // until the task takes them.
    EXPECT_EQ(window.alert_flags, alerts::kBellFlag | alerts::kActivityFlag | alerts::kSilenceFlag);
    // Output ends a pending silence.
    EXPECT_FALSE(alerts::queue_window_alert(window, alerts::kActivityFlag, true));
    // Only the silence bit goes; the bell gathered earlier survives. The result is false because
    // the task is already queued.
    EXPECT_EQ(window.alert_flags, alerts::kBellFlag | alerts::kActivityFlag);
    // The task takes everything and clears the mark: the next alert starts
    // the next task.
    EXPECT_EQ(alerts::take_window_alerts(window), alerts::kBellFlag | alerts::kActivityFlag);
    EXPECT_EQ(window.alert_flags, 0);
    EXPECT_FALSE(window.alerts_queued);
    EXPECT_TRUE(alerts::queue_window_alert(window, alerts::kSilenceFlag, true));
}

TEST(AlertRules, ShowEnvironmentLines) {
    // A missing value stands for a variable marked as removed, which differs from an empty one. A
    // missing shell text means that no line is rendered at all.
    struct Case {
        std::string name;
        std::optional<std::string> value;
        std::optional<std::string> plain;
        std::optional<std::string> shell;
    };
    // The plain form prints the value raw, while the shell form puts a backslash before each
    // dollar sign, double quote, backtick and backslash. The second case's value is three such
    // characters, so its quoted form holds six. A removed variable prints as "-FOO" or as an unset
    // command.
    const Case cases[] = {
        {"FOO", "a$b", "FOO=a$b", "FOO=\"a\\$b\"; export FOO;"},
        {"Q", "\"`\\", "Q=\"`\\", "Q=\"\\\"\\`\\\\\"; export Q;"},
        {"FOO", std::nullopt, "-FOO", "unset FOO;"},
        {"_x9", "", "_x9=", "_x9=\"\"; export _x9;"},
        // A name a shell would not read as one variable stays out of the
        // shell form.
        {"A;touch x", "1", "A;touch x=1", std::nullopt},
        {"9A", "1", "9A=1", std::nullopt},
        {"A-B", std::nullopt, "-A-B", std::nullopt},
    };
    for (const Case& c : cases) {
        // The same entry is rendered twice, and only the last argument selects the shell form.
        const core::ShowEnvironmentEntry entry{c.name, c.value, 0};
        EXPECT_EQ(options::render_show_environment_entry(entry, false), c.plain) << c.name;
        EXPECT_EQ(options::render_show_environment_entry(entry, true), c.shell) << c.name;
    }
}

}  // namespace
}  // namespace zenk::server
