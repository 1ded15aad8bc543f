// CommandOutput: what a command printed on standard output, as raw bytes
// (normally UTF-8 lines ending in a newline). Nineteen responses carry one;
// `Response::command_output` finds it. Plain value.
#pragma once

#include <cstdint>
#include <vector>

#include "zenk/proto/wire_record.hpp"

namespace zenk::proto {

struct CommandOutput {
    std::vector<std::uint8_t> stdout;
    ZENK_WIRE_RECORD(CommandOutput, stdout)
};

}  // namespace zenk::proto
