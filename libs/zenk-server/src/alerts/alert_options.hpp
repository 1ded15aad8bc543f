// The rules of window alerts that need no runtime: the three kinds with
// their options, how the action and visual options read, whether a kind is
// monitored for a window, and how a window gathers pending alerts until one
// processing task takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/options/option_store.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::core {
struct Window;
}

namespace zenk::server::alerts {

enum class AlertKind : std::uint8_t { Bell = 0, Activity = 1, Silence = 2 };

inline constexpr std::uint8_t kBellFlag = 1;
inline constexpr std::uint8_t kActivityFlag = 2;
inline constexpr std::uint8_t kSilenceFlag = 4;

std::uint8_t alert_flag(AlertKind kind);
// "Bell", "Activity", "Silence".
std::string_view alert_display_name(AlertKind kind);

// Which windows an alert's action applies to.
enum class AlertAction : std::uint8_t { None = 0, Any = 1, Current = 2, Other = 3 };
// Whether an alert rings (off), shows a message (on) or both.
enum class AlertVisual : std::uint8_t { Off = 0, On = 1, Both = 2 };

// Exactly "none", "current" or "other"; anything else (or no value) is any.
AlertAction parse_alert_action(std::optional<std::string_view> text);
// Exactly "on" or "both"; anything else (or no value) is off.
AlertVisual parse_alert_visual(std::optional<std::string_view> text);

// The kind's monitor option resolved for the window: bell and activity when
// exactly "on", silence when a number of seconds above 0.
bool alert_kind_enabled(const core::options::OptionStore& options, const proto::SessionName& session,
                        std::uint32_t window_index, AlertKind kind);
// Some kind whose flag is set is monitored.
bool alert_flags_enabled(const core::options::OptionStore& options, const proto::SessionName& session,
                         std::uint32_t window_index, std::uint8_t flags);

// monitor-silence for the window in seconds; 0 when unset or not a number.
std::uint64_t silence_seconds(const core::options::OptionStore& options, const proto::SessionName& session,
                              std::uint32_t window_index);
// display-time of the session in milliseconds; 750 when unset or not a
// number.
std::uint64_t alert_display_millis(const core::options::OptionStore& options, const proto::SessionName& session);

// Records flags on the window: output (no silence bit) ends a pending
// silence. True when a processing task must be started: some kind is
// enabled and none is queued yet (the mark is then set).
bool queue_window_alert(core::Window& window, std::uint8_t flags, bool enabled);
// The processing task takes the pending flags and clears the mark.
std::uint8_t take_window_alerts(core::Window& window);

}  // namespace zenk::server::alerts
