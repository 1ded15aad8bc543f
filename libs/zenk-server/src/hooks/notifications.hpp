// The texts of control-mode notification lines that are not tied to one
// lifecycle event (which lines an event gives is
// `collect_control_notifications`, hooks/lifecycle_consumer.hpp).
//
// Names that users and programs choose (windows, paste buffers, clients)
// are written with every control byte and the backslash as a backslash and
// three octal digits, so that a name can never end a line early or forge
// one.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zenk::server::control {

// `name` with bytes below 0x20, 0x7F and the backslash octal-escaped;
// everything else (UTF-8 included) kept.
std::string escape_notification_name(std::string_view name);

// "%message " and the message escaped as pane output is: every byte outside
// printable ASCII, and the backslash, as a backslash and three octal digits,
// so no message can end the line or forge another.
std::string format_control_message_line(std::string_view message);

}  // namespace zenk::server::control
