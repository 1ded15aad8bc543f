// The parts of the runtime format context that stay inside the server
// library: the variable tables and the window-link queries they use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format_runtime/runtime_format_context.hpp"

namespace zenk::server::format_runtime::detail {

// A count or id as a format shows it.
inline std::string decimal(std::uint64_t n) { return std::to_string(n); }

// The end of a span starting at `start`, in 16-bit arithmetic as the
// geometry itself.
inline std::uint16_t sum16(std::uint16_t start, std::uint16_t size) { return static_cast<std::uint16_t>(start + size); }

// Step 1 of the lookup order: on-screen geometry, automatic window names,
// window flags, alerts, links and session size.
std::optional<std::string> live_override(const RuntimeFormatContext& context, std::string_view name);

// Step 4 of the lookup order: server, session, window, pane, copy-mode,
// client and buffer values.
std::optional<std::string> runtime_variable(const RuntimeFormatContext& context, std::string_view name);

// The window flags as a format shows them: activity ("##" escaped, "#"
// raw), bell, silence, then current or last, then zoom.
std::string printable_window_flags(const RuntimeFormatContext& context, bool escape);

// Fills the window (and, when given, pane) part of a context for the window
// linked at `index` in the context's session.
void set_window_and_pane(RuntimeFormatContext& context, std::uint32_t index, const core::Window& window,
                         const core::Pane* pane);
void add_pane_values(core::FormatContext& base, const core::Pane& pane, bool active);

// Where a window is shown: its link group's places (one place, the slot
// itself, without a group).
std::uint64_t window_link_count(const ServerState& state, const proto::SessionName& session, std::uint32_t index);
std::uint64_t window_linked_session_count(const ServerState& state, const proto::SessionName& session,
                                          std::uint32_t index);
std::vector<proto::SessionName> window_linked_sessions_list(const ServerState& state, const proto::SessionName& session,
                                                            std::uint32_t index);
// Whether the window's name is maintained by automatic naming.
bool tracks_auto_named_window(const ServerState& state, const proto::SessionName& session, std::uint32_t index);

}  // namespace zenk::server::format_runtime::detail
