// Reading one byte written in hexadecimal, as send-keys -H takes it.
//
// Pure function; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zenk::core::keys {

// An optional "0x" prefix (lower-case x), an optional "+", then one or more
// hexadecimal digits (either case, leading zeros allowed) whose value fits a
// byte; none otherwise.
std::optional<std::uint8_t> resolve_hex_key(std::string_view text);

}  // namespace zenk::core::keys
