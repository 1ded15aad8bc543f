// The flags of a control client: pause after (milliseconds; only whether it
// is set changes how output is written), no output, wait exit. A client
// registers with all three clear and nothing changes them yet.
//
// Plain value.
#pragma once

#include <cstdint>
#include <optional>

namespace zenk::server::control {

struct ControlClientFlags {
    std::optional<std::uint64_t> pause_after_ms;
    bool no_output = false;
    bool wait_exit = false;
    friend bool operator==(const ControlClientFlags&, const ControlClientFlags&) = default;
};

}  // namespace zenk::server::control
