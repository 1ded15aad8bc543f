// TerminalSize: a terminal's size in character cells, columns first.
//
// Plain value type, shared by the protocol, the session model and the
// emulator. Screen coordinates are 16-bit and saturate at 65535.
#pragma once

#include <cstdint>

namespace zenk {

struct TerminalSize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    friend constexpr bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

}  // namespace zenk
