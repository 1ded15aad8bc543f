// SessionId, WindowId, PaneId: the numeric ids of sessions, windows and panes.
//
// Each is a strong unsigned 32-bit value so that one kind of id cannot be
// passed where another is expected. They print as "$N", "@N" and "%N".
// Plain values; safe to copy and share between threads.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "zenk/proto/wire_fields.hpp"

namespace zenk::proto {

struct SessionId {
    std::uint32_t value = 0;
    ZENK_WIRE_FIELDS(value)
    friend constexpr auto operator<=>(const SessionId&, const SessionId&) = default;
};

struct WindowId {
    std::uint32_t value = 0;
    ZENK_WIRE_FIELDS(value)
    friend constexpr auto operator<=>(const WindowId&, const WindowId&) = default;
};

struct PaneId {
    std::uint32_t value = 0;
    ZENK_WIRE_FIELDS(value)
    friend constexpr auto operator<=>(const PaneId&, const PaneId&) = default;
};

std::string to_string(SessionId id);  // "$N"
std::string to_string(WindowId id);   // "@N"
std::string to_string(PaneId id);     // "%N"

std::ostream& operator<<(std::ostream& os, SessionId id);
std::ostream& operator<<(std::ostream& os, WindowId id);
std::ostream& operator<<(std::ostream& os, PaneId id);

}  // namespace zenk::proto

template <>
struct std::hash<zenk::proto::SessionId> {
    std::size_t operator()(zenk::proto::SessionId id) const noexcept { return std::hash<std::uint32_t>{}(id.value); }
};
template <>
struct std::hash<zenk::proto::WindowId> {
    std::size_t operator()(zenk::proto::WindowId id) const noexcept { return std::hash<std::uint32_t>{}(id.value); }
};
template <>
struct std::hash<zenk::proto::PaneId> {
    std::size_t operator()(zenk::proto::PaneId id) const noexcept { return std::hash<std::uint32_t>{}(id.value); }
};
