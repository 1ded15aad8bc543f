// Control mode: the start request and the lines the server writes.
//
// After a `ControlModeRequest` is answered, the connection carries text
// lines: command replies between guard lines ("%begin", "%end", "%error"),
// pane output ("%output", "%extended-output") with every unprintable byte
// and the backslash octal-escaped, flow control ("%pause", "%continue") and
// "%exit". Every line ends with one line feed. Pure functions and plain
// values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/proto/client_terminal.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/ids.hpp"

namespace zenk::proto {

// Plain: the control flag given once; Wrapped: two or more times (the
// client frames its output in a DCS sequence).
enum class ControlMode : std::uint32_t { Plain = 0, Wrapped = 1 };
constexpr std::uint32_t variant_count(ControlMode) { return 2; }

struct ControlModeRequest {
    ControlMode mode = ControlMode::Plain;
    ClientTerminalContext client_terminal;

    ZENK_WIRE_FIELDS(mode, client_terminal)
    friend bool operator==(const ControlModeRequest&, const ControlModeRequest&) = default;
};

}  // namespace zenk::proto

namespace zenk::proto::control {

enum class GuardKind : std::uint8_t { Begin = 0, End = 1, Error = 2 };

// Printable ASCII except the backslash is copied; every other byte becomes a
// backslash and three octal digits (text::octal_escape_unprintable). The
// result never holds a line feed.
std::string octal_escape(ByteView bytes);

// "%begin|%end|%error {time} {number} {flags}\n"
std::string format_guard_line(GuardKind kind, std::int64_t time, std::uint64_t number, std::uint8_t flags);
// "%output %{pane} {escaped data}\n"
std::string format_output_line(PaneId pane, ByteView bytes);
// "%extended-output %{pane} {age} : {escaped data}\n"
std::string format_extended_output_line(PaneId pane, std::uint64_t age_ms, ByteView bytes);
// "%pause %{pane}\n", "%continue %{pane}\n"
std::string format_pause_line(PaneId pane);
std::string format_continue_line(PaneId pane);
// "%exit\n" or "%exit {reason}\n" with the reason as it is.
std::string format_exit_line(std::optional<std::string_view> reason);

}  // namespace zenk::proto::control
