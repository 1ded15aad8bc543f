// Reading one byte written in hexadecimal, as send-keys -H takes it.
//
// Pure function; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zenk::core::keys {

// An optional "0x" (or "0X") prefix, then hexadecimal digits whose value
// fits a byte; none otherwise.
std::optional<std::uint8_t> resolve_hex_key(std::string_view text);

}  // namespace zenk::core::keys
