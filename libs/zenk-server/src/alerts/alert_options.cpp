/*
 * Turns option text into alert actions, visuals, times and on/off answers, and keeps a window's
 * pending alert bits. Missing or unrecognised text falls back to a fixed default in each reader.
 * queue_window_alert records bits and tells its caller whether the window newly needs queuing;
 * take_window_alerts hands the bits over and resets the window so that it can be queued again.
 */
#include "alerts/alert_options.hpp"

#include <utility>

#include "zenk/core/window/window.hpp"
#include "options/option_values.hpp"

namespace zenk::server::alerts {

using proto::OptionName;

// Each kind gets a bit of its own so that several fit in one alert_flags byte: a kind of value 0
// gives 1, and one of value 2 gives 4.
std::uint8_t alert_flag(AlertKind kind) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind));
}

std::string_view alert_display_name(AlertKind kind) {
    switch (kind) {
        case AlertKind::Bell: return "Bell";
        case AlertKind::Activity: return "Activity";
        case AlertKind::Silence: return "Silence";
    }
    return "Bell";
}

AlertAction parse_alert_action(std::optional<std::string_view> text) {
    if (!text) return AlertAction::Any;
    if (*text == "none") return AlertAction::None;
    if (*text == "current") return AlertAction::Current;
    if (*text == "other") return AlertAction::Other;
    return AlertAction::Any;
}

AlertVisual parse_alert_visual(std::optional<std::string_view> text) {
    if (!text) return AlertVisual::Off;
    if (*text == "both") return AlertVisual::Both;
    if (*text == "on") return AlertVisual::On;
    return AlertVisual::Off;
}

std::uint64_t silence_seconds(const core::options::OptionStore& options, const proto::SessionName& session,
                              std::uint32_t window_index) {
    auto value = options.resolve_for_window(session, window_index, OptionName::MonitorSilence);
    if (!value) return 0;
    // Text that does not parse counts as 0, which alert_kind_enabled takes as silence monitoring
    // being off.
    return options::parse_unsigned_u64(*value).value_or(0);
}

std::uint64_t alert_display_millis(const core::options::OptionStore& options, const proto::SessionName& session) {
    constexpr std::uint64_t kDefaultMillis = 750;
    auto value = options.resolve(&session, OptionName::DisplayTime);
    if (!value) return kDefaultMillis;
    return options::parse_unsigned_u64(*value).value_or(kDefaultMillis);
}

bool alert_kind_enabled(const core::options::OptionStore& options, const proto::SessionName& session,
                        std::uint32_t window_index, AlertKind kind) {
    auto flag_on = [&](OptionName option) {
        auto value = options.resolve_for_window(session, window_index, option);
        // Just the exact text "on" enables the kind; an unset option counts as off.
        return value && *value == "on";
    };
    switch (kind) {
        case AlertKind::Bell: return flag_on(OptionName::MonitorBell);
        case AlertKind::Activity: return flag_on(OptionName::MonitorActivity);
        case AlertKind::Silence: return silence_seconds(options, session, window_index) > 0;
    }
    return false;
}

bool alert_flags_enabled(const core::options::OptionStore& options, const proto::SessionName& session,
                         std::uint32_t window_index, std::uint8_t flags) {
    for (AlertKind kind : {AlertKind::Bell, AlertKind::Activity, AlertKind::Silence}) {
        // One enabled kind among the set bits is enough, and flags of 0 give false without reading
        // an option.
        if ((flags & alert_flag(kind)) != 0 && alert_kind_enabled(options, session, window_index, kind)) return true;
    }
    return false;
}

bool queue_window_alert(core::Window& window, std::uint8_t flags, bool enabled) {
    // Flags without the silence bit cancel a silence alert still pending; bits of the other kinds
    // stay and accumulate until they are taken.
    if ((flags & kSilenceFlag) == 0) window.alert_flags &= static_cast<std::uint8_t>(~kSilenceFlag);
    window.alert_flags |= flags;
    // The bits are already stored when this returns false, so take_window_alerts still reports
    // them. True comes back once per queuing, which keeps a window from being queued twice.
    if (!enabled || window.alerts_queued) return false;
    window.alerts_queued = true;
    return true;
}

std::uint8_t take_window_alerts(core::Window& window) {
    // Were the mark left set, queue_window_alert would return false for this window from then on.
    window.alerts_queued = false;
    return std::exchange(window.alert_flags, 0);
}

}  // namespace zenk::server::alerts
